#pragma once
// The version of the host package, as the start-up log line and the device information
// give it.

inline constexpr const char* kHollinVersion = "4.5.3";
