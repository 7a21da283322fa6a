#pragma once
// The outcome of evaluating a script in a page: the completion value (a string stays a
// string; numbers, booleans, arrays and objects arrive as their JSON values; undefined
// and null are null) or an error (a thrown exception, a value that cannot be carried
// back, or a closed view). A plain value; any thread.
#include <optional>

#include "platform/foundation/Value.h"
#include "platform/web/WebError.h"

namespace plat {

struct JavaScriptResult {
    Value value;
    std::optional<WebError> error;
};

}  // namespace plat
