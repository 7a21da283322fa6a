/*
 * Defines a GTK widget type whose instances each carry a heap-allocated ViewWidgetState, made in
 * init and deleted in finalize, plus free functions that read and change that state. The setters
 * compare new values with stored ones and queue a relayout or redraw only on a change. During
 * allocation the widget places view-widget children at their stored frames, stretches any other
 * child over its whole size, then reports its own size to the size handler once per distinct size.
 * Snapshot paints the colour, then the tiled texture, then the children through the parent class.
 */
#include "platform/gtk/ViewWidget.h"

#include <cmath>

namespace plat::gtk {

namespace {

// Reached through a pointer and made with new/delete so its C++ members (optional, function) are
// constructed and destroyed; GObject instance memory runs no C++ constructors.
struct ViewWidgetState {
    Rect frame;
    std::optional<Color> background;
    GdkTexture* pattern = nullptr;  // a reference of ours
    Size tile;
    std::function<void(Size)> sizeHandler;
    // The size last passed to sizeHandler; empty until the first report, so the next allocation
    // reports whatever size arrives.
    std::optional<Size> reportedSize;
};

}  // namespace

}  // namespace plat::gtk

extern "C" {

struct HollinViewWidget {
    GtkWidget parent_instance;
    plat::gtk::ViewWidgetState* state;
};

struct HollinViewWidgetClass {
    GtkWidgetClass parent_class;
};

G_DEFINE_TYPE(HollinViewWidget, hollin_view_widget, GTK_TYPE_WIDGET)

static void hollin_view_widget_init(HollinViewWidget* self) { self->state = new plat::gtk::ViewWidgetState; }

static void hollin_view_widget_dispose(GObject* object)
{
    GtkWidget* widget = GTK_WIDGET(object);
    // Unparents the first child until none is left; should dispose run again, the loop does
    // nothing.
    while (GtkWidget* child = gtk_widget_get_first_child(widget))
        gtk_widget_unparent(child);
    G_OBJECT_CLASS(hollin_view_widget_parent_class)->dispose(object);
}

static void hollin_view_widget_finalize(GObject* object)
{
    // The texture reference is dropped by hand before the state goes, since deleting the state
    // does not release a raw GdkTexture pointer.
    g_clear_object(&reinterpret_cast<HollinViewWidget*>(object)->state->pattern);
    delete reinterpret_cast<HollinViewWidget*>(object)->state;
    G_OBJECT_CLASS(hollin_view_widget_parent_class)->finalize(object);
}

// Asks for zero size in both orientations (baselines -1: none); the widget's size comes only from
// what its parent allocates.
static void hollin_view_widget_measure(GtkWidget*, GtkOrientation, int, int* minimum, int* natural,
                                       int* minimumBaseline, int* naturalBaseline)
{
    *minimum = 0;
    *natural = 0;
    *minimumBaseline = -1;
    *naturalBaseline = -1;
}

static void hollin_view_widget_size_allocate(GtkWidget* widget, int width, int height, int)
{
    auto* state = reinterpret_cast<HollinViewWidget*>(widget)->state;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        // Children GTK reports as needing no layout are skipped, unmeasured and unallocated.
        if (!gtk_widget_should_layout(child))
            continue;
        // GTK wants every child measured before it is allocated.
        int ignored;
        gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &ignored, &ignored, nullptr, nullptr);
        gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, -1, &ignored, &ignored, nullptr, nullptr);
        // A non-view child gets this widget's full width and height with no offset.
        if (!plat::gtk::isViewWidget(child)) {
            gtk_widget_allocate(child, width, height, -1, nullptr);
            continue;
        }
        const plat::Rect& frame = reinterpret_cast<HollinViewWidget*>(child)->state->frame;
        graphene_point_t origin = GRAPHENE_POINT_INIT(static_cast<float>(frame.origin.x),
                                                      static_cast<float>(frame.origin.y));
        // Negative frame sizes become 0 and the rest round to the nearest pixel: a width of 10.5
        // gives 11, -3 gives 0; the origin stays fractional as a float translation.
        gtk_widget_allocate(child, static_cast<int>(std::lround(std::max(0.0, frame.size.width))),
                            static_cast<int>(std::lround(std::max(0.0, frame.size.height))), -1,
                            gsk_transform_translate(nullptr, &origin));
    }
    const plat::Size size{static_cast<double>(width), static_cast<double>(height)};
    // Reports only when a handler is set and the size differs from the last report: allocations of
    // 800x600 then 800x600 again call it once.
    if (state->sizeHandler && state->reportedSize != size) {
        state->reportedSize = size;
        state->sizeHandler(size);
    }
}

static void hollin_view_widget_snapshot(GtkWidget* widget, GtkSnapshot* snapshot)
{
    const auto& state = *reinterpret_cast<HollinViewWidget*>(widget)->state;
    graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(gtk_widget_get_width(widget)),
                                              static_cast<float>(gtk_widget_get_height(widget)));
    if (const auto& background = state.background) {
        const GdkRGBA rgba{static_cast<float>(background->red), static_cast<float>(background->green),
                           static_cast<float>(background->blue), static_cast<float>(background->alpha)};
        gtk_snapshot_append_color(snapshot, &rgba, &area);
    }
    // A pattern needs a tile positive in both dimensions; a zero-width tile paints no pattern.
    if (state.pattern && state.tile.width > 0 && state.tile.height > 0) {
        graphene_rect_t tile = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(state.tile.width),
                                                  static_cast<float>(state.tile.height));
        // The texture is drawn once at the tile's rectangle and repeated from the widget's
        // top-left over the whole area.
        gtk_snapshot_push_repeat(snapshot, &area, &tile);
        gtk_snapshot_append_texture(snapshot, state.pattern, &tile);
        gtk_snapshot_pop(snapshot);
    }
    // The parent class draws the children, so they land above the colour and the pattern.
    GTK_WIDGET_CLASS(hollin_view_widget_parent_class)->snapshot(widget, snapshot);
}

static void hollin_view_widget_class_init(HollinViewWidgetClass* klass)
{
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    objectClass->dispose = hollin_view_widget_dispose;
    objectClass->finalize = hollin_view_widget_finalize;
    GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(klass);
    widgetClass->measure = hollin_view_widget_measure;
    widgetClass->size_allocate = hollin_view_widget_size_allocate;
    widgetClass->snapshot = hollin_view_widget_snapshot;
}

}  // extern "C"

namespace plat::gtk {

namespace {
ViewWidgetState& stateOf(GtkWidget* widget)
{
    // Callers must pass a view widget; the cast is type-checked.
    return *G_TYPE_CHECK_INSTANCE_CAST(widget, hollin_view_widget_get_type(), HollinViewWidget)->state;
}
}  // namespace

GtkWidget* viewWidgetNew() { return GTK_WIDGET(g_object_new(hollin_view_widget_get_type(), nullptr)); }

bool isViewWidget(GtkWidget* widget)
{
    return widget && G_TYPE_CHECK_INSTANCE_TYPE(widget, hollin_view_widget_get_type());
}

void viewWidgetSetFrame(GtkWidget* widget, const Rect& frame)
{
    auto& state = stateOf(widget);
    // An equal frame returns early, so no relayout is queued.
    if (state.frame == frame)
        return;
    state.frame = frame;
    // The parent is asked to reallocate because it is what positions this widget from the frame.
    if (GtkWidget* parent = gtk_widget_get_parent(widget))
        gtk_widget_queue_allocate(parent);
    gtk_widget_queue_allocate(widget);
}

Rect viewWidgetFrame(GtkWidget* widget) { return stateOf(widget).frame; }

void viewWidgetSetBackground(GtkWidget* widget, const std::optional<Color>& color)
{
    auto& state = stateOf(widget);
    if (state.background == color)
        return;
    state.background = color;
    gtk_widget_queue_draw(widget);
}

void viewWidgetSetBackgroundPattern(GtkWidget* widget, GdkTexture* texture, Size tile)
{
    auto& state = stateOf(widget);
    // The new texture is referenced before the old one is cleared, so passing the texture already
    // held never drops its count to zero.
    if (texture)
        g_object_ref(texture);
    g_clear_object(&state.pattern);
    state.pattern = texture;
    state.tile = tile;
    gtk_widget_queue_draw(widget);
}

void viewWidgetSetSizeHandler(GtkWidget* widget, std::function<void(Size)> handler)
{
    auto& state = stateOf(widget);
    state.sizeHandler = std::move(handler);
    // Forgetting the last report makes the new handler hear the current size at the next
    // allocation even if it has not changed.
    state.reportedSize.reset();
}

}  // namespace plat::gtk
