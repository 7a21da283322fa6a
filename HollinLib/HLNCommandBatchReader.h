#pragma once
// HLNCommandBatchReader: the quick reader of a command batch. It reads the batch text
// straight into the commands' parts (callback id, service, action, arguments) without
// first building the whole batch as one JSON value, and so skips most of the general
// reader's allocations and copies.
//
// It reads only the batches the page's bridge writes: a non-empty array of
// [callbackId|null, service, action, [arguments...]] in strict JSON. Anything else
// (another shape, bad text, a lone surrogate escape, nesting past the general reader's
// limit, a number the general reader would read differently) gives nullopt and nothing
// logged: the caller then reads the text with the general reader, whose values, log
// lines and errors stay the only ones the page and the log ever see. Where it answers,
// its values equal the general reader's, kind for kind (unsigned, signed and floating
// numbers included). Stateless; any thread.
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "HollinLib/HLNValue.h"

struct HLNCommandParts {
    std::optional<std::string> callbackId;  // none for null
    std::string service;
    std::string action;
    HLNValue arguments;  // always an array
};

class HLNCommandBatchReader {
public:
    static std::optional<std::deque<HLNCommandParts>> read(std::string_view batchJSON);
    // One JSON text read by the same quick reader (any value at the top); nullopt where
    // the general reader must be asked. For tests that hold both readers to one answer.
    static std::optional<HLNValue> readValue(std::string_view json);
};
