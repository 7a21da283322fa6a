/*
 * Tests the image picker controller's process-wide table of available source types, which tests
 * set and read from any thread and resetForTesting restores. It also tests one picker's outcome
 * reaching its delegate a single time. Before a screen shows, the delegate gets a chance to title
 * it. The screen's own Cancel button and title label are driven the way a person would use them.
 */
#include "platform/ui/ImagePickerController.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace {

using plat::ImagePickerController;
using plat::ImagePickerInfo;

// Records each delegate call as a line of text. Before a screen shows, it titles the screen with
// title, so the test can see that the title came from the delegate.
class RecordingDelegate : public plat::ImagePickerControllerDelegate {
public:
    void imagePickerControllerDidFinishPicking(ImagePickerController&, const ImagePickerInfo& info) override
    {
        events.push_back("picked " + info.mediaType + " " + info.referenceURL);
    }
    void imagePickerControllerDidCancel(ImagePickerController&) override { events.push_back("cancelled"); }
    void imagePickerControllerWillShowScreen(ImagePickerController&, plat::ViewController& screen) override
    {
        events.push_back("will show");
        screen.setTitle(title);
    }

    std::vector<std::string> events;
    std::string title = "Videos";
};

TEST(ImagePickerControllerTest, AvailabilityIsATableTestsSet)
{
    struct Case {
        int source;
        bool available;
    };
    // By default sources 0, 1 and 2 are available and 3 and -1 are not. An available source always
    // lists some media types, and an unavailable one lists none.
    for (const Case& c : {Case {0, true}, Case {1, true}, Case {2, true}, Case {3, false}, Case {-1, false}}) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(ImagePickerController::isSourceTypeAvailable(c.source), c.available);
        EXPECT_EQ(ImagePickerController::availableMediaTypes(c.source).empty(), !c.available);
    }
    // This changes shared state that other tests also read, so it is undone by resetForTesting
    // below.
    ImagePickerController::setSourceTypeAvailable(1, false);
    // Read from another thread, as the plugins' background steps do.
    bool camera = true;
    // The read on another thread must see the change made on this one.
    std::thread([&] { camera = ImagePickerController::isSourceTypeAvailable(1); }).join();
    EXPECT_FALSE(camera);
    EXPECT_TRUE(ImagePickerController::availableMediaTypes(1).empty());
    EXPECT_EQ(ImagePickerController::availableMediaTypes(0),
              (std::vector<std::string> {plat::kMediaTypeImage, plat::kMediaTypeMovie}));
    ImagePickerController::resetForTesting();
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(1));
}

TEST(ImagePickerControllerTest, TellsItsDelegateOneOutcomeAndLetsItTitleTheScreen)
{
    auto window = std::make_shared<plat::Window>(plat::Rect(0, 0, 320, 480));
    auto root = std::make_shared<plat::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    plat::mainQueue().runUntilIdle();

    auto delegate = std::make_shared<RecordingDelegate>();
    auto picker = std::make_shared<ImagePickerController>();
    picker->setSourceType(2);
    picker->setMediaTypes({plat::kMediaTypeMovie});
    picker->setAllowsEditing(true);
    picker->setCameraDevice(plat::ImagePickerCameraDevice::Front);
    picker->setDelegate(delegate);
    // Offering only movies means offersImages is false.
    EXPECT_FALSE(picker->offersImages());
    EXPECT_TRUE(picker->offersMovies());
    root->presentViewController(picker, false);
    // Presenting called the delegate's will-show step, which set this title.
    EXPECT_EQ(picker->title(), "Videos");

    ImagePickerInfo info;
    info.mediaType = plat::kMediaTypeImage;
    info.referenceURL = "assets-library://asset/asset.JPG?id=1&ext=JPG";
    // The info is passed on as given, even an image from a picker that offers only movies.
    picker->finishPicking(info);
    // Only the first outcome reaches the delegate, so the events end with the pick.
    picker->cancel();  // a second outcome is ignored
    EXPECT_TRUE(picker->hasOutcome());
    EXPECT_EQ(delegate->events, (std::vector<std::string> {"will show", "picked public.image " + info.referenceURL}));

    // The screen's Cancel button cancels; its title shows the screen's title.
    auto other = std::make_shared<ImagePickerController>();
    other->setDelegate(delegate);
    std::shared_ptr<plat::Button> cancel;
    std::shared_ptr<plat::Label> title;
    // The Cancel button and the title label are looked up among the picker view's direct subviews.
    for (const auto& view : other->view()->subviews()) {
        if (auto button = std::dynamic_pointer_cast<plat::Button>(view))
            cancel = button;
        if (auto label = std::dynamic_pointer_cast<plat::Label>(view))
            title = label;
    }
    ASSERT_TRUE(cancel && title);
    EXPECT_EQ(cancel->currentTitle(), "Cancel");
    // The first picker is dismissed, and the queue drained, before the second is presented from
    // the same root.
    root->dismissViewControllerAnimated(false);
    plat::mainQueue().runUntilIdle();
    root->presentViewController(other, false);
    // The delegate titled this screen too, and the label shows that title.
    EXPECT_EQ(title->text(), "Videos");
    EXPECT_TRUE(cancel->tap());
    EXPECT_EQ(delegate->events.back(), "cancelled");
    // Without a delegate an outcome goes nowhere, and nothing breaks.
    std::make_shared<ImagePickerController>()->finishPicking({});
}

}  // namespace
