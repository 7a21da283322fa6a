/*
 * Walks the marker segments of JPEG bytes by their declared lengths, stopping at the first
 * malformed step, and reads SHORT or LONG tags from the first IFD of a TIFF block. exifTiffBlock
 * strips the six-byte Exif header from an APP1 payload, so its result is what tiffFirstIfdValue
 * takes.
 */
#include "platform/media/JpegMarkers.h"

#include <cstring>

namespace plat {

namespace {

bool isStandalone(std::uint8_t marker)
{
    // TEM and RST0 to RST7 have no length field.
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

}  // namespace

bool walkJpegSegments(std::span<const std::uint8_t> jpeg, const std::function<bool(const JpegSegment&)>& visit)
{
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return false;
    std::size_t at = 2;
    while (true) {
        if (at >= jpeg.size() || jpeg[at] != 0xFF)
            return false;
        // Taken before the fill bytes are skipped, so the offset is the first FF and the size
        // counts the fill.
        const std::size_t start = at;
        while (at < jpeg.size() && jpeg[at] == 0xFF)
            ++at;
        if (at >= jpeg.size())
            return false;
        const std::uint8_t marker = jpeg[at++];
        // A stuffed 00, a second SOI or an EOI before SOS cannot start a segment here.
        if (marker == 0x00 || marker == 0xD8 || marker == 0xD9)
            return false;
        if (isStandalone(marker)) {
            // Stopping on visit's request still answers true, because the chain was well formed so
            // far.
            if (!visit(JpegSegment {marker, start, at - start, {}}))
                return true;
            continue;
        }
        if (jpeg.size() - at < 2)
            return false;
        const std::size_t length = (static_cast<std::size_t>(jpeg[at]) << 8) | jpeg[at + 1];
        // The length counts its own two bytes, so 16 means a 14-byte payload. A length under 2, or
        // one that runs past the end, is malformed.
        if (length < 2 || length > jpeg.size() - at)
            return false;
        const JpegSegment segment {marker, start, at - start + length, jpeg.subspan(at + 2, length - 2)};
        at += length;
        // Entropy-coded data follows SOS, so the walk ends there.
        if (!visit(segment) || marker == 0xDA)
            return true;
    }
}

std::optional<std::uint32_t> tiffFirstIfdValue(std::span<const std::uint8_t> tiff, std::uint16_t tag)
{
    if (tiff.size() < 8)
        return std::nullopt;
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I' && tiff[2] == 42 && tiff[3] == 0)
        little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M' && tiff[2] == 0 && tiff[3] == 42)
        little = false;
    else
        return std::nullopt;
    auto read = [&](std::size_t at, int bytes) {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            // The byte order follows the header: II is little-endian and MM is big-endian.
            const std::uint32_t byte = tiff[at + (little ? bytes - 1 - i : i)];
            value = (value << 8) | byte;
        }
        return value;
    };
    const std::size_t ifd = read(4, 4);
    if (ifd > tiff.size() || tiff.size() - ifd < 2)
        return std::nullopt;
    const std::size_t count = read(ifd, 2);
    // Dividing, rather than multiplying count by 12, keeps the bound from overflowing. Example:
    // 100 bytes with the IFD at 8 allow (100 - 10) / 12 = 7 entries.
    if ((tiff.size() - ifd - 2) / 12 < count)
        return std::nullopt;
    for (std::size_t entry = ifd + 2; entry < ifd + 2 + count * 12; entry += 12) {
        if (read(entry, 2) != tag)
            continue;
        const std::uint32_t type = read(entry + 2, 2);
        // A value count of 0 holds nothing.
        if (read(entry + 4, 4) < 1)
            return std::nullopt;
        // A SHORT sits in the first two bytes of the four-byte value field and is read in the
        // block's byte order.
        if (type == 3)
            return read(entry + 8, 2);
        if (type == 4)
            return read(entry + 8, 4);
        return std::nullopt;
    }
    return std::nullopt;
}

std::span<const std::uint8_t> exifTiffBlock(std::span<const std::uint8_t> payload)
{
    static constexpr std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    if (payload.size() < sizeof kExif || std::memcmp(payload.data(), kExif, sizeof kExif) != 0)
        return {};
    return payload.subspan(sizeof kExif);
}

}  // namespace plat
