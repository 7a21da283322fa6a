#pragma once
// Reading property lists (XML and binary forms, libplist underneath) into plat::Value:
// dictionaries become objects, arrays arrays, strings strings, booleans booleans,
// integers integers (read as signed 64-bit), reals doubles, data byte buffers and dates
// UTC text such as "2024-01-31T12:00:00Z". Stateless; any thread.
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace plat {

enum class PropertyListError {
    Malformed = 1,  // not a property list
    TooDeep,  // nested deeper than the reader goes
};
constexpr const char* errorDomain(PropertyListError) { return "property-list"; }

class PropertyList {
public:
    // The value, or why the data is not a property list.
    static ErrorOr<Value> parse(std::string_view data);
    // The same for a file; one that cannot be read is an errno error.
    static ErrorOr<Value> readFile(const std::string& path);
};

}  // namespace plat
