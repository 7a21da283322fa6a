/*
 * File helpers for tests: writing a file (optionally with a set modification time), reading it
 * back and listing a folder. Every failure to write, date or read is raised as std::runtime_error.
 */
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hln::test {

namespace fs = std::filesystem;

plat::FileManager::Date testDate(int offsetSeconds)
{
    // Offsets are seconds, so testDate(60) is one minute after testDate(0).
    return plat::FileManager::Date(std::chrono::seconds(1'700'000'000 + offsetSeconds));
}

void writeFile(const std::string& path, const std::string& text)
{
    // Creates missing parent folders first, so a nested path can be written in one call.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Checked after writing, so a failure to open and a failure to write both throw.
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

void writeFile(const std::string& path, const std::string& text, plat::FileManager::Date date)
{
    writeFile(path, text);
    if (!plat::FileManager().setModificationDate(path, date))
        throw std::runtime_error("cannot date " + path);
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> listFolder(const std::string& path)
{
    std::vector<std::string> names;
    std::error_code code;
    // The error-code form stops quietly, so a missing folder gives an empty list instead of
    // throwing.
    for (fs::directory_iterator entries(path, code); !code && entries != fs::directory_iterator(); entries.increment(code))
        names.push_back(entries->path().filename().string());
    // Directory order is unspecified, so names are sorted to keep results stable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace hln::test
