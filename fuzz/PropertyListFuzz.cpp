// Feeds arbitrary bytes to the property-list reader (an application's Info.plist, XML or
// binary form) and writes what it answers as JSON. Any crash or sanitizer report is a bug; so is
// an answer that is neither a value nor an error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto value = plat::PropertyList::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (value.isError() && value.error().reason().empty())
        __builtin_trap();
    if (!value.isError())
        value->dump(-1, ' ', false, plat::Value::error_handler_t::replace);
    return 0;
}
