#include "HollinLib/HLNJSONWriter.h"

#include "HollinLib/HLNArrayBuffer.h"
#include "platform/foundation/Log.h"

namespace {

// U+2028 and U+2029 are legal in JSON strings but end a line in older script engines.
void escapeLineSeparators(std::string& text)
{
    std::size_t pos = text.find("\xE2\x80");
    if (pos == std::string::npos)
        return;
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t from = 0;
    for (; pos != std::string::npos; pos = text.find("\xE2\x80", pos + 1)) {
        if (pos + 2 >= text.size())
            break;
        unsigned char third = static_cast<unsigned char>(text[pos + 2]);
        if (third != 0xA8 && third != 0xA9)
            continue;
        out.append(text, from, pos - from);
        out += third == 0xA8 ? "\\u2028" : "\\u2029";
        from = pos + 3;
    }
    if (from == 0)
        return;
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

}  // namespace

std::optional<std::string> HLNJSONWriter::write(const HLNValue& value, Style style) noexcept
{
    try {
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
    plat::log("ERROR: value could not be written as JSON for script; null sent instead");
    return "null";
}
