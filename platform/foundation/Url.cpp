/*
 * Wraps GLib's GUri to parse and resolve URLs with every component kept as written. parse() and
 * resolve() both build a GUri and pass it to fromGUri, which copies out the components and stores
 * GLib's written form as the absolute text. resolve() parses the base again from that stored text.
 * Percent-encoding, link-text escaping, local-path extraction and percent-decoding are helpers
 * alongside it.
 */
#include "platform/foundation/Url.h"

#include "platform/foundation/GUniquePtr.h"
#include "platform/foundation/Text.h"

#include <filesystem>
#include <memory>

#include <glib.h>

namespace plat {

namespace {

// Keep every component percent-encoded as written.
constexpr GUriFlags kParseFlags = G_URI_FLAGS_ENCODED;

using UriPtr = GUniquePtr<GUri>;
using CharPtr = GUniquePtr<char>;

// GLib accepts (and escapes) spaces and control characters; a URL never contains them.
bool hasForbiddenCharacters(std::string_view text)
{
    for (unsigned char c : text) {
        // Refuses blanks, controls and DEL. Bytes of 0x80 and above pass this check.
        if (c <= 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

std::string orEmpty(const char* text) { return text ? std::string(text) : std::string(); }

std::optional<std::string> optionalText(const char* text)
{
    return text ? std::optional<std::string>(text) : std::nullopt;
}

}  // namespace

std::optional<Url> Url::fromGUri(void* opaque)
{
    auto* uri = static_cast<GUri*>(opaque);
    // Removing dot segments can leave a path that GLib will not write out: "//x" without
    // a host (it would read back as a host) or a relative path after a host.
    const char* host = g_uri_get_host(uri);
    std::string_view path = g_uri_get_path(uri);
    // With a host, the path must be empty or begin with "/". Without one, a path beginning with
    // "//" is refused.
    if (host ? !path.empty() && path[0] != '/' : path.substr(0, 2) == "//")
        return std::nullopt;
    CharPtr absolute(g_uri_to_string(uri));
    if (!absolute)
        return std::nullopt;
    Url url;
    url.m_absolute = absolute.get();
    url.m_scheme = orEmpty(g_uri_get_scheme(uri));
    url.m_host = orEmpty(g_uri_get_host(uri));
    // A missing port comes back as -1 and leaves m_port unset.
    if (int port = g_uri_get_port(uri); port >= 0)
        url.m_port = port;
    url.m_path = orEmpty(g_uri_get_path(uri));
    url.m_query = optionalText(g_uri_get_query(uri));
    url.m_fragment = optionalText(g_uri_get_fragment(uri));
    return url;
}

std::optional<Url> Url::parse(std::string_view text)
{
    if (text.empty() || hasForbiddenCharacters(text))
        return std::nullopt;
    // The copy gives GLib a NUL-terminated string.
    std::string copy(text);
    UriPtr uri(g_uri_parse(copy.c_str(), kParseFlags, nullptr));
    if (!uri)
        return std::nullopt;
    return fromGUri(uri.get());
}

std::optional<Url> Url::resolve(std::string_view reference, const Url& base)
{
    if (hasForbiddenCharacters(reference))
        return std::nullopt;
    // The base is parsed again from its absolute text on every call.
    UriPtr baseUri(g_uri_parse(base.m_absolute.c_str(), kParseFlags, nullptr));
    if (!baseUri)
        return std::nullopt;
    std::string copy(reference);
    UriPtr uri(g_uri_parse_relative(baseUri.get(), copy.c_str(), kParseFlags, nullptr));
    if (!uri)
        return std::nullopt;
    return fromGUri(uri.get());
}

std::optional<Url> Url::fileUrl(std::string_view path)
{
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::error_code error;
    // Resolves against the current working directory without normalizing.
    std::string absolute = std::filesystem::absolute(std::string(path), error).string();
    if (error)
        return std::nullopt;
    return parse("file://" + percentEncode(absolute, CharacterSet::PathAllowed));
}

std::string Url::percentEncode(std::string_view text, CharacterSet allowed)
{
    std::string_view extra;
    switch (allowed) {
    case CharacterSet::PathAllowed:
        extra = "!$&'()*+,;=:@/";
        break;
    case CharacterSet::QueryValueAllowed:
        // Unlike the path set, this one drops "&", "+" and "=", so they are escaped inside a
        // value: "a&b" becomes "a%26b".
        extra = "!$'()*,;:@/?";
        break;
    case CharacterSet::LegacyUrlAllowed:
        extra = "!$&'()*+,;=:@/?";
        break;
    case CharacterSet::LegacyUrlKeepingEscapes:
        // Keeps "#" and "%", so text that already holds escapes is not escaped twice.
        extra = "!$&'()*+,;=:@/?#%";
        break;
    case CharacterSet::Unreserved:
        break;
    }
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (char c : text) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~' || (c != '\0' && extra.find(c) != std::string_view::npos);
        if (keep) {
            encoded += c;
        } else {
            // Escapes byte by byte, so "é" (C3 A9) becomes "%C3%A9".
            auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

std::string Url::escapeLinkText(std::string_view text)
{
    const std::string escaped = percentEncode(text, CharacterSet::LegacyUrlKeepingEscapes);
    const auto mark = escaped.find('#');
    if (mark == std::string::npos)
        return escaped;
    // The first "#" stays as the fragment mark, and later ones become "%23": "a#b#c" becomes
    // "a#b%23c".
    std::string result = escaped.substr(0, mark + 1);
    for (std::size_t i = mark + 1; i < escaped.size(); ++i) {
        if (escaped[i] == '#')
            result += "%23";
        else
            result += escaped[i];
    }
    return result;
}

std::optional<std::string> Url::localPathForText(const std::string& text)
{
    // A text starting with "/" is already a path and is returned unchanged.
    if (text.starts_with('/'))
        return text;
    // Compares the scheme and "//" without regard to case.
    if (lowercase(text.substr(0, 7)) != "file://")
        return std::nullopt;
    // Encoding first keeps blanks and other raw bytes from failing the forbidden-character check,
    // while existing escapes stay as they are.
    const auto url = parse(percentEncode(text, CharacterSet::LegacyUrlKeepingEscapes));
    // Only an empty host or "localhost" names this machine.
    if (!url || !url->isFileUrl() || !(url->host().empty() || url->host() == "localhost"))
        return std::nullopt;
    auto path = url->decodedPath();
    if (!path || !path->starts_with('/'))
        return std::nullopt;
    return path;
}

std::optional<std::string> Url::percentDecode(std::string_view text)
{
    // An embedded NUL would cut the C string short, so it is refused before copying.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string copy(text);
    CharPtr decoded(g_uri_unescape_string(copy.c_str(), nullptr));
    // A failed unescape gives none.
    if (!decoded)
        return std::nullopt;
    return std::string(decoded.get());
}

}  // namespace plat
