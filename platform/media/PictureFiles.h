#pragma once
// Pictures handed around as files and encoded bytes (sharing, the photo library), on top
// of ImageCodec: the header of a file read from its first bytes only (a large file that is
// no picture is never read whole), the MIME type and file extension of a picture type,
// whether bytes decode, and a picture re-encoded as upright-tagged JPEG. Any thread.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/media/ImageCodec.h"

namespace plat {

// How much of a file its header is read from.
inline constexpr std::size_t kPictureHeaderLength = 256 * 1024;

std::optional<ImageHeader> pictureHeader(const Bytes& data);
std::optional<ImageHeader> pictureFileHeader(const std::string& path);
const char* mimeTypeOfPicture(ImageType type);
// "jpg", "png"...
const char* extensionOfPicture(ImageType type);
bool decodesAsPicture(const Bytes& data);
// The picture as JPEG at `quality` (0 to 1), keeping its orientation; none when it does
// not decode.
std::optional<Bytes> pictureAsJpeg(const Bytes& data, double quality);

}  // namespace plat
