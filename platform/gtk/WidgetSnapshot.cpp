#include "platform/gtk/WidgetSnapshot.h"

namespace plat::gtk {

GRef<GdkTexture> WidgetSnapshot::render(GtkWidget* widget, std::string& error)
{
    if (!widget || !gtk_widget_get_mapped(widget)) {
        error = "the window is not shown";
        return {};
    }
    const int width = gtk_widget_get_width(widget);
    const int height = gtk_widget_get_height(widget);
    GtkNative* native = gtk_widget_get_native(widget);
    GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
    if (width <= 0 || height <= 0 || !renderer) {
        error = "the window has no size yet";
        return {};
    }
    GRef<GdkPaintable> paintable = adoptGRef(gtk_widget_paintable_new(widget));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable.get(), snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    if (!node) {
        error = "the window drew nothing";
        return {};
    }
    const graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GRef<GdkTexture> texture = adoptGRef(gsk_renderer_render_texture(renderer, node, &viewport));
    gsk_render_node_unref(node);
    if (!texture)
        error = "the renderer made no picture";
    return texture;
}

std::optional<Bytes> WidgetSnapshot::png(GtkWidget* widget, std::string& error)
{
    GRef<GdkTexture> texture = render(widget, error);
    if (!texture)
        return std::nullopt;
    GRef<GBytes> encoded = adoptGRef(gdk_texture_save_to_png_bytes(texture.get()));
    gsize size = 0;
    const auto* data = encoded ? static_cast<const std::uint8_t*>(g_bytes_get_data(encoded.get(), &size)) : nullptr;
    if (!data || size == 0) {
        error = "the picture could not be encoded as PNG";
        return std::nullopt;
    }
    return Bytes(data, data + size);
}

}  // namespace plat::gtk
