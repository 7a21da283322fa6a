#pragma once
// Renders one model view tree into GTK widgets and keeps them in step with the model:
// each view becomes a view widget (see ViewWidget) placed at its frame, shifted by its
// superview's bounds origin, stacked in subview order; hidden, alpha, background colour
// and the user-interaction flag are applied; an alpha changed inside an animation is
// played out over its duration on the frame clock.
//
// Kinds of views: what a view shows of its own is drawn by a content widget placed over
// the view's bounds beneath its subviews, made and updated by the entry registered for
// the view's kind (View::drawnAs()): a NativeView's own widget, a GtkPicture for an
// ImageView, a GtkSpinner, a GtkLabel, a GtkButton, a GtkEntry, a bar of buttons (see
// ViewKinds.h). A new kind of view is one model class and one registerKind() call. A
// kind without an entry (a plain view) has no content widget. ViewChange::Content brings
// the content widget up to date.
//
// Long-press, tap and pan recognisers become GTK gestures on the view's widget, or on its
// content widget for kinds that take their own input there (see LongPressGesture,
// ClickGesture, DragGesture), chosen by the recogniser's class through a table too. Changes come from
// View::changeCenter(); views added anywhere below the root are rendered as they arrive,
// views removed are dropped (a native widget is unparented, so its maker can place it again).
//
// Ownership: made and owned by the window presenter; it keeps the views weakly and holds
// a reference to every widget it made. The root widget is the caller's to place (a
// window's child) and to take out again before the renderer goes. Main thread only.
#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/foundation/GRef.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/gtk/GestureBinding.h"
#include "platform/ui/Image.h"
#include "platform/ui/KeyStops.h"
#include "platform/ui/View.h"

namespace plat::gtk {

// How one kind of view is drawn.
struct ViewKind {
    // Makes the content widget for a view of the kind (floating or not; null: none).
    std::function<GtkWidget*(const std::shared_ptr<View>& view)> make;
    // Brings the content widget up to date with the view (after make, and on every
    // ViewChange::Content and Appearance change).
    std::function<void(View& view, GtkWidget* content)> update;
    // The content widget takes pointer input of its own (buttons, entries, the web view);
    // otherwise the pointer passes through it to the view's widget.
    bool takesInput = false;
    // Gesture recognisers bind to the content widget instead of the view's widget.
    bool gesturesOnContent = false;
    // The widget that takes the keyboard at a key stop of the view (KeyStop::part), for
    // kinds with several stops (bars, tables); null while it has none (a table row not
    // drawn: with `reveal`, the list scrolls to it). Kinds without it: the content widget.
    std::function<GtkWidget*(View& view, GtkWidget* content, std::size_t part, bool reveal)> stopWidget;
};

class ViewRenderer {
public:
    // Registers how views of the kind `kind` (a View::drawnAs() answer) are drawn; a later
    // entry replaces an earlier one. Main thread, before the views are rendered.
    static void registerKind(std::type_index kind, ViewKind entry);
    // The same with the view's class named: `make` and `update` get the view as a `V`.
    template<typename V>
    static void registerKind(std::function<GtkWidget*(const std::shared_ptr<V>&)> make,
                             std::function<void(V&, GtkWidget*)> update, bool takesInput = false,
                             bool gesturesOnContent = false)
    {
        registerKind(typeid(V), ViewKind {
            [make](const std::shared_ptr<View>& view) { return make(std::static_pointer_cast<V>(view)); },
            [update](View& view, GtkWidget* content) { update(static_cast<V&>(view), content); },
            takesInput, gesturesOnContent, {}});
    }

    // Gives the kind `V` (registered already) its stopWidget.
    template<typename V>
    static void registerStopWidget(std::function<GtkWidget*(V&, GtkWidget*, std::size_t, bool)> stopWidget)
    {
        registerStopWidget(typeid(V), [stopWidget](View& view, GtkWidget* content, std::size_t part, bool reveal) {
            return stopWidget(static_cast<V&>(view), content, part, reveal);
        });
    }
    static void registerStopWidget(std::type_index kind,
                                   std::function<GtkWidget*(View&, GtkWidget*, std::size_t, bool)> stopWidget);

    explicit ViewRenderer(const std::shared_ptr<View>& root);
    ~ViewRenderer();
    ViewRenderer(const ViewRenderer&) = delete;
    ViewRenderer& operator=(const ViewRenderer&) = delete;

    GtkWidget* rootWidget() const { return m_rootWidget.get(); }
    // The widget that stands for `view`, or null when the view is not rendered.
    GtkWidget* widgetFor(const View& view) const;
    // The widget that takes the keyboard at `stop`, or null when it is not rendered (yet);
    // `reveal` scrolls a list to a row it does not show.
    GtkWidget* widgetForStop(const KeyStop& stop, bool reveal = false) const;

private:
    struct Node {
        std::weak_ptr<View> view;
        GRef<GtkWidget> widget;
        // What draws the view's content beneath its subviews (its kind's content widget).
        GRef<GtkWidget> nativeWidget;
        const ViewKind* kind = nullptr;
        std::vector<const View*> children;  // back to front, as last rendered
        std::vector<std::unique_ptr<GestureBinding>> gestures;  // on the content widget, else the view's; go first
        // The alpha transition being played (or played last) and its ramp.
        std::uint64_t transitionSerial = 0;
        guint tickId = 0;
        double rampFrom = 1;
        double rampTo = 1;
        double rampSeconds = 0;
        gint64 rampStart = -1;  // frame time in microseconds; -1 until the first frame
        std::shared_ptr<const Image> pattern;  // the background pattern drawn
    };

    GtkWidget* build(const std::shared_ptr<View>& view);
    void drop(const View* view);
    // The node of `view` when it is the live view rendered there.
    Node* nodeFor(const View* view) const;
    void onViewChanged(const Notification& notification);
    void applyFrame(const View& view, Node& node);
    void applyChildFrames(const Node& node);
    void applyAppearance(View& view, Node& node);
    void syncSubviews(const View& view, Node& node);
    void syncGestures(const View& view, Node& node);
    void applyContent(View& view, Node& node);
    void applyOpacity(const View& view, Node& node);
    void applyPattern(const View& view, Node& node);
    void applyAccessibility(const View& view, Node& node);
    void stopRamp(Node& node);
    static gboolean onTick(GtkWidget* widget, GdkFrameClock* clock, gpointer node);

    // Nodes stay where they are while the map grows (build() recurses).
    std::unordered_map<const View*, std::unique_ptr<Node>> m_nodes;
    const View* m_root = nullptr;
    GRef<GtkWidget> m_rootWidget;
    ObserverToken m_observer;
};

}  // namespace plat::gtk
