#pragma once
// Draws a widget as it is shown now into a texture, through its window's own renderer
// (the path the screen takes), and encodes it as PNG. What a widget shows depends on
// what it has painted so far: a web view that has not drawn its page yet gives its
// background. Stateless; main thread only.
#include <gtk/gtk.h>

#include <optional>
#include <string>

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
};

}  // namespace plat::gtk
