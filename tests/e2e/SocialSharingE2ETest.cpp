// The share sheet on the desktop: a GTK dialog over the application's window with the
// activities the items allow; Copy reaches the system clipboard, Save Image the photo
// library, Open With… starts the application picked (from a desktop of the test's own)
// on the file, and Escape (the close request, and the key a person presses) answers no
// activity at once. Then the plugin on a host over the same
// backends: its answers to the page, and the Instagram hand-off through "Open With".
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HollinLib/HLNBase64.h"
#include "Plugins/social-sharing/SocialSharing.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/MainQueue.h"
#include "platform/gtk/AlertDialogPresenter.h"
#include "platform/gtk/ClipboardPasteboard.h"
#include "platform/gtk/GioApplicationCatalog.h"
#include "platform/gtk/WidgetSnapshot.h"
#include "platform/media/AssetStore.h"
#include "platform/media/PictureFiles.h"
#include "platform/screens/MailComposer.h"
#include "platform/screens/ShareSheet.h"
#include "platform/ui/DocumentInteraction.h"
#include "platform/ui/Pasteboard.h"
#include "tests/e2e/DesktopTest.h"
#include "tests/e2e/DialogWidgets.h"
#include "tests/e2e/TestDesktop.h"
#include "tests/support/HostViewControllerFixture.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestImages.h"

namespace {

using hln::test::button;
using hln::test::buttonLabels;
using hln::test::readFile;
using hln::test::writeFile;

class SocialSharingE2ETest : public hln::test::DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        appWindow = GTK_WINDOW(gtk_window_new());
        gtk_window_present(appWindow);
        plat::AlertPresenter::setShared(std::make_shared<plat::gtk::AlertDialogPresenter>([this] { return appWindow; }));
        plat::DocumentInteraction::setShared(
            std::make_shared<plat::DocumentInteraction>(std::make_shared<plat::gtk::GioApplicationCatalog>()));
        clipboard = gdk_display_get_clipboard(gdk_display_get_default());
        plat::Pasteboard::setGeneral(std::make_shared<plat::gtk::ClipboardPasteboard>(clipboard));
        plat::AssetStore::setSharedFolder(desktop.folder() + "/photos");
        plat::MailComposer::setShared(std::make_shared<plat::ScriptedMailComposer>());
        std::dynamic_pointer_cast<plat::ScriptedMailComposer>(plat::MailComposer::shared())->setCanSendMail(false);

        picture = hln::test::makePng(8, 8, {200, 30, 30});
        picturePath = desktop.folder() + "/red.png";
        writeFile(picturePath, picture);
    }

    void TearDown() override
    {
        host.reset();
        plat::AlertPresenter::setShared(nullptr);
        plat::DocumentInteraction::setShared(nullptr);
        plat::Pasteboard::setGeneral(nullptr);
        if (appWindow)
            gtk_window_destroy(appWindow);
    }

    // Presents a sheet for the text and the picture; the sheet's dialog once it shows.
    GtkWindow* present()
    {
        plat::ShareItems items;
        items.texts = {"Look at this"};
        items.pictures.push_back({plat::Bytes(picture.begin(), picture.end()), "red.png", picturePath});
        sheet = std::make_shared<plat::ShareSheet>(items);
        sheet->setSubject(std::string("Our picture"));
        finished.reset();
        sheet->setCompletion([this](std::optional<std::string> activity, bool completed) {
            finished = std::make_pair(activity.value_or(""), completed);
        });
        sheet->present(nullptr);
        GtkWindow* dialog = nullptr;
        EXPECT_TRUE(spinUntil([&] { return (dialog = hln::test::dialogShowing("Our picture")) != nullptr; }));
        return dialog;
    }

    // Runs the GLib loop, the model's main queue and its background queue until the sheet completed.
    bool waitForCompletion()
    {
        return spinUntil([&] {
            hln::test::manualBackground().runAll();
            plat::mainQueue().runUntilIdle();
            return finished.has_value();
        });
    }

    // What a person sees: kept with the test's output, and checked as a real picture.
    void keepScreenshot(GtkWindow* dialog, const std::string& name)
    {
        std::optional<plat::Bytes> png;
        std::string error = "no answer";
        plat::gtk::WidgetSnapshot::pngAfterNextFrame(GTK_WIDGET(dialog), plat::Duration(3),
                                                     [&](std::optional<plat::Bytes> shot, const std::string& reason) {
                                                         png = std::move(shot);
                                                         error = reason;
                                                     });
        spinUntil([&] { return png || error != "no answer"; });
        ASSERT_TRUE(png) << error;
        const auto header = plat::pictureHeader(*png);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->type, plat::ImageType::Png);
        EXPECT_GT(header->width, 100u);
        const std::string output = std::string(HOLLIN_E2E_OUTPUT_DIR) + "/social_sharing";
        std::filesystem::create_directories(output);
        std::ofstream(output + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    }

    // Escape as a person presses it on the dialog they see: once the dialog has the
    // keyboard, a key event through the X server (xdotool's XTEST).
    static void pressEscape(GtkWindow* dialog)
    {
        ASSERT_TRUE(spinUntil([&] { return gtk_window_is_active(dialog); }));
        gint status = -1;
        GError* error = nullptr;
        ASSERT_TRUE(g_spawn_command_line_sync("xdotool key Escape", nullptr, nullptr, &status, &error))
            << (error ? error->message : "");
        EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr));
    }

    // The plugin on a host (a real view controller in the model's key window) whose
    // dialogs go over the test's window; its copies go to a container of the test's own.
    void startHost()
    {
        dirs = plat::AppDirs::create("org.hollin.e2e.sharing", desktop.folder() + "/container");
        ASSERT_TRUE(dirs);
        plat::AppDirs::setCurrent(dirs);
        host = std::make_unique<hln::test::HostViewControllerFixture>();
        host->factories().registerClass<SocialSharing>(SocialSharing::kClassName);
        host->writeConfig(
            hln::test::HostViewControllerFixture::feature("SocialSharing", SocialSharing::kClassName, false));
        host->start();
    }

    // Runs the GLib loop, the model's main queue and its background queue until `done` holds.
    bool settleUntil(const std::function<bool()>& done)
    {
        return spinUntil([&] {
            hln::test::manualBackground().runAll();
            plat::mainQueue().runUntilIdle();
            return done();
        });
    }

    // The page's answers on `id`, as "<status> <message JSON>".
    std::vector<std::string> answers(const std::string& id)
    {
        std::vector<std::string> found;
        for (const auto& callback : host->engine().page().callbacks()) {
            if (callback.callbackId == id)
                found.push_back(std::to_string(callback.status) + " " + callback.messageJSON);
        }
        return found;
    }

    // Calls the plugin as the page does; the dialog that shows `message` then.
    GtkWindow* callShowing(const std::string& action, HLNValue arguments, const std::string& id,
                           const std::string& message)
    {
        host->call("SocialSharing", action, std::move(arguments), id);
        GtkWindow* dialog = nullptr;
        EXPECT_TRUE(settleUntil([&] { return (dialog = hln::test::dialogShowing(message)) != nullptr; }));
        return dialog;
    }

    // Waits for the one answer on `id`.
    std::string answer(const std::string& id)
    {
        settleUntil([&] { return !answers(id).empty(); });
        const auto found = answers(id);
        return found.size() == 1 ? found[0] : "answers: " + std::to_string(found.size());
    }

    hln::test::TestDesktop desktop {{"image/png", "image/jpeg"}};  // before GTK or GIO read the XDG folders
    std::string picture;
    std::string picturePath;
    GtkWindow* appWindow = nullptr;
    GdkClipboard* clipboard = nullptr;
    std::shared_ptr<plat::ShareSheet> sheet;
    std::optional<std::pair<std::string, bool>> finished;
    std::shared_ptr<const plat::AppDirs> dirs;
    std::unique_ptr<hln::test::HostViewControllerFixture> host;
};

TEST_F(SocialSharingE2ETest, TheSheetOverTheWindowAndItsActivities)
{
    GtkWindow* dialog = present();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(dialog), appWindow);
    EXPECT_STREQ(gtk_window_get_title(dialog), "Share");
    EXPECT_EQ(buttonLabels(dialog), (std::vector<std::string> {"Copy", "Save Image", "Open With…", "Cancel"}));

    keepScreenshot(dialog, "share-sheet.png");

    gtk_widget_activate(button(dialog, "Copy"));
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(*finished, std::make_pair(std::string(plat::kCopyActivity), true));
    EXPECT_EQ(hln::test::readClipboardText(clipboard), "Look at this");

    dialog = present();
    ASSERT_NE(dialog, nullptr);
    gtk_widget_activate(button(dialog, "Save Image"));
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(*finished, std::make_pair(std::string(plat::kSaveImageActivity), true));
    std::size_t saved = 0;
    for (const auto& entry : std::filesystem::directory_iterator(desktop.folder() + "/photos"))
        saved += entry.path().extension() == ".PNG" && readFile(entry.path().string()) == picture;
    EXPECT_EQ(saved, 1u);

    dialog = present();
    ASSERT_NE(dialog, nullptr);
    gtk_widget_activate(button(dialog, "Open With…"));
    GtkWindow* chooser = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (chooser = hln::test::dialogShowing("red.png")) != nullptr; }));
    gtk_widget_activate(button(chooser, hln::test::TestDesktop::kViewerName));
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(*finished, std::make_pair(std::string(plat::kOpenWithActivity), true));
    EXPECT_TRUE(desktop.viewerCopied(picture));

    dialog = present();
    ASSERT_NE(dialog, nullptr);
    gtk_window_close(dialog);  // as Escape or the close button
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(*finished, std::make_pair(std::string(), false));

    // The key itself: the sheet has answered by the time its dialog has gone.
    dialog = present();
    ASSERT_NE(dialog, nullptr);
    pressEscape(dialog);
    ASSERT_TRUE(spinUntil([&] { return hln::test::dialogShowing("Our picture") == nullptr; }));
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(*finished, std::make_pair(std::string(), false));
}

TEST_F(SocialSharingE2ETest, ThePluginSharesThroughTheDesktopAndHandsPicturesToInstagram)
{
    startHost();
    const std::string redPicture = "data:image/png;df:red.png;base64," + HLNBase64::encode(picture);
    const HLNValue options = {{"message", "Look at this"},
                              {"subject", "Our picture"},
                              {"files", {redPicture}},
                              {"url", "https://example.org/a b"}};

    GtkWindow* sheet = callShowing("shareWithOptions", HLNValue::array({options}), "copy", "Our picture");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(sheet), appWindow);
    EXPECT_EQ(buttonLabels(sheet), (std::vector<std::string> {"Copy", "Save Image", "Open With…", "Cancel"}));
    keepScreenshot(sheet, "share-with-options.png");
    gtk_widget_activate(button(sheet, "Copy"));
    EXPECT_EQ(answer("copy"), R"(1 {"app":"hollin.activity.copy","completed":true})");
    EXPECT_EQ(hln::test::readClipboardText(clipboard), "Look at this\nhttps://example.org/a%20b");

    sheet = callShowing("share", HLNValue::array({"Look at this", "Our picture", {redPicture}}), "save", "Our picture");
    ASSERT_NE(sheet, nullptr);
    gtk_widget_activate(button(sheet, "Save Image"));
    EXPECT_EQ(answer("save"), "1 true");
    std::size_t saved = 0;
    for (const auto& entry : std::filesystem::directory_iterator(desktop.folder() + "/photos"))
        saved += entry.is_regular_file() && readFile(entry.path().string()) == picture;
    EXPECT_EQ(saved, 1u);

    // Open With…: the viewer copies the stored copy, which stays for it after the answer.
    sheet = callShowing("shareWithOptions", HLNValue::array({options}), "open", "Our picture");
    ASSERT_NE(sheet, nullptr);
    gtk_widget_activate(button(sheet, "Open With…"));
    GtkWindow* chooser = nullptr;
    ASSERT_TRUE(settleUntil([&] { return (chooser = hln::test::dialogShowing("red.png")) != nullptr; }));
    gtk_widget_activate(button(chooser, hln::test::TestDesktop::kViewerName));
    EXPECT_EQ(answer("open"), R"(1 {"app":"hollin.activity.open-with","completed":true})");
    EXPECT_TRUE(desktop.viewerCopied(picture));

    sheet = callShowing("shareWithOptions", HLNValue::array({options}), "escape", "Our picture");
    ASSERT_NE(sheet, nullptr);
    gtk_window_close(sheet);  // as Escape or the close button
    EXPECT_EQ(answer("escape"), R"(1 {"app":"","completed":false})");
    // A person's Escape: the page has its answer once the dialog has gone.
    sheet = callShowing("share", HLNValue::array({"Look at this", "Our picture", nullptr, nullptr}), "key", "Our picture");
    ASSERT_NE(sheet, nullptr);
    pressEscape(sheet);
    ASSERT_TRUE(settleUntil([&] { return hln::test::dialogShowing("Our picture") == nullptr; }));
    EXPECT_EQ(answers("key"), std::vector<std::string> {"1 false"});

    // Instagram: the caption on the clipboard, the picture as JPEG in tmp, the "Open With"
    // list for it; the pick starts the viewer on it and answers.
    chooser = callShowing("shareViaInstagram", HLNValue::array({"A caption", nullptr, {redPicture}}), "instagram",
                          "instagram.igo");
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(chooser), appWindow);
    EXPECT_TRUE(answers("instagram").empty());
    EXPECT_EQ(hln::test::readClipboardText(clipboard), "A caption");
    const std::string igo = dirs->temporaryDirectory() + "/instagram.igo";
    const std::string jpeg = readFile(igo);
    const auto header = plat::pictureHeader(plat::Bytes(jpeg.begin(), jpeg.end()));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->type, plat::ImageType::Jpeg);
    EXPECT_EQ(header->width, 8u);
    gtk_widget_activate(button(chooser, hln::test::TestDesktop::kViewerName));
    EXPECT_EQ(answer("instagram"), "1 null");
    EXPECT_TRUE(desktop.viewerCopied(jpeg));
}

}  // namespace
