/*
 * Builds minimal, valid image files in memory. PNGs hold one solid colour as uncompressed deflate
 * blocks, with each chunk length-prefixed and CRC-checked. JPEGs are baseline files whose blocks
 * carry only DC values. They use one quantizer, a short canonical DC Huffman table, and an AC
 * table holding just end-of-block. An optional EXIF segment carries an orientation. All multi-byte
 * header fields are written big-endian by appendBigEndian.
 */
#include "tests/support/TestImages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace hln::test {

namespace {

void appendBigEndian(std::string& out, std::uint32_t value, int bytes)
{
    // Writes the low `bytes` bytes, most significant first: value 0x0102 with bytes 2 gives
    // "\x01\x02".
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

// --- PNG ---

std::uint32_t crc32(std::string_view bytes)
{
    // Table-driven CRC-32, built once on first use.
    static const auto table = [] {
        std::array<std::uint32_t, 256> entries {};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = table[(crc ^ static_cast<std::uint8_t>(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void appendChunk(std::string& png, std::string_view type, std::string_view data)
{
    appendBigEndian(png, static_cast<std::uint32_t>(data.size()), 4);
    // The CRC covers the chunk type and data but not the length field, so it starts after the
    // length.
    const std::size_t from = png.size();
    png += type;
    png += data;
    appendBigEndian(png, crc32(std::string_view(png).substr(from)), 4);
}

// `raw` as a zlib stream of stored blocks.
std::string storedZlib(std::string_view raw)
{
    std::string out = "\x78\x01";
    std::size_t at = 0;
    // A do-while, so empty input still yields one final, empty block.
    do {
        // Stored blocks hold at most 65535 bytes. A 70000-byte input gives a block of 65535 and a
        // last block of 4465.
        const std::size_t length = std::min<std::size_t>(raw.size() - at, 0xFFFF);
        const bool last = at + length == raw.size();
        // The first byte of each block is 1 on the last block, else 0. Its length and the length's
        // complement follow, low byte first.
        out += static_cast<char>(last ? 1 : 0);
        const auto size = static_cast<std::uint16_t>(length);
        const auto complement = static_cast<std::uint16_t>(~size);
        out += static_cast<char>(size & 0xFF);
        out += static_cast<char>(size >> 8);
        out += static_cast<char>(complement & 0xFF);
        out += static_cast<char>(complement >> 8);
        out += raw.substr(at, length);
        at += length;
    } while (at < raw.size());
    // Adler-32 of the raw bytes, appended big-endian as the stream's trailer.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const char byte : raw) {
        a = (a + static_cast<std::uint8_t>(byte)) % 65521;
        b = (b + a) % 65521;
    }
    appendBigEndian(out, (b << 16) | a, 4);
    return out;
}

std::string headerChunkData(std::uint32_t width, std::uint32_t height)
{
    std::string data;
    appendBigEndian(data, width, 4);
    appendBigEndian(data, height, 4);
    data += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, filter 0, not interlaced
    return data;
}

// --- JPEG ---

// Writes bits high first, with a zero byte after every 0xFF (the entropy data's stuffing).
class BitWriter {
public:
    explicit BitWriter(std::string& out)
        : m_out(out)
    {
    }
    void put(std::uint32_t bits, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            // Shifts bits in from the top of the current byte, taking the `count` low bits of
            // `bits` most significant first.
            m_byte = static_cast<std::uint8_t>((m_byte << 1) | ((bits >> i) & 1));
            if (++m_used == 8)
                flushByte();
        }
    }
    // Pads the last byte with ones.
    void finish()
    {
        while (m_used != 0)
            put(1, 1);
    }

private:
    void flushByte()
    {
        m_out += static_cast<char>(m_byte);
        // A 0xFF byte in the entropy data is followed by a zero byte so decoders do not read it as
        // a marker.
        if (m_byte == 0xFF)
            m_out += '\0';
        m_byte = 0;
        m_used = 0;
    }
    std::string& m_out;
    std::uint8_t m_byte = 0;
    int m_used = 0;
};

// The usual table for luminance DC differences: code lengths 1 to 16, then categories 0 to 11.
constexpr std::array<std::uint8_t, 16> kDcCounts = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t kDcCategories = 12;
// The AC table needs one symbol only: end of block, as the code "0".
constexpr std::array<std::uint8_t, 16> kAcCounts = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t kQuantizer = 8;  // the DC coefficient of an even block over 8 is its level

struct Code {
    std::uint32_t bits = 0;
    int length = 0;
};

// The canonical codes of the DC table, by category.
std::array<Code, kDcCategories> dcCodes()
{
    std::array<Code, kDcCategories> codes {};
    std::uint32_t code = 0;
    std::size_t category = 0;
    // Canonical codes: consecutive values within a length, then a left shift when the length
    // grows. Category 0 gets 00, categories 1 to 5 get 010 to 110, and category 6 gets 1110.
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < kDcCounts[length - 1]; ++i)
            codes[category++] = {code++, length};
        code <<= 1;
    }
    return codes;
}

void appendSegment(std::string& jpeg, std::uint8_t marker, std::string_view data)
{
    jpeg += '\xFF';
    jpeg += static_cast<char>(marker);
    // The segment length counts its own two bytes but not the marker.
    appendBigEndian(jpeg, static_cast<std::uint32_t>(data.size() + 2), 2);
    jpeg += data;
}

}  // namespace

std::string pngHeader(std::uint32_t width, std::uint32_t height)
{
    std::string png = "\x89PNG\r\n\x1a\n";
    appendChunk(png, "IHDR", headerChunkData(width, height));
    return png;
}

std::string makePng(std::uint32_t width, std::uint32_t height, Rgb colour)
{
    // Each row is a filter byte then RGB triples, so width 2 gives 7-byte rows.
    std::string row(1, '\0');  // filter: none
    for (std::uint32_t x = 0; x < width; ++x) {
        row += static_cast<char>(colour.red);
        row += static_cast<char>(colour.green);
        row += static_cast<char>(colour.blue);
    }
    std::string raw;
    raw.reserve(row.size() * height);
    for (std::uint32_t y = 0; y < height; ++y)
        raw += row;
    std::string png = pngHeader(width, height);
    appendChunk(png, "IDAT", storedZlib(raw));
    appendChunk(png, "IEND", "");
    return png;
}

std::string makeJpeg(std::uint32_t width, std::uint32_t height, Rgb colour, std::optional<std::uint16_t> exifOrientation)
{
    std::string jpeg = "\xFF\xD8";
    if (exifOrientation) {
        // A big-endian TIFF header and one directory of one entry: Orientation (a SHORT).
        std::string exif("Exif\0\0MM\0\x2A\0\0\0\x08", 14);
        appendBigEndian(exif, 1, 2);
        appendBigEndian(exif, 0x0112, 2);
        appendBigEndian(exif, 3, 2);
        appendBigEndian(exif, 1, 4);
        appendBigEndian(exif, *exifOrientation, 2);
        appendBigEndian(exif, 0, 2);
        appendBigEndian(exif, 0, 4);  // no next directory
        appendSegment(jpeg, 0xE1, exif);
    }
    // One quantization table with all 64 entries set to kQuantizer.
    appendSegment(jpeg, 0xDB, std::string(1, '\0') + std::string(64, static_cast<char>(kQuantizer)));

    std::string frame = "\x08";
    appendBigEndian(frame, height, 2);
    appendBigEndian(frame, width, 2);
    frame += std::string("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10);  // Y, Cb, Cr: 1×1, table 0
    appendSegment(jpeg, 0xC0, frame);

    std::string dc(1, '\x00');
    dc.append(kDcCounts.begin(), kDcCounts.end());
    for (std::uint8_t category = 0; category < kDcCategories; ++category)
        dc += static_cast<char>(category);
    appendSegment(jpeg, 0xC4, dc);
    std::string ac(1, '\x10');
    ac.append(kAcCounts.begin(), kAcCounts.end());
    ac += '\0';
    appendSegment(jpeg, 0xC4, ac);

    appendSegment(jpeg, 0xDA, std::string("\x03\x01\x00\x02\x00\x03\x00\x00\x3F\x00", 10));
    const double r = colour.red, g = colour.green, b = colour.blue;
    // RGB to YCbCr levels. Red (255, 0, 0) gives Y 76.245, which rounds to 76, so the first Y
    // difference is 76 − 128 = −52.
    const std::array<double, 3> levels = {0.299 * r + 0.587 * g + 0.114 * b,
                                           128 - 0.168736 * r - 0.331264 * g + 0.5 * b,
                                           128 + 0.5 * r - 0.418688 * g - 0.081312 * b};
    const auto codes = dcCodes();
    BitWriter writer(jpeg);
    // Blocks per dimension are rounded up: 10×10 pixels give 2×2 = 4 blocks, each written for Y,
    // Cb and Cr in turn.
    const std::uint32_t blocks = ((width + 7) / 8) * ((height + 7) / 8);
    for (std::uint32_t block = 0; block < blocks; ++block) {
        for (const double level : levels) {
            // Every block of a component has the same DC: after the first, the difference is 0.
            const int difference = block == 0 ? static_cast<int>(std::lround(level)) - 128 : 0;
            int category = 0;
            // The category is the bit length of |difference|: 52 needs 6 bits, and 0 gives
            // category 0, which writes no extra bits.
            while ((std::abs(difference) >> category) != 0)
                ++category;
            writer.put(codes[category].bits, codes[category].length);
            // Negative values are written as difference − 1 in the low bits. −52 becomes −53,
            // whose low 6 bits are 001011.
            const int value = difference < 0 ? difference - 1 : difference;
            writer.put(static_cast<std::uint32_t>(value) & ((1u << category) - 1), category);
            // The only AC symbol, a single 0 bit, ends the block with no AC coefficients.
            writer.put(0, 1);  // end of block
        }
    }
    // Pads the last byte with one bits before the end-of-image marker.
    writer.finish();
    jpeg += "\xFF\xD9";
    return jpeg;
}

}  // namespace hln::test
