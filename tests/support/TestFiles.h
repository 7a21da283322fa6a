#pragma once
// Small file helpers for tests that work in temporary folders (hln::test::makeTempDir).
// Test thread only; failures throw std::runtime_error.
#include <string>
#include <vector>

#include "platform/foundation/FileManager.h"

namespace hln::test {

// A fixed date `offsetSeconds` after a reference moment (late 2023), for modification times.
plat::FileManager::Date testDate(int offsetSeconds);

// Writes `text` to `path`, creating missing parent folders; with a date, sets the file's
// modification time to it.
void writeFile(const std::string& path, const std::string& text);
void writeFile(const std::string& path, const std::string& text, plat::FileManager::Date date);
// The file's content; throws when it cannot be read.
std::string readFile(const std::string& path);
// The names in the folder, sorted; empty when it does not exist.
std::vector<std::string> listFolder(const std::string& path);

}  // namespace hln::test
