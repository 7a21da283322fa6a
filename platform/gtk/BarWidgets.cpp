// Toolbars and navigation bars as GTK widgets (see ViewKinds.h).
#include "platform/gtk/ViewKinds.h"
#include "platform/gtk/ViewRenderer.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Toolbar.h"

namespace plat::gtk {

namespace {

// Bar colours; the black style overrides the default background and text colour, and buttons
// inherit the bar's text colour.
constexpr const char* kBarStyles =
    ".hollin-bar { background-color: #f7f7f7; color: #1c1c1c; padding: 0 6px; }"
    ".hollin-bar.hollin-black { background-color: #000000; color: #ffffff; }"
    ".hollin-bar button { color: inherit; }"
    ".hollin-bar.hollin-black button:not(.flat) { background: #3a3a3a; }"
    ".hollin-bar .hollin-bar-title { font-weight: bold; }";

// A system item that is a picture, as an icon name; null for the others.
const char* iconName(const BarButtonItem& item)
{
    if (!item.systemItem())
        return nullptr;
    switch (*item.systemItem()) {
    case BarButtonSystemItem::Add: return "list-add-symbolic";
    case BarButtonSystemItem::Compose: return "document-edit-symbolic";
    case BarButtonSystemItem::Reply: return "mail-reply-sender-symbolic";
    case BarButtonSystemItem::Action: return "document-send-symbolic";
    case BarButtonSystemItem::Organize: return "folder-symbolic";
    case BarButtonSystemItem::Bookmarks: return "user-bookmarks-symbolic";
    case BarButtonSystemItem::Search: return "system-search-symbolic";
    case BarButtonSystemItem::Refresh: return "view-refresh-symbolic";
    case BarButtonSystemItem::Stop: return "process-stop-symbolic";
    case BarButtonSystemItem::Camera: return "camera-photo-symbolic";
    case BarButtonSystemItem::Trash: return "user-trash-symbolic";
    case BarButtonSystemItem::Play: return "media-playback-start-symbolic";
    case BarButtonSystemItem::Pause: return "media-playback-pause-symbolic";
    case BarButtonSystemItem::Rewind: return "media-seek-backward-symbolic";
    case BarButtonSystemItem::FastForward: return "media-seek-forward-symbolic";
    default: return nullptr;
    }
}

// data is the heap weak_ptr made by connectWeak; a tap on a button whose item is gone does
// nothing.
void onItemClicked(GtkButton*, gpointer data)
{
    if (auto item = static_cast<std::weak_ptr<BarButtonItem>*>(data)->lock())
        item->tap();
}

void onBackClicked(GtkButton*, gpointer data)
{
    if (auto bar = static_cast<std::weak_ptr<NavigationBar>*>(data)->lock())
        bar->tapBackButton();
}

// The weak_ptr lives on the heap and is deleted by the closure's destroy notify when the handler
// goes with the widget, so a button never keeps its item alive.
template<typename T>
void connectWeak(GtkWidget* widget, GCallback handler, const std::shared_ptr<T>& target)
{
    g_signal_connect_data(widget, "clicked", handler, new std::weak_ptr<T>(target),
                          [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<T>*>(data); },
                          static_cast<GConnectFlags>(0));
}

// One item as a widget: a spacer, or a button showing its title, icon or image.
GtkWidget* itemWidget(const std::shared_ptr<BarButtonItem>& item)
{
    // A fixed space with no positive width takes 8 pixels; a flexible one takes all spare width.
    if (item->isFlexibleSpace() || item->isFixedSpace()) {
        GtkWidget* space = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        if (item->isFlexibleSpace())
            gtk_widget_set_hexpand(space, TRUE);
        else
            gtk_widget_set_size_request(space, static_cast<int>(item->width() > 0 ? item->width() : 8), -1);
        return space;
    }
    GtkWidget* button = nullptr;
    // An icon for a pictured system item wins; an image is shown only when there is no title;
    // anything else gets a label, even an empty one.
    if (const char* icon = iconName(*item)) {
        button = gtk_button_new_from_icon_name(icon);
    } else if (item->image() && item->displayTitle().empty()) {
        button = gtk_button_new();
        GtkWidget* picture = gtk_picture_new();
        setPictureImage(GTK_PICTURE(picture), item->image());
        gtk_button_set_child(GTK_BUTTON(button), picture);
    } else {
        button = gtk_button_new_with_label(item->displayTitle().c_str());
    }
    if (item->style() == BarButtonItemStyle::Plain)
        gtk_widget_add_css_class(button, "flat");
    // Done is marked both for the Done style and for the Done system item.
    if (item->style() == BarButtonItemStyle::Done || item->systemItem() == BarButtonSystemItem::Done)
        gtk_widget_add_css_class(button, "suggested-action");
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    gtk_widget_set_sensitive(button, item->isEnabled());
    // Only label buttons take the tint. Channels run from 0 to 1 and are scaled to Pango's 0 to
    // 65535; a red of 0.5 becomes 32767.
    if (item->tintColor()) {
        if (GtkWidget* label = gtk_button_get_child(GTK_BUTTON(button)); GTK_IS_LABEL(label)) {
            const Color& c = *item->tintColor();
            GUniquePtr<PangoAttrList> attributes(pango_attr_list_new());
            pango_attr_list_insert(attributes.get(), pango_attr_foreground_new(static_cast<guint16>(c.red * 65535),
                                                                               static_cast<guint16>(c.green * 65535),
                                                                               static_cast<guint16>(c.blue * 65535)));
            gtk_label_set_attributes(GTK_LABEL(label), attributes.get());
        }
    }
    connectWeak(button, G_CALLBACK(onItemClicked), item);
    return button;
}

void clear(GtkWidget* box)
{
    // Takes the first child until none is left.
    while (GtkWidget* child = gtk_widget_get_first_child(box))
        gtk_box_remove(GTK_BOX(box), child);
}

// The box is rebuilt from scratch on every update, and null items leave no widget.
void fill(GtkWidget* box, const BarButtonItems& items)
{
    clear(box);
    for (const auto& item : items) {
        if (item)
            gtk_box_append(GTK_BOX(box), itemWidget(item));
    }
}

GtkWidget* barBox() { return gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4); }

void applyBarStyle(GtkWidget* bar, BarStyle style)
{
    installDisplayStyles(bar, "hollin-bar-styles", kBarStyles);
    gtk_widget_add_css_class(bar, "hollin-bar");
    // The class is removed for the other styles so that a bar switched back from black loses it.
    if (style == BarStyle::Black)
        gtk_widget_add_css_class(bar, "hollin-black");
    else
        gtk_widget_remove_css_class(bar, "hollin-black");
}

// --- NavigationBar: a centre box (start: back button or left items; title; end: right items) ---

GtkWidget* makeNavigationBar(const std::shared_ptr<NavigationBar>& bar)
{
    // Start box, ellipsized title label and end box; updateNavigationBar finds them again through
    // the centre box.
    GtkWidget* center = gtk_center_box_new();
    gtk_center_box_set_start_widget(GTK_CENTER_BOX(center), barBox());
    GtkWidget* title = gtk_label_new(nullptr);
    gtk_widget_add_css_class(title, "hollin-bar-title");
    gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_END);
    gtk_center_box_set_center_widget(GTK_CENTER_BOX(center), title);
    gtk_center_box_set_end_widget(GTK_CENTER_BOX(center), barBox());
    // The bar is kept weakly on the widget, and freed with it, so updates can wire the back button
    // without the widget owning the bar.
    g_object_set_data_full(G_OBJECT(center), "hollin-bar", new std::weak_ptr<NavigationBar>(bar),
                           [](gpointer data) { delete static_cast<std::weak_ptr<NavigationBar>*>(data); });
    return center;
}

void updateNavigationBar(NavigationBar& bar, GtkWidget* content)
{
    applyBarStyle(content, bar.barStyle());
    GtkWidget* start = gtk_center_box_get_start_widget(GTK_CENTER_BOX(content));
    GtkWidget* title = gtk_center_box_get_center_widget(GTK_CENTER_BOX(content));
    GtkWidget* end = gtk_center_box_get_end_widget(GTK_CENTER_BOX(content));
    gtk_label_set_text(GTK_LABEL(title), bar.title().c_str());
    // A back button title replaces the left items in the start box.
    if (auto back = bar.backButtonTitle()) {
        clear(start);
        GtkWidget* button = gtk_button_new_with_label(("\u2039 " + *back).c_str());
        gtk_widget_add_css_class(button, "flat");
        gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
        // When the bar is already gone the button is still shown but no handler is connected.
        auto self = static_cast<std::weak_ptr<NavigationBar>*>(g_object_get_data(G_OBJECT(content), "hollin-bar"))->lock();
        if (self)
            connectWeak(button, G_CALLBACK(onBackClicked), self);
        gtk_box_append(GTK_BOX(start), button);
    } else {
        fill(start, bar.leftItems());
    }
    // The right items are rebuilt on every update, whatever the start box shows.
    fill(end, bar.rightItems());
}

}  // namespace

void registerBarKinds()
{
    // A toolbar's widget is the item box itself, styled and refilled on every update.
    ViewRenderer::registerKind<Toolbar>(
        [](const std::shared_ptr<Toolbar>&) { return barBox(); },
        [](Toolbar& toolbar, GtkWidget* content) {
            applyBarStyle(content, toolbar.barStyle());
            fill(content, toolbar.items());
        },
        /*takesInput=*/true);
    ViewRenderer::registerKind<NavigationBar>(makeNavigationBar, updateNavigationBar, /*takesInput=*/true);
}

}  // namespace plat::gtk
