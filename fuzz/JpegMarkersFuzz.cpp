// Feeds arbitrary bytes to our JPEG marker walk: the picture header read (type, size, the
// EXIF orientation) and the EXIF writer's splice. Any crash or sanitizer report is a bug;
// so is a splice that changes the bytes without saying so.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "Plugins/camera/HLNJpegHeaderWriter.h"
#include "platform/media/ImageCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    (void)plat::ImageCodec::readHeader(bytes);
    const auto spliced = HLNJpegHeaderWriter::spliceExifBlockIntoJpeg(bytes, "ffe10006cafebabe");
    if (!spliced.replaced && (spliced.jpeg.size() != size || !std::equal(bytes.begin(), bytes.end(), spliced.jpeg.begin())))
        __builtin_trap();
    return 0;
}
