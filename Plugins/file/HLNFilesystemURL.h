#pragma once
// HLNFilesystemURL: the parsed form of a file-system URL, which names one file system and
// a path inside it:
//   hlnfile://localhost/<file system>/<full path>[?query]
//   assets-library://...            (the file system "assets-library")
// An immutable value built once from a text or URL; parsing never fails: what is not
// such a URL gives absent fields. Any thread.
//
// The full path is the decoded path from the second "/" on (one trailing "/" removed),
// then "?" and the query as written; "" for the file system's root. It may hold "..",
// "." and doubled "/": it is a name, not a local path. The file systems map it to a local
// path through one function that keeps it inside their root (plat::mapBeneathRoot).
// A decoded path holding NUL or bytes that are not UTF-8 is undecodable: both fields are
// absent.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/StrictUrl.h"

class HLNFilesystemURL {
public:
    static constexpr const char* kScheme = "hlnfile";
    static constexpr const char* kAssetsLibraryScheme = "assets-library";

    static HLNFilesystemURL fileSystemURLWithString(std::string_view text);
    static HLNFilesystemURL fileSystemURLWithURL(std::optional<plat::StrictUrl> url);

    static std::optional<std::string> filesystemNameForLocalURI(const plat::StrictUrl& url);
    static std::optional<std::string> fullPathForLocalURI(const plat::StrictUrl& url);

    const std::optional<plat::StrictUrl>& url() const { return m_url; }
    const std::optional<std::string>& fileSystemName() const { return m_fileSystemName; }
    const std::optional<std::string>& fullPath() const { return m_fullPath; }

    // "hlnfile://localhost/" + name + full path, nothing escaped (a blank stays a blank).
    std::string absoluteURL() const;

private:
    HLNFilesystemURL() = default;
    std::optional<plat::StrictUrl> m_url;
    std::optional<std::string> m_fileSystemName;
    std::optional<std::string> m_fullPath;
};
