#pragma once
// An absolute URL, parsed by GLib's GUri. Components are kept percent-encoded as they
// were written (GLib only normalises the scheme to lower case and escapes of unreserved
// characters such as "%41" to the character). Text with spaces or control characters,
// bad escapes, bad ports and relative references without a base are not URLs.
// A value type: copy it freely, any thread.
#include <optional>
#include <string>
#include <string_view>

namespace plat {

class Url {
public:
    // Characters left as they are by percentEncode(); every other byte becomes %XX
    // (upper-case hex). Both keep the unreserved characters A-Z a-z 0-9 - . _ ~.
    enum class CharacterSet {
        // A path: also the sub-delimiters ! $ & ' ( ) * + , ; = and : @ /.
        PathAllowed,
        // One value of a query "name=value&...": also ! $ ' ( ) * , ; : @ / ?, but not
        // & = + # (they would end or change the value).
        QueryValueAllowed,
        // The older escaping of whole URL texts: every printable ASCII character a URL may
        // hold is kept (the sub-delimiters, : @ / and ?); a blank, " # % < > [ \ ] ^ `
        // { | }, control characters and non-ASCII bytes are escaped.
        LegacyUrlAllowed,
        // LegacyUrlAllowed that also keeps "#" and "%": a URL text whose escapes and
        // fragment mark are already in place, with the characters no URL may hold escaped.
        LegacyUrlKeepingEscapes,
        // Nothing else: the strict form for a text that must come back unchanged from any
        // query decoder (";" and "+" included).
        Unreserved,
    };

    static std::optional<Url> parse(std::string_view text);
    // `reference` (relative or absolute) resolved against `base`, as a page resolves links.
    static std::optional<Url> resolve(std::string_view reference, const Url& base);
    // file:// URL of a local path (made absolute against the working folder), encoded with
    // the PathAllowed set. Nullopt for an empty path or one with a NUL byte.
    static std::optional<Url> fileUrl(std::string_view path);

    static std::string percentEncode(std::string_view text, CharacterSet allowed);
    // A shared link as a page gives it: LegacyUrlKeepingEscapes, then every "#" after the
    // first becomes "%23" (the first stays the fragment mark). "a b#x#y" gives
    // "a%20b#x%23y".
    static std::string escapeLinkText(std::string_view text);
    // The local path a page's text names: the text itself when it begins with "/", the
    // decoded path of a local "file://" URL (characters a URL may not hold are escaped
    // first; escapes already there stay); none for anything else.
    static std::optional<std::string> localPathForText(const std::string& text);
    // Nullopt for a malformed escape or an escaped NUL byte.
    static std::optional<std::string> percentDecode(std::string_view text);

    const std::string& absoluteString() const { return m_absolute; }
    const std::string& scheme() const { return m_scheme; }  // lower case
    const std::string& host() const { return m_host; }      // empty when absent; IPv6 without brackets
    std::optional<int> port() const { return m_port; }
    const std::string& path() const { return m_path; }  // encoded
    std::optional<std::string> decodedPath() const { return percentDecode(m_path); }
    const std::optional<std::string>& query() const { return m_query; }        // encoded; "?" alone gives ""
    const std::optional<std::string>& fragment() const { return m_fragment; }  // encoded
    bool isFileUrl() const { return m_scheme == "file"; }

    bool operator==(const Url& other) const { return m_absolute == other.m_absolute; }

private:
    Url() = default;
    static std::optional<Url> fromGUri(void* uri);  // a GUri*; none when it cannot be written out
    std::string m_absolute;
    std::string m_scheme;
    std::string m_host;
    std::optional<int> m_port;
    std::string m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

}  // namespace plat
