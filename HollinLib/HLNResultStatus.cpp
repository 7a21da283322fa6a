/*
 * Maps a result status to its log text by indexing a table kept in enum order.
 */
#include "HollinLib/HLNResultStatus.h"

#include <array>

std::string_view HLNResultStatusText(HLNResultStatus status)
{
    static constexpr std::array<std::string_view, 10> kTexts = {
        "No result",  "OK",           "Class not found", "Illegal access", "Instantiation error",
        "Malformed url", "IO error", "Invalid action",  "JSON error",     "Error",
    };
    auto index = static_cast<std::int32_t>(status);
    // A cast value outside 0 to 9, such as 10 or -1, returns an empty view instead of reading past
    // the table.
    if (index < 0 || index >= static_cast<std::int32_t>(kTexts.size()))
        return {};
    return kTexts[static_cast<std::size_t>(index)];
}
