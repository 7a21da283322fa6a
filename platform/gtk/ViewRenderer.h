#pragma once
// Renders one model view tree into GTK widgets and keeps them in step with the model:
// each view becomes a view widget (see ViewWidget) placed at its frame, shifted by its
// superview's bounds origin, stacked in subview order; hidden, alpha, background colour
// and the user-interaction flag are applied; an alpha changed inside an animation is
// played out over its duration on the frame clock. A NativeView's widget is placed over
// the view's bounds beneath its subviews; so are the content widgets the renderer makes
// itself: a GtkPicture for an ImageView (its picture decoded from the image's bytes,
// fitted by the content mode; the rotation is not drawn: desktop windows never turn)
// and a GtkSpinner for an ActivityIndicatorView (white or gray by style). Long-press
// and tap recognisers become GTK gestures on the view's widget, or on its content widget
// (see LongPressGesture, ClickGesture). Changes come from View::changeCenter(); views
// added anywhere below the root are rendered as they arrive, views removed are dropped
// (a native widget is unparented, so its maker can place it again).
//
// Ownership: made and owned by the window presenter; it keeps the views weakly and holds
// a reference to every widget it made. The root widget is the caller's to place (a
// window's child) and to take out again before the renderer goes. Main thread only.
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/foundation/GRef.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/gtk/GestureBinding.h"
#include "platform/ui/View.h"

namespace plat::gtk {

class ViewRenderer {
public:
    explicit ViewRenderer(const std::shared_ptr<View>& root);
    ~ViewRenderer();
    ViewRenderer(const ViewRenderer&) = delete;
    ViewRenderer& operator=(const ViewRenderer&) = delete;

    GtkWidget* rootWidget() const { return m_rootWidget.get(); }
    // The widget that stands for `view`, or null when the view is not rendered.
    GtkWidget* widgetFor(const View& view) const;

private:
    struct Node {
        std::weak_ptr<View> view;
        GRef<GtkWidget> widget;
        // What draws the view's content beneath its subviews: a NativeView's widget while it
        // is placed here, or a picture or spinner the renderer made.
        GRef<GtkWidget> nativeWidget;
        std::shared_ptr<const void> shownImage;  // the image the picture shows
        std::vector<const View*> children;  // back to front, as last rendered
        std::vector<std::unique_ptr<GestureBinding>> gestures;  // on the content widget, else the view's; go first
        // The alpha transition being played (or played last) and its ramp.
        std::uint64_t transitionSerial = 0;
        guint tickId = 0;
        double rampFrom = 1;
        double rampTo = 1;
        double rampSeconds = 0;
        gint64 rampStart = -1;  // frame time in microseconds; -1 until the first frame
    };

    GtkWidget* build(const std::shared_ptr<View>& view);
    void drop(const View* view);
    // The node of `view` when it is the live view rendered there.
    Node* nodeFor(const View* view) const;
    void onViewChanged(const Notification& notification);
    void applyFrame(const View& view, Node& node);
    void applyChildFrames(const Node& node);
    void applyAppearance(const View& view, Node& node);
    void syncSubviews(const View& view, Node& node);
    void syncGestures(const View& view, Node& node);
    void applyContent(const View& view, Node& node);
    void applyOpacity(const View& view, Node& node);
    void stopRamp(Node& node);
    static gboolean onTick(GtkWidget* widget, GdkFrameClock* clock, gpointer node);

    // Nodes stay where they are while the map grows (build() recurses).
    std::unordered_map<const View*, std::unique_ptr<Node>> m_nodes;
    const View* m_root = nullptr;
    GRef<GtkWidget> m_rootWidget;
    ObserverToken m_observer;
};

}  // namespace plat::gtk
