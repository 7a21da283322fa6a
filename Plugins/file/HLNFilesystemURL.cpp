/*
 * Parses a URL into the file-system name and full path that HLNFilesystemURL carries, and rebuilds
 * its text form. A failed parse gives a value with all three fields absent. Otherwise each static
 * helper checks the scheme and host, and leaves its field absent for anything that is neither a
 * local hlnfile URL nor an assets-library URL.
 */
#include "Plugins/file/HLNFilesystemURL.h"

namespace {

constexpr const char* kLocalHost = "localhost";

bool isLocalFileSystemURL(const plat::StrictUrl& url)
{
    return url.scheme() == HLNFilesystemURL::kScheme && url.host() == kLocalHost;
}

}  // namespace

HLNFilesystemURL HLNFilesystemURL::fileSystemURLWithString(std::string_view text)
{
    return fileSystemURLWithURL(plat::StrictUrl::parse(text));
}

HLNFilesystemURL HLNFilesystemURL::fileSystemURLWithURL(std::optional<plat::StrictUrl> url)
{
    HLNFilesystemURL parsed;
    if (url) {
        parsed.m_fileSystemName = filesystemNameForLocalURI(*url);
        parsed.m_fullPath = fullPathForLocalURI(*url);
    }
    parsed.m_url = std::move(url);
    return parsed;
}

std::optional<std::string> HLNFilesystemURL::filesystemNameForLocalURI(const plat::StrictUrl& url)
{
    if (isLocalFileSystemURL(url)) {
        if (!url.decodedPath())
            return std::nullopt;
        auto components = url.pathComponents();
        // The second component is taken as the file-system name, so a path with fewer than two
        // components gives no name.
        if (components.size() < 2)
            return std::nullopt;
        return components[1];
    }
    if (url.scheme() == kAssetsLibraryScheme)
        return std::string(kAssetsLibraryScheme);
    return std::nullopt;
}

std::optional<std::string> HLNFilesystemURL::fullPathForLocalURI(const plat::StrictUrl& url)
{
    if (isLocalFileSystemURL(url)) {
        auto path = url.decodedPath();
        if (!path)
            return std::nullopt;
        if (url.query())
            *path += "?" + *url.query();
        // The full path is everything from the second "/" on. "/persistent/a/b" with the query "x"
        // gives "/a/b?x". "/persistent" with no second slash gives "", the root.
        std::size_t slash = path->empty() ? std::string::npos : path->find('/', 1);
        return slash == std::string::npos ? std::string() : path->substr(slash);
    }
    if (url.scheme() == kAssetsLibraryScheme) {
        // The text after "assets-library:/"; a shorter text has none.
        constexpr std::size_t start = std::char_traits<char>::length(kAssetsLibraryScheme) + 2;
        const std::string& text = url.absoluteString();
        return text.size() > start ? text.substr(start) : std::string();
    }
    return std::nullopt;
}

std::string HLNFilesystemURL::absoluteURL() const
{
    // Absent fields contribute nothing, so a value with neither field gives just the scheme, host
    // and "/".
    return std::string(kScheme) + "://" + kLocalHost + "/" + m_fileSystemName.value_or("") + m_fullPath.value_or("");
}
