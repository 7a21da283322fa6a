#pragma once
// HLNJSONSerializingPrivate: the JSON text operations of the host core. Writing goes
// through HLNJSONWriter; reading accepts strict JSON (RFC 8259) nested at most
// kMaxDepth levels deep. Each operation logs a fixed line and returns nullopt on
// failure; none throws. Stateless; callable from any thread.
//
// Read failures never log the text whole (batches carry user data): only its length
// in UTF-16 units and a short prefix.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "HollinLib/HLNValue.h"

class HLNJSONSerializingPrivate {
public:
    static constexpr std::size_t kMaxDepth = 512;
    static constexpr std::size_t kLoggedPrefix = 64;

    // Compact text for an array (and any non-object value); pretty-printed text for an
    // object. Logs "NSArray JSONString error: ..." or "NSDictionary JSONString error: ...".
    static std::optional<std::string> hln_JSONString(const HLNValue& value);
    // Reads a JSON array or object. Logs "NSString JSONObject error: ..., Malformed Data: ...".
    static std::optional<HLNValue> hln_JSONObject(std::string_view text);
    // Reads any JSON text, bare scalars included. Logs "NSString JSONObject error: ...".
    static std::optional<HLNValue> hln_JSONFragment(std::string_view text);

    // The form in which read failures show their input: at most kLoggedPrefix bytes
    // (cut at a character boundary) and the length, e.g. "[[\"id\",…(4711 chars)".
    static std::string abbreviatedForLog(std::string_view text);
};
