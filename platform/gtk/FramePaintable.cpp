/*
 * Defines a GObject that implements GdkPaintable, holds at most one GdkTexture, and draws it
 * scaled to fit and centred in whatever size it is given. setPaintableFrame replaces the texture
 * with one that wraps the frame's pixels and then invalidates the contents, so the next snapshot
 * draws the new frame. dispose drops the texture. The paintable reports a static size and never
 * invalidates its size.
 */
#include "platform/gtk/FramePaintable.h"

#include <memory>

#include "platform/foundation/GUniquePtr.h"

struct _HollinFramePaintable {
    GObject parent;
    GdkTexture* texture;
};

static void hollinFramePaintableInit(GdkPaintableInterface* iface);

G_DEFINE_FINAL_TYPE_WITH_CODE(HollinFramePaintable, hollin_frame_paintable, G_TYPE_OBJECT,
                              G_IMPLEMENT_INTERFACE(GDK_TYPE_PAINTABLE, hollinFramePaintableInit))

static void hollinFramePaintableSnapshot(GdkPaintable* paintable, GdkSnapshot* snapshot, double width, double height)
{
    GdkTexture* texture = HOLLIN_FRAME_PAINTABLE(paintable)->texture;
    // With no texture, or with a zero or negative area, nothing is appended to the snapshot.
    if (!texture || width <= 0 || height <= 0)
        return;
    const double textureWidth = gdk_texture_get_width(texture);
    const double textureHeight = gdk_texture_get_height(texture);
    // The smaller ratio keeps the whole texture visible: a 1920×1080 frame in a 400×400 area gives
    // scale min(0.208, 0.370) = 0.208, so it is drawn at 400×225.
    const double scale = std::min(width / textureWidth, height / textureHeight);
    const double drawnWidth = textureWidth * scale;
    const double drawnHeight = textureHeight * scale;
    // The leftover space is split evenly on both sides; in the example above the texture starts at
    // (0, 87.5), since (400 − 225) / 2 = 87.5.
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(float((width - drawnWidth) / 2), float((height - drawnHeight) / 2),
                                                      float(drawnWidth), float(drawnHeight));
    gtk_snapshot_append_texture(GTK_SNAPSHOT(snapshot), texture, &bounds);
}

static GdkPaintableFlags hollinFramePaintableFlags(GdkPaintable*)
{
    // A static size means only the contents are ever invalidated, so a new frame causes a redraw
    // but no relayout.
    return GDK_PAINTABLE_STATIC_SIZE;
}

static void hollinFramePaintableInit(GdkPaintableInterface* iface)
{
    iface->snapshot = hollinFramePaintableSnapshot;
    iface->get_flags = hollinFramePaintableFlags;
}

static void hollin_frame_paintable_dispose(GObject* object)
{
    // dispose can run more than once; g_clear_object nulls the field, so a second run does
    // nothing.
    g_clear_object(&HOLLIN_FRAME_PAINTABLE(object)->texture);
    G_OBJECT_CLASS(hollin_frame_paintable_parent_class)->dispose(object);
}

static void hollin_frame_paintable_class_init(HollinFramePaintableClass* klass)
{
    G_OBJECT_CLASS(klass)->dispose = hollin_frame_paintable_dispose;
}

static void hollin_frame_paintable_init(HollinFramePaintable*) {}

namespace plat::gtk {

HollinFramePaintable* newFramePaintable()
{
    return HOLLIN_FRAME_PAINTABLE(g_object_new(HOLLIN_TYPE_FRAME_PAINTABLE, nullptr));
}

void setPaintableFrame(HollinFramePaintable* paintable, const VideoFrame& frame)
{
    // The old texture is released first, so an empty frame leaves the paintable showing nothing.
    g_clear_object(&paintable->texture);
    if (!frame.isEmpty()) {
        // The bytes keep the frame's pixels (and whatever owns them) alive.
        auto* owner = new std::shared_ptr<const std::uint8_t>(frame.pixels);
        // The GBytes' free function deletes the heap shared_ptr, so the pixels live until the
        // texture drops its reference to the bytes; this function's own reference goes when the
        // GUniquePtr leaves scope.
        GUniquePtr<GBytes> bytes(g_bytes_new_with_free_func(
            frame.pixels.get(), frame.byteCount(),
            [](gpointer data) { delete static_cast<std::shared_ptr<const std::uint8_t>*>(data); }, owner));
        // The stride is the frame's own row length in bytes, so padded rows are read as they are.
        paintable->texture = gdk_memory_texture_new(frame.width, frame.height, GDK_MEMORY_B8G8R8A8_PREMULTIPLIED,
                                                    bytes.get(), frame.stride);
    }
    // This runs in both cases, so widgets that show the paintable redraw even when it has just
    // been cleared.
    gdk_paintable_invalidate_contents(GDK_PAINTABLE(paintable));
}

GdkTexture* paintableTexture(HollinFramePaintable* paintable)
{
    // This is a borrowed pointer; no reference is added.
    return paintable->texture;
}

}  // namespace plat::gtk
