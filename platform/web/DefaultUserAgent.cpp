#include "platform/web/DefaultUserAgent.h"

#include "platform/web/FakeDefaultUserAgent.h"

namespace plat {

namespace {

// HTTP's token characters (RFC 9110's tchar).
bool isTokenCharacter(char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Consumes a token at `at`; false when there is none.
bool consumeToken(std::string_view text, std::size_t& at)
{
    const std::size_t start = at;
    while (at < text.size() && isTokenCharacter(text[at]))
        ++at;
    return at > start;
}

// Consumes a comment whose "(" is at `at`: text, quoted pairs and nested comments up to
// its ")". False when it does not close or holds a control character.
bool consumeComment(std::string_view text, std::size_t& at)
{
    int depth = 0;
    for (; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '\\') {
            if (++at == text.size())
                return false;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) {
                ++at;
                return true;
            }
        } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
            return false;
        }
    }
    return false;
}

}  // namespace

bool isProductList(std::string_view text)
{
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    if (text.empty() || isBlank(text.front()) || isBlank(text.back()))
        return false;
    std::size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        while (isBlank(text[at]))
            ++at;  // blanks between products and comments may also be left out
        if (!first && text[at] == '(') {
            if (!consumeComment(text, at))
                return false;
        } else {
            if (!consumeToken(text, at))
                return false;
            if (at < text.size() && text[at] == '/' && !consumeToken(text, ++at))
                return false;
        }
        first = false;
    }
    return true;
}

namespace {
constinit Service<DefaultUserAgent> g_service("DefaultUserAgent", ServiceThreads::AnyLocked, service_order::kWeb + 20,
                                              &Service<DefaultUserAgent>::makeNew<FakeDefaultUserAgent>);
}

Service<DefaultUserAgent>& DefaultUserAgent::service() { return g_service; }
std::shared_ptr<DefaultUserAgent> DefaultUserAgent::current() { return g_service.get(); }
void DefaultUserAgent::setCurrent(std::shared_ptr<DefaultUserAgent> provider)
{
    g_service.replace(std::move(provider));
}

}  // namespace plat
