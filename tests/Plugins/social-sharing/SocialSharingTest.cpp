/*
 * Exercises the SocialSharing service end to end through a host fixture whose platform services
 * are scripted. The scripted services are an alert presenter that records sheets and taps, a mail
 * composer and a message composer, an application catalog for Open With, and an asset-store folder
 * used as the photo library. Every helper call runs the background loaders and the main queue
 * until both are idle before answers are read, so loading attachments and presenter callbacks have
 * finished first. Coverage includes the share sheet and its activities, availability checks,
 * compose sheets, mail and text messages, and the WhatsApp and Instagram hand-offs. It also
 * includes which flow is answered when calls overlap, and the size cap on fetched data.
 */
#include "Plugins/social-sharing/SocialSharing.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HollinLib/HLNBase64.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"
#include "platform/media/AssetStore.h"
#include "platform/net/CappedDownload.h"
#include "platform/screens/ComposeSheet.h"
#include "platform/screens/MailComposer.h"
#include "platform/screens/MessageComposer.h"
#include "platform/screens/ShareSheet.h"
#include "platform/ui/Application.h"
#include "platform/ui/DocumentInteraction.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ScriptedAlertPresenter.h"
#include "platform/ui/ScriptedApplicationCatalog.h"
#include "platform/ui/View.h"
#include "tests/support/HostViewControllerFixture.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestImages.h"

namespace {

namespace fs = std::filesystem;
using hln::test::HostViewControllerFixture;
using Callback = hln::test::FakePage::Callback;

// The single application installed for PNG, JPEG and PDF, so the Open With chooser offers one
// entry, reached with tap(0).
const plat::DesktopApplicationInfo kViewer {"viewer.desktop", "Viewer"};
const char* const kPdf = "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n";

// Same format as the attachment tests: "data:<head>;base64,<payload>".
std::string dataUrl(const std::string& head, const std::string& bytes)
{
    return "data:" + head + ";base64," + HLNBase64::encode(bytes);
}

// Unlike the helper in the attachment tests, this one returns full paths, so results can be read
// directly or compared by filename().
std::vector<std::string> filesBelow(const std::string& dir)
{
    std::vector<std::string> files;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ignored)) {
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    }
    return files;
}

class SocialSharingTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }

    // Rebuilds the whole environment in a new container, optionally with Info text. The old plugin
    // and fixture are released before the platform reset, and tables call start() once per case.
    void start(const std::string& info = "")
    {
        plugin.reset();
        fixture.reset();
        hln::test::resetPlatform();
        container = fs::weakly_canonical(hln::test::makeTempDir()).string();
        dirs = plat::AppDirs::create("org.hollin.sharingtest", container);
        plat::AppDirs::setCurrent(dirs);
        // The documents folder holds the page's files. Every start() writes photo.png (4 x 4) and
        // report.pdf there.
        documents = dirs->documentsDirectory();  // the page's files are the app's own
        plat::AssetStore::setSharedFolder(container + "/photos");
        // The scripted services are installed as shared instances. Tests later replace the mail or
        // message composer with nullptr to take the URL road through the desktop's handlers.
        presenter = std::make_shared<plat::ScriptedAlertPresenter>();
        plat::AlertPresenter::setShared(presenter);
        catalog = std::make_shared<plat::ScriptedApplicationCatalog>();
        catalog->install("image/png", kViewer);
        catalog->install("image/jpeg", kViewer);
        catalog->install("application/pdf", kViewer);
        plat::DocumentInteraction::setShared(std::make_shared<plat::DocumentInteraction>(catalog));
        mail = std::make_shared<plat::ScriptedMailComposer>();
        plat::MailComposer::setShared(mail);
        messages = std::make_shared<plat::ScriptedMessageComposer>();
        plat::MessageComposer::setShared(messages);

        fixture = std::make_unique<HostViewControllerFixture>();
        fixture->factories().registerClass<SocialSharing>(SocialSharing::kClassName);
        // Info text is written only when some is given; an empty string keeps the fixture's
        // default.
        if (!info.empty())
            fixture->writeInfo(info);
        fixture->writeConfig(HostViewControllerFixture::feature("SocialSharing", SocialSharing::kClassName, false));
        fixture->start();
        plugin = fixture->plugin<SocialSharing>("SocialSharing");
        // An ASSERT inside this helper returns only from start(). The calling test keeps running,
        // with a null plugin.
        ASSERT_TRUE(plugin);

        png = hln::test::makePng(4, 4);
        hln::test::writeFile(documents + "/photo.png", png);
        hln::test::writeFile(documents + "/report.pdf", kPdf);
    }

    // Runs the background loaders and the main queue until neither has work.
    void settle()
    {
        // A pass runs all background work, then the main queue. The loop ends at the first pass
        // where neither ran anything. The limit of 100 passes keeps work that keeps rescheduling
        // itself from hanging the test.
        for (int pass = 0; pass < 100; ++pass) {
            const auto background = hln::test::manualBackground().runAll();
            const auto main = plat::mainQueue().runUntilIdle();
            if (background == 0 && main == 0)
                return;
        }
    }

    // Settles after the call, so any sheet or answer the call produces is in place when this
    // returns.
    void call(const std::string& action, HLNValue arguments, const std::string& id = "SocialSharing1")
    {
        fixture->call("SocialSharing", action, std::move(arguments), id);
        settle();
    }

    std::vector<Callback> answers(const std::string& id = "SocialSharing1")
    {
        settle();
        std::vector<Callback> found;
        // Callbacks are kept in page order, so back() is the latest answer for this id.
        for (const auto& callback : fixture->engine().page().callbacks()) {
            if (callback.callbackId == id)
                found.push_back(callback);
        }
        return found;
    }

    // The one answer on `id`, as "<status> <message JSON>".
    std::string answer(const std::string& id = "SocialSharing1")
    {
        const auto found = answers(id);
        // A wrong count becomes part of the returned text, so a failed string comparison shows how
        // many answers arrived.
        if (found.size() != 1)
            return "answers: " + std::to_string(found.size());
        return std::to_string(found[0].status) + " " + found[0].messageJSON;
    }

    // The temporary-directory subfolder where a share's own copies are written, the folder checked
    // for leftovers.
    std::string copiesFolder() const { return dirs->temporaryDirectory() + "/SocialSharing"; }

    std::string container;
    std::string documents;
    std::shared_ptr<const plat::AppDirs> dirs;
    std::shared_ptr<plat::ScriptedAlertPresenter> presenter;
    std::shared_ptr<plat::ScriptedApplicationCatalog> catalog;
    std::shared_ptr<plat::ScriptedMailComposer> mail;
    std::shared_ptr<plat::ScriptedMessageComposer> messages;
    std::unique_ptr<HostViewControllerFixture> fixture;
    std::shared_ptr<SocialSharing> plugin;
    std::string png;
};

// --- the share sheet ---

TEST_F(SocialSharingTest, ShareSheetOffersWhatTheItemsAllowAndCopiesTextAndLink)
{
    plat::Application::shared()->addOpenableScheme("mailto");
    // Of the five files, only the photo and the data-URL PDF are usable. The bad base64, the
    // number 42 and the missing file are left out.
    const HLNValue options = {{"message", "Look"},
                              {"subject", "Our trip"},
                              {"files", {documents + "/photo.png", dataUrl("application/pdf;df:../plan.pdf", "%PDF"),
                                         "data:application/pdf;base64,@@", 42, documents + "/missing.pdf"}},
                              {"url", "https://h/a b#x#y"}};
    call("shareWithOptions", HLNValue::array({options}));
    ASSERT_EQ(presenter->shown().size(), 1u);
    const auto& sheet = presenter->shown()[0];
    EXPECT_EQ(sheet.style, plat::AlertStyle::ActionSheet);
    EXPECT_EQ(sheet.title, "Share");
    EXPECT_EQ(sheet.message, "Our trip");
    // A picture and a file: no "Open With…" (it takes exactly one).
    EXPECT_EQ(sheet.buttonTitles(), (std::vector<std::string> {"Copy", "Mail", "Save Image", "Cancel"}));
    const auto copies = filesBelow(copiesFolder());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(fs::path(copies[0]).filename(), "..plan.pdf");
    EXPECT_EQ(answers().size(), 0u);

    // Copy places the message and the escaped link on the pasteboard, joined by a newline. It
    // answers the copy activity as completed and removes the share's copies, while the photo in
    // documents stays.
    presenter->tap(0);
    EXPECT_EQ(plat::Pasteboard::general()->string(), "Look\nhttps://h/a%20b#x%23y");
    EXPECT_EQ(answer(), R"(1 {"app":"hollin.activity.copy","completed":true})");
    EXPECT_TRUE(filesBelow(copiesFolder()).empty());  // the share's own copies are gone
    EXPECT_TRUE(fs::exists(documents + "/photo.png"));
}

TEST_F(SocialSharingTest, ShareAnswersCancelBusyAndExclusions)
{
    // Escape on the plain share answers "1 false". Cancel on shareWithOptions answers an object
    // with an empty app and completed false. A share with no arguments still shows a sheet holding
    // only Cancel.
    mail->setCanSendMail(false);
    call("share", HLNValue::array({"text", nullptr, nullptr, nullptr}), "share");
    presenter->pressEscape();
    EXPECT_EQ(answer("share"), "1 false");

    call("shareWithOptions", HLNValue::array({{{"message", "text"}}}), "options");
    presenter->tap(1);  // Cancel
    EXPECT_EQ(answer("options"), R"(1 {"app":"","completed":false})");

    call("share", HLNValue::array({}), "short");  // nothing given: still a sheet, with Cancel only
    EXPECT_EQ(presenter->shown().back().buttonTitles(), (std::vector<std::string> {"Cancel"}));
    presenter->tap(0);
    EXPECT_EQ(answer("short"), "1 false");

    // While the presenter is busy, no sheet is shown and the call answers as not completed at
    // once, even though its argument is not an object.
    presenter->setBusy(true);
    call("shareWithOptions", HLNValue::array({"not an object"}), "busy");
    EXPECT_EQ(answer("busy"), R"(1 {"app":"","completed":false})");
    presenter->setBusy(false);

    struct Case {
        const char* info;
        std::vector<std::string> buttons;
    };
    // The exclusion list is read from Info and compared with activity identifiers. An empty array
    // excludes nothing. An array removes Copy and Open With… and skips the integer. A plain string
    // instead of an array is ignored. Mail is absent in every case because mail cannot be sent.
    const Case cases[] = {
        {"<key>SocialSharingExcludeActivities</key><array/>", {"Copy", "Save Image", "Open With…", "Cancel"}},
        {"<key>SocialSharingExcludeActivities</key><array><string>hollin.activity.copy</string><integer>4</integer>"
         "<string>hollin.activity.open-with</string></array>",
         {"Save Image", "Cancel"}},
        {"<key>SocialSharingExcludeActivities</key><string>hollin.activity.copy</string>",
         {"Copy", "Save Image", "Open With…", "Cancel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info);
        start(c.info);
        mail->setCanSendMail(false);
        call("share", HLNValue::array({nullptr, nullptr, {documents + "/photo.png"}}));
        ASSERT_EQ(presenter->shown().size(), 1u);
        EXPECT_EQ(presenter->shown()[0].buttonTitles(), c.buttons);
    }
}

TEST_F(SocialSharingTest, ShareSheetActivitiesAndTheCopiesTheyKeep)
{
    plat::Application::shared()->addOpenableScheme("mailto");
    // With no mail composer, Mail goes through the desktop's mailto handler added just above.
    plat::MailComposer::setShared(nullptr);  // the mailto road
    const std::string picture = dataUrl("image/png;df:dot.png", png);

    // Mail: the mailto URL with the link in the body and the copy attached; the copy stays.
    call("shareWithOptions",
         HLNValue::array({{{"subject", "S"}, {"files", {picture}}, {"url", "https://h/"}}}), "mail");
    ASSERT_EQ(presenter->shown().back().buttonTitles()[1], "Mail");
    presenter->tap(1);
    EXPECT_EQ(answer("mail"), R"(1 {"app":"hollin.activity.mail","completed":true})");
    const auto kept = filesBelow(copiesFolder());
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(plat::Application::shared()->openedURLs().size(), 1u);
    // The opened URL holds the subject, the link percent-encoded in the body, and an attach field
    // with the kept copy's file URL encoded again with only unreserved characters left as they
    // are.
    EXPECT_EQ(plat::Application::shared()->openedURLs()[0].absoluteString(),
              "mailto:?subject=S&body=https%3A%2F%2Fh%2F&attach="
                  + plat::Url::percentEncode(plat::Url::fileUrl(kept[0])->absoluteString(),
                                             plat::Url::CharacterSet::Unreserved));

    // Save Image: the picture in the photo library, as it came.
    call("shareWithOptions", HLNValue::array({{{"files", {picture}}}}), "save");
    // Index 2 is Save Image. The library then holds exactly one file ending in ".PNG".
    presenter->tap(2);
    EXPECT_EQ(answer("save"), R"(1 {"app":"hollin.activity.save-image","completed":true})");
    const auto library = filesBelow(container + "/photos");
    EXPECT_EQ(std::count_if(library.begin(), library.end(), [](const std::string& path) { return path.ends_with(".PNG"); }),
              1);

    // Open With…: the chooser, then the application on the file; the file stays.
    call("shareWithOptions", HLNValue::array({{{"files", {documents + "/report.pdf"}}}}), "open");
    // The PDF alone gives Mail, Open With… and Cancel: no Copy without text and no Save Image for
    // a non-picture. Tapping Open With… shows the chooser, and nothing is answered until an
    // application is picked.
    EXPECT_EQ(presenter->shown().back().buttonTitles(), (std::vector<std::string> {"Mail", "Open With…", "Cancel"}));
    presenter->tap(1);
    settle();
    ASSERT_EQ(presenter->shown().back().title, "Open With");
    EXPECT_EQ(answers("open").size(), 0u);
    presenter->tap(0);
    EXPECT_EQ(answer("open"), R"(1 {"app":"hollin.activity.open-with","completed":true})");
    ASSERT_EQ(catalog->launches().size(), 1u);
    // The application is launched on the document itself, not on a copy.
    EXPECT_EQ(catalog->launches()[0].file.decodedPath(), documents + "/report.pdf");

    // A cancelled chooser: the activity, not completed.
    call("shareWithOptions", HLNValue::array({{{"files", {documents + "/report.pdf"}}}}), "chooser");
    // Open With… is tapped and the chooser dismissed with Escape. The answer names the open-with
    // activity with completed false.
    presenter->tap(1);
    settle();
    presenter->pressEscape();
    EXPECT_EQ(answer("chooser"), R"(1 {"app":"hollin.activity.open-with","completed":false})");
}

TEST_F(SocialSharingTest, PopoverRectangle)
{
    // Fewer than four coordinates give an empty rectangle. The default for a 768 x 1024 view is x
    // 184, which equals (768 - 400) / 2, with y 1024 and a size of 400 x 400.
    EXPECT_EQ(SocialSharing::popupRectFromCoordinates({"10", "20", "30"}), plat::Rect {});
    EXPECT_EQ(SocialSharing::popupRectFromCoordinates({"10", "20", "30", "40"}), (plat::Rect {10, 20, 30, 40}));
    fixture->host().view()->setFrame({0, 0, 768, 1024});
    EXPECT_EQ(plugin->popupRect(), (plat::Rect {184, 1024, 400, 400}));
    // setIPadPopupCoordinates never answers. "-1,-1,-1,-1" brings back the default rectangle, and
    // three values give an empty one.
    call("setIPadPopupCoordinates", HLNValue::array({"1,2,3,4"}), "coordinates");
    EXPECT_EQ(answers("coordinates").size(), 0u);  // never answers
    EXPECT_EQ(plugin->popupRect(), (plat::Rect {1, 2, 3, 4}));
    call("setIPadPopupCoordinates", HLNValue::array({"-1,-1,-1,-1"}));
    EXPECT_EQ(plugin->popupRect(), (plat::Rect {184, 1024, 400, 400}));
    call("setIPadPopupCoordinates", HLNValue::array({"10,20,30"}));
    EXPECT_EQ(plugin->popupRect(), plat::Rect {});
}

// --- availability and the social services ---

TEST_F(SocialSharingTest, CanShareViaByNameTargetAndPlatformVersion)
{
    struct Case {
        const char* name;
        bool targetAvailable;
        const char* version;
        bool ok;
    };
    // Each row gives a name, whether its target is available, and the platform version. The names
    // sms, email and whatsapp match in any letter case. An unknown name such as "x" is never
    // available. The Facebook service name is available exactly when its compose service is
    // installed, under either version.
    const Case cases[] = {
        {"SMS", false, "12.0", false},  {"SMS", false, "10.3", false},  {"sms", true, "10.3", true},
        {"email", false, "10.3", false}, {"Email", true, "10.3", true}, {"whatsapp", false, "10.3", false},
        {"WhatsApp", true, "10.3", true}, {"instagram", false, "10.3", false}, {"instagram", true, "10.3", true},
        {"com.apple.social.facebook", false, "10.3", false}, {"com.apple.social.facebook", true, "10.3", true},
        {"x", true, "10.3", false},      {"x", false, "12.0", false},
        {"com.apple.social.facebook", false, "12.0", false}, {"com.apple.social.facebook", true, "12.0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.targetAvailable ? " available " : " missing ") + c.version);
        start();
        plat::Device::current().setPlatformVersion(c.version);
        messages->setCanSendText(c.targetAvailable);
        mail->setCanSendMail(c.targetAvailable);
        // Each case gets a new compose sheet. The WhatsApp and Instagram schemes and the Facebook
        // service are installed only when the target is available.
        auto sheets = std::make_shared<plat::ScriptedComposeSheet>();
        plat::ComposeSheet::setShared(sheets);
        if (c.targetAvailable) {
            plat::Application::shared()->addOpenableScheme("whatsapp");
            plat::Application::shared()->addOpenableScheme("instagram");
            sheets->installServiceType(SocialSharing::kFacebookService);
        }
        call("canShareVia", HLNValue::array({nullptr, nullptr, nullptr, nullptr, c.name}));
        // Available answers "1 null"; unavailable answers status 9 with "not available".
        EXPECT_EQ(answer(), c.ok ? "1 null" : R"(9 "not available")");
    }
    start();
    mail->setCanSendMail(false);
    call("canShareViaEmail", HLNValue::array());
    EXPECT_EQ(answer(), R"(9 "not available")");
    // With no mail composer, canShareViaEmail is available only when a mailto handler exists.
    plat::MailComposer::setShared(nullptr);  // the mailto road asks for a mailto handler
    plat::Application::shared()->addOpenableScheme("mailto");
    call("canShareViaEmail", HLNValue::array(), "again");
    EXPECT_EQ(answer("again"), "1 null");
}

// canShareVia answers what the share the name stands for would do now, on the desktop's
// roads: shareViaSMS and shareViaEmail through a handler of "sms:" or "mailto:" URLs,
// shareVia with the name for every other one.
TEST_F(SocialSharingTest, CanShareViaAnswersWhatTheShareWouldDo)
{
    struct Case {
        const char* name;
        const char* handledScheme;  // a desktop handler of this scheme, or none
        const char* offeredService;  // a compose sheet the desktop offers, or none
        const char* version;
        bool available;
    };
    // An SMS needs an "sms" handler; a mailto handler does not count. A made-up compose service is
    // available on 12.0 but not on 10.3, while the Facebook service is available on both.
    const Case cases[] = {
        {"x.made-up", nullptr, nullptr, "12.0", false},
        {"com.apple.social.facebook", nullptr, nullptr, "12.0", false},
        {"com.apple.social.facebook", nullptr, "com.apple.social.facebook", "12.0", true},
        {"com.apple.social.facebook", nullptr, "com.apple.social.facebook", "10.3", true},
        {"x.service", nullptr, "x.service", "12.0", true},
        {"x.service", nullptr, "x.service", "10.3", false},
        {"sms", nullptr, nullptr, "12.0", false},
        {"sms", "mailto", nullptr, "12.0", false},
        {"SMS", "sms", nullptr, "12.0", true},
        {"email", nullptr, nullptr, "12.0", false},
        {"Email", "mailto", nullptr, "12.0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.handledScheme ? c.handledScheme : "-") + " "
                     + (c.offeredService ? c.offeredService : "-") + " " + c.version);
        start();
        plat::Device::current().setPlatformVersion(c.version);
        plat::MailComposer::setShared(nullptr);
        plat::MessageComposer::setShared(nullptr);
        if (c.handledScheme)
            plat::Application::shared()->addOpenableScheme(c.handledScheme);
        auto sheets = std::make_shared<plat::ScriptedComposeSheet>();
        plat::ComposeSheet::setShared(sheets);
        if (c.offeredService)
            sheets->installServiceType(c.offeredService);

        call("canShareVia", HLNValue::array({nullptr, nullptr, nullptr, nullptr, c.name}), "can");
        EXPECT_EQ(answer("can"), c.available ? "1 null" : R"(9 "not available")");

        // After asking, the share the name stands for is run, so canShareVia's answer can be
        // checked against what that share does. A sheet that shows is finished, and a sheet is
        // expected only when the target is both available and offered.
        const std::string name = plat::lowercase(c.name);
        if (name == "sms")
            call("shareViaSMS", HLNValue::array({{{"message", "hi"}}, "5"}), "share");
        else if (name == "email")
            call("shareViaEmail", HLNValue::array({"body", "S", {"a@h"}}), "share");
        else
            call("shareVia", HLNValue::array({"hi", nullptr, {documents + "/photo.png"}, nullptr, c.name}), "share");
        if (sheets->isShowing())
            sheets->finish(true);
        const std::string shared = answer("share");
        EXPECT_EQ(shared != R"(9 "not available")", c.available) << shared;
        EXPECT_EQ(sheets->shown().size(), c.available && c.offeredService ? 1u : 0u);
    }
}

TEST_F(SocialSharingTest, ComposeSheetsAndTheirAnswers)
{
    // Without a compose sheet, the Facebook share is not available.
    call("shareViaFacebook", HLNValue::array({"hi"}), "desktop");
    EXPECT_EQ(answer("desktop"), R"(9 "not available")");

    auto sheets = std::make_shared<plat::ScriptedComposeSheet>();
    plat::ComposeSheet::setShared(sheets);
    sheets->installServiceType(SocialSharing::kTwitterService);
    sheets->installServiceType("x.service");
    // The sheet gets the text, only the PNG among the images, and the link with its blank escaped.
    // Finishing it with true answers "1 true".
    call("shareViaTwitter",
         HLNValue::array({"hello", nullptr, {documents + "/photo.png", documents + "/report.pdf"}, "https://h/a b"}),
         "done");
    ASSERT_EQ(sheets->shown().size(), 1u);
    const auto& content = sheets->shown()[0];
    EXPECT_EQ(content.initialText, "hello");
    ASSERT_EQ(content.images.size(), 1u);  // the PDF is no picture
    EXPECT_EQ(content.urls, (std::vector<std::string> {"https://h/a%20b"}));
    sheets->finish(true);
    EXPECT_EQ(answer("done"), "1 true");

    // A sheet finished with false answers 9 "cancelled". A service that was never installed
    // answers not available.
    call("shareVia", HLNValue::array({"hello", nullptr, nullptr, nullptr, "x.service"}), "cancelled");
    sheets->finish(false);
    EXPECT_EQ(answer("cancelled"), R"(9 "cancelled")");
    call("shareVia", HLNValue::array({"hello", nullptr, nullptr, nullptr, "y.service"}), "missing");
    EXPECT_EQ(answer("missing"), R"(9 "not available")");
}

TEST_F(SocialSharingTest, PasteHintFollowsTheClock)
{
    // The call answers not available at once. After 1000 ms on the main-queue clock, the text is
    // on the pasteboard and an alert with no title and no buttons shows the hint. The alert is
    // still open at 2799 ms and gone after one more millisecond.
    call("shareViaFacebookWithPasteMessageHint", HLNValue::array({"the post", nullptr, nullptr, nullptr, "Paste it"}));
    EXPECT_EQ(answer(), R"(9 "not available")");  // no Facebook sheet on a desktop
    EXPECT_TRUE(presenter->shown().empty());
    plat::mainQueue().advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(presenter->shown().empty());
    plat::mainQueue().advance(std::chrono::milliseconds(1));
    EXPECT_EQ(plat::Pasteboard::general()->string(), "the post");
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown()[0].title, "");
    EXPECT_EQ(presenter->shown()[0].message, "Paste it");
    EXPECT_TRUE(presenter->shown()[0].buttons.empty());
    plat::mainQueue().advance(std::chrono::milliseconds(2799));
    EXPECT_EQ(presenter->openAlerts().size(), 1u);
    plat::mainQueue().advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(presenter->openAlerts().empty());

    // While the presenter is busy, the text is still copied after a second but no new alert is
    // shown.
    presenter->setBusy(true);
    call("shareViaFacebookWithPasteMessageHint", HLNValue::array({"again", nullptr, nullptr, nullptr, "Hint"}), "busy");
    plat::mainQueue().advance(std::chrono::seconds(1));
    EXPECT_EQ(plat::Pasteboard::general()->string(), "again");
    EXPECT_EQ(presenter->shown().size(), 1u);  // skipped, logged
}

// --- mail and messages ---

TEST_F(SocialSharingTest, MailFieldsAttachmentsAndResults)
{
    // Markup counts as HTML only for a tag such as "<b>x</b>". A lone "<" or an empty "<>" does
    // not count.
    EXPECT_TRUE(SocialSharing::looksLikeHtml("<b>x</b>"));
    EXPECT_FALSE(SocialSharing::looksLikeHtml("a < b"));
    EXPECT_FALSE(SocialSharing::looksLikeHtml("a <> b"));

    // The arguments are body, subject, to, cc, bcc and attachments. The number 7 is left out of
    // the to list, and a cc that is not an array gives no cc. The data URL becomes a named copy
    // with its MIME type, and the local photo is attached from its own path.
    call("shareViaEmail",
         HLNValue::array({"<b>x</b>", "Subject", {"a@h", 7}, "not an array", {"c@h"},
                          {dataUrl("application/pdf;df:invoice.pdf", "%PDF"), documents + "/photo.png"}}));
    EXPECT_EQ(answer(), "1 true");
    ASSERT_EQ(mail->messages().size(), 1u);
    const auto& message = mail->messages()[0];
    EXPECT_TRUE(message.isHTML);
    EXPECT_EQ(message.subject, "Subject");
    EXPECT_EQ(message.to, (std::vector<std::string> {"a@h"}));
    EXPECT_TRUE(message.cc.empty());
    EXPECT_EQ(message.bcc, (std::vector<std::string> {"c@h"}));
    ASSERT_EQ(message.attachments.size(), 2u);
    EXPECT_EQ(message.attachments[0].fileName, "invoice.pdf");
    EXPECT_EQ(message.attachments[0].mimeType, "application/pdf");
    EXPECT_EQ(hln::test::readFile(message.attachments[0].path), "%PDF");
    EXPECT_EQ(message.attachments[1].fileName, "photo.png");
    EXPECT_EQ(message.attachments[1].mimeType, "image/png");
    EXPECT_EQ(message.attachments[1].path, documents + "/photo.png");

    // Each of these four compose results (Cancelled, Saved, Failed, HandedOver) answers false.
    for (const auto result : {plat::MailComposeResult::Cancelled, plat::MailComposeResult::Saved,
                              plat::MailComposeResult::Failed, plat::MailComposeResult::HandedOver}) {
        SCOPED_TRACE(static_cast<int>(result));
        mail->setResult(result);
        call("shareViaEmail", HLNValue::array({"plain"}), "result");
        EXPECT_EQ(answers("result").back().messageJSON, "false");
    }

    const auto shownBefore = mail->messages().size();
    // One undecodable attachment stops the whole mail: the answer is 9 "invalid attachment" and no
    // message is composed.
    call("shareViaEmail", HLNValue::array({"x", nullptr, nullptr, nullptr, nullptr,
                                           {"data:application/pdf;df:bad.pdf;base64,@@"}}), "invalid");
    EXPECT_EQ(answer("invalid"), R"(9 "invalid attachment")");
    EXPECT_EQ(mail->messages().size(), shownBefore);
    // A file outside the app's file systems is an invalid attachment too: nothing is composed.
    hln::test::writeFile(container + "/outside.pdf", kPdf);
    // Four outside forms are tried: a path, a file URL, a climb from documents and a deep climb
    // out of "www". Each makes the mail fail, even with a valid report.pdf before it.
    for (const std::string& outside : {container + "/outside.pdf", "file://" + container + "/outside.pdf",
                                       documents + "/../outside.pdf", std::string("www/../../../../../../etc/hostname")}) {
        SCOPED_TRACE(outside);
        call("shareViaEmail", HLNValue::array({"x", nullptr, nullptr, nullptr, nullptr, {documents + "/report.pdf", outside}}),
             "outside");
        EXPECT_EQ(answers("outside").back().messageJSON, R"("invalid attachment")");
        EXPECT_EQ(mail->messages().size(), shownBefore);
    }

    // When mail cannot be sent, the call answers not available.
    mail->setCanSendMail(false);
    call("shareViaEmail", HLNValue::array({"x"}), "unavailable");
    EXPECT_EQ(answer("unavailable"), R"(9 "not available")");
}

TEST(SharingMailto, UrlFields)
{
    plat::MailMessage message;
    message.to = {"a@h", "b c@h", "evil@h\r\nBcc: x@h"};
    message.cc = {"c@h"};
    message.bcc = {"d@h"};
    message.subject = "Two\nlines & more";
    message.body = "<b>Hi</b>";
    message.attachments = {{"/tmp/a b.pdf", "application/pdf", "a b.pdf"}};
    // Recipients are joined by commas with blanks escaped. The recipient holding a line break is
    // absent from the URL. The subject's newline becomes an escaped blank, and the attachment's
    // file URL is escaped twice, so its blank ends up as %2520.
    EXPECT_EQ(plat::MailComposer::mailtoURL(message),
              "mailto:a@h,b%20c@h?subject=Two%20lines%20%26%20more&body=%3Cb%3EHi%3C%2Fb%3E&cc=c@h&bcc=d@h"
              "&attach=file%3A%2F%2F%2Ftmp%2Fa%2520b.pdf");
    plat::TextMessage text;
    text.recipients = {"+491", "2 3"};
    text.body = "a&b";
    // Recipients are comma-joined with blanks escaped, and "&" in the body becomes %26.
    EXPECT_EQ(plat::MessageComposer::smsURL(text), "sms:+491,2%203?body=a%26b");
}

TEST_F(SocialSharingTest, MailThroughTheDesktopAnswersFalse)
{
    plat::MailComposer::setShared(nullptr);
    plat::Application::shared()->addOpenableScheme("mailto");
    call("shareViaEmail", HLNValue::array({"body", "S", {"a@h"}}));
    // On the mailto road, the call answers "1 false" even though it opened exactly one URL.
    EXPECT_EQ(answer(), "1 false");
    ASSERT_EQ(plat::Application::shared()->openedURLs().size(), 1u);
    EXPECT_EQ(plat::Application::shared()->openedURLs()[0].absoluteString(), "mailto:a@h?subject=S&body=body");
}

TEST_F(SocialSharingTest, TextMessages)
{
    // The object supplies message, subject and image. The second argument is split at commas into
    // recipients.
    call("shareViaSMS", HLNValue::array({{{"message", "hi"}, {"subject", "S"}, {"image", documents + "/photo.png"}},
                                         "+1,+2"}));
    EXPECT_EQ(answer(), "1 true");
    ASSERT_EQ(messages->messages().size(), 1u);
    EXPECT_EQ(messages->messages()[0].body, "hi");
    EXPECT_EQ(messages->messages()[0].subject, "S");
    EXPECT_EQ(messages->messages()[0].attachmentPath, documents + "/photo.png");
    EXPECT_EQ(messages->messages()[0].recipients, (std::vector<std::string> {"+1", "+2"}));
    messages->setResult(plat::MessageComposeResult::Failed);
    // A failed compose result answers "1 false". The first argument here is not even an object.
    call("shareViaSMS", HLNValue::array({"not an object"}), "failed");
    EXPECT_EQ(answer("failed"), "1 false");

    // Without a message composer or an "sms" handler, the call is not available. Once a handler
    // exists, it answers "1 false" and opens an sms URL.
    plat::MessageComposer::setShared(nullptr);  // the sms road: no handler, not available
    call("shareViaSMS", HLNValue::array({{{"message", "hi"}}, "5"}), "none");
    EXPECT_EQ(answer("none"), R"(9 "not available")");
    plat::Application::shared()->addOpenableScheme("sms");
    call("shareViaSMS", HLNValue::array({{{"message", "a b"}}, "5,6"}), "road");
    EXPECT_EQ(answer("road"), "1 false");
    EXPECT_EQ(plat::Application::shared()->openedURLs().back().absoluteString(), "sms:5,6?body=a%20b");
}

// --- hand-offs ---

TEST(SharingWhatsApp, UrlValuesStayInsideTheirValues)
{
    struct Case {
        std::optional<std::string> message, link, abid, phone;
        const char* url;
    };
    // The URL puts abid, then phone, then text, each value escaped so that '=', '&', '#' and '+'
    // stay inside it. A link alone becomes the text with its own escapes. A message with a link
    // appends the link after a blank, escaped once more, so its "%20" becomes "%2520". A phone
    // holding "&text=" stays one escaped value.
    const Case cases[] = {
        {"hello", {}, {}, {}, "whatsapp://send?text=hello"},
        {"a=b&c", {}, {}, {}, "whatsapp://send?text=a%3Db%26c"},
        {"hi", {}, "12", "34", "whatsapp://send?abid=12&phone=34&text=hi"},
        {"", "https://h/a b", {}, {}, "whatsapp://send?text=https://h/a%20b"},
        {{}, "https://h/a b", {}, {}, "whatsapp://send?text=https://h/a%20b"},
        {"see", "https://h/a b", {}, {}, "whatsapp://send?text=see%20https://h/a%2520b"},
        {"x", {}, {}, "1&text=x", "whatsapp://send?phone=1%26text%3Dx&text=x"},
        {"a#b+c", {}, {}, {}, "whatsapp://send?text=a%23b%2Bc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(SocialSharing::whatsAppURL(c.message, c.link, c.abid, c.phone), c.url);
    }
}

TEST_F(SocialSharingTest, WhatsAppAndInstagramHandOffs)
{
    // The number 12 appears as the abid value in the URL.
    call("shareViaWhatsApp", HLNValue::array({"hi", nullptr, nullptr, nullptr, 12, "34"}), "url");
    EXPECT_EQ(answer("url"), "1 null");
    EXPECT_EQ(plat::Application::shared()->openedURLs().back().absoluteString(),
              "whatsapp://send?abid=12&phone=34&text=hi");

    plat::LogCapture log;
    // A picture goes through the Open With chooser after being written as whatsAppTmp.jpg in
    // documents. The answer comes only after an application is picked, and the choice is logged.
    call("shareViaWhatsApp", HLNValue::array({"hi", nullptr, {documents + "/photo.png"}}), "picture");
    ASSERT_EQ(presenter->shown().back().title, "Open With");
    EXPECT_TRUE(fs::exists(dirs->documentsDirectory() + "/whatsAppTmp.jpg"));
    EXPECT_EQ(answers("picture").size(), 0u);
    presenter->tap(0);
    EXPECT_EQ(answer("picture"), "1 null");
    EXPECT_TRUE(log.contains("SocialSharing app selected: viewer.desktop"));

    // An empty file list answers "no valid image was passed". A data-URL picture puts the caption
    // on the pasteboard and writes instagram.igo to the temporary folder. Escape then answers "1
    // null".
    call("shareViaInstagram", HLNValue::array({"caption", nullptr, {}}), "none");
    EXPECT_EQ(answer("none"), R"(9 "no valid image was passed")");
    call("shareViaInstagram", HLNValue::array({"caption", nullptr, {dataUrl("image/png", png)}}), "insta");
    EXPECT_EQ(plat::Pasteboard::general()->string(), "caption");
    EXPECT_TRUE(fs::exists(dirs->temporaryDirectory() + "/instagram.igo"));
    presenter->pressEscape();
    EXPECT_EQ(answer("insta"), "1 null");

    // While the presenter is busy, the Instagram hand-off answers not available.
    presenter->setBusy(true);
    call("shareViaInstagram", HLNValue::array({nullptr, nullptr, {documents + "/photo.png"}}), "busy");
    EXPECT_EQ(answer("busy"), R"(9 "not available")");
}

TEST_F(SocialSharingTest, OnlyTheLatestFlowIsAnsweredAndTheAlbumAnswersItsOwnCall)
{
    // Two hand-offs: only the later one is answered.
    const HLNValue picture = HLNValue::array({nullptr, nullptr, {documents + "/photo.png"}});
    // Both hand-offs stay open. Closing the first answers nothing, and only the second call is
    // answered.
    call("shareViaInstagram", picture, "first");
    call("shareViaInstagram", picture, "second");
    ASSERT_EQ(presenter->openAlerts().size(), 2u);
    presenter->pressEscape();
    EXPECT_EQ(answers("first").size(), 0u);
    presenter->pressEscape();
    EXPECT_EQ(answer("second"), "1 null");

    // A mail that a later Instagram share replaced is not answered; the share is.
    fixture->call("SocialSharing", "shareViaEmail", HLNValue::array({"x"}), "mail");
    fixture->call("SocialSharing", "shareViaInstagram", picture, "later");
    settle();
    EXPECT_EQ(mail->messages().size(), 1u);  // still handed over
    EXPECT_EQ(answers("mail").size(), 0u);
    presenter->pressEscape();
    EXPECT_EQ(answer("later"), "1 null");

    // The album answers its own call, once per picture, while a mail runs meanwhile.
    fixture->call("SocialSharing", "saveToPhotoAlbum",
                  HLNValue::array({{documents + "/photo.png", documents + "/report.pdf", dataUrl("image/png", png)}}),
                  "album");
    fixture->call("SocialSharing", "shareViaEmail", HLNValue::array({"y"}), "mail2");
    settle();
    EXPECT_EQ(answers("album").size(), 2u);
    for (const auto& result : answers("album"))
        EXPECT_EQ(result.status, 1);
    EXPECT_EQ(answer("mail2"), "1 true");
    call("saveToPhotoAlbum", HLNValue::array({{documents + "/report.pdf"}}), "nothing");
    EXPECT_EQ(answer("nothing"), R"(9 "no valid image was passed")");
    // A picture outside the app's file systems is no image: nothing reaches the album.
    hln::test::writeFile(container + "/outside.png", png);
    const auto inAlbum = filesBelow(container + "/photos").size();
    // Pictures outside the app's file systems count as no image, and the album folder gains no
    // file.
    call("saveToPhotoAlbum", HLNValue::array({{container + "/outside.png", "file://" + container + "/outside.png"}}),
         "outside");
    EXPECT_EQ(answer("outside"), R"(9 "no valid image was passed")");
    EXPECT_EQ(filesBelow(container + "/photos").size(), inAlbum);
    // With access to the photo library refused, the single answer has status 9.
    plat::AssetStore::shared()->setAccessGranted(false);
    call("saveToPhotoAlbum", HLNValue::array({{documents + "/photo.png"}}), "refused");
    ASSERT_EQ(answers("refused").size(), 1u);
    EXPECT_EQ(answers("refused")[0].status, 9);
}

TEST_F(SocialSharingTest, FetchesAndFilesOverTheCapAreMissingAndLeaveNothing)
{
    using hln::test::TestHttpServer;
    // The cap of plat::kMaximumFetchedSize. A fetch or file larger than it counts as missing,
    // while exactly the cap is accepted.
    constexpr std::size_t kCap = plat::kMaximumFetchedSize;
    const std::string head = png.substr(0, 33);  // signature and header chunk
    TestHttpServer server;
    // A length over the cap, announced: nothing of the body is read.
    server.handle("/announced.png", [&](TestHttpServer::Exchange& exchange) {
        // The response is written raw so the header can announce cap + 1 bytes while only the PNG
        // head is sent.
        exchange.send("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(kCap + 1)
                      + "\r\nConnection: close\r\n\r\n" + head);
    });
    // No length: the body runs on past the cap until the client goes.
    std::atomic<std::size_t> endlessSent {0};
    server.handle("/endless.png", [&](TestHttpServer::Exchange& exchange) {
        exchange.respondChunked(200, {{"Content-Type", "image/png"}});
        exchange.chunk(head);
        const std::string piece(1 << 20, '\x7f');
        std::size_t sent = 0;
        // Sends 1 MiB chunks until 2 * cap bytes have gone out or a chunk fails because the client
        // has left.
        while (sent < 2 * kCap && exchange.chunk(piece))
            sent += piece.size();
        exchange.endChunks();
        endlessSent = sent;
    });
    // Exactly the cap still goes.
    server.handle("/whole.bin", [&](TestHttpServer::Exchange& exchange) {
        exchange.respond(200, {}, std::string(kCap, 'w'));
    });
    const std::string bigFile = container + "/big.png";
    hln::test::writeFile(bigFile, head);
    // Pads the local file to cap + 1 bytes after its PNG head.
    fs::resize_file(bigFile, kCap + 1);

    call("saveToPhotoAlbum",
         HLNValue::array({{server.url("/announced.png"), server.url("/endless.png"), bigFile}}), "album");
    // All three entries are over the cap, so nothing is an image. endlessSent staying below 2 *
    // cap shows the client stopped reading.
    EXPECT_EQ(answer("album"), R"(9 "no valid image was passed")");
    EXPECT_LT(endlessSent.load(), 2 * kCap);  // cut off, not read to the end
    for (const char* name : {"announced", "endless"}) {
        SCOPED_TRACE(name);
        // The same two URLs used as mail attachments answer "invalid attachment". No mail is
        // composed and no copy is left behind.
        call("shareViaEmail",
             HLNValue::array({"x", nullptr, nullptr, nullptr, nullptr, {server.url("/" + std::string(name) + ".png")}}),
             name);
        EXPECT_EQ(answer(name), R"(9 "invalid attachment")");
        EXPECT_LT(endlessSent.load(), 2 * kCap);
    }
    EXPECT_TRUE(mail->messages().empty());
    EXPECT_EQ(filesBelow(copiesFolder()), std::vector<std::string>());

    // A body of exactly the cap is attached whole, with a size equal to the cap.
    call("shareViaEmail", HLNValue::array({"x", nullptr, nullptr, nullptr, nullptr, {server.url("/whole.bin")}}),
         "whole");
    EXPECT_EQ(answer("whole"), "1 true");
    ASSERT_EQ(mail->messages().size(), 1u);
    EXPECT_EQ(fs::file_size(mail->messages()[0].attachments.at(0).path), kCap);
}

TEST_F(SocialSharingTest, AvailableAnswersOne)
{
    // The call answers status 1 with the value 1.
    call("available", HLNValue::array());
    EXPECT_EQ(answer(), "1 1");
}

}  // namespace
