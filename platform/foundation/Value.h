#pragma once
// The platform's one value type: JSON values with a binary kind for byte buffers.
// Booleans, integers, doubles and null stay distinct.
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

namespace plat {

using Value = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

}  // namespace plat
