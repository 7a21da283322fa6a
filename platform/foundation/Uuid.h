#pragma once
// Random identifiers in the platform's UUID text form: a version-4 UUID written as 36
// characters, upper-case hexadecimal groups of 8, 4, 4, 4 and 12 digits joined by
// hyphens ("3F2504E0-4F89-41D3-9A0C-0305E82C3301"). Any thread.
#include <string>

namespace plat {

std::string randomUuidString();

}  // namespace plat
