// The view renderer on real GTK widgets: native widgets of NativeViews and long-press
// recognisers.
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gtk/ViewRenderer.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/NativeView.h"
#include "tests/e2e/DesktopTest.h"

using plat::GestureRecognizer;
using plat::Rect;
using plat::gtk::ViewRenderer;

namespace {

class ViewRendererE2E : public hln::test::DesktopTest {
protected:
    // A 300×300 root holding a NativeView at `frame` whose widget (`label`) is made the
    // way a web view backend makes one.
    void buildTree(const Rect& frame)
    {
        root = std::make_shared<plat::View>(Rect(0, 0, 300, 300));
        label = gtk_label_new("native");
        native = std::make_shared<plat::NativeView>(std::shared_ptr<void>(g_object_ref_sink(label), g_object_unref),
                                                    frame);
        root->addSubview(native);
    }

    // The long-press gestures among the widget's controllers.
    static std::vector<GtkGestureLongPress*> longPresses(GtkWidget* widget)
    {
        std::vector<GtkGestureLongPress*> found;
        GListModel* controllers = gtk_widget_observe_controllers(widget);
        for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
            auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
            if (GTK_IS_GESTURE_LONG_PRESS(controller))
                found.push_back(GTK_GESTURE_LONG_PRESS(controller));
            g_object_unref(controller);
        }
        g_object_unref(controllers);
        return found;
    }

    std::shared_ptr<plat::View> root;
    GtkWidget* label = nullptr;
    std::shared_ptr<plat::NativeView> native;
};

}  // namespace

TEST_F(ViewRendererE2E, ANativeWidgetFillsItsViewBeneathTheSubviewsAndIsGivenBackWhenTheViewGoes)
{
    buildTree(Rect(10, 20, 100, 50));
    auto badge = std::make_shared<plat::View>(Rect(5, 5, 10, 10));
    native->addSubview(badge);

    auto renderer = std::make_unique<ViewRenderer>(root);
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 300);
    gtk_window_set_child(GTK_WINDOW(window), renderer->rootWidget());
    gtk_window_present(GTK_WINDOW(window));

    GtkWidget* nativeViewWidget = renderer->widgetFor(*native);
    ASSERT_NE(nativeViewWidget, nullptr);
    EXPECT_EQ(gtk_widget_get_first_child(nativeViewWidget), label);  // at the back
    EXPECT_EQ(gtk_widget_get_next_sibling(label), renderer->widgetFor(*badge));
    graphene_rect_t bounds{};
    EXPECT_TRUE(spinUntil([&] {
        return gtk_widget_compute_bounds(label, renderer->rootWidget(), &bounds) && bounds.origin.x == 10
            && bounds.origin.y == 20 && bounds.size.width == 100 && bounds.size.height == 50;
    })) << bounds.origin.x << "," << bounds.origin.y << " " << bounds.size.width << "x" << bounds.size.height;

    native->removeFromSuperview();
    EXPECT_EQ(renderer->widgetFor(*native), nullptr);
    EXPECT_EQ(renderer->widgetFor(*badge), nullptr);
    EXPECT_EQ(gtk_widget_get_parent(label), nullptr);  // free to be placed again
    root->addSubview(native);
    EXPECT_EQ(gtk_widget_get_parent(label), renderer->widgetFor(*native));

    gtk_window_set_child(GTK_WINDOW(window), nullptr);
    gtk_window_destroy(GTK_WINDOW(window));
    renderer.reset();
    EXPECT_EQ(gtk_widget_get_parent(label), nullptr);
}

TEST_F(ViewRendererE2E, LongPressRecognisersBecomeCaptureGesturesOnTheWidgetThatTakesTheTouches)
{
    buildTree(Rect(0, 0, 300, 300));
    auto plain = std::make_shared<plat::View>(Rect(0, 0, 10, 10));
    root->addSubview(plain);
    ViewRenderer renderer(root);

    std::vector<std::string> trace;
    auto recognizer = std::make_shared<plat::LongPressGestureRecognizer>([&](GestureRecognizer& r) {
        trace.push_back(std::to_string(static_cast<int>(r.state())));
    });
    recognizer->setMinimumPressDuration(0.45);
    native->addGestureRecognizer(recognizer);
    auto gestures = longPresses(label);  // on the native widget, not on the view's own widget
    ASSERT_EQ(gestures.size(), 1u);
    EXPECT_TRUE(longPresses(renderer.widgetFor(*native)).empty());
    GtkGestureLongPress* gesture = gestures.front();
    EXPECT_EQ(gtk_event_controller_get_propagation_phase(GTK_EVENT_CONTROLLER(gesture)), GTK_PHASE_CAPTURE);

    g_signal_emit_by_name(gesture, "pressed", 1.0, 1.0);
    g_signal_emit_by_name(gesture, "cancelled");
    recognizer->setEnabled(false);
    g_signal_emit_by_name(gesture, "pressed", 1.0, 1.0);  // ignored while disabled
    EXPECT_EQ(trace, (std::vector<std::string>{"1", "4"}));  // began, cancelled

    native->removeGestureRecognizer(recognizer);
    EXPECT_TRUE(longPresses(label).empty());

    // The delay follows the duration, within the half to twice GTK's long-press time.
    int longPressMilliseconds = 0;
    g_object_get(gtk_widget_get_settings(label), "gtk-long-press-time", &longPressMilliseconds, nullptr);
    ASSERT_GT(longPressMilliseconds, 0);
    struct Row {
        double seconds;
        double factor;
    };
    const double ms = longPressMilliseconds / 1000.0;
    for (const Row& row : {Row{0.45, std::clamp(0.45 / ms, 0.5, 2.0)}, Row{0.05, 0.5}, Row{60, 2.0}}) {
        auto timed = std::make_shared<plat::LongPressGestureRecognizer>();
        timed->setMinimumPressDuration(row.seconds);
        plain->addGestureRecognizer(timed);
        auto onPlain = longPresses(renderer.widgetFor(*plain));
        ASSERT_EQ(onPlain.size(), 1u) << row.seconds;
        EXPECT_DOUBLE_EQ(gtk_gesture_long_press_get_delay_factor(onPlain.front()), row.factor) << row.seconds;
        plain->removeGestureRecognizer(timed);
    }
}
