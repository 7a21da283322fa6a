#pragma once
// The kinds of views the GTK backend draws itself, registered with ViewRenderer before it
// renders its first view, and the small pieces their widgets share.
//
// - Pictures (ViewKinds.cpp): a NativeView's own widget (it takes its own input and the
//   view's gestures); a GtkPicture for an ImageView (decoded from the image's bytes,
//   fitted by the content mode; the rotation is not drawn: desktop windows never turn); a
//   GtkSpinner for an ActivityIndicatorView (white or gray by style).
// - Controls (ControlWidgets.cpp): a GtkLabel for a Label (Pango's ellipsis for the
//   truncating line-break modes and for clipping, wrapping by word or character over more
//   lines, size, weight and colour as Pango attributes, dimmed when disabled); a GtkButton
//   for a Button (its current title and image, insensitive when disabled, a primary click
//   is Button::tap()); a GtkEntry for a TextField, a GtkPasswordEntry for a secure one
//   (edits, Return and the focus go back to the model; the model's focus is given to it).
// - Bars (BarWidgets.cpp): a Toolbar as a row of buttons with expanding and fixed
//   spacers, light or dark by bar style; a NavigationBar as a centre box: back button or
//   left items, the title, right items.
// - Lists (TableWidgets.cpp): a TableView as a GtkScrolledWindow around a GtkListView, whose
//   widgets exist for the visible rows only and are bound to rows as the list scrolls
//   (section headers are rows of their own), with the index strip as a column of buttons
//   that scroll through the list's "list.scroll-to-item" action; a row's field and menu
//   (GtkEntry, GtkDropDown) tell the view what the person typed or chose, and activating a
//   row selects it. A SearchField is a GtkSearchEntry (ControlWidgets.cpp).
// - Grids (CollectionWidgets.cpp): a CollectionView as a GtkFlowBox of fixed-size pictures
//   in a GtkScrolledWindow; a click on a cell is CollectionView::selectItem().
//
// Main thread only.
#include <gtk/gtk.h>

#include <memory>

#include "platform/foundation/GUniquePtr.h"
#include "platform/ui/Image.h"

// Text attributes (labels, bar buttons) are owned by GUniquePtr.
HOLLIN_DEFINE_GUNIQUE_DELETER(PangoAttrList, pango_attr_list_unref)

namespace plat::gtk {

void registerPictureKinds();
void registerControlKinds();
void registerBarKinds();
void registerListKinds();
void registerCollectionKinds();

// Connects `handler` to `signal` of `instance` with a weak link to `view` as its data.
template<typename V>
void connectToView(gpointer instance, const char* signal, GCallback handler, const std::shared_ptr<V>& view)
{
    g_signal_connect_data(instance, signal, handler, new std::weak_ptr<V>(view),
                          [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<V>*>(data); },
                          static_cast<GConnectFlags>(0));
}

// The view of a handler connected by connectToView (null when it is gone).
template<typename V>
std::shared_ptr<V> viewOf(gpointer data)
{
    return static_cast<std::weak_ptr<V>*>(data)->lock();
}

// The texture of `image` (a new reference): a decoded image's pixels as they are (the
// texture shares its buffer, nothing is copied or decoded); an encoded image's bytes
// decoded here. Null (logged) when they do not decode.
GdkTexture* textureForImage(const Image& image);
// Shows `image` in `picture` (null: nothing), making its texture only when it changed.
void setPictureImage(GtkPicture* picture, const std::shared_ptr<const Image>& image);

// Loads `css` for the whole display once per `key`.
void installDisplayStyles(GtkWidget* widget, const char* key, const char* css);

}  // namespace plat::gtk
