/*
 * Parses a text into scheme, host, path, query and fragment, and refuses texts that are malformed
 * as a whole. The scheme and the authority are split off first, because isWellFormed needs the
 * authority's span to allow brackets there and nowhere else. The fragment and then the query come
 * off the remaining tail. decodedPath() runs the stored path through Url::percentDecode and checks
 * the result, and pathComponents() splits that decoded path into segments.
 */
#include "platform/foundation/StrictUrl.h"

#include <glib.h>

#include "platform/foundation/Url.h"

namespace plat {

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A scheme must begin with a letter; later characters may also be digits, "+", "-" or ".". When
// any character before the first ":" fails this rule, as in "a/b:c", the text is a relative
// reference and the colon stays in the path.
bool isSchemeCharacter(char c, bool first)
{
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first)
        return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Every byte printable ASCII and allowed, every escape complete, at most one "#", and
// brackets only inside the authority `[hostStart, hostEnd)`.
bool isWellFormed(std::string_view text, std::size_t hostStart, std::size_t hostEnd)
{
    bool sawHash = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        // Rejects blanks, C0 controls, DEL and every non-ASCII byte.
        if (byte <= 0x20 || byte >= 0x7F)
            return false;
        if (std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos)
            return false;
        if ((c == '[' || c == ']') && (i < hostStart || i >= hostEnd))
            return false;
        if (c == '#') {
            if (sawHash)
                return false;
            sawHash = true;
        }
        // An escape must have two hex digits after the "%". For "a%4" (size 3, i 1), i + 2 is 3,
        // so the text is refused; "a%41" passes on to the digit checks.
        if (c == '%' && (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])))
            return false;
    }
    return true;
}

}  // namespace

std::optional<StrictUrl> StrictUrl::parse(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    StrictUrl url;
    url.m_text = std::string(text);
    std::string_view rest = text;

    std::size_t colon = rest.find(':');
    // A leading ":" gives no scheme, and the whole text becomes a relative path.
    if (colon != std::string_view::npos && colon > 0) {
        bool isScheme = true;
        for (std::size_t i = 0; i < colon && isScheme; ++i)
            isScheme = isSchemeCharacter(rest[i], i == 0);
        if (isScheme) {
            url.m_scheme = std::string(rest.substr(0, colon));
            rest.remove_prefix(colon + 1);
        }
    }

    std::size_t hostStart = 0;
    std::size_t hostEnd = 0;
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t end = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, end);
        // rest is a view into text, so the pointer difference is an offset in the original. The
        // span covers the whole authority, including userinfo and port.
        hostStart = static_cast<std::size_t>(authority.data() - text.data());
        hostEnd = hostStart + authority.size();
        // Userinfo is dropped up to the last "@" and is not stored.
        if (auto at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        std::string_view host = authority;
        // A bracketed host is stored without its brackets. For "[::1]:8080" the host is "::1" and
        // ":8080" is left to be checked as the port.
        if (!host.empty() && host.front() == '[') {
            const std::size_t close = host.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            std::string_view after = host.substr(close + 1);
            host = host.substr(1, close - 1);
            if (!after.empty() && after.front() != ':')
                return std::nullopt;
            authority = after;
        } else {
            // Without brackets, the first ":" ends the host: "example:80" gives host "example" and
            // port text ":80".
            const std::size_t portColon = host.find(':');
            authority = portColon == std::string_view::npos ? std::string_view() : host.substr(portColon);
            host = host.substr(0, portColon);
        }
        // The port must be digits only. A bare ":" passes because its digit run is empty. The port
        // is checked but never stored.
        if (!authority.empty()) {  // ":port"
            for (char c : authority.substr(1)) {
                if (c < '0' || c > '9')
                    return std::nullopt;
            }
        }
        url.m_host = std::string(host);
        // rest keeps its leading "/", "?" or "#" so that the splits below still see it.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    // Runs only after the authority span is known. Without "//" both offsets stay 0, so a bracket
    // anywhere is refused.
    if (!isWellFormed(text, hostStart, hostEnd))
        return std::nullopt;

    // The fragment is split off before the query, so a "?" inside the fragment stays there:
    // "a?b#c?d" gives query "b" and fragment "c?d".
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.m_fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        url.m_query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    url.m_path = std::string(rest);
    return url;
}

std::optional<std::string> StrictUrl::decodedPath() const
{
    auto decoded = Url::percentDecode(m_path);
    if (!decoded || decoded->find('\0') != std::string::npos || !g_utf8_validate(decoded->data(), static_cast<gssize>(decoded->size()), nullptr))
        return std::nullopt;
    // Turns "/a/" into "/a", while "/" stays as it is.
    if (decoded->size() > 1 && decoded->back() == '/')
        decoded->pop_back();
    return decoded;
}

std::vector<std::string> StrictUrl::pathComponents() const
{
    std::vector<std::string> components;
    auto path = decodedPath();
    if (!path || path->empty())
        return components;
    // Tracing "/a//b" gives "/", then "a" and "b". The empty segment between the two slashes is
    // skipped because slash equals start there.
    if (path->front() == '/')
        components.emplace_back("/");
    std::size_t start = 0;
    while (start <= path->size()) {
        std::size_t slash = path->find('/', start);
        if (slash == std::string::npos)
            slash = path->size();
        if (slash > start)
            components.push_back(path->substr(start, slash - start));
        start = slash + 1;
    }
    return components;
}

}  // namespace plat
