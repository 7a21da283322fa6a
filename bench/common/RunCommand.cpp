#include "bench/common/RunCommand.h"

#include <cstdio>

std::optional<std::string> benchRunScript(const std::string& line)
{
    char mode[8] = {};
    unsigned long count = 0;
    if (std::sscanf(line.c_str(), "%7s %lu", mode, &count) != 2)
        return std::nullopt;
    const std::string name(mode);
    if (name != "seq" && name != "pipe" && name != "big")
        return std::nullopt;
    return "hollinBench.run('" + name + "'," + std::to_string(count) + ")";
}
