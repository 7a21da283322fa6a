/*
 * Thin wrappers over ImageCodec for pictures passed as bytes or files: header sniffing, type
 * names, a decode check and a JPEG re-encode. Failures become empty optionals, and unknown types
 * fall back to generic names.
 */
#include "platform/media/PictureFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <span>

#include "platform/foundation/UniqueFd.h"

namespace plat {

std::optional<ImageHeader> pictureHeader(const Bytes& data)
{
    auto header = ImageCodec::readHeader(std::span<const std::uint8_t>(data));
    return header ? std::optional<ImageHeader>(*header) : std::nullopt;
}

std::optional<ImageHeader> pictureFileHeader(const std::string& path)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO; a missing or unopenable file gives no
    // header.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    Bytes head(kPictureHeaderLength);
    // Reads at most kPictureHeaderLength bytes and trims the buffer to what arrived; a read error
    // leaves it empty.
    head.resize(readFully(fd.get(), head.data(), head.size()).value_or(0));
    return pictureHeader(head);
}

const char* mimeTypeOfPicture(ImageType type)
{
    switch (type) {
    case ImageType::Jpeg:
        return "image/jpeg";
    case ImageType::Png:
        return "image/png";
    case ImageType::Gif:
        return "image/gif";
    case ImageType::Tiff:
        return "image/tiff";
    case ImageType::Bmp:
        return "image/bmp";
    }
    // Reached only for a value outside the listed types.
    return "application/octet-stream";
}

const char* extensionOfPicture(ImageType type)
{
    switch (type) {
    case ImageType::Jpeg:
        return "jpg";
    case ImageType::Png:
        return "png";
    case ImageType::Gif:
        return "gif";
    case ImageType::Tiff:
        return "tiff";
    case ImageType::Bmp:
        return "bmp";
    }
    return "bin";
}

bool decodesAsPicture(const Bytes& data)
{
    return static_cast<bool>(ImageCodec::decode(std::span<const std::uint8_t>(data)));
}

std::optional<Bytes> pictureAsJpeg(const Bytes& data, double quality)
{
    auto picture = ImageCodec::decodePicture(std::span<const std::uint8_t>(data));
    if (!picture)
        return std::nullopt;
    // Passes the decoded orientation to the encoder so the JPEG keeps it; an encode failure also
    // yields none.
    auto jpeg = ImageCodec::encodeJpeg(picture->bitmap, quality, picture->orientation);
    return jpeg ? std::optional<Bytes>(std::move(*jpeg)) : std::nullopt;
}

}  // namespace plat
