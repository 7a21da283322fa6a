#pragma once
// The paintable a MediaView's picture shows: the latest video frame as one memory texture,
// swapped per frame (gdk_memory_texture_new over the frame's own pixels, no copy) with its
// contents invalidated; drawn aspect-fitted and centred in whatever size it is given. It
// has no intrinsic size, so a new frame never relays anything out. Main thread.
#include <gtk/gtk.h>

#include "platform/ui/MediaView.h"

G_BEGIN_DECLS
#define HOLLIN_TYPE_FRAME_PAINTABLE (hollin_frame_paintable_get_type())
G_DECLARE_FINAL_TYPE(HollinFramePaintable, hollin_frame_paintable, HOLLIN, FRAME_PAINTABLE, GObject)
G_END_DECLS

namespace plat::gtk {

HollinFramePaintable* newFramePaintable();
// Shows `frame` (an empty frame: nothing).
void setPaintableFrame(HollinFramePaintable* paintable, const VideoFrame& frame);
// The texture shown now (null: none); for tests.
GdkTexture* paintableTexture(HollinFramePaintable* paintable);

}  // namespace plat::gtk
