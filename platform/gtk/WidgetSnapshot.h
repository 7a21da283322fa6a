#pragma once
// Draws a widget as its window last drew it into a texture, through the window's own
// renderer (the path the screen takes), and encodes it as PNG.
//
// A window keeps the drawing of its last frame only until something asks it to draw
// again (any widget in it asks for a redraw or a new layout): from then until
// its next frame it holds no drawing at all, and a picture taken in that gap is empty.
// pngAfterNextFrame() therefore takes its picture right after a frame has been drawn,
// trying again on later frames, and is the way to picture what a person sees. A web view
// draws what its web process last sent: the picture waits for each page shown to send
// the frame it is building. render()
// and png() picture the widget at once, whatever state its window is in (for polls).
// Main thread only.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/GRef.h"
#include "platform/foundation/Value.h"

namespace plat::gtk {

class WidgetSnapshot {
public:
    // The widget's pixels at its own size, or null with the reason in `error` (not
    // shown, no size, nothing drawn).
    static GRef<GdkTexture> render(GtkWidget* widget, std::string& error);
    // render() as PNG bytes.
    static std::optional<Bytes> png(GtkWidget* widget, std::string& error);

    // Asks the widget's window for a frame and calls `done` once, on a later main-loop
    // iteration, with the widget's picture as drawn by that frame. Web views shown in the
    // widget are waited for first: each page is asked for its next frame, which must reach
    // this process (at most `patience`; a page that does not answer, busy or held by a
    // dialog, is pictured as its view last drew it). When the window drew nothing, or drew
    // a web view that answered as nothing (another redraw was asked for meanwhile), it
    // waits for the next frame, and so on until `patience` has passed again; then `done`
    // gets none and the reason. A widget that is not shown, or stops being shown
    // meanwhile, is answered so.
    using PngDone = std::function<void(std::optional<Bytes> png, const std::string& error)>;
    static void pngAfterNextFrame(GtkWidget* widget, Duration patience, PngDone done);
};

}  // namespace plat::gtk
