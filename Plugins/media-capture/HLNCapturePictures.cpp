/*
 * Draws the recorder screen's pictures with cairo when they are first asked for. A table maps each
 * name to a pixel size and a drawing function. rendered paints that function into a premultiplied
 * ARGB32 buffer, and the buffer becomes a plat::Image with no encoding step. drawn caches each
 * result by name, so each picture is drawn at most once. The table and the cache are function
 * statics, and drawn asserts the main thread, which is the only guard on its unlocked cache.
 */
#include "Plugins/media-capture/HLNCapturePictures.h"

#include <cairo.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/foundation/MainQueue.h"

namespace HLNCapturePictures {

namespace {

// A picture's fixed pixel size and the function that paints it. The size is passed back to draw,
// so one function can serve several sizes, as drawMicrophone does for both microphone entries.
struct Drawing {
    int width;
    int height;
    std::function<void(cairo_t*, int width, int height)> draw;
};

// Fills the current path with an opaque colour given as 0–255 channels, divided down to cairo's
// 0–1 range; cairo_fill also clears the path, so each call needs a freshly built path.
void fill(cairo_t* cr, double r, double g, double b)
{
    cairo_set_source_rgb(cr, r / 255, g / 255, b / 255);
    cairo_fill(cr);
}

// A dark backdrop with a microphone in the middle: capsule head with its grille, the
// cradle around it, the stem and the foot.
void drawMicrophone(cairo_t* cr, int width, int height)
{
    cairo_pattern_t* backdrop = cairo_pattern_create_linear(0, 0, 0, height);
    cairo_pattern_add_color_stop_rgb(backdrop, 0, 0x2a / 255.0, 0x36 / 255.0, 0x44 / 255.0);
    cairo_pattern_add_color_stop_rgb(backdrop, 1, 0x14 / 255.0, 0x1a / 255.0, 0x22 / 255.0);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_set_source(cr, backdrop);
    cairo_fill(cr);
    cairo_pattern_destroy(backdrop);

    // Every part scales with head, 11% of the shorter side: at 390×600, head is 42.9, and the
    // capsule spans from y − 2.2·head to y + 2.2·head around a centre a little above the middle.
    const double x = width / 2.0;
    const double y = height * 0.45;
    const double head = std::min(width, height) * 0.11;  // the capsule's half width
    // The capsule.
    cairo_new_path(cr);
    // The upper half circle, then the lower one; cairo joins them with straight sides, giving a
    // capsule 2·head wide.
    cairo_arc(cr, x, y - head * 1.2, head, M_PI, 2 * M_PI);
    cairo_arc(cr, x, y + head * 1.2, head, 0, M_PI);
    cairo_close_path(cr);
    fill(cr, 0xd8, 0xdc, 0xe0);
    // Its grille.
    cairo_set_line_width(cr, 2);
    cairo_set_source_rgb(cr, 0x8a / 255.0, 0x92 / 255.0, 0x9a / 255.0);
    for (int line = -3; line <= 3; ++line) {
        cairo_move_to(cr, x - head * 0.7, y + line * head * 0.35);
        cairo_line_to(cr, x + head * 0.7, y + line * head * 0.35);
    }
    cairo_stroke(cr);
    // The cradle, the stem and the foot.
    cairo_set_line_width(cr, head * 0.22);
    cairo_set_source_rgb(cr, 0xd8 / 255.0, 0xdc / 255.0, 0xe0 / 255.0);
    cairo_new_path(cr);
    // The lower half of a circle of radius 1.6·head centred 0.6·head below the middle reaches down
    // to y + 2.2·head, exactly where the stem starts.
    cairo_arc(cr, x, y + head * 0.6, head * 1.6, 0, M_PI);
    cairo_stroke(cr);
    cairo_move_to(cr, x, y + head * 2.2);
    cairo_line_to(cr, x, y + head * 3.2);
    cairo_move_to(cr, x - head * 1.1, y + head * 3.2);
    cairo_line_to(cr, x + head * 1.1, y + head * 3.2);
    cairo_stroke(cr);
}

// A strip tile: near black with a lighter line along its top.
void drawControls(cairo_t* cr, int width, int height)
{
    cairo_rectangle(cr, 0, 0, width, height);
    fill(cr, 0x1b, 0x1b, 0x1f);
    // The 2-pixel top line is painted over the base fill.
    cairo_rectangle(cr, 0, 0, width, 2);
    fill(cr, 0x3a, 0x3a, 0x40);
}

// A band tile: recording red, a darker line along its foot.
void drawRecording(cairo_t* cr, int width, int height)
{
    cairo_rectangle(cr, 0, 0, width, height);
    fill(cr, 0xc8, 0x28, 0x28);
    cairo_rectangle(cr, 0, height - 2, width, 2);
    fill(cr, 0x8c, 0x14, 0x14);
}

// A white ring with the record dot or the stop square inside.
void drawButton(cairo_t* cr, int width, int height, bool stop)
{
    const double x = width / 2.0;
    const double y = height / 2.0;
    cairo_set_line_width(cr, 6);
    cairo_new_path(cr);
    // The sizes here are fixed pixels, not scaled by width and height: radius 43 plus half the
    // 6-pixel line is 46, inside the 48-pixel half of the 96×96 tile.
    cairo_arc(cr, x, y, 43, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0xf2 / 255.0, 0xf2 / 255.0, 0xf2 / 255.0);
    cairo_stroke(cr);
    cairo_new_path(cr);
    if (stop) {
        const double half = 24;
        const double round = 4;
        // A 48×48 square with corners of radius 4, made of four quarter arcs clockwise from the
        // top right; cairo adds the straight sides between them.
        cairo_arc(cr, x + half - round, y - half + round, round, -M_PI / 2, 0);
        cairo_arc(cr, x + half - round, y + half - round, round, 0, M_PI / 2);
        cairo_arc(cr, x - half + round, y + half - round, round, M_PI / 2, M_PI);
        cairo_arc(cr, x - half + round, y - half + round, round, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
    } else {
        cairo_arc(cr, x, y, 30, 0, 2 * M_PI);
    }
    fill(cr, 0xe0, 0x20, 0x20);
}

// Built once, on the first call; any name missing here makes drawn return null.
const std::map<std::string, Drawing>& drawings()
{
    static const std::map<std::string, Drawing> all = {
        {"microphone", {390, 600, drawMicrophone}},
        {"microphone-568h", {320, 436, drawMicrophone}},
        {"controls_bg", {8, 200, drawControls}},
        {"recording_bg", {8, 72, drawRecording}},
        {"record_button", {96, 96, [](cairo_t* cr, int w, int h) { drawButton(cr, w, h, false); }}},
        {"stop_button", {96, 96, [](cairo_t* cr, int w, int h) { drawButton(cr, w, h, true); }}},
    };
    return all;
}

// Drawn straight into the image's own buffer: the renderer shows cairo's pixels as they are
// (premultiplied B G R A on a little-endian machine), nothing is encoded or decoded.
std::shared_ptr<const plat::Image> rendered(const Drawing& drawing)
{
    // On a big-endian machine ARGB32 would lie as A R G B in memory, and the BgraPremultiplied
    // label below would be wrong, so the build stops.
    static_assert(std::endian::native == std::endian::little, "cairo's ARGB32 is B G R A in memory");
    // cairo may pad rows beyond width·4 bytes, so the same stride goes to the image; width 8 gives
    // a stride of 32.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, drawing.width);
    // Zeroed, so every pixel the drawing leaves untouched stays fully transparent.
    std::vector<std::uint8_t> pixels(std::size_t(stride) * drawing.height, 0);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, drawing.width,
                                                                   drawing.height, stride);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
    drawing.draw(cr, drawing.width, drawing.height);
    cairo_destroy(cr);
    // Finishing flushes the drawing into the buffer before the surface goes. The surface only
    // borrowed the vector, which outlives it and is then moved into the image.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return plat::Image::fromPixels(std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels)),
                                   std::uint32_t(drawing.width), std::uint32_t(drawing.height), std::size_t(stride),
                                   plat::PixelFormat::BgraPremultiplied);
}

}  // namespace

std::shared_ptr<const plat::Image> drawn(const std::string& name)
{
    plat::assertMainThread("HLNCapturePictures::drawn");
    // Unknown names return before the cache is touched, so the cache only holds names from the
    // table.
    const auto drawing = drawings().find(name);
    if (drawing == drawings().end())
        return nullptr;
    // Filled per name on first use; every later caller gets the same shared image.
    static std::map<std::string, std::shared_ptr<const plat::Image>> cache;
    auto& cached = cache[name];
    if (!cached)
        cached = rendered(drawing->second);
    return cached;
}

}  // namespace HLNCapturePictures
