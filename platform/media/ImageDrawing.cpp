/*
 * Plans a canvas and a drawing rectangle for upright, fitted, filled and cropped copies of a
 * picture, and draws a picture into such a plan with cairo. drawPicture checks the plan against
 * the codec's limits and copies the straight RGBA bitmap into a premultiplied ARGB32 source
 * surface. It then lets cairo draw straight into the result bitmap's bytes through one matrix
 * (move to the rectangle, scale from the displayed size, then the orientation matrix), and turns
 * those bytes back into straight RGBA in place. Each of the four public wrappers builds a plan and
 * labels the drawn bitmap Up.
 */
#include "platform/media/ImageDrawing.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/media/ImageCodec.h"

namespace plat {

CanvasPlan fitGeometry(double w, double h, double W, double H)
{
    // The scale factor is the smaller of the two ratios, so the picture fits on both axes.
    // Example: 4000 by 3000 into 800 by 800 gives ratios 0.2 and 0.2667, so s = 0.2 and the canvas
    // is 800 by 600. Equal sizes skip the arithmetic, so no rounding can shave off a pixel.
    double sw = W;
    double sh = H;
    if (!(w == W && h == H)) {
        const double fw = W / w;
        const double fh = H / h;
        const double s = fw > fh ? fh : fw;
        sw = w * s;
        // Written as a negated less-than so that a product that rounds above W, or is NaN, falls
        // back to W itself.
        if (!(sw < W))
            sw = W;
        sh = h * s;
        if (!(sh < H))
            sh = H;
    }
    auto whole = [](double value) {
        // Truncates toward zero (599.9 gives 599). NaN, infinities and values at or below 0 give
        // 0, and anything past the uint32 range is capped, so the cast cannot overflow.
        return std::isfinite(value) && value > 0 ? static_cast<std::uint32_t>(std::min(value, 4294967295.0)) : 0u;
    };
    CanvasPlan plan {whole(sw), whole(sh)};
    plan.rect = {0, 0, static_cast<double>(plan.width), static_cast<double>(plan.height)};
    return plan;
}

CanvasPlan fillGeometry(double w, double h, double W, double H)
{
    CanvasPlan plan {static_cast<std::uint32_t>(std::max(W, 0.0)), static_cast<std::uint32_t>(std::max(H, 0.0))};
    if (w == W && h == H) {
        plan.rect = {0, 0, W, H};
        return plan;
    }
    const double fw = W / w;
    const double fh = H / h;
    // The larger ratio makes the picture cover the whole canvas, so one axis overflows and is
    // centred. Example: 4000 by 3000 into 800 by 800 gives s = 0.2667 and a drawing 1066.67 by 800
    // at x = -133.33, so 133.33 pixels are cut from each side.
    const double s = fw > fh ? fw : fh;
    const double sw = w * s;
    const double sh = h * s;
    double x = 0;
    double y = 0;
    // When the ratios are equal, both offsets stay 0 because the scaled size matches the canvas.
    if (fw > fh)
        y = (H - sh) * 0.5;
    else if (fw < fh)
        x = (W - sw) * 0.5;
    plan.rect = {x, y, sw, sh};
    return plan;
}

namespace {

// The matrix taking a point of the stored bitmap (bw by bh) to where it shows upright.
cairo_matrix_t orientationMatrix(ImageOrientation orientation, double bw, double bh)
{
    cairo_matrix_t m;
    // cairo_matrix_init(m, xx, yx, xy, yy, x0, y0): u = xx x + xy y + x0, v = yx x + yy y + y0.
    switch (orientation) {
    case ImageOrientation::Up: cairo_matrix_init(&m, 1, 0, 0, 1, 0, 0); break;
    case ImageOrientation::Down: cairo_matrix_init(&m, -1, 0, 0, -1, bw, bh); break;
    // Example: the stored top-left (0, 0) goes to (bh, 0), the top-right corner of an upright
    // image that is bh wide.
    case ImageOrientation::Right: cairo_matrix_init(&m, 0, 1, -1, 0, bh, 0); break;   // a quarter clockwise
    case ImageOrientation::Left: cairo_matrix_init(&m, 0, -1, 1, 0, 0, bw); break;    // a quarter counter-clockwise
    case ImageOrientation::UpMirrored: cairo_matrix_init(&m, -1, 0, 0, 1, bw, 0); break;
    case ImageOrientation::DownMirrored: cairo_matrix_init(&m, 1, 0, 0, -1, 0, bh); break;
    case ImageOrientation::LeftMirrored: cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0); break;     // transposed
    case ImageOrientation::RightMirrored: cairo_matrix_init(&m, 0, -1, -1, 0, bh, bw); break;  // transversed
    }
    return m;
}

// Owns one cairo surface reference and drops it when it goes out of scope, including on
// drawPicture's early error returns. Copying is deleted so the reference is released only once.
struct Surface {
    cairo_surface_t* surface;
    explicit Surface(cairo_surface_t* s) : surface(s) {}
    ~Surface() { cairo_surface_destroy(surface); }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
};

// Straight RGBA into cairo's premultiplied native-endian ARGB32.
void premultiplyInto(const Bitmap& bitmap, cairo_surface_t* surface)
{
    // The surface is flushed before its buffer is written directly and marked dirty afterwards,
    // which cairo requires around direct access to an image surface's data.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (std::uint32_t y = 0; y < bitmap.height; ++y) {
        // Each row is found through cairo's stride, which may be wider than the width times 4.
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (std::uint32_t x = 0; x < bitmap.width; ++x) {
            const std::uint8_t* p = bitmap.pixel(x, y);
            const unsigned a = p[3];
            // Rounds to the nearest value: red 200 at alpha 128 gives (25600 + 127) / 255 = 100.
            const unsigned r = (p[0] * a + 127) / 255;
            const unsigned g = (p[1] * a + 127) / 255;
            const unsigned b = (p[2] * a + 127) / 255;
            // Stored as one native uint32, so the byte order matches ARGB32 on either endianness.
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface);
}

// The bitmap's own bytes, drawn on by cairo as premultiplied native-endian ARGB32 (its
// rows have no padding, which is cairo's stride for that format), turned into straight
// RGBA where they are.
void unpremultiplyInPlace(Bitmap& bitmap)
{
    for (std::size_t i = 0; i < bitmap.pixels.size(); i += 4) {
        std::uint8_t* p = &bitmap.pixels[i];
        std::uint32_t argb;
        // The whole pixel is copied out first, so writing the RGBA bytes over the same four bytes
        // cannot disturb channels still to be read. memcpy also avoids an unaligned uint32 read.
        std::memcpy(&argb, p, 4);
        const unsigned a = argb >> 24;
        p[3] = static_cast<std::uint8_t>(a);
        // Fully transparent pixels carry no colour, so they become 0, 0, 0, 0.
        if (a == 0) {
            p[0] = p[1] = p[2] = 0;
            continue;
        }
        // Rounds to the nearest value and caps at 255 for a filtered channel that exceeds its
        // alpha. Example: channel 100 at alpha 128 gives (25500 + 64) / 128 = 199.
        p[0] = static_cast<std::uint8_t>(std::min(255u, (((argb >> 16) & 0xFF) * 255 + a / 2) / a));
        p[1] = static_cast<std::uint8_t>(std::min(255u, (((argb >> 8) & 0xFF) * 255 + a / 2) / a));
        p[2] = static_cast<std::uint8_t>(std::min(255u, ((argb & 0xFF) * 255 + a / 2) / a));
    }
}

}  // namespace

ErrorOr<Bitmap> drawPicture(const Picture& picture, const CanvasPlan& plan)
{
    const Bitmap& source = picture.bitmap;
    // An empty source or a plan with a zero side (fitGeometry yields one when a side truncates to
    // 0) is refused before any surface is made.
    if (source.empty() || plan.width == 0 || plan.height == 0)
        return Error::fromCode(ImageError::EncodeFailed, "could not scale image: no pixels to draw");
    // The product is taken in 64 bits so that width times height cannot wrap before the
    // comparison.
    if (plan.width > ImageCodec::kMaxSide || plan.height > ImageCodec::kMaxSide
        || static_cast<std::uint64_t>(plan.width) * plan.height > ImageCodec::kMaxPixels)
        return Error::fromCode(ImageError::TooLarge, "could not scale image: a canvas of " + std::to_string(plan.width)
                                                         + "x" + std::to_string(plan.height) + " is too large");

    Surface from(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(source.width),
                                            static_cast<int>(source.height)));
    // Drawn straight into the result's bytes: no second canvas-sized copy.
    Bitmap out(plan.width, plan.height);
    // A stride of width times 4 is what unpremultiplyInPlace assumes. `to` is declared after
    // `out`, so it is destroyed first and does not outlive the bytes it draws on.
    Surface to(cairo_image_surface_create_for_data(out.pixels.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(plan.width),
                                                   static_cast<int>(plan.height), static_cast<int>(plan.width * 4)));
    // cairo reports a failed creation through the surface's status, not a null pointer, so both
    // surfaces are checked before use.
    if (cairo_surface_status(from.surface) != CAIRO_STATUS_SUCCESS
        || cairo_surface_status(to.surface) != CAIRO_STATUS_SUCCESS)
        return Error::fromCode(ImageError::TooLarge, "could not scale image: out of memory");
    premultiplyInto(source, from.surface);

    cairo_t* cr = cairo_create(to.surface);
    const double dw = picture.displayWidth();
    const double dh = picture.displayHeight();
    // cairo applies the last transform to a point first. A stored-bitmap point goes through the
    // orientation matrix into the displayed dw by dh space, is then scaled to the rectangle's
    // size, and is finally moved to the rectangle's origin. For a crop the scale is 1, and the
    // negative origin shifts the wanted part onto the canvas.
    cairo_translate(cr, plan.rect.x, plan.rect.y);
    cairo_scale(cr, plan.rect.width / dw, plan.rect.height / dh);
    const cairo_matrix_t upright = orientationMatrix(picture.orientation, source.width, source.height);
    cairo_transform(cr, &upright);
    cairo_set_source_surface(cr, from.surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // PAD repeats the edge pixels when filtering samples just past the bitmap, so the picture's
    // border does not fade into transparency.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    // The fill covers exactly the stored bitmap in its own coordinates, so after the matrix only
    // the target rectangle is painted.
    cairo_rectangle(cr, 0, 0, source.width, source.height);
    cairo_fill(cr);
    // The status is read before cairo_destroy releases the context.
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status != CAIRO_STATUS_SUCCESS)
        return Error::fromCode(ImageError::EncodeFailed,
                               std::string("could not scale image: ") + cairo_status_to_string(status));

    // Flushed so that cairo has finished writing into `out` before its bytes are read.
    cairo_surface_flush(to.surface);
    unpremultiplyInPlace(out);
    return out;
}

ErrorOr<Picture> uprightPicture(const Picture& picture)
{
    const std::uint32_t w = picture.displayWidth();
    const std::uint32_t h = picture.displayHeight();
    // With scale 1 and no offset, the displayed size becomes the stored size and only the
    // orientation changes.
    Bitmap bitmap = TRY(drawPicture(picture, CanvasPlan {w, h, {0, 0, double(w), double(h)}}));
    return Picture {std::move(bitmap), ImageOrientation::Up};
}

ErrorOr<Picture> scaledToFit(const Picture& picture, std::uint32_t width, std::uint32_t height)
{
    Bitmap bitmap = TRY(drawPicture(picture, fitGeometry(picture.displayWidth(), picture.displayHeight(), width, height)));
    return Picture {std::move(bitmap), ImageOrientation::Up};
}

ErrorOr<Picture> scaledToFill(const Picture& picture, std::uint32_t width, std::uint32_t height)
{
    Bitmap bitmap = TRY(drawPicture(picture, fillGeometry(picture.displayWidth(), picture.displayHeight(), width, height)));
    return Picture {std::move(bitmap), ImageOrientation::Up};
}

ErrorOr<Picture> croppedPicture(const Picture& picture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                std::uint32_t height)
{
    const std::uint32_t shownWidth = picture.displayWidth();
    const std::uint32_t shownHeight = picture.displayHeight();
    // Clamping x and y keeps shownWidth - x and shownHeight - y from wrapping. Example: a picture
    // shown at 100 by 80 with x = 90 and width = 30 gives a canvas 10 wide; an x at or past 100
    // gives width 0, which drawPicture refuses.
    x = std::min(x, shownWidth);
    y = std::min(y, shownHeight);
    CanvasPlan plan;
    plan.width = std::min(width, shownWidth - x);
    plan.height = std::min(height, shownHeight - y);
    // The whole displayed picture, unscaled, placed so that (x, y) lands on the canvas origin.
    plan.rect = {-double(x), -double(y), double(shownWidth), double(shownHeight)};
    Bitmap bitmap = TRY(drawPicture(picture, plan));
    return Picture {std::move(bitmap), ImageOrientation::Up};
}

}  // namespace plat
