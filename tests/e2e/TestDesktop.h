#pragma once
// What end-to-end tests of the desktop backend share about the desktop around them: a
// desktop of the test's own (XDG data and configuration folders in a fresh folder, with a
// viewer application that copies the file it is started on), and the system clipboard as
// another program reads it. Main thread only.
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/GLibLoop.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/TestFiles.h"

namespace hln::test {

// Made before GTK or GIO first read the XDG folders (before DesktopTest::SetUp): GIO's
// catalog then knows "Hollin e2e viewer", the default application of each of `viewerTypes`.
class TestDesktop {
public:
    static constexpr const char* kViewerName = "Hollin e2e viewer";

    explicit TestDesktop(const std::vector<std::string>& viewerTypes)
        : m_folder(makeTempDir())
        , m_opened(m_folder + "/opened")
    {
        std::string types;
        std::string defaults = "[Default Applications]\n";
        for (const auto& type : viewerTypes) {
            types += type + ";";
            defaults += type + "=hollin-e2e-viewer.desktop\n";
        }
        writeFile(m_folder + "/data/applications/hollin-e2e-viewer.desktop",
                  std::string("[Desktop Entry]\nType=Application\nName=") + kViewerName + "\nNoDisplay=true\nExec=cp %f "
                      + m_opened + "\nMimeType=" + types + "\n");
        writeFile(m_folder + "/config/mimeapps.list", defaults);
        g_setenv("XDG_DATA_HOME", (m_folder + "/data").c_str(), TRUE);
        g_setenv("XDG_CONFIG_HOME", (m_folder + "/config").c_str(), TRUE);
    }

    // The desktop's folder, for the test's own files.
    const std::string& folder() const { return m_folder; }

    // Whether the viewer copied a file holding `content` (within 5 s); the copy is then
    // taken away again, for the next start.
    bool viewerCopied(const std::string& content) const
    {
        const bool copied = runUntil(
            [&] { return std::filesystem::exists(m_opened) && readFile(m_opened) == content; },
            std::chrono::seconds(5));
        std::filesystem::remove(m_opened);
        return copied;
    }

private:
    std::string m_folder;
    std::string m_opened;
};

// The clipboard's text as a reader elsewhere gets it (within 5 s, else a failure of the
// test); none when it holds no text.
inline std::optional<std::string> readClipboardText(GdkClipboard* clipboard)
{
    struct Read {
        bool done = false;
        std::optional<std::string> text;
    };
    auto* read = new Read;  // left to a late answer when none came in time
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
        read);
    if (!runUntil([&] { return read->done; }, std::chrono::seconds(5))) {
        ADD_FAILURE() << "the clipboard did not answer";
        return std::nullopt;
    }
    std::optional<std::string> text = std::move(read->text);
    delete read;
    return text;
}

}  // namespace hln::test
