// Feeds arbitrary text to the file-system URL parser and the mapping of full paths to
// local paths: the text is parsed as a URL (and, after a NUL byte, the rest is a path
// requested below the URL's folder, as getFile joins them). Any crash or sanitizer
// report is a bug; so is a mapped path that is not the root or below it, or that still
// holds an empty, "." or ".." segment.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Plugins/file/HLNFilesystemURL.h"
#include "Plugins/file/HLNLocalFilesystem.h"
#include "platform/foundation/FilePath.h"

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void checkMapped(const HLNLocalFilesystem& fileSystem, std::string_view fullPath)
{
    auto mapped = fileSystem.mapFullPath(fullPath);
    if (!mapped) {
        check(plat::stripQuery(fullPath).find('\0') != std::string_view::npos);
        return;
    }
    check(plat::isPathWithinRoot(fileSystem.fsRoot(), mapped->local));
    auto below = plat::pathBelowRoot(fileSystem.fsRoot(), mapped->local);
    check(below && *below == (mapped->relative.empty() ? "" : "/" + mapped->relative));
    for (const auto& segment : plat::pathComponents(mapped->relative))
        check(segment != "." && segment != "..");
    check(mapped->relative.find("//") == std::string::npos);
    check(mapped->relative.empty() || (mapped->relative.front() != '/' && mapped->relative.back() != '/'));
    // The full path made back from the local path names the same item.
    auto again = fileSystem.mapFullPath(*fileSystem.fullPathForFileSystemPath(mapped->local));
    check(again && again->local == mapped->local);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const HLNLocalFilesystem documents("persistent", "/home/someone/Documents");
    static const HLNLocalFilesystem everything("root", "/");
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view text = input.substr(0, split);

    auto url = HLNFilesystemURL::fileSystemURLWithString(text);
    check(!url.fileSystemName() || url.fullPath());
    const std::string fullPath = url.fullPath().value_or(std::string(text));
    for (const auto* fileSystem : { &documents, &everything }) {
        checkMapped(*fileSystem, fullPath);
        if (split != std::string_view::npos) {
            const std::string_view requested = input.substr(split + 1);
            checkMapped(*fileSystem, plat::appendingPathComponent(plat::stripQuery(fullPath), requested));
        }
    }
    (void)url.absoluteURL();
    return 0;
}
