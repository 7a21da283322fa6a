#pragma once
// HLNResultStatus: the status codes of plugin results. The number travels to the
// page; the text is for native logs only.
#include <cstdint>
#include <string_view>

enum class HLNResultStatus : std::int32_t {
    NoResult = 0,
    OK = 1,
    ClassNotFound = 2,
    IllegalAccess = 3,
    InstantiationError = 4,
    MalformedUrl = 5,
    IOError = 6,
    InvalidAction = 7,
    JSONError = 8,
    Error = 9,
};

// "No result", "OK", ... "Error"; empty for a number outside 0 to 9.
std::string_view HLNResultStatusText(HLNResultStatus status);
