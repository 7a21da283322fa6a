#pragma once
// Reading property lists (XML and binary forms, libplist underneath) into plat::Value:
// dictionaries become objects, arrays arrays, strings strings, booleans booleans,
// integers integers (read as signed 64-bit), reals doubles, data byte buffers and dates
// UTC text such as "2024-01-31T12:00:00Z". Stateless; any thread.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace plat {

class PropertyList {
public:
    // Nullopt (with `error` set when given) for data that is not a property list.
    static std::optional<Value> parse(std::string_view data, std::string* error = nullptr);
    static std::optional<Value> readFile(const std::string& path, std::string* error = nullptr);
};

}  // namespace plat
