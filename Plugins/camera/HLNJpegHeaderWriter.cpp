/*
 * Turns named TIFF and Exif properties into one APP1 segment written as hex text, and splices such
 * a segment into JPEG bytes. createExifAPP1 calls createIFD twice and threads one offset through
 * both calls, so the sub-IFD's data offsets carry on where IFD0's data ended. createIFD looks up
 * each property name in its table, encodes the value through valueText (rationalText for
 * RATIONALs), then stores each value inline or as a pointer into a data area that follows the
 * entries. spliceExifBlockIntoJpeg works on its own: it turns the hex back into bytes and puts
 * them in place of the first APP1 run that plat::walkJpegSegments finds.
 */
#include "Plugins/camera/HLNJpegHeaderWriter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/media/JpegMarkers.h"

namespace {

constexpr std::uint16_t kExifOffsetTag = 0x8769;
// The APP1 length field is 16 bits and counts its own two bytes, so any segment longer than this
// is refused.
constexpr std::size_t kMaxSegmentLength = 0xFFFF;
// The loop runs terms 0 through kHorizon, which gives at most nine continued-fraction terms.
constexpr int kHorizon = 8;

// Zero-padded lower-case hex at least `digits` wide; a wider value keeps all its digits. For
// example, hex(0x11a, 4) gives "011a".
std::string hex(std::uint64_t value, int digits)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%0*llx", digits, static_cast<unsigned long long>(value));
    return buffer;
}

// The type number as four decimal digits (equal to its hex for the types used).
std::string typeText(int type)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d", type);
    return buffer;
}

// Returns the table's entry for types 1 to 12 and 0 for any other type, so an unknown type with no
// fixed count gets a count of 0.
int typeSize(int type)
{
    static constexpr int kSizes[] = {1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type >= 1 && type <= 12 ? kSizes[type - 1] : 0;
}

// A text with every character outside 7-bit ASCII (a whole UTF-8 sequence) as one "?".
std::string asciiOf(const std::string& text)
{
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            out += static_cast<char>(byte);
            continue;
        }
        out += '?';
        // Skips the continuation bytes (10xxxxxx) that follow, so a two-byte character gives a
        // single "?". A stray continuation byte also becomes one "?".
        while (at + 1 < text.size() && (static_cast<unsigned char>(text[at + 1]) & 0xC0) == 0x80)
            ++at;
    }
    return out;
}

std::string textOf(const HLNJpegHeaderWriter::Value& value)
{
    if (const auto* text = std::get_if<std::string>(&value))
        return asciiOf(*text);
    char buffer[64];
    // Up to 15 significant digits: 72.0 prints as "72" and 0.1 as "0.1".
    std::snprintf(buffer, sizeof buffer, "%.15g", std::get<double>(value));
    return buffer;
}

double numberOf(const HLNJpegHeaderWriter::Value& value)
{
    if (const auto* number = std::get_if<double>(&value))
        return *number;
    // strtod gives 0 when the text has no leading number, so "abc" encodes as 0.
    return std::strtod(std::get<std::string>(value).c_str(), nullptr);
}

// The integer part as the field's two's complement (truncated toward zero, saturated).
std::uint64_t integerBits(double number, int bytes)
{
    if (!std::isfinite(number))
        return 0;
    // Clamping keeps the int64 conversion in range. NaN and infinities were already turned into 0
    // above.
    const double clamped = std::clamp(std::trunc(number), -9.2e18, 9.2e18);
    const auto bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(clamped));
    // A shift by 64 would be undefined, so 8-byte fields skip the mask. For example, -1 in 2 bytes
    // becomes all ones masked to 0xffff.
    return bytes >= 8 ? bits : bits & ((std::uint64_t {1} << (8 * bytes)) - 1);
}

}  // namespace

HLNJpegHeaderWriter::HLNJpegHeaderWriter()
    : m_ifd0 {
        {"DateTime", {0x0132, 2, 20, "00"}},
        {"Make", {0x010f, 2, 0}},
        {"Model", {0x0110, 2, 0}},
        {"Software", {0x0131, 2, 0}},
        {"XResolution", {0x011a, 5, 1}},
        {"YResolution", {0x011b, 5, 1}},
    }
    , m_subIfd {
        {"ColorSpace", {0xa001, 3, 1}},
        {"DateTimeDigitized", {0x9004, 2, 20, "00"}},
        {"DateTimeOriginal", {0x9003, 2, 20, "00"}},
        {"ExposureMode", {0xa402, 3, 1}},
        {"ExposureProgram", {0x8822, 3, 1}},
        {"Flash", {0x9209, 3, 1}},
        {"FocalLenIn35mmFilm", {0xa405, 3, 1}},
        {"MeteringMode", {0x9207, 3, 1}},
        {"PixelXDimension", {0xa002, 4, 1}},
        {"PixelYDimension", {0xa003, 4, 1}},
        {"SceneType", {0xa301, 3, 1}},
        {"SensingMethod", {0xa217, 3, 1}},
        {"WhiteBalance", {0xa403, 3, 1}},
    }
{
}

std::string HLNJpegHeaderWriter::rationalText(double value, std::uint32_t* numerator, std::uint32_t* denominator)
{
    constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
    // Convergents h/k of the continued fraction, kept while both fit 32 bits; a RATIONAL is
    // unsigned, so what is not a positive number is 0/1.
    std::uint64_t h = 0, k = 1;
    if (std::isfinite(value) && value > 0) {
        // Values at or above UINT32_MAX saturate to UINT32_MAX/1.
        if (value >= kMax) {
            h = static_cast<std::uint64_t>(kMax);
        } else {
            // h(n-1)/k(n-1) and h(n-2)/k(n-2), as the recurrence starts them.
            std::uint64_t hLast = 1, kLast = 0, hBefore = 0, kBefore = 1;
            double rest = value;
            for (int terms = 0; terms <= kHorizon; ++terms) {
                const double whole = std::floor(rest);
                // A term that does not fit 32 bits ends the loop, and the last convergent that
                // fitted is kept.
                if (whole > kMax)
                    break;
                const auto a = static_cast<std::uint64_t>(whole);
                const std::uint64_t hNext = a * hLast + hBefore;
                const std::uint64_t kNext = a * kLast + kBefore;
                if (hNext > kMax || kNext > kMax)
                    break;
                hBefore = hLast;
                kBefore = kLast;
                hLast = hNext;
                kLast = kNext;
                h = hNext;
                k = kNext;
                const double remainder = rest - whole;
                // The loop stops when the fractional part is gone or the convergent is within a
                // relative 1e-9 of value. A value below 1e-9 gives 0/1 after its first term.
                if (remainder < 1e-9 || std::fabs(value - static_cast<double>(h) / static_cast<double>(k)) <= 1e-9 * value)
                    break;
                rest = 1 / remainder;
            }
        }
    }
    if (numerator)
        *numerator = static_cast<std::uint32_t>(h);
    if (denominator)
        *denominator = static_cast<std::uint32_t>(k);
    return hex(h, 8) + hex(k, 8);
}

std::string HLNJpegHeaderWriter::valueText(const Format& format, const Value& value)
{
    switch (format.type) {
    case 2: {
        // Each character becomes two hex digits, then `appended` follows, then zeros pad the right
        // up to 8 hex digits so the inline four-byte field is full. For example, "ab" with "00"
        // gives "61620000".
        std::string out;
        for (const char c : textOf(value))
            out += hex(static_cast<unsigned char>(c), 2);
        out += format.appended;
        if (out.size() < 8)
            out.append(8 - out.size(), '0');
        return out;
    }
    // A SHORT is left-justified in the four-byte value field: its two bytes come first, then two
    // zero bytes.
    case 3: return hex(integerBits(numberOf(value), 2), 4) + "0000";
    case 4: return hex(integerBits(numberOf(value), 4), 8);
    case 5: return rationalText(numberOf(value));
    default: return {};
    }
}

std::string HLNJpegHeaderWriter::createIFD(const Group& group, const std::map<std::string, Format>& table,
                                           bool isIFD0, std::uint32_t& offset) const
{
    struct Entry {
        const Format* format;
        std::string head;
        std::string value;
    };
    std::vector<Entry> entries;
    for (const auto& [name, value] : group) {
        const auto found = table.find(name);
        if (found == table.end())
            continue;
        const Format& format = found->second;
        // A table count of 0 means the count is taken from the value: text length times the type's
        // size. "Abc" as ASCII gives 3; the appended and padding digits are not counted.
        const std::uint32_t count = format.count
            ? format.count
            : static_cast<std::uint32_t>(textOf(value).size() * typeSize(format.type));
        entries.push_back({&format, hex(format.tag, 4) + typeText(format.type) + hex(count, 8),
                           valueText(format, value)});
    }
    // Entries are collected in name order because of the map, so they are sorted here into tag
    // order.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.format->tag < b.format->tag; });

    // For the sub-IFD, 6 bytes are the 2-byte entry count and the 4-byte next-IFD link. For IFD0,
    // 26 also covers the 8-byte TIFF header and the 12-byte Exif pointer entry. An IFD0 with 3
    // entries puts its data at byte 62.
    std::uint64_t dataOffset = offset + (isIFD0 ? 26 : 6) + 12 * static_cast<std::uint64_t>(entries.size());
    std::string written;
    std::string data;
    for (const Entry& entry : entries) {
        // A value longer than four bytes moves to the data area, and the entry holds its offset
        // instead. A RATIONAL's 16 hex digits move dataOffset on by 8 bytes.
        if (entry.value.size() > 8) {
            written += entry.head + hex(dataOffset, 8);
            data += entry.value;
            dataOffset += entry.value.size() / 2;
        } else {
            written += entry.head + entry.value;
        }
    }
    std::size_t count = entries.size();
    if (isIFD0) {
        // Points just past IFD0's data, which is where createExifAPP1 places the sub-IFD text. The
        // entry is appended after the sorted ones; its tag is above every IFD0 table tag, so tag
        // order still holds.
        const std::uint64_t subIfd = 26 + written.size() / 2 + data.size() / 2;
        written += hex(kExifOffsetTag, 4) + typeText(4) + hex(1, 8) + hex(subIfd, 8);
        ++count;
    }
    // The offset handed to the next IFD is clamped to 32 bits.
    offset = static_cast<std::uint32_t>(std::min<std::uint64_t>(dataOffset, std::numeric_limits<std::uint32_t>::max()));
    // The zero word is the next-IFD link, meaning no further IFD.
    return hex(count, 4) + written + "00000000" + data;
}

std::optional<std::string> HLNJpegHeaderWriter::createExifAPP1(const Properties& properties) const
{
    // A missing group reads as this empty one, so its IFD has no table entries.
    static const Group kNone;
    auto group = [&](const char* name) -> const Group& {
        const auto found = properties.find(name);
        return found == properties.end() ? kNone : found->second;
    };
    std::uint32_t offset = 0;
    const std::string ifd0 = createIFD(group("{TIFF}"), m_ifd0, true, offset);
    const std::string subIfd = createIFD(group("{Exif}"), m_subIfd, false, offset);
    // The 16 extra bytes are the length field's own 2 bytes, the 6-byte Exif identifier and the
    // 8-byte TIFF header.
    const std::size_t length = (ifd0.size() + subIfd.size()) / 2 + 16;
    if (length > kMaxSegmentLength)
        return std::nullopt;
    return "ffe1" + hex(length, 4) + "457869660000" + "4d4d002a" + "00000008" + ifd0 + subIfd;
}

HLNJpegHeaderWriter::Splice HLNJpegHeaderWriter::spliceExifBlockIntoJpeg(std::span<const std::uint8_t> jpeg,
                                                                         const std::string& segmentHex)
{
    Splice unchanged {std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()), false};
    std::vector<std::uint8_t> segment;
    // Reads two hex digits at a time; an odd last digit is dropped.
    for (std::size_t at = 0; at + 1 < segmentHex.size(); at += 2) {
        char pair[3] = {segmentHex[at], segmentHex[at + 1], '\0'};
        char* end = nullptr;
        const unsigned long byte = std::strtoul(pair, &end, 16);
        // strtoul accepts leading spaces and a sign, so the end check and the isxdigit check
        // together require exactly two hex digits; " f" or "+f" leaves the input unchanged.
        if (end != pair + 2 || !std::isxdigit(static_cast<unsigned char>(pair[0])))
            return unchanged;
        segment.push_back(static_cast<std::uint8_t>(byte));
    }

    // The first run of APP1 segments: from where it starts to where it ends.
    std::size_t runStart = 0, runEnd = 0, runLength = 0;
    bool inRun = false, runOver = false;
    // Returning false stops the walk. The first APP1 fixes runStart, each following APP1 moves
    // runEnd, and the first other marker after the run ends it.
    const bool wellFormed = plat::walkJpegSegments(jpeg, [&](const plat::JpegSegment& s) {
        if (s.marker == 0xE1) {
            if (!inRun)
                runStart = s.offset;
            inRun = true;
            runEnd = s.offset + s.size;
            ++runLength;
            return true;
        }
        if (inRun) {
            runOver = true;
            return false;
        }
        return true;
    });
    // No run before SOS, or a chain malformed before the run ended: the input as it is.
    if (!wellFormed || !runOver)
        return unchanged;

    Splice out;
    out.replaced = true;
    out.jpeg.assign(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(runStart));
    for (std::size_t copy = 0; copy < runLength; ++copy)
        out.jpeg.insert(out.jpeg.end(), segment.begin(), segment.end());
    // Everything after the run is copied unchanged, including every later APP1.
    out.jpeg.insert(out.jpeg.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(runEnd), jpeg.end());
    return out;
}
