// Feeds arbitrary text to the sharing plugin's reference parsing: the data-URL parser
// (MIME type, "df:" name, strict base64 payload), the names copies are stored under and
// the name of a remote reference. Any crash or sanitizer report is a bug; so is a stored
// name that is not exactly one path component.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Plugins/social-sharing/SharingAttachments.h"

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void checkOneComponent(const std::string& name)
{
    check(!name.empty() && name != "." && name != "..");
    check(name.find('/') == std::string::npos && name.find('\0') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto header = sharing::parseDataUrlHeader(text)) {
        checkOneComponent(sharing::dataUrlFileName(*header));
        if (const auto parsed = sharing::parseDataUrl(text)) {
            check(parsed->mimeType == header->mimeType && parsed->name == header->name);
        }
    }
    checkOneComponent(sharing::safeFileName(sharing::remoteFileName(text), "bin"));
    checkOneComponent(sharing::safeFileName(text, sharing::basenameFromAttachmentPath(text)));
    return 0;
}
