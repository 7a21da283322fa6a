// Escape on every screen a plugin presents, as the window passes it on
// (ViewController::performKeyEquivalent on the top screen): it taps the screen's Cancel,
// Done or Close, so the page gets the answer that control gives and the screen goes.
// (The share sheet is an alert dialog: its Escape is the dialog's, tested with the sheet.)
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HollinLib/HLNUserAgentUtil.h"
#include "Plugins/ads/HLNAds.h"
#include "Plugins/camera/HLNCamera.h"
#include "Plugins/contacts/HLNContacts.h"
#include "Plugins/file/HLNFile.h"
#include "Plugins/inappbrowser/HLNInAppBrowser.h"
#include "Plugins/media-capture/HLNCapture.h"
#include "Plugins/streaming-media/StreamingMedia.h"
#include "platform/ads/ScriptedAdLoader.h"
#include "platform/contacts/AddressBook.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/AssetStore.h"
#include "platform/media/MediaDevices.h"
#include "platform/screens/ImagePickerController.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScriptedAlertPresenter.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "tests/support/HostViewControllerFixture.h"
#include "tests/support/PlatformFixture.h"

namespace {

using hln::test::HostViewControllerFixture;

class ScreenKeysTest : public ::testing::Test {
public:
    void SetUp() override
    {
        plat::Screen::main()->setBounds(plat::Rect(0, 0, 320, 568));
        dirs = plat::AppDirs::create("org.hollin.keystest", hln::test::makeTempDir());
        ASSERT_TRUE(dirs);
        plat::AppDirs::setCurrent(dirs);
        plat::AssetStore::setShared(plat::AssetStore::open(hln::test::makeTempDir() + "/photos"));
        plat::AlertPresenter::setShared(std::make_shared<plat::ScriptedAlertPresenter>());
        plat::MediaDevices::shared().setAvailableForTesting(plat::MediaKind::Audio, true);
        plat::MediaDevices::shared().setCanRecordForTesting(false, true);
        plat::ImagePickerController::setSourceTypeAvailable(int(plat::ImagePickerSourceType::Camera), true);
        auto store = plat::AddressBookStore::open(hln::test::makeTempDir() + "/contacts.sqlite3");
        plat::AddressBookStore::setShared(store);
        auto book = store->createAddressBook();
        auto person = std::make_shared<plat::ContactRecord>();
        person->setValue(plat::PropertyId::FirstName, std::string("Ana"));
        book->addRecord(person);
        ASSERT_TRUE(book->save());
        personId = person->id();
        loader = std::make_shared<plat::ScriptedAdLoader>();
        plat::AdLoader::setShared(loader);

        fixture = std::make_unique<HostViewControllerFixture>();
        auto& factories = fixture->factories();
        factories.registerClass<HLNFile>(HLNFile::kClassName);
        factories.registerClass<HLNCamera>(HLNCamera::kClassName);
        factories.registerClass<HLNCapture>(HLNCapture::kClassName);
        factories.registerClass<HLNContacts>(HLNContacts::kClassName);
        factories.registerClass<HLNInAppBrowser>(HLNInAppBrowser::kClassName);
        factories.registerClass<HLNAds>(HLNAds::kClassName);
        factories.registerClass<StreamingMedia>(StreamingMedia::kClassName);
        fixture->writeConfig(HostViewControllerFixture::feature("File", HLNFile::kClassName, true)
                             + HostViewControllerFixture::feature("Camera", HLNCamera::kClassName, false)
                             + HostViewControllerFixture::feature("Capture", HLNCapture::kClassName, false)
                             + HostViewControllerFixture::feature("Contacts", HLNContacts::kClassName, false)
                             + HostViewControllerFixture::feature("InAppBrowser", HLNInAppBrowser::kClassName, false)
                             + HostViewControllerFixture::feature("Ads", HLNAds::kClassName, true)
                             + HostViewControllerFixture::feature("StreamingMedia", StreamingMedia::kClassName, false));
        fixture->start();
        HLNUserAgentUtil::releaseLock(fixture->host().userAgentLockToken());
    }

    void pump()
    {
        for (int pass = 0; pass < 10; ++pass) {
            hln::test::manualBackground().runAll();
            plat::mainQueue().runUntilIdle();
        }
    }

    void call(const std::string& service, const std::string& action, HLNValue arguments, const std::string& id = "Key1")
    {
        fixture->call(service, action, std::move(arguments), id);
        pump();
    }

    void fillAd(plat::AdKind kind)
    {
        ASSERT_TRUE(loader->fill(loader->lastPending(kind), plat::ScriptedAdLoader::sampleAd(kind)));
        pump();
    }

    std::shared_ptr<plat::ViewController> topScreen()
    {
        auto host = std::static_pointer_cast<plat::ViewController>(fixture->host().shared_from_this());
        auto top = host->topPresentedViewController();
        return top == host ? nullptr : top;
    }

    // Starts again with a host of its own and opens a screen there: the screen.
    std::shared_ptr<plat::ViewController> openAfresh(const std::function<void(ScreenKeysTest&)>& open)
    {
        fixture.reset();
        hln::test::resetPlatform();
        SetUp();
        open(*this);
        return topScreen();
    }

    // What the page has got: "<status> <message>" per answer on Key1, then each document
    // event's name.
    std::vector<std::string> pageAnswers()
    {
        pump();
        std::vector<std::string> out;
        for (const auto& [status, message] : fixture->answersFor("Key1"))
            out.push_back(std::to_string(status) + " " + message.dump());
        for (const auto& event : fixture->engine().page().documentEvents())
            out.push_back(event.name);
        return out;
    }

    std::shared_ptr<const plat::AppDirs> dirs;
    std::shared_ptr<plat::ScriptedAdLoader> loader;
    std::int32_t personId = 0;
    std::unique_ptr<HostViewControllerFixture> fixture;
};

// Every screen a page can open, opened the way the page opens it.
struct Opening {
    const char* name;
    std::function<void(ScreenKeysTest&)> open;
};

const Opening kPictureLibrary {"picture library",
                               [](ScreenKeysTest& t) { t.call("Camera", "takePicture", HLNValue::array({50, 1, 0})); }};
const Opening kCamera {"camera", [](ScreenKeysTest& t) { t.call("Capture", "captureImage", HLNValue::array()); }};
const Opening kRecorder {"recorder",
                         [](ScreenKeysTest& t) { t.call("Capture", "captureAudio", HLNValue::array({nullptr})); }};
const Opening kPlayer {"player", [](ScreenKeysTest& t) {
                           t.call("StreamingMedia", "playVideo",
                                  HLNValue::array({"http://example.org/clip.mp4", nullptr}));
                       }};
const Opening kContactsList {"contacts list",
                             [](ScreenKeysTest& t) { t.call("Contacts", "pickContact", HLNValue::array()); }};
const Opening kContactCard {"contact card", [](ScreenKeysTest& t) {
                                t.call("Contacts", "displayContact", HLNValue::array({t.personId}));
                            }};
const Opening kContactForm {"contact form",
                            [](ScreenKeysTest& t) { t.call("Contacts", "newContact", HLNValue::array()); }};
const Opening kInAppBrowser {"in-app browser", [](ScreenKeysTest& t) {
                                 t.call("InAppBrowser", "open", HLNValue::array({"https://example.org/", "_blank", ""}));
                             }};
const Opening kInterstitial {"interstitial", [](ScreenKeysTest& t) {
                                 t.call("Ads", "createInterstitialView", HLNValue::array({{{"autoShow", true}}}),
                                        "Ads1");
                                 t.fillAd(plat::AdKind::Interstitial);
                             }};
const Opening kRewarded {"rewarded", [](ScreenKeysTest& t) {
                             t.call("Ads", "createRewardVideo", HLNValue::array(), "Ads1");
                             t.fillAd(plat::AdKind::Rewarded);
                             t.call("Ads", "showRewardVideo", HLNValue::array(), "Ads2");
                         }};

TEST_F(ScreenKeysTest, EscapeClosesEveryScreenWithItsCancelOrDoneAnswer)
{
    struct Case {
        const Opening& screen;
        std::vector<std::string> answer;  // what the page gets once the screen is gone
    };
    const Case cases[] = {
        {kPictureLibrary, {"9 \"no image selected\""}},
        {kCamera, {"9 {\"code\":3}"}},
        {kRecorder, {"9 {\"code\":3}"}},
        {kPlayer, {"1 true"}},
        {kContactsList, {"9 6"}},
        {kContactCard, {}},
        {kContactForm, {"1 -1"}},
        {kInAppBrowser, {"1 {\"type\":\"exit\"}"}},
        {kInterstitial, {"ads.interstitial.events.CLOSE", "onDismissInterstitialAd"}},
        {kRewarded, {"ads.rewardvideo.events.CLOSE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen.name);
        auto screen = openAfresh(c.screen.open);
        ASSERT_TRUE(screen);
        EXPECT_FALSE(screen->performKeyEquivalent("F1"));
        const std::size_t before = pageAnswers().size();
        EXPECT_TRUE(screen->performKeyEquivalent("Escape"));
        pump();
        EXPECT_FALSE(topScreen());
        const auto answers = pageAnswers();
        EXPECT_EQ(std::vector<std::string>(answers.begin() + static_cast<std::ptrdiff_t>(before), answers.end()),
                  c.answer);
    }
}

std::vector<std::string> namesOf(const std::vector<plat::KeyStop>& stops)
{
    std::vector<std::string> names;
    for (const auto& stop : stops)
        names.push_back(stop.name);
    return names;
}

// The keyboard's place on every screen: the window's key screen is the one on top; its
// first responder has the keyboard first; Tab and Shift+Tab go round its stops (the
// places that take the keyboard) in reading order, never out of the screen.
TEST_F(ScreenKeysTest, TabGoesRoundEachScreensStopsInReadingOrderFromItsFirstResponder)
{
    struct Case {
        const Opening& screen;
        std::string firstResponder;
        std::vector<std::string> stops;  // reading order
    };
    const Case cases[] = {
        {kPictureLibrary, "grid", {"grid", "Choose File\u2026", "Cancel"}},
        {kCamera, "Take Photo", {"Take Photo", "Cancel"}},
        {kRecorder, "toggle audio recording", {"toggle audio recording", "Done"}},
        {kPlayer, "Done", {"Done", "Pause"}},
        {kContactsList, "Search", {"Search", "list", "Cancel"}},
        {kContactCard, "list", {"list", "Back"}},
        {kContactForm,
         "First name",
         {"First name", "Last name", "Company", "Nickname", "mobile", "add phone", "home", "add email", "home",
          "add url", "Cancel", "Done"}},
        {kInAppBrowser, "page", {"page", "Done", "\u25c4", "\u25ba"}},
        {kInterstitial, "page", {"page", "Close"}},
        {kRewarded, "page", {"page", "Close"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen.name);
        auto screen = openAfresh(c.screen.open);
        ASSERT_TRUE(screen);
        EXPECT_EQ(fixture->window().keyScreen(), screen);
        const auto stops = screen->keyStops();
        EXPECT_EQ(namesOf(stops), c.stops);
        ASSERT_TRUE(screen->focusedStop());
        EXPECT_EQ(screen->focusedStop()->name, c.firstResponder);
        for (const auto& stop : stops)
            EXPECT_TRUE(stop.view->isDescendantOf(*screen->view()));
        // Round the stops each way from the first responder, back to it.
        const auto first = std::find(stops.begin(), stops.end(), *screen->focusedStop());
        ASSERT_NE(first, stops.end());
        const auto at = static_cast<std::size_t>(first - stops.begin());
        for (const bool backward : {false, true}) {
            std::vector<plat::KeyStop> expected, visited;
            for (std::size_t step = 1; step <= stops.size(); ++step) {
                const std::size_t index = backward ? (at + stops.size() * step - step) % stops.size() : (at + step) % stops.size();
                expected.push_back(stops[index]);
                visited.push_back(*screen->moveFocus(backward));
                EXPECT_EQ(screen->focusedStop(), visited.back());
            }
            EXPECT_EQ(namesOf(visited), namesOf(expected));
            EXPECT_TRUE(visited == expected);
        }
    }
}

std::shared_ptr<plat::Button> titledButton(const std::string& title)
{
    auto button = std::make_shared<plat::Button>();
    button->setTitle(title);
    return button;
}

// Screens stacked: the top one is key and Tab stays on it; the screen it covers has the
// keyboard back where it left it. A first responder a screen names comes before its text
// field; a text field the keyboard moves to is the first responder until it moves on.
TEST_F(ScreenKeysTest, TheTopScreenIsKeyAndTheCoveredOneHasTheKeyboardBackWhereItLeftIt)
{
    auto host = std::static_pointer_cast<plat::ViewController>(fixture->host().shared_from_this());
    auto covered = std::make_shared<plat::ViewController>();
    auto field = std::make_shared<plat::TextField>();
    field->setPlaceholder("Name");
    auto hidden = titledButton("Hidden");
    hidden->setHidden(true);
    auto disabled = titledButton("Off");
    disabled->setEnabled(false);
    for (const auto& view : std::vector<std::shared_ptr<plat::View>> {titledButton("OK"), field, hidden, disabled,
                                                                      titledButton("Cancel")})
        covered->view()->addSubview(view);
    host->presentViewController(covered, false);
    pump();
    ASSERT_EQ(fixture->window().keyScreen(), covered);
    EXPECT_EQ(namesOf(covered->keyStops()), (std::vector<std::string> {"OK", "Name", "Cancel"}));
    EXPECT_EQ(covered->focusedStop()->name, "Name");

    std::size_t moves = 0;
    auto observer = plat::NotificationCenter::defaultCenter().addObserver(
        plat::KeyFocusDidChangeNotification, covered.get(), [&](const plat::Notification&) { ++moves; });
    EXPECT_EQ(covered->moveFocus(true)->name, "OK");
    EXPECT_EQ(covered->moveFocus(false)->name, "Name");
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(covered->moveFocus(false)->name, "Cancel");
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(moves, 3u);
    EXPECT_FALSE(covered->focusStop(plat::KeyStop {hidden, 0, "Hidden"}));
    EXPECT_EQ(covered->focusedStop()->name, "Cancel");

    auto top = std::make_shared<plat::ViewController>();
    auto no = titledButton("No");
    top->view()->addSubview(titledButton("Yes"));
    top->view()->addSubview(no);
    top->setFirstResponderView(no);
    covered->presentViewController(top, false);
    pump();
    ASSERT_EQ(fixture->window().keyScreen(), top);
    EXPECT_EQ(top->focusedStop()->name, "No");
    EXPECT_EQ(top->moveFocus(false)->name, "Yes");
    EXPECT_EQ(top->moveFocus(false)->name, "No");
    EXPECT_EQ(moves, 3u);  // the covered screen's keyboard stayed where it was

    top->dismissViewControllerAnimated(false);
    pump();
    ASSERT_EQ(fixture->window().keyScreen(), covered);
    EXPECT_EQ(covered->focusedStop()->name, "Cancel");
    covered->dismissViewControllerAnimated(false);
    pump();
    EXPECT_FALSE(fixture->window().keyScreen());
}

}  // namespace
