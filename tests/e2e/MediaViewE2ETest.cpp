// A media view on real GTK: frames show through our paintable (one texture per frame, no
// relayout), and the camera pipeline's test source reaches the screen.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include "platform/foundation/MainQueue.h"
#include "platform/gtk/FramePaintable.h"
#include "platform/gtk/ViewRenderer.h"
#include "platform/gtk/WidgetSnapshot.h"
#include "platform/media/CameraPipeline.h"
#include "platform/media/MediaBackend.h"
#include "platform/media/MediaDevices.h"
#include "platform/ui/MediaView.h"
#include "tests/e2e/DesktopTest.h"

namespace {

using plat::Rect;

// Adds nothing to DesktopTest; the helpers the test calls unqualified (spinUntil, near,
// drawnColour) are used as they stand.
class MediaViewE2E : public hln::test::DesktopTest {};

TEST_F(MediaViewE2E, FramesAndTheCameraPreviewAreDrawnInTheView)
{
    // The main queue is joined to the GLib loop so that work posted to it runs while spinUntil
    // spins that loop.
    plat::mainQueue().attachToGLib();
    auto root = std::make_shared<plat::View>(Rect(0, 0, 200, 100));
    auto view = std::make_shared<plat::MediaView>(Rect(0, 0, 200, 100));
    root->addSubview(view);
    plat::gtk::ViewRenderer renderer(root);
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    gtk_window_set_child(GTK_WINDOW(window), renderer.rootWidget());
    gtk_window_present(GTK_WINDOW(window));
    // The view's widget holds a picture whose paintable the test reads; before any frame arrives
    // it has no texture.
    GtkWidget* picture = gtk_widget_get_first_child(renderer.widgetFor(*view));
    ASSERT_TRUE(GTK_IS_PICTURE(picture));
    auto* paintable = HOLLIN_FRAME_PAINTABLE(gtk_picture_get_paintable(GTK_PICTURE(picture)));
    EXPECT_EQ(plat::gtk::paintableTexture(paintable), nullptr);

    // The camera's test source (solid green), drawn aspect-fitted: a 4:3 picture in a 2:1
    // view leaves borders at the sides.
    plat::installGStreamerMediaBackend();
    plat::MediaDevices::shared().setTestSource(plat::MediaKind::Video,
                                               "videotestsrc is-live=true pattern=green ! video/x-raw,width=320,height=240 ! identity");
    auto camera = plat::CameraPipeline::create();
    // The camera is started with the view's own pixel size, and the texture that follows is 200 by
    // 100, not the source's 320 by 240.
    auto started = camera->start(view, view->pixelSize());
    ASSERT_FALSE(started.isError()) << started.error().reason();
    ASSERT_TRUE(spinUntil([&] { return view->frameCount() >= 3; }));
    GdkTexture* texture = plat::gtk::paintableTexture(paintable);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(gdk_texture_get_width(texture), 200);
    EXPECT_EQ(gdk_texture_get_height(texture), 100);
    EXPECT_TRUE(spinUntil([&] { return near(drawnColour(renderer.rootWidget(), 100, 50), 0x00ff00); }))
        << std::hex << drawnColour(renderer.rootWidget(), 100, 50);
    // A 4:3 picture fitted to a height of 100 is about 133 pixels wide, leaving some 33 pixels on
    // each side, so x 5 lies in the black border while x 100 lies in the green.
    EXPECT_TRUE(near(drawnColour(renderer.rootWidget(), 5, 50), 0x000000));  // the border
    camera.reset();

    // A frame handed over by hand swaps the texture.
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(8 * 6 * 4, 0);
    for (std::size_t i = 0; i < pixels->size(); i += 4) {
        (*pixels)[i + 2] = 255;
        (*pixels)[i + 3] = 255;
    }
    // Width 8, height 6 and a row stride of 8 × 4 = 32 bytes; the aliasing pointer keeps the
    // vector alive while pointing at its data.
    view->showFrame({8, 6, 32, std::shared_ptr<const std::uint8_t>(pixels, pixels->data())});
    texture = plat::gtk::paintableTexture(paintable);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(gdk_texture_get_width(texture), 8);
    EXPECT_TRUE(spinUntil([&] { return near(drawnColour(renderer.rootWidget(), 100, 50), 0xff0000); }));
    view->clearFrame();
    EXPECT_EQ(plat::gtk::paintableTexture(paintable), nullptr);

    // The root widget leaves the window before the window is destroyed, while the renderer that
    // handed it out still lives until the scope ends.
    gtk_window_set_child(GTK_WINDOW(window), nullptr);
    gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
