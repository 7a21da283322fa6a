/*
 * Checks any request text that could corrupt an HTTP request, and keeps the header fields in one
 * ordered list. Each header setter checks the name as a token and the value for line breaks and
 * NUL before touching the list. It then goes through indexOfHeader, so names stay unique without
 * regard to case and the first spelling is kept.
 */
#include "platform/foundation/UrlRequest.h"

#include <algorithm>
#include <string_view>

#include "platform/foundation/Text.h"

namespace plat {

namespace {

// RFC 9110 token: the characters allowed in a method and a header name.
bool isToken(std::string_view text)
{
    // These are the visible separators a token may hold. Anything else, a blank included, fails,
    // and so does the empty text.
    constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || kSymbols.find(c) != std::string_view::npos;
    });
}

bool isFieldValue(std::string_view text)
{
    // The explicit length keeps the NUL in the set. A CR or LF would end the header line and start
    // another.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

UrlRequest::UrlRequest(Url url, CachePolicy cachePolicy, double timeoutInterval)
    : m_url(std::move(url))
    , m_cachePolicy(cachePolicy)
    , m_timeoutInterval(timeoutInterval)
{
}

bool UrlRequest::setHttpMethod(std::string method)
{
    if (!isToken(method))
        return false;
    m_method = std::move(method);
    return true;
}

std::size_t UrlRequest::indexOfHeader(const std::string& name) const
{
    std::string wanted = lowercase(name);
    // A linear search that compares lower-cased names, so "content-type" finds a field stored as
    // "Content-Type".
    for (std::size_t index = 0; index < m_headers.size(); ++index) {
        if (lowercase(m_headers[index].first) == wanted)
            return index;
    }
    return m_headers.size();
}

std::optional<std::string> UrlRequest::valueForHttpHeaderField(const std::string& name) const
{
    std::size_t index = indexOfHeader(name);
    if (index == m_headers.size())
        return std::nullopt;
    return m_headers[index].second;
}

bool UrlRequest::setValueForHttpHeaderField(const std::string& name, std::string value)
{
    if (!isToken(name) || !isFieldValue(value))
        return false;
    std::size_t index = indexOfHeader(name);
    if (index < m_headers.size())
        m_headers[index].second = std::move(value);
    else
        m_headers.emplace_back(name, std::move(value));
    return true;
}

bool UrlRequest::addValueForHttpHeaderField(const std::string& name, std::string value)
{
    if (!isToken(name) || !isFieldValue(value))
        return false;
    std::size_t index = indexOfHeader(name);
    if (index < m_headers.size())
        m_headers[index].second += "," + value;
    else
        m_headers.emplace_back(name, std::move(value));
    return true;
}

void UrlRequest::removeHttpHeaderField(const std::string& name)
{
    std::size_t index = indexOfHeader(name);
    // Names are unique without regard to case, so erasing the first match removes the whole field.
    if (index < m_headers.size())
        m_headers.erase(m_headers.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace plat
