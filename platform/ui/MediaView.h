#pragma once
// A view that shows the latest frame of a video source (a camera's live picture, a
// player's video). A source hands it frames already scaled to pixelSize(); the view keeps
// only the latest one and counts them, so tests read what arrived with or without a
// display. The GTK backend draws the frame aspect-fitted into the bounds, swapping in one
// texture per frame without relaying out (see ViewKinds). Ownership and threading as View:
// frames are handed over on the main thread.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/ui/View.h"

namespace plat {

// One picture of a video: `height` rows of BGRA pixels (premultiplied, in memory order
// B, G, R, A), `stride` bytes apart. The pixels are shared and never changed once made;
// whoever made them decides what keeps them (a decoder's buffer, a vector), so a frame
// travels from the decoder to the screen without a copy.
struct VideoFrame {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    std::shared_ptr<const std::uint8_t> pixels;

    std::size_t byteCount() const { return stride * std::size_t(height); }
    // The bytes of pixel (x, y): B, G, R, A.
    const std::uint8_t* pixel(int x, int y) const { return pixels.get() + std::size_t(y) * stride + std::size_t(x) * 4; }

    bool isEmpty() const { return !pixels || width <= 0 || height <= 0; }
};

class MediaView : public View {
public:
    explicit MediaView(const Rect& frame = {});
    ~MediaView() override;

    // Shows `frame` in place of the one before (an empty frame is ignored). Main thread.
    void showFrame(VideoFrame frame);
    // Shows nothing again; the count stays.
    void clearFrame();

    const VideoFrame& frame() const { return m_frame; }
    Size frameSize() const { return {double(m_frame.width), double(m_frame.height)}; }
    std::uint64_t frameCount() const { return m_frameCount; }

    // The size in pixels a source should scale its frames to: the bounds times the main
    // screen's scale, at least 1×1.
    Size pixelSize() const;

    std::type_index drawnAs() const override { return typeid(MediaView); }

private:
    VideoFrame m_frame;
    std::uint64_t m_frameCount = 0;
};

}  // namespace plat
