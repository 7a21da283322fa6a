#pragma once
// Redrawing pictures: upright, scaled to fit or to fill a size. The geometry (the canvas's
// size and where the picture goes on it) is pure functions; the pixels are drawn with
// cairo (bilinear, CAIRO_FILTER_GOOD), always upright: a picture drawn into a rectangle
// shows as it is meant to be seen, its orientation applied (mirror, then turn, for all
// eight values), and the result's orientation is Up. Sizes are in pixels (one point is one
// pixel here). A canvas over ImageCodec::kMaxPixels is an error. Any thread.
#include <cstdint>

#include "platform/foundation/Error.h"
#include "platform/media/Bitmap.h"

namespace plat {

struct DrawRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct CanvasPlan {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    DrawRect rect {};  // where the picture is drawn, in canvas pixels (may reach outside it)
};

// A picture of w by h (its displayed size) scaled to fit inside W by H, keeping its aspect;
// the canvas is the scaled size cut to whole pixels (no pixel when one side comes out 0).
CanvasPlan fitGeometry(double w, double h, double W, double H);
// The same scaled to fill W by H and centred, the overflow cut off by the W by H canvas.
CanvasPlan fillGeometry(double w, double h, double W, double H);

// The picture drawn upright into the plan's rectangle on a transparent canvas.
ErrorOr<Bitmap> drawPicture(const Picture& picture, const CanvasPlan& plan);
// The picture redrawn so that its bitmap stands upright (orientation Up).
ErrorOr<Picture> uprightPicture(const Picture& picture);
ErrorOr<Picture> scaledToFit(const Picture& picture, std::uint32_t width, std::uint32_t height);
ErrorOr<Picture> scaledToFill(const Picture& picture, std::uint32_t width, std::uint32_t height);
// The part of the upright picture at (x, y) of width by height (in its displayed pixels),
// unscaled; the part is cut to the picture.
ErrorOr<Picture> croppedPicture(const Picture& picture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                std::uint32_t height);

}  // namespace plat
