#include "platform/media/ImageCodec.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/foundation/UniqueFd.h"

namespace plat {

namespace {

struct LoaderState {
    bool sized = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

void sizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data)
{
    auto* state = static_cast<LoaderState*>(data);
    state->sized = true;
    state->width = static_cast<std::uint32_t>(std::max(width, 0));
    state->height = static_cast<std::uint32_t>(std::max(height, 0));
    // Nothing is decoded past the header: a picture over the cap is refused here, and
    // the header read only wants the size.
    gdk_pixbuf_loader_set_size(loader, 1, 1);
}

std::uint16_t read16(const std::uint8_t* p, bool bigEndian)
{
    return bigEndian ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

std::uint32_t read32(const std::uint8_t* p, bool bigEndian)
{
    return bigEndian ? (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3])
                     : (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
}

// The EXIF orientation of a JPEG (its APP1 segment's first directory), or 1.
int jpegOrientation(const std::uint8_t* data, std::size_t size)
{
    std::size_t at = 2;
    while (at + 4 <= size && data[at] == 0xFF) {
        const std::uint8_t marker = data[at + 1];
        const std::size_t length = read16(data + at + 2, true);
        if (marker == 0xDA || length < 2)
            break;
        const std::uint8_t* segment = data + at + 4;
        const std::size_t segmentLength = std::min(length - 2, size - std::min(size, at + 4));
        if (marker == 0xE1 && segmentLength >= 14 && std::equal(segment, segment + 6, "Exif\0\0")) {
            const std::uint8_t* tiff = segment + 6;
            const std::size_t tiffLength = segmentLength - 6;
            const bool bigEndian = tiff[0] == 'M';
            const std::uint32_t directory = read32(tiff + 4, bigEndian);
            if (directory + 2 > tiffLength)
                return 1;
            const std::size_t entries = read16(tiff + directory, bigEndian);
            for (std::size_t i = 0; i < entries; ++i) {
                const std::size_t entry = directory + 2 + i * 12;
                if (entry + 12 > tiffLength)
                    break;
                if (read16(tiff + entry, bigEndian) == 0x0112) {
                    const int value = read16(tiff + entry + 8, bigEndian);
                    return value >= 1 && value <= 8 ? value : 1;
                }
            }
            return 1;
        }
        at += 2 + length;
    }
    return 1;
}

}  // namespace

std::optional<ImageHeader> ImageCodec::readHeader(const std::uint8_t* data, std::size_t size)
{
    if (!data || size == 0)
        return std::nullopt;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    LoaderState state;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(sizePrepared), &state);
    constexpr std::size_t kChunk = 4096;
    for (std::size_t at = 0; at < size && !state.sized; at += kChunk) {
        if (!gdk_pixbuf_loader_write(loader, data + at, std::min(kChunk, size - at), nullptr))
            break;
    }
    // The loader picks its module only after its first KiB or at close: closing ends a
    // short buffer's header read (the error for the missing rest is expected).
    gdk_pixbuf_loader_close(loader, nullptr);
    std::optional<ImageHeader> header;
    if (state.sized && state.width > 0 && state.height > 0) {
        if (GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader)) {
            header.emplace();
            gchar* name = gdk_pixbuf_format_get_name(format);
            header->format = name ? name : "";
            g_free(name);
            if (gchar** types = gdk_pixbuf_format_get_mime_types(format)) {
                if (types[0])
                    header->mimeType = types[0];
                g_strfreev(types);
            }
            header->width = state.width;
            header->height = state.height;
            if (header->format == "jpeg")
                header->orientation = jpegOrientation(data, size);
        }
    }
    g_object_unref(loader);
    return header;
}

std::optional<ImageHeader> ImageCodec::readFileHeader(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    Bytes head(kHeaderLength);
    std::size_t filled = 0;
    while (filled < head.size()) {
        const ssize_t count = ::read(fd.get(), head.data() + filled, head.size() - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    return readHeader(head.data(), filled);
}

namespace {

GdkPixbuf* decode(const Bytes& data)
{
    const auto header = ImageCodec::readHeader(data);
    if (!header || std::uint64_t(header->width) * header->height > ImageCodec::kMaxPixels)
        return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, data.data(), data.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf)
            g_object_ref(pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pixbuf;
}

}  // namespace

bool ImageCodec::decodes(const Bytes& data)
{
    GdkPixbuf* pixbuf = decode(data);
    if (!pixbuf)
        return false;
    g_object_unref(pixbuf);
    return true;
}

std::optional<Bytes> ImageCodec::encodeJpeg(const Bytes& data, double quality)
{
    GdkPixbuf* pixbuf = decode(data);
    if (!pixbuf)
        return std::nullopt;
    // JPEG holds no alpha: the picture is laid over white first.
    if (gdk_pixbuf_get_has_alpha(pixbuf)) {
        GdkPixbuf* flat = gdk_pixbuf_composite_color_simple(pixbuf, gdk_pixbuf_get_width(pixbuf),
                                                            gdk_pixbuf_get_height(pixbuf), GDK_INTERP_NEAREST, 255, 8,
                                                            0xFFFFFFFF, 0xFFFFFFFF);
        g_object_unref(pixbuf);
        if (!flat)
            return std::nullopt;
        // The composite keeps an (opaque) alpha channel; the saver takes RGB.
        GdkPixbuf* rgb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, gdk_pixbuf_get_width(flat), gdk_pixbuf_get_height(flat));
        if (!rgb) {
            g_object_unref(flat);
            return std::nullopt;
        }
        const int width = gdk_pixbuf_get_width(flat);
        const int height = gdk_pixbuf_get_height(flat);
        for (int y = 0; y < height; ++y) {
            const guchar* from = gdk_pixbuf_get_pixels(flat) + y * gdk_pixbuf_get_rowstride(flat);
            guchar* to = gdk_pixbuf_get_pixels(rgb) + y * gdk_pixbuf_get_rowstride(rgb);
            for (int x = 0; x < width; ++x)
                std::copy(from + x * 4, from + x * 4 + 3, to + x * 3);
        }
        g_object_unref(flat);
        pixbuf = rgb;
    }
    const std::string level = std::to_string(static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    gchar* buffer = nullptr;
    gsize length = 0;
    const gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "jpeg", nullptr, "quality",
                                                     level.c_str(), nullptr);
    g_object_unref(pixbuf);
    if (!saved)
        return std::nullopt;
    Bytes jpeg(reinterpret_cast<const std::uint8_t*>(buffer), reinterpret_cast<const std::uint8_t*>(buffer) + length);
    g_free(buffer);
    return jpeg;
}

}  // namespace plat
