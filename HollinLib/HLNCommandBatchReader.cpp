/*
 * Parses a command batch in one pass, through a private cursor over the text that only moves
 * forward. Reader works as a set of small parsers: take, peek and takeLiteral skip white space
 * before each token, and readValue recurses through strings, numbers and containers, with the
 * nesting depth passed down. read walks the fixed batch shape, and readValue is the same parser
 * for any single text. A false from any step makes the public functions answer nullopt.
 */
#include "HollinLib/HLNCommandBatchReader.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "HollinLib/HLNJSONSerializingPrivate.h"
#include "platform/foundation/Utf8.h"

namespace {

// A strict JSON reader over the text. Each reading function returns false where the
// text leaves what it reads exactly as the general reader does; the caller then gives
// up and the general reader takes the whole text.
class Reader {
public:
    explicit Reader(std::string_view text)
        : m_at(text.data())
        , m_end(text.data() + text.size())
    {
    }

    // Trailing white space counts as the end, so a batch followed by spaces or newlines is still
    // accepted.
    bool atEnd()
    {
        skipSpace();
        return m_at == m_end;
    }

    // Each structural character goes through take, which is how white space between tokens is
    // allowed.
    bool take(char c)
    {
        skipSpace();
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }

    bool peek(char c)
    {
        skipSpace();
        return m_at != m_end && *m_at == c;
    }

    // Matches the exact bytes of the word; a text cut short, such as "nul" at the end, fails.
    bool takeLiteral(std::string_view word)
    {
        skipSpace();
        if (static_cast<std::size_t>(m_end - m_at) < word.size() || std::string_view(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    bool readString(std::string& out)
    {
        if (!take('"'))
            return false;
        // Plain bytes are copied in runs up to the next quote or escape, not one at a time.
        const char* runStart = m_at;
        for (;;) {
            if (m_at == m_end)
                return false;
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                out.append(runStart, m_at);
                ++m_at;
                return true;
            }
            // Raw control characters, forbidden inside JSON strings, send the text to the general
            // reader.
            if (c < 0x20)
                return false;
            if (c == '\\') {
                out.append(runStart, m_at);
                if (!readEscape(out))
                    return false;
                runStart = m_at;
                continue;
            }
            if (c < 0x80) {
                ++m_at;
                continue;
            }
            // A multi-byte UTF-8 sequence is checked and stepped over whole; a length of 0 marks
            // it invalid.
            const std::size_t length = plat::utf8SequenceLength(std::string_view(m_at, m_end - m_at), 0);
            if (length == 0)
                return false;
            m_at += length;
        }
    }

    bool readValue(HLNValue& out, std::size_t depth)
    {
        skipSpace();
        if (m_at == m_end)
            return false;
        switch (*m_at) {
        case '"': {
            std::string text;
            if (!readString(text))
                return false;
            out = HLNValue(std::move(text));
            return true;
        }
        case '[': {
            // The depth is checked before the bracket is taken. Batch arguments start at depth 2,
            // so they count the two enclosing arrays of the batch toward kMaxDepth.
            if (depth >= HLNJSONSerializingPrivate::kMaxDepth)
                return false;
            ++m_at;
            HLNValue::array_t items;
            // "[]" is an empty array. In "[1,]" the value after the comma starts at ']', which
            // readNumber refuses.
            if (!take(']')) {
                do {
                    // The element is made first and filled in place; on failure the whole read is
                    // abandoned, so a half-filled element is never seen.
                    if (!readValue(items.emplace_back(), depth + 1))
                        return false;
                } while (take(','));
                if (!take(']'))
                    return false;
            }
            out = HLNValue(std::move(items));
            return true;
        }
        case '{': {
            if (depth >= HLNJSONSerializingPrivate::kMaxDepth)
                return false;
            ++m_at;
            HLNValue::object_t members;
            if (!take('}')) {
                do {
                    std::string key;
                    HLNValue value;
                    if (!readString(key) || !take(':') || !readValue(value, depth + 1))
                        return false;
                    members.insert_or_assign(std::move(key), std::move(value));  // the last of equal keys wins
                } while (take(','));
                if (!take('}'))
                    return false;
            }
            out = HLNValue(std::move(members));
            return true;
        }
        // The value is assigned before the literal is checked; when the check fails the caller
        // throws out.
        case 't':
            out = true;
            return takeLiteral("true");
        case 'f':
            out = false;
            return takeLiteral("false");
        case 'n':
            out = nullptr;
            return takeLiteral("null");
        default:
            return readNumber(out);
        }
    }

private:
    void skipSpace()
    {
        // Only the four JSON white space characters are skipped; any other byte stops the reader.
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    bool readHexUnit(unsigned& unit)
    {
        // Fewer than four characters left, or any non-hex digit among them, makes the escape fail.
        if (m_end - m_at < 4)
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *m_at++;
            const int digit = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f'             ? c - 'a' + 10
                : c >= 'A' && c <= 'F'             ? c - 'A' + 10
                                                   : -1;
            if (digit < 0)
                return false;
            unit = unit * 16 + static_cast<unsigned>(digit);
        }
        return true;
    }

    // At the backslash.
    bool readEscape(std::string& out)
    {
        // The backslash and the escape letter are both needed; a backslash at the very end fails.
        if (m_end - m_at < 2)
            return false;
        const char kind = m_at[1];
        m_at += 2;
        switch (kind) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default: return false;
        }
        unsigned unit = 0;
        if (!readHexUnit(unit))
            return false;
        std::uint32_t code = unit;
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return false;  // a lone low surrogate: the general reader repairs it
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            unsigned low = 0;
            if (m_end - m_at < 6 || m_at[0] != '\\' || m_at[1] != 'u')
                return false;
            m_at += 2;
            if (!readHexUnit(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, code);
        return true;
    }

    // Code points up to 0x10FFFF come in, in 1 to 4 bytes; e.g. 0xE9 becomes 0xC3 0xA9.
    static void appendUtf8(std::string& out, std::uint32_t code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? read as the general reader reads it:
    // unsigned when not negative, signed when negative, floating with a fraction or an
    // exponent or past the integer kinds' range.
    bool readNumber(HLNValue& out)
    {
        const char* start = m_at;
        const char* p = m_at;
        auto digits = [&] {
            const char* from = p;
            while (p != m_end && *p >= '0' && *p <= '9')
                ++p;
            return p != from;
        };
        const bool negative = p != m_end && *p == '-';
        if (negative)
            ++p;
        if (p == m_end)
            return false;
        // A single leading zero ends the integer part, so "01" reads as 0 and leaves "1", which
        // the next take then refuses.
        if (*p == '0')
            ++p;
        else if (!digits())
            return false;
        bool integral = true;
        if (p != m_end && *p == '.') {
            ++p;
            if (!digits())
                return false;
            integral = false;
        }
        if (p != m_end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p != m_end && (*p == '+' || *p == '-'))
                ++p;
            if (!digits())
                return false;
            integral = false;
        }
        // The cursor moves past the number's text before the conversion; a failed conversion ends
        // the whole read anyway.
        m_at = p;
        if (integral && negative) {
            std::int64_t value = 0;
            // A negative integer becomes signed when it fits in int64; one smaller than that falls
            // through to the floating reading.
            if (auto [end, error] = std::from_chars(start, p, value); error == std::errc() && end == p) {
                out = value;
                return true;
            }
        } else if (integral) {
            std::uint64_t value = 0;
            // A non-negative integer becomes unsigned up to the uint64 maximum; e.g.
            // 18446744073709551616 is one past it and is read as a double.
            if (auto [end, error] = std::from_chars(start, p, value); error == std::errc() && end == p) {
                out = value;
                return true;
            }
        }
        double value = 0;
        auto [end, error] = std::from_chars(start, p, value);
        if (error != std::errc() || end != p)
            return false;  // out of double's range: the general reader's own rounding holds
        out = value;
        return true;
    }

    const char* m_at;
    const char* m_end;
};

}  // namespace

std::optional<std::deque<HLNCommandParts>> HLNCommandBatchReader::read(std::string_view batchJSON)
{
    Reader reader(batchJSON);
    std::deque<HLNCommandParts> commands;  // in blocks: a long batch needs no large block moved or mapped anew
    // The batch must open with '['; any other shape returns nullopt for the general reader to
    // handle.
    if (!reader.take('['))
        return std::nullopt;
    // The loop always reads one command first, so an empty batch "[]" fails here and goes to the
    // general reader.
    do {
        // The command is added before it is read; any failure returns nullopt, so a partly read
        // command never leaves this function.
        HLNCommandParts& command = commands.emplace_back();
        if (!reader.take('['))
            return std::nullopt;
        // The callback id is a string or the literal null; a number or any other value ends the
        // quick read.
        if (reader.peek('"')) {
            if (!reader.readString(command.callbackId.emplace()))
                return std::nullopt;
        } else if (!reader.takeLiteral("null")) {
            return std::nullopt;
        }
        // peek('[') makes sure the arguments are an array, as HLNCommandParts expects; they are
        // read starting at depth 2.
        if (!reader.take(',') || !reader.readString(command.service) || !reader.take(',')
            || !reader.readString(command.action) || !reader.take(',') || !reader.peek('[')
            || !reader.readValue(command.arguments, 2) || !reader.take(']'))
            return std::nullopt;
    } while (reader.take(','));
    // Text left after the closing bracket, other than white space, makes the whole batch go to the
    // general reader.
    if (!reader.take(']') || !reader.atEnd())
        return std::nullopt;
    return commands;
}

// The same reader at depth 0, with any value allowed at the top; text left after it gives nullopt.
std::optional<HLNValue> HLNCommandBatchReader::readValue(std::string_view json)
{
    Reader reader(json);
    HLNValue value;
    if (!reader.readValue(value, 0) || !reader.atEnd())
        return std::nullopt;
    return value;
}
