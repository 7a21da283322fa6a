// Files shown on the desktop: GIO's catalog finds a test viewer registered for a test
// content type in a desktop of the test's own (XDG data and configuration folders), a
// preview starts it on the file, and the "open with" chooser is a GTK dialog over the
// application's window whose button starts the application picked.
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/gtk/AlertDialogPresenter.h"
#include "platform/gtk/GioApplicationCatalog.h"
#include "platform/gtk/WidgetSnapshot.h"
#include "platform/ui/DocumentInteraction.h"
#include "tests/e2e/DesktopTest.h"
#include "tests/e2e/DialogWidgets.h"
#include "tests/e2e/TestDesktop.h"
#include "tests/support/TestFiles.h"

namespace {

using hln::test::button;
using hln::test::buttonLabels;
using hln::test::readFile;
using hln::test::writeFile;

class DocumentInteractionE2ETest : public hln::test::DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped())
            return;
        document = desktop.folder() + "/a b?.hollintest";
        writeFile(document, "the document");
        appWindow = GTK_WINDOW(gtk_window_new());
        gtk_window_present(appWindow);
        plat::AlertPresenter::setShared(std::make_shared<plat::gtk::AlertDialogPresenter>([this] { return appWindow; }));
        interaction = std::make_shared<plat::DocumentInteraction>(std::make_shared<plat::gtk::GioApplicationCatalog>());
    }

    void TearDown() override
    {
        interaction.reset();
        plat::AlertPresenter::setShared(nullptr);
        if (appWindow)
            gtk_window_destroy(appWindow);
    }

    bool viewerOpenedTheDocument() { return desktop.viewerCopied("the document"); }

    // A document type (only those are opened) that no application of the machine takes.
    static constexpr const char* kType = "image/x-tga";
    hln::test::TestDesktop desktop {{kType}};  // before GTK or GIO read the XDG folders
    std::string document;
    GtkWindow* appWindow = nullptr;
    std::shared_ptr<plat::DocumentInteraction> interaction;
};

TEST_F(DocumentInteractionE2ETest, PreviewStartsTheDefaultViewerAndTheChooserTheOnePicked)
{
    const auto file = plat::Url::fileUrl(document);
    ASSERT_TRUE(file);
    const auto viewer = interaction->catalog().defaultApplicationForType(kType);
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->name, hln::test::TestDesktop::kViewerName);
    EXPECT_FALSE(interaction->catalog().defaultApplicationForType("application/x-hollin-nobody"));

    ASSERT_TRUE(interaction->preview(*file, std::string(kType)));
    EXPECT_TRUE(viewerOpenedTheDocument());
    EXPECT_FALSE(interaction->preview(*file, std::string("application/x-hollin-nobody")));

    ASSERT_TRUE(interaction->openIn(*file, std::string(kType), {0, 0, 640, 480}, nullptr));
    GtkWindow* sheet = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (sheet = hln::test::dialogShowing("a b?.hollintest")) != nullptr; }));
    EXPECT_EQ(gtk_window_get_transient_for(sheet), appWindow);
    EXPECT_STREQ(gtk_window_get_title(sheet), "Open With");
    EXPECT_EQ(buttonLabels(sheet), (std::vector<std::string> {"Hollin e2e viewer", "Cancel"}));

    // What a person sees: kept with the test's output.
    std::optional<plat::Bytes> png;
    std::string error = "no answer";
    plat::gtk::WidgetSnapshot::pngAfterNextFrame(GTK_WIDGET(sheet), plat::Duration(3),  // answered within spinUntil
                                                 [&](std::optional<plat::Bytes> picture, const std::string& reason) {
                                                     png = std::move(picture);
                                                     error = reason;
                                                 });
    spinUntil([&] { return png || error != "no answer"; });
    ASSERT_TRUE(png) << error;
    const std::string output = std::string(HOLLIN_E2E_OUTPUT_DIR) + "/document_interaction";
    std::filesystem::create_directories(output);
    std::ofstream(output + "/open-with.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));

    gtk_widget_activate(button(sheet, "Hollin e2e viewer"));
    EXPECT_TRUE(viewerOpenedTheDocument());
    EXPECT_TRUE(spinUntil([&] { return !hln::test::dialogShowing("a b?.hollintest"); }));
}

}  // namespace
