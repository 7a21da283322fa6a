/*
 * Exercises the FileOpener plugin's open action end to end through a fake host and scripted
 * platform pieces. Each case calls fresh() for a new host, application catalog, alert presenter
 * and document interaction. It then sends one open call, checks that no callback arrives during
 * the call itself, and drains the main queue. The tests read the single callback together with
 * what the platform recorded: interaction requests, application launches and any chooser shown.
 * Those records pile up across calls on one fixture, so a case without fresh() sees earlier cases'
 * entries and its size checks fail.
 */
#include "Plugins/file-opener/FileOpener.h"

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/MimeType.h"
#include "platform/ui/DocumentInteraction.h"
#include "platform/ui/ScriptedAlertPresenter.h"
#include "platform/ui/ScriptedApplicationCatalog.h"
#include "platform/ui/View.h"
#include "tests/support/FakeHost.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/TestFiles.h"

namespace {

using hln::test::FakeHost;
using hln::test::FakePage;
using Kind = plat::DocumentInteraction::Kind;

// Installed for every handled type in fresh(); being first for PDF makes it the application a
// preview starts and the first chooser button.
const plat::DesktopApplicationInfo kViewer {"viewer.desktop", "Viewer"};
// Installed only for PDF and second, so the chooser lists it as button 1, between the viewer and
// Cancel.
const plat::DesktopApplicationInfo kReader {"reader.desktop", "Reader"};

class FileOpenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The files are made once per test and shared by every case; fresh() rebuilds only the
        // host and platform model around them.
        dir = hln::test::makeTempDir();
        // The names hold what the cases need: no extension, a "?", "#" or blank in the name, an
        // unknown type, a shell script, a desktop entry, and a PDF name that then gets execute
        // bits; album.pdf is made a folder.
        for (const char* name : {"report.pdf", "report", "report?v2.pdf", "report#2.pdf", "with blank.pdf",
                                 "photo.png", "notes.zzqx", "run.sh", "launcher.desktop", "tool.pdf"})
            hln::test::writeFile(dir + "/" + name, "content");
        ::chmod((dir + "/tool.pdf").c_str(), 0755);
        ::mkdir((dir + "/album.pdf").c_str(), 0700);
        fresh();
    }

    // A new host and platform model over the same files (one case of a table).
    void fresh()
    {
        // A new catalog per case empties launches(), so a count of 1 means this case's launch
        // alone.
        catalog = std::make_shared<plat::ScriptedApplicationCatalog>();
        catalog->install("application/pdf", kViewer);
        catalog->install("application/pdf", kReader);
        // Program types get an application too, so a refusal of run.sh or launcher.desktop comes
        // from the plugin's own checks, not from a missing handler.
        for (const char* type : {"application/x-shellscript", "application/x-desktop"})
            catalog->install(type, kViewer);
        chooser = std::make_shared<plat::ScriptedAlertPresenter>();
        // The plugin's chooser and interaction are the shared ones set here; replacing them per
        // case starts their shown and request lists empty.
        plat::AlertPresenter::setShared(chooser);
        interaction = std::make_shared<plat::DocumentInteraction>(catalog);
        plat::DocumentInteraction::setShared(interaction);

        host = FakeHost::create();
        host->factories().registerClass<FileOpener>("FileOpener");
        host->mapService("FileOpener", "FileOpener");
        // The view sits at 10,20; the chooser is expected at 0,0 with the same 320 by 480 size,
        // that is the view's own bounds rather than its frame.
        host->hostViewValue = std::make_shared<plat::View>(plat::Rect {10, 20, 320, 480});
    }

    // Calls open with the argument array `arguments` (JSON text); the answer may come
    // only on a later pass, so none is there before the passes run.
    const std::vector<FakePage::Callback>& open(const std::string& arguments)
    {
        // Counted before sending so the check below sees only callbacks from this call.
        const std::size_t before = host->page().callbacks().size();
        host->deliverBatch(R"([["FileOpener1","FileOpener","open",)" + arguments + "]]");
        // An answer sent inside deliverBatch would already be recorded here; the plugin must defer
        // it to a later main-queue pass.
        EXPECT_EQ(host->page().callbacks().size(), before) << arguments << ": answered inside the action";
        plat::MainQueue::shared().runUntilIdle();
        // The host's whole callback list comes back, so after several calls on one host back() is
        // the latest answer.
        return host->page().callbacks();
    }

    // Wraps dir/name in JSON quotes without escaping, so the names given here must not hold quotes
    // or backslashes.
    std::string quoted(const std::string& name) const { return "\"" + dir + "/" + name + "\""; }

    std::string dir;
    std::shared_ptr<plat::ScriptedApplicationCatalog> catalog;
    std::shared_ptr<plat::ScriptedAlertPresenter> chooser;
    std::shared_ptr<plat::DocumentInteraction> interaction;
    std::shared_ptr<FakeHost> host;
};

// Answers compared as raw JSON text: an empty string on success, and a status-9 record for each
// refusal.
constexpr const char* kShown = R"("")";
constexpr const char* kNoFile = R"({"message":"File does not exist","status":"9"})";
constexpr const char* kCannotShow = R"({"message":"Could not handle UTI","status":"9"})";

TEST_F(FileOpenerTest, ArgumentCountChoosesPreviewOrChooserOverTheHostView)
{
    struct Case {
        const char* tail;  // the arguments after the path
        Kind kind;
    };
    // Only a third argument that is false or 0, with exactly three arguments, picks the chooser;
    // no flag, true, or a fourth argument all preview.
    const Case cases[] = {
        {"", Kind::Preview},
        {R"(,"text/plain")", Kind::Preview},  // the content type plays no part
        {R"(,"x",false)", Kind::OpenIn},
        {R"(,"x",0)", Kind::OpenIn},
        {R"(,"x",true)", Kind::Preview},
        {R"(,"x",false,"more")", Kind::Preview},  // the flag counts with exactly three arguments
    };
    for (const auto& c : cases) {
        fresh();
        const auto& answers = open("[" + quoted("report.pdf") + c.tail + "]");
        // One callback either way: the success is sent when the preview starts or when the chooser
        // shows.
        ASSERT_EQ(answers.size(), 1u) << c.tail;
        EXPECT_EQ(answers[0].status, 1) << c.tail;
        EXPECT_EQ(answers[0].messageJSON, kShown) << c.tail;
        ASSERT_EQ(interaction->requests().size(), 1u) << c.tail;
        const auto& request = interaction->requests()[0];
        EXPECT_EQ(request.kind, c.kind) << c.tail;
        EXPECT_EQ(request.contentType, "application/pdf") << c.tail;
        // A preview starts kViewer at once; the chooser path starts nothing until a button is
        // picked.
        if (c.kind == Kind::Preview) {
            ASSERT_EQ(catalog->launches().size(), 1u) << c.tail;
            EXPECT_EQ(catalog->launches()[0].application, kViewer) << c.tail;
        } else {
            // The chooser stands over the host's whole view, and lists every application.
            EXPECT_EQ(request.rect, (plat::Rect {0, 0, 320, 480})) << c.tail;
            EXPECT_EQ(request.view.lock(), host->hostViewValue) << c.tail;
            ASSERT_EQ(chooser->shown().size(), 1u) << c.tail;
            EXPECT_EQ(chooser->shown()[0].style, plat::AlertStyle::ActionSheet) << c.tail;
            // The chooser's message is the file's last path component, not the whole path.
            EXPECT_EQ(chooser->shown()[0].message, "report.pdf") << c.tail;
            EXPECT_EQ(chooser->shown()[0].buttonTitles(), (std::vector<std::string> {"Viewer", "Reader", "Cancel"})) << c.tail;
            EXPECT_TRUE(catalog->launches().empty()) << c.tail;
        }
    }
}

TEST_F(FileOpenerTest, AnswersWhatCouldNotBeFoundOrShown)
{
    struct Case {
        std::string arguments;
        const char* answer;
        bool reachesPlatform;
    };
    // reachesPlatform false marks inputs refused before any interaction request: a missing file,
    // no or a non-string argument, a relative name, a foreign scheme or host, and a path cut by an
    // escaped NUL. True marks files found but refused once the platform is asked.
    const Case cases[] = {
        {"[" + quoted("missing.pdf") + "]", kNoFile, false},
        {"[]", kNoFile, false},
        {"[42]", kNoFile, false},
        {R"(["report.pdf"])", kNoFile, false},  // not a path
        {R"(["hlnfile://localhost/persistent/report.pdf"])", kNoFile, false},
        {R"(["file://otherhost/report.pdf"])", kNoFile, false},
        {"[\"" + dir + "/report.pdf\\u0000.txt\"]", kNoFile, false},
        {"[" + quoted("notes.zzqx") + "]", kCannotShow, true},  // a type nobody knows
        {"[" + quoted("report") + "]", kCannotShow, true},      // no "." at all
        {"[" + quoted("photo.png") + "]", kCannotShow, true},   // no application for the type
        {"[" + quoted("photo.png") + R"(,"x",false])", kCannotShow, true},
        // Programs are never started: an execute bit, or a program's type.
        {"[" + quoted("tool.pdf") + "]", kCannotShow, true},
        {"[" + quoted("tool.pdf") + R"(,"x",false])", kCannotShow, true},
        {"[" + quoted("run.sh") + "]", kCannotShow, true},
        {"[" + quoted("launcher.desktop") + "]", kCannotShow, true},
        {"[" + quoted("album.pdf") + "]", kCannotShow, true},  // a folder
    };
    for (const auto& c : cases) {
        fresh();
        const auto& answers = open(c.arguments);
        ASSERT_EQ(answers.size(), 1u) << c.arguments;
        EXPECT_EQ(answers[0].status, 9) << c.arguments;
        EXPECT_EQ(answers[0].messageJSON, c.answer) << c.arguments;
        EXPECT_EQ(interaction->requests().size(), c.reachesPlatform ? 1u : 0u) << c.arguments;
        EXPECT_TRUE(catalog->launches().empty()) << c.arguments;
        EXPECT_TRUE(chooser->shown().empty()) << c.arguments;
    }
}

TEST_F(FileOpenerTest, OpensDocumentsOnlyByTheTypeOfTheNameAndOfTheContent)
{
    // The test's own executable gives real ELF content for binary.pdf; the check below stops the
    // test if it could not be read.
    std::ifstream self("/proc/self/exe", std::ios::binary);
    std::string elf(4096, '\0');
    self.read(elf.data(), static_cast<std::streamsize>(elf.size()));
    ASSERT_EQ(elf.substr(0, 4), "\x7f" "ELF");
    struct Case {
        const char* name;
        std::string content;
        bool opened;
    };
    // Each case names a file and its content; opened says whether the file must reach an
    // application.
    const Case cases[] = {
        {"picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0", 29), true},
        {"photo.jpg", std::string("\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20), true},
        {"animation.gif", std::string("GIF89a\x01\0\x01\0\x80\0\0", 13), true},
        {"picture.webp", std::string("RIFF\x1a\0\0\0WEBPVP8L\x0d\0\0\0\x2f\0\0\0\x10\x07\x10\x11\x11\x88\x88\xfe\x07\0", 34), true},
        {"picture.bmp", std::string("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0", 30), true},
        {"scan.tiff", std::string("II*\0\x08\0\0\0\0\0", 10), true},
        {"photo.heic", std::string("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24), true},
        {"paper.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n", true},
        {"clip.mp4", std::string("\0\0\0\x18" "ftypmp42\0\0\0\0mp42isom\0\0\0\x08" "free", 32), true},
        {"notes.txt", "plain words, nothing more\n", true},
        {"empty.txt", "", true},
        // Types whose handlers run what they open, whatever the content.
        {"app.jar", std::string("PK\x03\x04\x14\0\0\0\0\0", 10) + "META-INF/MANIFEST.MF", false},
        {"start.jnlp", "<?xml version=\"1.0\"?>\n<jnlp spec=\"1.0+\"></jnlp>\n", false},
        {"package.deb", "!<arch>\ndebian-binary   1342943816  0     0     100644  4         `\n2.0\n", false},
        {"launcher.desktop", "[Desktop Entry]\nType=Application\nExec=true\n", false},
        {"page.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>1</script></svg>\n", false},
        // Pictures the viewer runs: EPS and PostScript are programs.
        {"figure.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\nshowpage\n", false},
        {"figure.ps", "%!PS-Adobe-3.0\n%%Pages: 1\nshowpage\n", false},
        // A document's name on a program's content.
        {"script.txt", "#!/bin/sh\necho hello\n", false},
        {"binary.pdf", elf, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written into the shared folder; fresh() after it keeps earlier cases' catalog entries
        // and launches out.
        hln::test::writeFile(dir + "/" + c.name, c.content);
        fresh();
        // Every type has an application, so only the checks can refuse.
        catalog->install(plat::mimeTypeForPath(c.name).value_or("none"), kViewer);
        const auto& answers = open("[" + quoted(c.name) + "]");
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].messageJSON, c.opened ? kShown : kCannotShow);
        EXPECT_EQ(catalog->launches().size(), c.opened ? 1u : 0u);
    }
}

TEST_F(FileOpenerTest, APlatformThatCannotShowAnswersCouldNotHandle)
{
    // A failing launch still makes one interaction request but answers the refusal text.
    catalog->setLaunchFails(true);
    EXPECT_EQ(open("[" + quoted("report.pdf") + "]").back().messageJSON, kCannotShow);

    // A busy presenter makes the chooser fail as well; with no fresh() between, the interaction
    // now holds both requests.
    chooser->setBusy(true);
    EXPECT_EQ(open("[" + quoted("report.pdf") + R"(,"x",false])").back().messageJSON, kCannotShow);
    EXPECT_EQ(interaction->requests().size(), 2u);
}

TEST_F(FileOpenerTest, OpensTheFileNamedEvenWithBlanksQuestionMarksAndHashes)
{
    const std::string file = "file://" + dir;
    struct Case {
        std::string argument;
        const char* name;
    };
    // Plain paths keep "?", "#" and blanks as part of the name, while file URLs are
    // percent-decoded and lose query and fragment; the scheme may be upper case and the host
    // localhost.
    const Case cases[] = {
        {dir + "/with blank.pdf", "with blank.pdf"},
        {dir + "/report?v2.pdf", "report?v2.pdf"},  // not "report"
        {dir + "/report#2.pdf", "report#2.pdf"},
        {file + "/with%20blank.pdf", "with blank.pdf"},
        {file + "/with blank.pdf", "with blank.pdf"},
        {"FILE://localhost" + dir + "/report%3Fv2.pdf", "report?v2.pdf"},
        {file + "/report.pdf?query#fragment", "report.pdf"},
    };
    for (const auto& c : cases) {
        fresh();
        plat::LogCapture log;
        const auto& answers = open("[\"" + c.argument + "\"]");
        ASSERT_EQ(answers.size(), 1u) << c.argument;
        EXPECT_EQ(answers[0].messageJSON, kShown) << c.argument;
        ASSERT_EQ(catalog->launches().size(), 1u) << c.argument;
        const auto& launched = catalog->launches()[0].file;
        // decodedPath is the file-system path the platform received, so "with%20blank.pdf" must
        // arrive as "with blank.pdf".
        EXPECT_EQ(launched.decodedPath(), dir + "/" + c.name) << c.argument;
        // The log names the URL form the plugin looked up.
        EXPECT_TRUE(log.contains("looking for file at " + launched.absoluteString())) << c.argument;
    }
}

TEST_F(FileOpenerTest, TheChooserStartsThePickedApplicationAndAnswersNothingMore)
{
    // Picked: that application starts on the file; the answer was given when the chooser showed.
    ASSERT_EQ(open("[" + quoted("report.pdf") + R"(,"x",false])").size(), 1u);
    // Button 1 is Reader, by the catalog's install order.
    ASSERT_TRUE(chooser->tap(1));
    plat::MainQueue::shared().runUntilIdle();
    ASSERT_EQ(catalog->launches().size(), 1u);
    EXPECT_EQ(catalog->launches()[0].application, kReader);
    EXPECT_EQ(catalog->launches()[0].file.decodedPath(), dir + "/report.pdf");
    // Still one callback: picking an application sends nothing more to the page.
    EXPECT_EQ(host->page().callbacks().size(), 1u);

    // Cancelled, with its button or by dismissing: nothing starts, nothing more is sent.
    for (bool escape : {false, true}) {
        fresh();
        ASSERT_EQ(open("[" + quoted("report.pdf") + R"(,"x",false])").size(), 1u);
        // Button 2 is Cancel; escape dismisses without any button.
        ASSERT_TRUE(escape ? chooser->pressEscape() : chooser->tap(2));
        plat::MainQueue::shared().runUntilIdle();
        EXPECT_TRUE(catalog->launches().empty()) << escape;
        EXPECT_EQ(host->page().callbacks().size(), 1u) << escape;
    }
}

TEST_F(FileOpenerTest, HoldsTheHostWeakly)
{
    // Delivered but the queue is not drained, so the deferred work is still pending when the host
    // goes.
    host->deliverBatch(R"([["FileOpener1","FileOpener","open",[)" + quoted("report.pdf") + "]]]");
    std::weak_ptr<FakeHost> weakHost = host;
    host.reset();
    // Expired right after reset, so the pending work held no strong reference to the host.
    EXPECT_TRUE(weakHost.expired());
    plat::MainQueue::shared().runUntilIdle();  // the pending pass finds nothing to answer
    // The pending pass runs without a host and makes no platform request.
    EXPECT_TRUE(interaction->requests().empty());
}

}  // namespace
