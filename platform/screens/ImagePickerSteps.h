#pragma once
// What the image picker's steps share (ImagePickerController.cpp and the step files
// ImagePickerLibrary, ImagePickerFile, ImagePickerCamera, ImagePickerMovie and
// ImagePickerEdit): the layout and colours of its screens, and a picture made small
// enough to show. Inside the picker only.
#include <cstdint>
#include <memory>

#include "platform/media/Bitmap.h"
#include "platform/ui/Color.h"

namespace plat {

class Image;

namespace imagepicker {

// The screens' layout, in points: the title bar on top, the shutter's bar at the bottom.
constexpr double kTitleBarHeight = 64;
constexpr double kShutterBarHeight = 88;
// Thumbnails are drawn this many pixels square (twice the cells' points, for sharpness).
constexpr double kCellPoints = 96;
constexpr std::uint32_t kThumbnailPixels = 192;

inline const Color kWhite {1, 1, 1, 1};
inline const Color kRecordRed {0.9, 0.1, 0.1, 1};

// How a picture is made the size it shows at: whole inside the size (the edit step), or
// covering it, the overflow cut off (the library's square thumbnails).
enum class Scaling { Fit, Fill };

// A picture scaled to width by height pixels, upright, as a decoded image the renderer
// draws as it is: never encoded again to be shown (none when it cannot be drawn). The
// scaling holds a share of the process's decode budget for the pixels it reads and makes.
// Off the main thread.
std::shared_ptr<const Image> imageToShow(const Picture& picture, std::uint32_t width, std::uint32_t height,
                                         Scaling scaling, double scale = 1);

template<typename Self>
std::weak_ptr<Self> weakOf(Self* self)
{
    return std::static_pointer_cast<Self>(self->shared_from_this());
}

}  // namespace imagepicker

}  // namespace plat
