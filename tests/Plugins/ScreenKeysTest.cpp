// Escape on every screen a plugin presents, as the window passes it on
// (ViewController::performKeyEquivalent on the top screen): it taps the screen's Cancel,
// Done or Close, so the page gets the answer that control gives and the screen goes.
// (The share sheet is an alert dialog: its Escape is the dialog's, tested with the sheet.)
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
#include "platform/ui/Screen.h"
#include "platform/ui/ScriptedAlertPresenter.h"
#include "platform/ui/ViewController.h"
#include "tests/support/HostViewControllerFixture.h"
#include "tests/support/PlatformFixture.h"

namespace {

using hln::test::HostViewControllerFixture;

// Installs shared platform services before each case: screen bounds, app directories, a photo
// store, a scripted alert presenter, audio and camera availability, an address book holding one
// saved person, and a scripted ad loader. It then starts a host view controller with seven plugin
// classes registered and configured.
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
        // The saved person's id, read after save, is what the contact-card case asks to display.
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

    // Alternates the manual background queue and the main queue ten times, since work on one can
    // post to the other. Ten is a fixed bound, not a wait until both are idle.
    void pump()
    {
        for (int pass = 0; pass < 10; ++pass) {
            hln::test::manualBackground().runAll();
            plat::mainQueue().runUntilIdle();
        }
    }

    // Sends a plugin action, with callback id Key1 by default, then pumps so any screen it
    // presents is up before the caller looks.
    void call(const std::string& service, const std::string& action, HLNValue arguments, const std::string& id = "Key1")
    {
        fixture->call(service, action, std::move(arguments), id);
        pump();
    }

    // Answers the loader's latest pending request of that kind with a sample ad; the ASSERT fails
    // when none is pending.
    void fillAd(plat::AdKind kind)
    {
        ASSERT_TRUE(loader->fill(loader->lastPending(kind), plat::ScriptedAdLoader::sampleAd(kind)));
        pump();
    }

    // Returns the topmost controller presented over the host, or null when nothing is presented
    // and the top is the host itself.
    std::shared_ptr<plat::ViewController> topScreen()
    {
        auto host = std::static_pointer_cast<plat::ViewController>(fixture->host().shared_from_this());
        auto top = host->topPresentedViewController();
        return top == host ? nullptr : top;
    }

    // What the page has got: "<status> <message>" per answer on Key1, then each document
    // event's name.
    std::vector<std::string> pageAnswers()
    {
        // Pumps first so late answers are included. The list only grows, so callers compare the
        // part after a count taken earlier.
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

// Each case gets a fresh platform and host and opens one screen. It then checks that an unbound
// key (F1) is refused and that Escape is handled. The screen must be gone, and the answers
// arriving after Escape must be exactly the case's list. The contact card expects none.
TEST_F(ScreenKeysTest, EscapeClosesEveryScreenWithItsCancelOrDoneAnswer)
{
    struct Case {
        const char* name;
        std::function<void(ScreenKeysTest&)> open;
        std::vector<std::string> answer;  // what the page gets once the screen is gone
    };
    const Case cases[] = {
        {"picture library", [](ScreenKeysTest& t) { t.call("Camera", "takePicture", HLNValue::array({50, 1, 0})); },
         {"9 \"no image selected\""}},
        {"camera", [](ScreenKeysTest& t) { t.call("Capture", "captureImage", HLNValue::array()); },
         {"9 {\"code\":3}"}},
        {"recorder", [](ScreenKeysTest& t) { t.call("Capture", "captureAudio", HLNValue::array({nullptr})); },
         {"9 {\"code\":3}"}},
        {"player",
         [](ScreenKeysTest& t) {
             t.call("StreamingMedia", "playVideo", HLNValue::array({"http://example.org/clip.mp4", nullptr}));
         },
         {"1 true"}},
        {"contacts list", [](ScreenKeysTest& t) { t.call("Contacts", "pickContact", HLNValue::array()); }, {"9 6"}},
        {"contact card",
         [](ScreenKeysTest& t) { t.call("Contacts", "displayContact", HLNValue::array({t.personId})); }, {}},
        {"contact form", [](ScreenKeysTest& t) { t.call("Contacts", "newContact", HLNValue::array()); }, {"1 -1"}},
        {"in-app browser",
         [](ScreenKeysTest& t) {
             t.call("InAppBrowser", "open", HLNValue::array({"https://example.org/", "_blank", ""}));
         },
         {"1 {\"type\":\"exit\"}"}},
        {"interstitial",
         [](ScreenKeysTest& t) {
             // The ads cases call with their own ids, so nothing lands on Key1 and only the
             // document events appear in their lists.
             t.call("Ads", "createInterstitialView", HLNValue::array({{{"autoShow", true}}}), "Ads1");
             t.fillAd(plat::AdKind::Interstitial);
         },
         {"ads.interstitial.events.CLOSE", "onDismissInterstitialAd"}},
        {"rewarded",
         [](ScreenKeysTest& t) {
             t.call("Ads", "createRewardVideo", HLNValue::array(), "Ads1");
             t.fillAd(plat::AdKind::Rewarded);
             // showRewardVideo follows the fill, so the screen has a loaded ad to present.
             t.call("Ads", "showRewardVideo", HLNValue::array(), "Ads2");
         },
         {"ads.rewardvideo.events.CLOSE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The host is dropped before the platform reset, and SetUp then rebuilds both, so no
        // screen or answer carries over from the previous case.
        fixture.reset();
        hln::test::resetPlatform();
        SetUp();
        c.open(*this);
        auto screen = topScreen();
        ASSERT_TRUE(screen);
        // The screen must refuse a key it has no binding for, so the true returned for Escape
        // means something.
        EXPECT_FALSE(screen->performKeyEquivalent("F1"));
        // Answers already delivered while the screen opened are counted here and left out of the
        // comparison.
        const std::size_t before = pageAnswers().size();
        EXPECT_TRUE(screen->performKeyEquivalent("Escape"));
        pump();
        EXPECT_FALSE(topScreen());
        const auto answers = pageAnswers();
        EXPECT_EQ(std::vector<std::string>(answers.begin() + static_cast<std::ptrdiff_t>(before), answers.end()),
                  c.answer);
    }
}

}  // namespace
