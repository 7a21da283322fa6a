// The media view's model: the latest frame and a count of those shown, and the pixel size
// a source should scale to.
#include <gtest/gtest.h>

#include "platform/ui/MediaView.h"
#include "platform/ui/Screen.h"

namespace {

// Builds a width by height frame with 4 bytes per pixel and tightly packed rows, setting byte 2 of
// each pixel to red and byte 3 to 255.
plat::VideoFrame solidFrame(int width, int height, std::uint8_t red)
{
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(std::size_t(width * height * 4), 0);
    for (std::size_t i = 0; i < pixels->size(); i += 4) {
        (*pixels)[i + 2] = red;
        (*pixels)[i + 3] = 255;
    }
    plat::VideoFrame frame;
    frame.width = width;
    frame.height = height;
    frame.stride = std::size_t(width) * 4;
    // The aliasing constructor points at the vector's bytes while sharing ownership of the vector,
    // so the pixels live as long as the frame.
    frame.pixels = std::shared_ptr<const std::uint8_t>(pixels, pixels->data());
    return frame;
}

TEST(MediaView, KeepsTheLatestFrameAndCountsThem)
{
    // No frame has been shown yet. The pixel size rounds 100.4 points to 100.
    plat::MediaView view(plat::Rect(0, 0, 100.4, 50));
    EXPECT_TRUE(view.frame().isEmpty());
    EXPECT_EQ(view.frameCount(), 0u);
    EXPECT_EQ(view.pixelSize(), plat::Size(100, 50));

    view.showFrame(solidFrame(4, 2, 10));
    view.showFrame(solidFrame(8, 6, 200));
    view.showFrame({});  // empty: ignored
    EXPECT_EQ(view.frameCount(), 2u);
    EXPECT_EQ(view.frameSize(), plat::Size(8, 6));
    EXPECT_EQ(view.frame().pixel(7, 5)[2], 200);
    EXPECT_EQ(view.frame().byteCount(), 8u * 6u * 4u);

    view.clearFrame();
    EXPECT_TRUE(view.frame().isEmpty());
    // Clearing drops the frame but keeps the count of frames shown.
    EXPECT_EQ(view.frameCount(), 2u);

    plat::Screen::main()->setScale(2);
    // Worked: at scale 2, 100.4 becomes 200.8, which rounds to 201, and 50 becomes 100.
    EXPECT_EQ(view.pixelSize(), plat::Size(201, 100));
    plat::MediaView empty;
    // A view with no size still reports at least 1 by 1 pixels.
    EXPECT_EQ(empty.pixelSize(), plat::Size(1, 1));
}

}  // namespace
