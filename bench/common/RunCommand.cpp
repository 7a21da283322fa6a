/*
 * Parses a command line with sscanf and builds the page script for the known modes, checking a URL
 * against a character set before it goes between single quotes.
 */
#include "bench/common/RunCommand.h"

#include <cstdio>
#include <cstring>

namespace {

bool isPlainUrl(const std::string& url)
{
    for (char c : url) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // No quote, backslash or space can get in, so the URL cannot end the script's '...'
        // literal.
        if (!letterOrDigit && !std::strchr(":/._-?=&%", c))
            return false;
    }
    return !url.empty();
}

}  // namespace

std::optional<std::string> benchRunScript(const std::string& line)
{
    char mode[8] = {};
    unsigned long count = 0;
    char url[512] = {};
    const int read = std::sscanf(line.c_str(), "%7s %lu %511s", mode, &count, url);
    if (read < 2)
        return std::nullopt;
    const std::string name(mode);
    if (name == "open" || name == "inject") {
        if (read != 3 || !isPlainUrl(url))
            return std::nullopt;
        return "hollinBench.run('" + name + "'," + std::to_string(count) + ",'" + url + "')";
    }
    // A third word after seq, pipe or big makes the line invalid.
    if (read != 2 || (name != "seq" && name != "pipe" && name != "big"))
        return std::nullopt;
    return "hollinBench.run('" + name + "'," + std::to_string(count) + ")";
}
