#pragma once
// The marker chain of a JPEG file, walked by segment lengths from SOI to SOS, and the
// first-IFD lookups of a TIFF block (an EXIF segment's body). Never reads outside the
// bytes it is given: a chain that runs past the end is malformed. Pure; any thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace plat {

struct JpegSegment {
    std::uint8_t marker = 0;   // the byte after FF (0xE1 for APP1...)
    std::size_t offset = 0;    // where its FF is
    std::size_t size = 0;      // the whole segment, marker and length included
    std::span<const std::uint8_t> payload;  // the bytes after the length
};

// Calls `visit` for each segment after SOI up to and including SOS (SOS's size covers its
// header only). `visit` returns false to stop early. Answers whether the chain was well
// formed as far as it was walked: SOI first, each marker FF xx (fill bytes FF allowed),
// each length at least 2 and inside the bytes.
bool walkJpegSegments(std::span<const std::uint8_t> jpeg, const std::function<bool(const JpegSegment&)>& visit);

// The value of a SHORT or LONG tag in the first IFD of a TIFF block ("II*\0" or "MM\0*"),
// or none.
std::optional<std::uint32_t> tiffFirstIfdValue(std::span<const std::uint8_t> tiff, std::uint16_t tag);

// The TIFF block of an APP1 "Exif\0\0" payload, or an empty span.
std::span<const std::uint8_t> exifTiffBlock(std::span<const std::uint8_t> app1Payload);

}  // namespace plat
