#pragma once
// StrictUrl: a URL read as strictly as the phone platform's URL class reads one, for the
// URLs the page hands to the file plugin ("hlnfile://localhost/<fs>/<path>", asset URLs).
// GUri's lenient and strict modes both accept texts that must not be URLs here, so this
// is a small parser of its own.
//
// A text is not a URL when it is empty or holds a byte outside printable ASCII (a blank,
// a control character, anything non-ASCII), one of " < > \ ^ ` { | }, a "[" or "]" outside
// the host, a second "#", or a "%" not followed by two hex digits. A text without a
// scheme is a relative reference: it parses, with no scheme.
//
// Components are kept as written: the scheme is not lower-cased (callers compare it
// exactly), the path, query and fragment stay percent-encoded. decodedPath() and
// pathComponents() give the decoded forms. A value type: copy it freely, any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class StrictUrl {
public:
    static std::optional<StrictUrl> parse(std::string_view text);

    const std::string& absoluteString() const { return m_text; }
    const std::string& scheme() const { return m_scheme; }          // empty for a relative reference
    const std::optional<std::string>& host() const { return m_host; }  // as written; none without "//"
    const std::string& path() const { return m_path; }              // encoded
    const std::optional<std::string>& query() const { return m_query; }        // encoded; "?" alone gives ""
    const std::optional<std::string>& fragment() const { return m_fragment; }  // encoded

    // The path percent-decoded, one trailing "/" removed unless the path is "/" itself.
    // None when the decoded text holds a NUL byte or is not valid UTF-8.
    std::optional<std::string> decodedPath() const;
    // "/" for a path that begins with "/", then every non-empty segment of the decoded
    // path. Empty for an empty or undecodable path.
    std::vector<std::string> pathComponents() const;

private:
    StrictUrl() = default;
    std::string m_text;
    std::string m_scheme;
    std::optional<std::string> m_host;
    std::string m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

}  // namespace plat
