// The view renderer on real GTK widgets: native widgets of NativeViews, long-press and
// tap recognisers, pictures, spinners, timed fades and accessible texts.
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gtk/ViewRenderer.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/NativeView.h"
#include "platform/ui/TapGestureRecognizer.h"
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
        // Each test that calls buildTree replaces root, and label and native with it. Tests that
        // build their own tree assign only root and leave label and native unset.
        root = std::make_shared<plat::View>(Rect(0, 0, 300, 300));
        label = gtk_label_new("native");
        // g_object_ref_sink takes over the label's floating reference, so the NativeView's
        // shared_ptr holds one real reference and drops it with g_object_unref. That is why the
        // label outlives being unparented and can be placed again in the first test.
        native = std::make_shared<plat::NativeView>(std::shared_ptr<void>(g_object_ref_sink(label), g_object_unref),
                                                    frame);
        root->addSubview(native);
    }

    // The long-press gestures among the widget's controllers.
    static std::vector<GtkGestureLongPress*> longPresses(GtkWidget* widget)
    {
        // Only long-press gestures are kept. Other controllers on the widget are skipped, so a
        // count of one means exactly one long-press.
        std::vector<GtkGestureLongPress*> found;
        GListModel* controllers = gtk_widget_observe_controllers(widget);
        for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
            // Each item comes back with its own reference, dropped at the end of the pass. The
            // pointer kept in found stays valid only while the widget still holds that controller.
            auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
            if (GTK_IS_GESTURE_LONG_PRESS(controller))
                found.push_back(GTK_GESTURE_LONG_PRESS(controller));
            g_object_unref(controller);
        }
        // The list model from gtk_widget_observe_controllers belongs to the caller and is released
        // once the walk is done.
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
    // The frame 10,20 with size 100×50 is exactly what the bounds check below waits for, measured
    // relative to the root widget.
    buildTree(Rect(10, 20, 100, 50));
    auto badge = std::make_shared<plat::View>(Rect(5, 5, 10, 10));
    native->addSubview(badge);

    auto renderer = std::make_unique<ViewRenderer>(root);
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 300);
    gtk_window_set_child(GTK_WINDOW(window), renderer->rootWidget());
    gtk_window_present(GTK_WINDOW(window));

    // The native widget is the first child of the view's widget and the badge's widget is its next
    // sibling. GTK draws children in order, so the label is drawn beneath the subviews.
    GtkWidget* nativeViewWidget = renderer->widgetFor(*native);
    ASSERT_NE(nativeViewWidget, nullptr);
    EXPECT_EQ(gtk_widget_get_first_child(nativeViewWidget), label);  // at the back
    EXPECT_EQ(gtk_widget_get_next_sibling(label), renderer->widgetFor(*badge));
    graphene_rect_t bounds{};
    // Layout happens only after the window is presented and the frame clock runs. The bounds are
    // polled until the allocation matches, rather than read at once.
    EXPECT_TRUE(spinUntil([&] {
        return gtk_widget_compute_bounds(label, renderer->rootWidget(), &bounds) && bounds.origin.x == 10
            && bounds.origin.y == 20 && bounds.size.width == 100 && bounds.size.height == 50;
    })) << bounds.origin.x << "," << bounds.origin.y << " " << bounds.size.width << "x" << bounds.size.height;

    // Removing the view drops the widgets of the view and of its subviews, and unparents the label
    // while leaving it alive.
    native->removeFromSuperview();
    EXPECT_EQ(renderer->widgetFor(*native), nullptr);
    EXPECT_EQ(renderer->widgetFor(*badge), nullptr);
    EXPECT_EQ(gtk_widget_get_parent(label), nullptr);  // free to be placed again
    root->addSubview(native);
    EXPECT_EQ(gtk_widget_get_parent(label), renderer->widgetFor(*native));

    // The root widget is taken out of the window before the window is destroyed. This makes
    // resetting the renderer, not the window, the step that lets go of the label, which the last
    // check then confirms.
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
    // The callback records each state as its integer value. Began and cancelled appear as 1 and 4
    // in the trace.
    auto recognizer = std::make_shared<plat::LongPressGestureRecognizer>([&](GestureRecognizer& r) {
        trace.push_back(std::to_string(static_cast<int>(r.state())));
    });
    recognizer->setMinimumPressDuration(0.45);
    native->addGestureRecognizer(recognizer);
    // A view with a native widget puts the gesture on that widget. The view's own widget gets
    // none, as the next check shows.
    auto gestures = longPresses(label);  // on the native widget, not on the view's own widget
    ASSERT_EQ(gestures.size(), 1u);
    EXPECT_TRUE(longPresses(renderer.widgetFor(*native)).empty());
    GtkGestureLongPress* gesture = gestures.front();
    // In the capture phase the gesture sees events before the label's own handlers do.
    EXPECT_EQ(gtk_event_controller_get_propagation_phase(GTK_EVENT_CONTROLLER(gesture)), GTK_PHASE_CAPTURE);

    // The signals are emitted by hand rather than by pointer input, so the test does not depend on
    // real timing.
    g_signal_emit_by_name(gesture, "pressed", 1.0, 1.0);
    g_signal_emit_by_name(gesture, "cancelled");
    recognizer->setEnabled(false);
    // This press must add nothing to the trace, so the trace check passes only if the disabled
    // recognizer ignores it.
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
    // The expected delay factor is duration over GTK's long-press time, clamped to the range 0.5
    // to 2. With a 500 ms setting: 0.45 s gives 0.9; 0.05 s gives 0.1, clamped to 0.5; 60 s gives
    // 120, clamped to 2.
    for (const Row& row : {Row{0.45, std::clamp(0.45 / ms, 0.5, 2.0)}, Row{0.05, 0.5}, Row{60, 2.0}}) {
        auto timed = std::make_shared<plat::LongPressGestureRecognizer>();
        timed->setMinimumPressDuration(row.seconds);
        // The plain view has no native widget, so its gesture lands on the view's own widget from
        // the renderer.
        plain->addGestureRecognizer(timed);
        auto onPlain = longPresses(renderer.widgetFor(*plain));
        ASSERT_EQ(onPlain.size(), 1u) << row.seconds;
        EXPECT_DOUBLE_EQ(gtk_gesture_long_press_get_delay_factor(onPlain.front()), row.factor) << row.seconds;
        // Each row removes its recognizer, so the next row again finds exactly one long-press.
        plain->removeGestureRecognizer(timed);
    }
}

namespace {

// A PNG of one colour, encoded by gdk-pixbuf.
plat::Bytes solidPng(int width, int height, guint32 rgba)
{
    // The pixbuf has an alpha channel and 8 bits per sample. gdk_pixbuf_fill takes the colour
    // packed as red, green, blue, alpha.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, rgba);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    // The encoded buffer belongs to GLib, so its bytes are copied into Bytes before g_free
    // releases it.
    plat::Bytes bytes(reinterpret_cast<const std::uint8_t*>(buffer), reinterpret_cast<const std::uint8_t*>(buffer) + size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return bytes;
}

template <typename Controller>
std::vector<Controller*> controllersOf(GtkWidget* widget, GType type)
{
    std::vector<Controller*> found;
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
        // G_TYPE_CHECK_INSTANCE_TYPE also matches subtypes of type. That check is what makes the
        // reinterpret_cast to Controller sound.
        if (G_TYPE_CHECK_INSTANCE_TYPE(controller, type))
            found.push_back(reinterpret_cast<Controller*>(controller));
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return found;
}

}  // namespace

TEST_F(ViewRendererE2E, PicturesSpinnersTapsAndFadesAreDrawn)
{
    root = std::make_shared<plat::View>(Rect(0, 0, 300, 300));
    auto imageView = std::make_shared<plat::ImageView>(Rect(0, 0, 300, 300));
    auto spinner = std::make_shared<plat::ActivityIndicatorView>(plat::ActivityIndicatorStyle::WhiteLarge);
    auto button = std::make_shared<plat::View>(Rect(10, 10, 50, 20));
    root->addSubview(imageView);
    root->addSubview(spinner);
    root->addSubview(button);
    ViewRenderer renderer(root);
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 300);
    gtk_window_set_child(GTK_WINDOW(window), renderer.rootWidget());
    gtk_window_present(GTK_WINDOW(window));

    // The picture: decoded from the image's bytes, fitted by the content mode.
    GtkWidget* picture = gtk_widget_get_first_child(renderer.widgetFor(*imageView));
    ASSERT_TRUE(GTK_IS_PICTURE(picture));
    EXPECT_EQ(gtk_picture_get_paintable(GTK_PICTURE(picture)), nullptr);
    // The paintable and the content fit are checked right after each setter with no waiting, so
    // both changes reach the picture synchronously.
    imageView->setImage(plat::Image::fromData(solidPng(40, 30, 0xff0000ff)));
    ASSERT_TRUE(imageView->image());
    EXPECT_EQ(imageView->image()->size(), plat::Size(40, 30));
    GdkPaintable* paintable = gtk_picture_get_paintable(GTK_PICTURE(picture));
    ASSERT_NE(paintable, nullptr);
    EXPECT_EQ(gdk_paintable_get_intrinsic_width(paintable), 40);
    // The default content mode maps to GTK_CONTENT_FIT_FILL, and ScaleAspectFill maps to
    // GTK_CONTENT_FIT_COVER.
    EXPECT_EQ(gtk_picture_get_content_fit(GTK_PICTURE(picture)), GTK_CONTENT_FIT_FILL);
    imageView->setContentMode(plat::ContentMode::ScaleAspectFill);
    EXPECT_EQ(gtk_picture_get_content_fit(GTK_PICTURE(picture)), GTK_CONTENT_FIT_COVER);

    // The spinner spins while the indicator animates, white for the white styles.
    GtkWidget* wheel = gtk_widget_get_first_child(renderer.widgetFor(*spinner));
    ASSERT_TRUE(GTK_IS_SPINNER(wheel));
    // While stopped, the indicator's widget is hidden, not just its spinner paused.
    EXPECT_FALSE(gtk_widget_get_visible(renderer.widgetFor(*spinner)));  // stopped: hidden
    spinner->startAnimating();
    EXPECT_TRUE(gtk_spinner_get_spinning(GTK_SPINNER(wheel)));
    EXPECT_TRUE(gtk_widget_get_visible(renderer.widgetFor(*spinner)));
    EXPECT_TRUE(gtk_widget_has_css_class(wheel, "hollin-white"));
    // Changing the style swaps the CSS class: hollin-gray is added and hollin-white removed.
    spinner->setStyle(plat::ActivityIndicatorStyle::Gray);
    EXPECT_TRUE(gtk_widget_has_css_class(wheel, "hollin-gray"));
    EXPECT_FALSE(gtk_widget_has_css_class(wheel, "hollin-white"));

    // A tap recogniser: a click released inside the view is one tap.
    int taps = 0;
    // The callback runs only for a completed tap, in the Ended state.
    auto tap = std::make_shared<plat::TapGestureRecognizer>([&](GestureRecognizer& r) {
        EXPECT_EQ(r.state(), GestureRecognizer::State::Ended);
        ++taps;
    });
    button->addGestureRecognizer(tap);
    auto clicks = controllersOf<GtkGestureClick>(renderer.widgetFor(*button), GTK_TYPE_GESTURE_CLICK);
    ASSERT_EQ(clicks.size(), 1u);
    // The wait for the 50-pixel width lets the widget be allocated first. Only then can a release
    // at x=500 be judged outside it while one at x=5 is inside.
    EXPECT_TRUE(spinUntil([&] { return gtk_widget_get_width(renderer.widgetFor(*button)) == 50; }));
    g_signal_emit_by_name(clicks.front(), "released", 1, 5.0, 5.0);
    g_signal_emit_by_name(clicks.front(), "released", 1, 500.0, 5.0);  // let go elsewhere
    EXPECT_EQ(taps, 1);
    button->removeGestureRecognizer(tap);
    EXPECT_TRUE(controllersOf<GtkGestureClick>(renderer.widgetFor(*button), GTK_TYPE_GESTURE_CLICK).empty());

    // A fade inside an animation is played out on the frame clock; a plain change is at once.
    GtkWidget* imageWidget = renderer.widgetFor(*imageView);
    // Inside the transition the opacity is still 1.0 right after the change. The frame clock then
    // steps it down, and spinUntil records any value strictly between 0 and 1.
    plat::View::transitionWithView(root, 0.3, [&] { imageView->setAlpha(0); }, {});
    EXPECT_DOUBLE_EQ(gtk_widget_get_opacity(imageWidget), 1.0);
    double seen = 1;
    EXPECT_TRUE(spinUntil([&] {
        const double opacity = gtk_widget_get_opacity(imageWidget);
        if (opacity > 0 && opacity < 1)
            seen = opacity;
        return opacity == 0;
    }));
    EXPECT_LT(seen, 1.0);  // an opacity between the ends was shown
    imageView->setAlpha(0.5);
    EXPECT_NEAR(gtk_widget_get_opacity(imageWidget), 0.5, 0.01);  // GTK keeps 8 bits

    gtk_window_set_child(GTK_WINDOW(window), nullptr);
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(ViewRendererE2E, DecodedPicturesAreDrawnFromTheirOwnPixels)
{
    // 2 by 1 pixels, red then blue, in each format a decoder or cairo yields (rows padded).
    struct Case {
        const char* name;
        plat::PixelFormat format;
        std::vector<std::uint8_t> pixels;
    };
    // Each case is 2 pixels wide and 1 high with a row stride of 12: 8 bytes of pixels plus 4
    // padding bytes of value 9 that must never be drawn. In the BGRA case, 0,0,255,255 is blue 0,
    // green 0, red 255, alpha 255. That is opaque red, so premultiplying changes nothing.
    const Case cases[] = {
        {"straight RGBA", plat::PixelFormat::Rgba, {255, 0, 0, 255, 0, 0, 255, 255, 9, 9, 9, 9}},
        {"premultiplied BGRA", plat::PixelFormat::BgraPremultiplied, {0, 0, 255, 255, 255, 0, 0, 255, 9, 9, 9, 9}},
    };
    // The 200×100 view stretches the 2×1 picture, so x=50 falls on the first pixel and x=150 on
    // the second.
    root = std::make_shared<plat::View>(Rect(0, 0, 200, 100));
    auto imageView = std::make_shared<plat::ImageView>(Rect(0, 0, 200, 100));
    root->addSubview(imageView);
    ViewRenderer renderer(root);
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    gtk_window_set_child(GTK_WINDOW(window), renderer.rootWidget());
    gtk_window_present(GTK_WINDOW(window));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pixels are handed over as a shared, read-only buffer that the image can hold on to
        // after the case ends.
        auto buffer = std::make_shared<const std::vector<std::uint8_t>>(c.pixels);
        imageView->setImage(plat::Image::fromPixels(buffer, 2, 1, 12, c.format));
        ASSERT_TRUE(imageView->image());
        EXPECT_TRUE(spinUntil([&] { return near(drawnColour(renderer.rootWidget(), 50, 50), 0xff0000); }))
            << std::hex << drawnColour(renderer.rootWidget(), 50, 50);
        EXPECT_TRUE(near(drawnColour(renderer.rootWidget(), 150, 50), 0x0000ff))
            << std::hex << drawnColour(renderer.rootWidget(), 150, 50);
    }
    // An encoded picture still draws (decoded here), in place of the decoded one.
    imageView->setImage(plat::Image::fromData(solidPng(4, 4, 0x00ff00ff)));
    // Replacing the image with an encoded one redraws the view; the poll waits for the new colour
    // at x=50.
    EXPECT_TRUE(spinUntil([&] { return near(drawnColour(renderer.rootWidget(), 50, 50), 0x00ff00); }));

    gtk_window_set_child(GTK_WINDOW(window), nullptr);
    gtk_window_destroy(GTK_WINDOW(window));
}

// GTK's test accessibility backend keeps what each widget says (GTK picks the backend
// once a process, at its first widget).
class ViewRendererAccessibilityE2E : public ViewRendererE2E {
protected:
    void SetUp() override
    {
        // With TRUE the variable overwrites any existing value. It is set before the base SetUp
        // runs, ahead of every widget this test makes.
        g_setenv("GTK_A11Y", "test", TRUE);
        ViewRendererE2E::SetUp();
    }
};

TEST_F(ViewRendererAccessibilityE2E, AccessibleTextsFollowTheModelAndAnEmptiedOneIsTakenBack)
{
    root = std::make_shared<plat::View>(Rect(0, 0, 300, 300));
    auto plain = std::make_shared<plat::View>(Rect(0, 0, 50, 50));
    // A plain view is marked as an accessibility element; the button's accessible widget is the
    // first child of its view's widget.
    plain->setIsAccessibilityElement(true);
    auto button = std::make_shared<plat::Button>(Rect(60, 0, 80, 30));
    root->addSubview(plain);
    root->addSubview(button);
    ViewRenderer renderer(root);
    struct Case {
        const char* name;
        std::shared_ptr<plat::View> view;
        GtkWidget* widget;  // the one a person reaches
    };
    const Case cases[] = {
        {"plain view", plain, renderer.widgetFor(*plain)},
        {"button", button, gtk_widget_get_first_child(renderer.widgetFor(*button))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.widget, nullptr);
        GtkAccessible* accessible = GTK_ACCESSIBLE(c.widget);
        // The label maps to GTK_ACCESSIBLE_PROPERTY_LABEL and the hint to
        // GTK_ACCESSIBLE_PROPERTY_DESCRIPTION. gtk_test_accessible_check_property returns null
        // when the value matches.
        c.view->setAccessibilityLabel("record");
        c.view->setAccessibilityHint("starts a recording");
        ASSERT_TRUE(gtk_test_accessible_has_property(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL));
        EXPECT_EQ(gtk_test_accessible_check_property(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL, "record"), nullptr);
        EXPECT_EQ(gtk_test_accessible_check_property(accessible, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                                     "starts a recording"),
                  nullptr);
        // An empty label removes the property altogether rather than setting empty text, and
        // leaves the description in place.
        c.view->setAccessibilityLabel("");
        EXPECT_FALSE(gtk_test_accessible_has_property(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL));
        EXPECT_TRUE(gtk_test_accessible_has_property(accessible, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION));
        c.view->setAccessibilityHint("");
        EXPECT_FALSE(gtk_test_accessible_has_property(accessible, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION));
    }
}
