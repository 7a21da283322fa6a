/*
 * Turns an HLNValue into JSON text that is also a valid script literal. For Compact style, write()
 * first tries writeCompact() and writeString(), which escape U+2028 and U+2029 as they go. When
 * those decline, because of a byte buffer or text that is not well-formed UTF-8, write() falls
 * back to the general dump(). That path first turns byte buffers into objects and replaces invalid
 * UTF-8, and escapeLineSeparators() then patches the dumped text. An exception becomes nullopt,
 * which scriptLiteral() turns into a logged null.
 */
#include "HollinLib/HLNJSONWriter.h"

#include "HollinLib/HLNArrayBuffer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Utf8.h"

namespace {

// U+2028 and U+2029 are legal in JSON strings but end a line in older script engines.
void escapeLineSeparators(std::string& text)
{
    // Looks for the two bytes that the UTF-8 forms of U+2028 and U+2029 share; text without them
    // is returned untouched and copied nowhere.
    std::size_t pos = text.find("\xE2\x80");
    if (pos == std::string::npos)
        return;
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t from = 0;
    for (; pos != std::string::npos; pos = text.find("\xE2\x80", pos + 1)) {
        // A match in the last two bytes cannot hold a whole three-byte sequence, so the rest of
        // the text is left as it is.
        if (pos + 2 >= text.size())
            break;
        unsigned char third = static_cast<unsigned char>(text[pos + 2]);
        if (third != 0xA8 && third != 0xA9)
            continue;
        out.append(text, from, pos - from);
        out += third == 0xA8 ? "\\u2028" : "\\u2029";
        from = pos + 3;
    }
    // No separator was replaced, so the original text stands and the partial copy is discarded.
    if (from == 0)
        return;
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

// A string as the general writer writes it; false for text that is not well-formed UTF-8.
bool writeString(const std::string& text, std::string& out)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Printable ASCII other than quote and backslash only extends the current run, which is
        // copied in one append when the run ends.
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t length = plat::utf8SequenceLength(text, i);
            if (length == 0)
                return false;
            // A length of 3 guarantees that i+1 and i+2 are in range; other valid multi-byte
            // sequences stay in the run unchanged.
            if (length == 3 && c == 0xE2 && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
                out.append(text, runStart, i - runStart);
                out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                runStart = i + 3;
            }
            i += length;
            continue;
        }
        out.append(text, runStart, i - runStart);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
        runStart = ++i;
    }
    out.append(text, runStart, std::string::npos);
    out += '"';
    return true;
}

// Writes compact text exactly as the general writer below would, for values of the
// common kinds; false (with `out` partly written) for anything it leaves to that writer:
// byte buffers and text that is not well-formed UTF-8.
bool writeCompact(const HLNValue& value, std::string& out)
{
    switch (value.type()) {
    case HLNValue::value_t::null:
        out += "null";
        return true;
    case HLNValue::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return true;
    case HLNValue::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        return true;
    case HLNValue::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        return true;
    case HLNValue::value_t::number_float:
        out += value.dump();  // the general writer's own shortest form, null for NaN and infinities
        return true;
    case HLNValue::value_t::string:
        return writeString(value.get_ref<const std::string&>(), out);
    case HLNValue::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value.get_ref<const HLNValue::array_t&>()) {
            if (!first)
                out += ',';
            first = false;
            if (!writeCompact(element, out))
                return false;
        }
        out += ']';
        return true;
    }
    case HLNValue::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, element] : value.get_ref<const HLNValue::object_t&>()) {
            if (!first)
                out += ',';
            first = false;
            if (!writeString(key, out))
                return false;
            out += ':';
            if (!writeCompact(element, out))
                return false;
        }
        out += '}';
        return true;
    }
    // Any other kind is left to the general writer through the false result.
    default:
        return false;
    }
}

}  // namespace

std::optional<std::string> HLNJSONWriter::write(const HLNValue& value, Style style) noexcept
{
    try {
        if (style == Style::Compact) {
            std::string text;
            // On failure the partly written local text is dropped, and the whole value is written
            // again from the start by the general writer.
            if (writeCompact(value, text))
                return text;
        }
        // An indent of -1 asks dump() for output with no newlines, so a declined Compact write
        // still comes out compact.
        const int indent = style == Style::Pretty ? 2 : -1;
        constexpr auto handler = HLNValue::error_handler_t::replace;
        std::string text = HLNArrayBuffer::containsBytes(value)
                               ? HLNArrayBuffer::withBytesAsObjects(value).dump(indent, ' ', false, handler)
                               : value.dump(indent, ' ', false, handler);
        escapeLineSeparators(text);
        return text;
    } catch (...) {
        return std::nullopt;
    }
}

std::string HLNJSONWriter::scriptLiteral(const HLNValue& value)
{
    if (auto text = write(value))
        return std::move(*text);
    // This is only reached when write() threw, and the page then receives the literal null.
    plat::log("ERROR: value could not be written as JSON for script; null sent instead");
    return "null";
}
