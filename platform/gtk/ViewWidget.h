#pragma once
// The GTK widget that stands for one model view (GType "HollinViewWidget"). It asks for
// no size of its own: its parent places it at the frame the renderer set, the window
// gives the root widget its size. It paints the view's background colour over its whole
// size, then its children in order (the last one on top). A child that is a view widget
// sits at its frame; any other child (the native widget of a NativeView) fills it.
// Children outside its bounds still show (views do not clip).
//
// Made and updated by ViewRenderer; the widget tree owns it once parented. Main thread.
#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "platform/ui/Color.h"
#include "platform/ui/Rect.h"

namespace plat::gtk {

// A new floating widget.
GtkWidget* viewWidgetNew();
bool isViewWidget(GtkWidget* widget);

// Where the widget sits in its parent's coordinates; queues a new layout.
void viewWidgetSetFrame(GtkWidget* widget, const Rect& frame);
Rect viewWidgetFrame(GtkWidget* widget);

// None paints nothing (transparent).
void viewWidgetSetBackground(GtkWidget* widget, const std::optional<Color>& color);
// A picture repeated over the widget from its top-left corner (`tile`: one copy's size),
// above the colour; null paints none. Takes its own reference.
void viewWidgetSetBackgroundPattern(GtkWidget* widget, GdkTexture* texture, Size tile);

// Called whenever GTK gives the widget a size other than the one it last reported (the
// root widget: the window was resized). Runs inside GTK's layout: the handler must only
// schedule work.
void viewWidgetSetSizeHandler(GtkWidget* widget, std::function<void(Size)> handler);

}  // namespace plat::gtk
