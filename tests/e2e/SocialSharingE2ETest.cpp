// The share sheet on the desktop: a GTK dialog over the application's window with the
// activities the items allow; Copy reaches the system clipboard, Save Image the photo
// library, Open With… starts the application picked (from a desktop of the test's own)
// on the file, and Escape answers no activity.
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/MainQueue.h"
#include "platform/gtk/AlertDialogPresenter.h"
#include "platform/gtk/ClipboardPasteboard.h"
#include "platform/gtk/GioApplicationCatalog.h"
#include "platform/gtk/WidgetSnapshot.h"
#include "platform/media/AssetStore.h"
#include "platform/media/PictureFiles.h"
#include "platform/ui/DocumentInteraction.h"
#include "platform/ui/MailComposer.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ShareSheet.h"
#include "tests/e2e/DesktopTest.h"
#include "tests/e2e/DialogWidgets.h"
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
        // Before GTK or GIO read them: the desktop is the test's own.
        desktop = hln::test::makeTempDir();
        opened = desktop + "/opened";
        writeFile(desktop + "/data/applications/hollin-e2e-viewer.desktop",
                  "[Desktop Entry]\nType=Application\nName=Hollin e2e viewer\nNoDisplay=true\nExec=cp %f " + opened
                      + "\nMimeType=image/png;\n");
        writeFile(desktop + "/config/mimeapps.list", "[Default Applications]\nimage/png=hollin-e2e-viewer.desktop\n");
        g_setenv("XDG_DATA_HOME", (desktop + "/data").c_str(), TRUE);
        g_setenv("XDG_CONFIG_HOME", (desktop + "/config").c_str(), TRUE);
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
        plat::AssetStore::setSharedFolder(desktop + "/photos");
        plat::MailComposer::setShared(std::make_shared<plat::ScriptedMailComposer>());
        std::dynamic_pointer_cast<plat::ScriptedMailComposer>(plat::MailComposer::shared())->setCanSendMail(false);

        picture = hln::test::makePng(8, 8, {200, 30, 30});
        picturePath = desktop + "/red.png";
        writeFile(picturePath, picture);
    }

    void TearDown() override
    {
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

    std::optional<std::string> readClipboardText()
    {
        struct Read {
            bool done = false;
            std::optional<std::string> text;
        } read;
        gdk_clipboard_read_text_async(
            clipboard, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* r = static_cast<Read*>(data);
                if (char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr)) {
                    r->text = text;
                    g_free(text);
                }
                r->done = true;
            },
            &read);
        EXPECT_TRUE(spinUntil([&] { return read.done; }));
        return read.text;
    }

    std::string desktop;
    std::string opened;
    std::string picture;
    std::string picturePath;
    GtkWindow* appWindow = nullptr;
    GdkClipboard* clipboard = nullptr;
    std::shared_ptr<plat::ShareSheet> sheet;
    std::optional<std::pair<std::string, bool>> finished;
};

TEST_F(SocialSharingE2ETest, TheSheetOverTheWindowAndItsActivities)
{
    GtkWindow* dialog = present();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(dialog), appWindow);
    EXPECT_STREQ(gtk_window_get_title(dialog), "Share");
    EXPECT_EQ(buttonLabels(dialog), (std::vector<std::string> {"Copy", "Save Image", "Open With…", "Cancel"}));

    // What a person sees: kept with the test's output, and a real picture.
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
    std::ofstream(output + "/share-sheet.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));

    gtk_widget_activate(button(dialog, "Copy"));
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(*finished, std::make_pair(std::string(plat::kCopyActivity), true));
    EXPECT_EQ(readClipboardText(), "Look at this");

    dialog = present();
    ASSERT_NE(dialog, nullptr);
    gtk_widget_activate(button(dialog, "Save Image"));
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(*finished, std::make_pair(std::string(plat::kSaveImageActivity), true));
    std::size_t saved = 0;
    for (const auto& entry : std::filesystem::directory_iterator(desktop + "/photos"))
        saved += entry.path().extension() == ".PNG" && readFile(entry.path().string()) == picture;
    EXPECT_EQ(saved, 1u);

    dialog = present();
    ASSERT_NE(dialog, nullptr);
    gtk_widget_activate(button(dialog, "Open With…"));
    GtkWindow* chooser = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (chooser = hln::test::dialogShowing("red.png")) != nullptr; }));
    gtk_widget_activate(button(chooser, "Hollin e2e viewer"));
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(*finished, std::make_pair(std::string(plat::kOpenWithActivity), true));
    EXPECT_TRUE(spinUntil([&] { return std::filesystem::exists(opened) && readFile(opened) == picture; }));

    dialog = present();
    ASSERT_NE(dialog, nullptr);
    gtk_window_close(dialog);  // as Escape or the close button
    ASSERT_TRUE(waitForCompletion());
    EXPECT_EQ(*finished, std::make_pair(std::string(), false));
}

}  // namespace
