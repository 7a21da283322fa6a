// The general pasteboard on the system clipboard (GdkClipboard) of a real display.
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/GRef.h"
#include "platform/foundation/Log.h"
#include "platform/gtk/ClipboardPasteboard.h"
#include "tests/e2e/DesktopTest.h"
#include "tests/e2e/TestDesktop.h"

using plat::gtk::ClipboardPasteboard;

namespace {

class ClipboardPasteboardE2E : public hln::test::DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A skipped or failed base SetUp may leave GTK uninitialised, so no display or clipboard
        // is asked for.
        if (IsSkipped() || HasFatalFailure())
            return;
        clipboard = gdk_display_get_clipboard(gdk_display_get_default());
        board = std::make_shared<ClipboardPasteboard>(clipboard);
    }

    // Reads the clipboard through the test desktop helper, apart from the pasteboard under test,
    // so each check sees what other applications would see.
    std::optional<std::string> readText() { return hln::test::readClipboardText(clipboard); }

    GdkClipboard* clipboard = nullptr;
    std::shared_ptr<ClipboardPasteboard> board;
};

}  // namespace

TEST_F(ClipboardPasteboardE2E, WritesReachTheClipboardAndTheSameTextAgainLeavesItAlone)
{
    board->setString("one");
    EXPECT_EQ(readText(), "one");
    // The provider offered after the first write. Later identity checks against it show whether a
    // write replaced the clipboard content.
    GdkContentProvider* offered = gdk_clipboard_get_content(clipboard);
    ASSERT_NE(offered, nullptr);

    // The same text set again still counts as a change in the model, which makes the count 2, but
    // it must leave the offered provider untouched.
    board->setValue("one", "public.text");  // the host's re-set on resume
    EXPECT_EQ(board->changeCount(), 2u);    // recorded by the model
    EXPECT_EQ(gdk_clipboard_get_content(clipboard), offered);

    board->setURL(*plat::Url::parse("https://example.org/a?b=c"));
    EXPECT_EQ(readText(), "https://example.org/a?b=c");
    board->setString("two");
    EXPECT_EQ(readText(), "two");
    // An empty list of strings clears the clipboard content entirely.
    board->setStrings({});
    EXPECT_EQ(gdk_clipboard_get_content(clipboard), nullptr);
}

TEST_F(ClipboardPasteboardE2E, ContentFromElsewhereIsMirroredAndKeptOnAReSet)
{
    board->setString("mine");
    // Another writer puts text on the clipboard together with a richer form.
    plat::GRef<GBytes> html = plat::adoptGRef(g_bytes_new_static("<b>theirs</b>", 13));
    // Text as a GValue string plus 13 bytes of HTML (the length of the literal), so the clipboard
    // holds a richer form besides text.
    GdkContentProvider* both[] = {gdk_content_provider_new_typed(G_TYPE_STRING, "theirs"),
                                  gdk_content_provider_new_for_bytes("text/html", html.get())};
    plat::GRef<GdkContentProvider> theirs = plat::adoptGRef(gdk_content_provider_new_union(both, 2));  // takes both
    ASSERT_TRUE(gdk_clipboard_set_content(clipboard, theirs.get()));

    // The pasteboard learns of the outside change asynchronously, so the default main context is
    // spun until its model mirrors "theirs".
    ASSERT_TRUE(spinUntil([&] { return board->string() == "theirs"; }));
    // Re-setting the mirrored text must not replace the other writer's provider, or its HTML form
    // would be lost.
    board->setValue(*board->string(), "public.text");  // re-set on resume
    EXPECT_EQ(gdk_clipboard_get_content(clipboard), theirs.get());  // the rich form survives

    // Content without text leaves the model without a string; new text from the app is written.
    plat::GRef<GdkContentProvider> htmlOnly = plat::adoptGRef(gdk_content_provider_new_for_bytes("text/html", html.get()));
    ASSERT_TRUE(gdk_clipboard_set_content(clipboard, htmlOnly.get()));
    // HTML-only content carries no text, so the model's string list becomes empty.
    ASSERT_TRUE(spinUntil([&] { return board->strings().empty(); }));
    board->setString("new");
    EXPECT_EQ(readText(), "new");
}

TEST_F(ClipboardPasteboardE2E, ImagesGoOnTheClipboardAsTexturesAndBadBytesAreRefused)
{
    // A 2×2 PNG made by GDK itself.
    guchar pixels[2 * 2 * 4] = {};
    // 2×2 pixels at 4 bytes each makes 16 zero bytes; the stride of 8 is one row of 2 pixels × 4
    // bytes.
    plat::GRef<GBytes> raw = plat::adoptGRef(g_bytes_new(pixels, sizeof pixels));
    plat::GRef<GdkTexture> source =
        plat::adoptGRef(gdk_memory_texture_new(2, 2, GDK_MEMORY_DEFAULT, raw.get(), 8));
    plat::GRef<GBytes> png = plat::adoptGRef(gdk_texture_save_to_png_bytes(source.get()));
    const auto* data = static_cast<const guint8*>(g_bytes_get_data(png.get(), nullptr));
    // PNG bytes go in, and the clipboard must offer them as a GdkTexture type.
    board->setImage(plat::Bytes(data, data + g_bytes_get_size(png.get())));
    GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard);
    EXPECT_TRUE(gdk_content_formats_contain_gtype(formats, GDK_TYPE_TEXTURE));

    GdkContentProvider* before = gdk_clipboard_get_content(clipboard);
    plat::LogCapture log;
    // Three bytes are not a decodable image: the call logs a message and leaves the previous
    // provider in place.
    board->setImage({1, 2, 3});
    EXPECT_TRUE(log.contains("the image cannot be put on the clipboard"));
    EXPECT_EQ(gdk_clipboard_get_content(clipboard), before);
}
