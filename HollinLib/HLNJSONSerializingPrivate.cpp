/*
 * Converts between HLNValue and JSON text without throwing. A read first checks nesting depth with
 * a cheap scan and replaces lone surrogate escapes. It then parses and turns any exception into a
 * message that quotes none of the input. Writes go through HLNJSONWriter. hln_JSONObject also
 * requires an array or object at the top level, and failures are logged with at most an
 * abbreviated prefix of the text.
 */
#include "HollinLib/HLNJSONSerializingPrivate.h"

#include "HollinLib/HLNJSONWriter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"

namespace {

// Nesting depth of JSON text, counted without parsing (strings are skipped). Keeps
// recursive readers and writers of the parsed value off deep page-made nesting.
bool nestingWithinLimit(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // Skipping the byte after a backslash keeps an escaped quote from ending the string
            // early.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // For example, [{"a":"[["}] reaches depth 2, because the brackets inside the string do
            // not count.
            if (++depth > limit)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

// Parses `text`; on failure returns nullopt and sets `error` to a description that
// quotes none of the input.
std::optional<HLNValue> parse(std::string_view text, std::string& error)
{
    if (!nestingWithinLimit(text, HLNJSONSerializingPrivate::kMaxDepth)) {
        error = plat::formatC("nesting deeper than %zu levels", HLNJSONSerializingPrivate::kMaxDepth);
        return std::nullopt;
    }
    // A lone surrogate is legal in the page's strings; it reads as U+FFFD.
    const std::optional<std::string> repaired = plat::replaceLoneSurrogateEscapes(text);
    // replaceLoneSurrogateEscapes gives none when the text needs no change, and the original is
    // parsed instead.
    const std::string_view input = repaired ? std::string_view(*repaired) : text;
    try {
        return HLNValue::parse(input.begin(), input.end());
    } catch (const HLNValue::parse_error& e) {
        error = plat::formatC("parse error %d at byte %zu", e.id, e.byte);
    } catch (const std::exception&) {
        error = "unreadable JSON text";
    }
    return std::nullopt;
}

}  // namespace

std::string HLNJSONSerializingPrivate::abbreviatedForLog(std::string_view text)
{
    std::string length = plat::formatC("(%zu chars)", plat::utf16Length(text));
    if (text.size() <= kLoggedPrefix)
        return std::string(text) + " " + length;
    std::size_t cut = kLoggedPrefix;
    // Steps back over UTF-8 continuation bytes so the prefix ends before a whole character. If
    // byte 64 continues a character that began at byte 63, the cut moves to 63.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut)) + "\xE2\x80\xA6" + length;
}

std::optional<std::string> HLNJSONSerializingPrivate::hln_JSONString(const HLNValue& value)
{
    const bool dictionary = value.is_object();
    auto text = HLNJSONWriter::write(value, dictionary ? HLNJSONWriter::Style::Pretty : HLNJSONWriter::Style::Compact);
    if (!text)
        plat::log(dictionary ? "NSDictionary JSONString error: the JSON writer failed"
                             : "NSArray JSONString error: the JSON writer failed");
    return text;
}

std::optional<HLNValue> HLNJSONSerializingPrivate::hln_JSONObject(std::string_view text)
{
    std::string error;
    auto value = parse(text, error);
    // Scalars parse fine but are rejected here, so "42" logs and returns none.
    if (value && !value->is_array() && !value->is_object()) {
        error = "JSON text did not start with array or object";
        value.reset();
    }
    if (!value)
        plat::log("NSString JSONObject error: " + error + ", Malformed Data: " + abbreviatedForLog(text));
    return value;
}

std::optional<HLNValue> HLNJSONSerializingPrivate::hln_JSONFragment(std::string_view text)
{
    std::string error;
    auto value = parse(text, error);
    // A fragment failure logs only the error, with no Malformed Data part.
    if (!value)
        plat::log("NSString JSONObject error: " + error);
    return value;
}
