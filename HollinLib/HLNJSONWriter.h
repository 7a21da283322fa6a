#pragma once
// HLNJSONWriter: the one writer of JSON text on the native side, and the only way
// values are placed into page script. Its output is always valid JSON and a valid
// JavaScript literal: byte buffers become array-buffer objects, invalid UTF-8 is
// replaced by U+FFFD, NaN and infinities become null, and U+2028 / U+2029 are written
// as \u2028 / \u2029. Stateless; callable from any thread.
#include <optional>
#include <string>

#include "HollinLib/HLNValue.h"

class HLNJSONWriter {
public:
    enum class Style { Compact, Pretty };

    // JSON text of `value`; nullopt only when the writer itself failed (out of memory).
    static std::optional<std::string> write(const HLNValue& value, Style style = Style::Compact) noexcept;

    // The compact JSON literal of `value` for page script. Never fails: a value that
    // cannot be written is logged and becomes null.
    static std::string scriptLiteral(const HLNValue& value);
};
