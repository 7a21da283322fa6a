#pragma once
// The process's resident memory as /proc/self/status tells it, for the benches' memory
// figures: a field in KiB ("VmRSS:", "VmHWM:"), and the peak (VmHWM) set back to the
// current resident size through clear_refs.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace bench {

inline std::uint64_t statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stoull(line.substr(std::strlen(field)));
    return 0;
}

inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace bench
