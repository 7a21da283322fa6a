/*
 * Drives HLNFileTransfer's download, upload and abort actions against a real local HTTP server,
 * with the file plugin registered beside it so hlnfile URLs and file-system entries resolve. Each
 * test sends an action through the fake host and pumps it until the plugin is idle. The callbacks
 * for the call id are then split into progress events, those with keepCallback set, and the one
 * final result or error record. Tests also check what a transfer leaves behind: targets kept on
 * failure, no ".part-" temporaries, no active transfer entries and no outstanding background
 * tasks. Upload tests compare request bodies byte for byte with expected multipart or raw bodies.
 */
#include "Plugins/file-transfer/HLNFileTransfer.h"

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Plugins/file/HLNFile.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/BackgroundTasks.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "tests/support/FakeHost.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"

namespace {

namespace fs = std::filesystem;
using hln::test::FakeHost;
using hln::test::readFile;
using hln::test::TestHttpServer;
using hln::test::writeFile;
using Callback = hln::test::FakePage::Callback;
using namespace std::chrono_literals;

// The multipart boundary uploads use unless the file itself holds it; then a random suffix follows
// it after "-".
constexpr const char* kBoundary = "+++++org.ostrel.hollin.formBoundary";

// Deterministic bytes for size and content checks; the i/251 term keeps them from repeating every
// 256 bytes, e.g. byte 1 is 7 and byte 256 is (1792 + 1) & 0xFF = 1 rather than 0.
std::string patterned(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// A host with an app container of its own, the file plugin ("File") and the transfer
// plugin ("FileTransfer"), and a test server. The file systems are temporary, persistent,
// library and cache: no "root", so paths outside the container belong to none.
class HLNFileTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Canonical, so paths built here compare equal to the resolved ones the plugin reports,
        // even when the temporary folder is reached through a link.
        container = fs::weakly_canonical(hln::test::makeTempDir()).string();
        dirs = plat::AppDirs::create("org.hollin.transfertest", container);
        ASSERT_TRUE(dirs);
        plat::AppDirs::setCurrent(dirs);
        plat::Bundle::setMain(hln::test::makeTempDir());
        // Downloads below are given native paths under this folder, which the plugin reports as
        // the "persistent" file system.
        documents = fs::weakly_canonical(dirs->documentsDirectory()).string();
        host = FakeHost::create();
        // Adds library and cache to the temporary and persistent file systems; no root file system
        // is configured.
        host->settingsValue = {{"iosextrafilesystems", "library,cache"}};
        host->factories().registerClass<HLNFile>("HLNFile");
        host->factories().registerClass<HLNFileTransfer>("HLNFileTransfer");
        host->mapService("File", "HLNFile");
        host->mapService("FileTransfer", "HLNFileTransfer");
        host->getCommandInstance("File");
        plugin = std::static_pointer_cast<HLNFileTransfer>(host->getCommandInstance("FileTransfer"));
        ASSERT_TRUE(plugin);
        // The host's pumping keeps running while this is true, so "idle" includes every transfer
        // of the plugin having ended.
        host->busyElsewhere = [this] { return !plugin->isIdle(); };
    }
    void TearDown() override
    {
        // The server goes first, ending connections and handlers that may still be waiting, before
        // the host and plugin are released.
        server.reset();
        host.reset();
        plugin.reset();
    }

    // Sends the action; its callback id.
    std::string call(const std::string& action, HLNValue arguments)
    {
        return host->send("FileTransfer", action, std::move(arguments));
    }
    // Runs host passes until done() holds; false means it gave up first.
    bool pumpUntil(const std::function<bool()>& done) { return host->pumpUntil(done); }

    // Final callbacks only; more than one for an id means a transfer ended twice.
    std::vector<Callback> finals(const std::string& id) const
    {
        std::vector<Callback> found;
        for (const auto& callback : host->answers(id))
            if (!callback.keepCallback)
                found.push_back(callback);
        return found;
    }
    // Runs until every transfer is over; then the one final result, and nothing after it.
    // "status message-JSON".
    std::string finalOf(const std::string& id)
    {
        EXPECT_TRUE(host->pumpUntilIdle()) << id;
        const auto all = finals(id);
        EXPECT_EQ(all.size(), 1u) << id;
        if (all.empty())
            return "<none>";
        // A kept callback after the final one would be a result after the end.
        EXPECT_TRUE(host->answers(id).back().keepCallback == 0) << "a result after the final one";
        lastMessage = all.back().message;
        // E.g. "1 {...}" on success or "9 {...}" on failure; tests often compare just substr(0,
        // 2), while lastMessage keeps the record for field checks.
        return std::to_string(all.back().status) + " " + all.back().messageJSON;
    }
    // Progress events are the kept callbacks; each must carry status 1.
    std::vector<HLNValue> progress(const std::string& id) const
    {
        std::vector<HLNValue> found;
        for (const auto& callback : host->answers(id))
            if (callback.keepCallback) {
                EXPECT_EQ(callback.status, 1);
                found.push_back(callback.message);
            }
        return found;
    }
    // Leftover temporary files in a folder.
    static std::vector<std::string> partFiles(const std::string& folder)
    {
        std::vector<std::string> names;
        std::error_code error;
        // Temporaries carry ".part-" in their names; the error_code overload makes a missing
        // folder give an empty list rather than throw.
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.path().filename().string().find(".part-") != std::string::npos)
                names.push_back(entry.path().filename().string());
        return names;
    }
    // The record form with no body or http_status, as answered below for codes 1, 2 and 4.
    static HLNValue error(int code, const std::string& source, const std::string& target)
    {
        return {{"code", code}, {"source", source}, {"target", target}};
    }

    // Argument order is source, target, a flag always false here, objectId and headers; objectId
    // is what abort names.
    std::string download(const std::string& source, const std::string& target, HLNValue objectId = nullptr,
                         HLNValue headers = nullptr)
    {
        return call("download", {source, target, false, objectId, headers});
    }

    std::string container, documents;
    std::shared_ptr<const plat::AppDirs> dirs;
    std::shared_ptr<FakeHost> host;
    std::shared_ptr<HLNFileTransfer> plugin;
    // A new server per test; TearDown stops it first.
    std::unique_ptr<TestHttpServer> server = std::make_unique<TestHttpServer>();
    // The message of the last final answer read by finalOf.
    HLNValue lastMessage;
};

// One 1 MiB download through a missing folder chain, checking the answer entry, the written bytes,
// the progress events and the request headers.
TEST_F(HLNFileTransferTest, DownloadWritesTheFileReportsProgressAndAnswersItsEntry)
{
    // 1 << 20 is 1048576 bytes, enough for several progress events.
    const std::string content = patterned(1 << 20);
    server->handle("/big", [&](auto& exchange) { exchange.respond(200, {{"Content-Type", "application/octet-stream"}}, content); });
    writeFile(documents + "/old.bin", "what stood here before");
    // "//" folded; the missing folders made; an existing file replaced whole.
    const std::string id = download(server->url("/big"), documents + "//new//deeper/old.bin", "one",
                                    {{"X-Custom", "yes"}, {"user-agent", "Page/2"}, {"Content-Length", "5"}});
    // Written after the call but before any pumping, so the transfer must replace this whole file,
    // not append to it or keep its tail.
    writeFile(documents + "/new/deeper/old.bin", "an older file");
    // The entry names the file by its path in the persistent file system, with "//" folded.
    EXPECT_EQ(finalOf(id).substr(0, 2), "1 ");
    EXPECT_EQ(lastMessage, HLNValue({{"isFile", true},
                                     {"isDirectory", false},
                                     {"name", "old.bin"},
                                     {"fullPath", "/new/deeper/old.bin"},
                                     {"filesystemName", "persistent"},
                                     {"nativeURL", "file://" + documents + "/new/deeper/old.bin"}}));
    EXPECT_TRUE(readFile(documents + "/new/deeper/old.bin") == content);
    // The temporary sat beside the target and must be gone once the target is written.
    EXPECT_TRUE(partFiles(documents + "/new/deeper").empty());
    // The file of the same name one folder up is untouched.
    EXPECT_EQ(readFile(documents + "/old.bin"), "what stood here before");

    const auto events = progress(id);
    ASSERT_FALSE(events.empty());
    // Loaded may repeat but never falls, and the last event must reach the full 1048576.
    std::int64_t previous = 0;
    for (const auto& event : events) {
        EXPECT_EQ(event["lengthComputable"], true);
        EXPECT_EQ(event["total"], 1 << 20);
        EXPECT_GE(event["loaded"].get<std::int64_t>(), previous);
        previous = event["loaded"].get<std::int64_t>();
    }
    EXPECT_EQ(previous, 1 << 20);

    // The first request the server saw carries the plugin's X-Requested-With together with the
    // page's headers.
    const auto request = server->requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("X-Requested-With"), "XMLHttpRequest");
    EXPECT_EQ(request.header("X-Custom"), "yes");
    // Page header names match case-insensitively: "user-agent" took the place of the host's own.
    EXPECT_EQ(request.header("User-Agent"), "Page/2");  // the page's header replaces the host's
    // The page's Content-Length of 5 is dropped for a GET.
    EXPECT_FALSE(request.header("Content-Length"));      // a GET's framing is not the page's
    EXPECT_EQ(plugin->activeTransferCount(), 0u);
    // No background task is left outstanding once the transfer has ended.
    EXPECT_TRUE(plat::BackgroundTasks::shared().outstanding().empty());
}

TEST_F(HLNFileTransferTest, DownloadErrorsLeaveWhatStoodAtTheTargetAlone)
{
    server->handle("/404", [](auto& exchange) { exchange.respond(404, {}, "no such thing"); });
    server->handle("/304", [](auto& exchange) { exchange.respond(304); });
    server->handle("/500", [](auto& exchange) { exchange.respond(500, {}, "broken"); });
    server->handle("/401", [](auto& exchange) { exchange.respond(401, {}, "who are you"); });
    server->handle("/cut", [](auto& exchange) {
        // Announces 1000 bytes, sends 11 and closes: a cut body, answered as code 3 with the 200
        // status.
        exchange.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly a part");
        exchange.close();
    });
    server->handle("/ok", [](auto& exchange) { exchange.respond(200, {}, "new content"); });
    // A redirect onto a file URL is not followed to the local file; it ends as code 3 with
    // http_status 0.
    server->handle("/to-file", [](auto& exchange) { exchange.respond(302, {{"Location", "file:///etc/hostname"}}); });
    // A port with nothing listening, for a connection error.
    const std::string refused = "http://127.0.0.1:" + std::to_string(TestHttpServer::refusedPort()) + "/x";
    struct Case {
        std::string source;
        std::string target;  // below Documents
        std::string expected;  // status and record, without source and target
    };
    fs::create_directories(documents + "/a folder/inside");
    // Per case: 404 gives code 1, 304 code 5; other HTTP errors, refused connections, cut bodies
    // and file redirects give code 3; a folder as target answers status 6, code 1, after the
    // server replied 200.
    const Case cases[] = {
        {server->url("/404"), "/kept.txt", R"(9 {"body":"no such thing","code":1,"http_status":404})"},
        {server->url("/304"), "/kept.txt", R"(9 {"body":"","code":5,"http_status":304})"},
        {server->url("/500"), "/kept.txt", R"(9 {"body":"broken","code":3,"http_status":500})"},
        {server->url("/401"), "/kept.txt", R"(9 {"body":"who are you","code":3,"http_status":401})"},
        {refused, "/kept.txt", R"(9 {"body":"","code":3,"http_status":0})"},
        {server->url("/cut"), "/kept.txt", R"(9 {"body":"","code":3,"http_status":200})"},
        {server->url("/to-file"), "/kept.txt", R"(9 {"body":"","code":3,"http_status":0})"},
        {server->url("/ok"), "/a folder", R"(6 {"body":"Could not create target file","code":1,"http_status":200})"},
    };
    // Every case fails against the same freshly written kept.txt.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " " + c.target);
        writeFile(documents + "/kept.txt", "the user's file");
        const std::string id = download(c.source, documents + c.target);
        std::string answer = finalOf(id);
        HLNValue record = lastMessage;
        EXPECT_EQ(record["source"], c.source);
        // Native target paths come back in the record as hlnfile URLs of the persistent file
        // system.
        EXPECT_EQ(record["target"], "hlnfile://localhost/persistent" + c.target);
        record.erase("source");
        record.erase("target");
        EXPECT_EQ(answer.substr(0, 2) + record.dump(), c.expected);
        EXPECT_EQ(readFile(documents + "/kept.txt"), "the user's file");
        // The folder used as a target and its contents survive the failed write.
        EXPECT_TRUE(fs::is_directory(documents + "/a folder/inside"));
        EXPECT_TRUE(partFiles(documents).empty());
    }
}

TEST_F(HLNFileTransferTest, TargetsOutsideTheFileSystemsAndBadSourcesAnswerCode2)
{
    plat::LogCapture log;
    const std::string source = server->url("/anything");
    struct Case {
        std::string source;
        std::string target;
        std::string recordTarget;
        const char* logged;
    };
    // Each case is refused as code 2 before any request: a relative or foreign target, a native
    // path outside the container ("//" folded in record and log), an unknown file system, an
    // unparsable server URL, and the host's own Library folders reached by URL or path.
    const Case cases[] = {
        {source, "relative.txt", "relative.txt", "File Tranfer Error: Invalid target URL relative.txt"},
        {source, "assets-library://asset/asset.JPG?id=1", "assets-library://asset/asset.JPG?id=1",
         "File Tranfer Error: Invalid target URL assets-library://"},
        {source, "/etc//outside.txt", "/etc/outside.txt", "File Tranfer Error: Invalid target URL /etc/outside.txt"},
        {source, "hlnfile://localhost/nothing/x.txt", "hlnfile://localhost/nothing/x.txt", "Invalid target URL"},
        {"not a url", documents + "/x.txt", documents + "/x.txt", "File Transfer Error: Invalid server URL not a url"},
        // The host's private folders belong to no file system, though "library" holds them.
        {source, "hlnfile://localhost/library/Cookies/transfers.cookies",
         "hlnfile://localhost/library/Cookies/transfers.cookies", "Invalid target URL"},
        {source, container + "/Library/Preferences/planted.json", container + "/Library/Preferences/planted.json",
         "Invalid target URL"},
        {source, "hlnfile://localhost/library/Caches", "hlnfile://localhost/library/Caches", "Invalid target URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        log.clear();
        const std::string id = download(c.source, c.target);
        EXPECT_EQ(finalOf(id), "9 " + error(2, c.source, c.recordTarget).dump());
        EXPECT_TRUE(log.contains(c.logged)) << log.lines().size();
    }
    // No case reached the server.
    EXPECT_EQ(server->requestCount(), 0u);
    // Nothing was created at any refused target.
    EXPECT_FALSE(fs::exists("/etc/outside.txt"));
    EXPECT_FALSE(fs::exists(container + "/Library/Preferences/planted.json"));
    EXPECT_FALSE(fs::exists(container + "/Library/Cookies/transfers.cookies"));
}

TEST_F(HLNFileTransferTest, AbortMidDownloadSendsOneCode4AndLeavesNoPartialFile)
{
    // Sends 5000 of 100000 bytes, then blocks until the gate opens, holding the download mid-body.
    auto gate = server->makeGate();
    server->handle("/slow", [&](auto& exchange) {
        exchange.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'x'));
        gate->wait();
        exchange.send(std::string(95000, 'y'));
    });
    writeFile(documents + "/target.txt", "before");
    const std::string url = server->url("/slow");
    const std::string id = download(url, documents + "/target.txt", "abort-me");
    // A progress event means bytes have been written, so a temporary exists by now.
    ASSERT_TRUE(pumpUntil([&] { return !progress(id).empty(); }));
    // Exactly one temporary while the body is incomplete.
    EXPECT_EQ(partFiles(documents).size(), 1u);
    const std::string abortId = call("abort", {"abort-me"});
    // Repeating the abort, or naming an unknown id, must end nothing a second time.
    call("abort", {"abort-me"});         // a second abort finds nothing
    call("abort", {"no such transfer"});  // nor does an unknown id
    // The code 4 record comes while the server is still blocked.
    EXPECT_EQ(finalOf(id), "9 " + error(4, url, "hlnfile://localhost/persistent/target.txt").dump());
    // Releasing the server after the abort must bring no second final answer and write nothing to
    // the target.
    gate->open();
    ASSERT_TRUE(host->pumpUntilIdle());
    EXPECT_EQ(finals(id).size(), 1u);
    // abort itself gets no callback.
    EXPECT_TRUE(host->answers(abortId).empty());
    EXPECT_EQ(readFile(documents + "/target.txt"), "before");
    EXPECT_TRUE(partFiles(documents).empty());
    EXPECT_EQ(plugin->activeTransferCount(), 0u);
    EXPECT_TRUE(plat::BackgroundTasks::shared().outstanding().empty());
}

TEST_F(HLNFileTransferTest, AbortRacingTheFinishGivesExactlyOneEnd)
{
    server->handle("/quick", [](auto& exchange) { exchange.respond(200, {}, "done"); });
    int successes = 0;
    // 40 rounds, each a fresh download under the reused objectId "race".
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        const std::string target = documents + "/race" + std::to_string(i) + ".txt";
        const std::string id = download(server->url("/quick"), target, "race");
        // The request has reached the server before abort is sent, so the abort can land before,
        // during or after the short body.
        ASSERT_TRUE(server->waitForRequests(static_cast<std::size_t>(i + 1)));
        // Delays step through 0, 50, ... 350 microseconds as i % 8 goes from 0 to 7, spreading the
        // abort over the finish.
        std::this_thread::sleep_for(std::chrono::microseconds(50 * (i % 8)));
        call("abort", {"race"});
        const std::string answer = finalOf(id);
        // Either end is allowed, but only one: success leaves the whole file, code 4 leaves no
        // file at all.
        if (answer.starts_with("1 ")) {
            ++successes;
            EXPECT_EQ(readFile(target), "done");
        } else {
            EXPECT_EQ(lastMessage["code"], 4);
            EXPECT_FALSE(fs::exists(target));
        }
    }
    EXPECT_TRUE(partFiles(documents).empty());
    // The success count is recorded, not checked, since it depends on timing.
    RecordProperty("successes", successes);
}

TEST_F(HLNFileTransferTest, ResetAndExpiryCancelSilentlyAndASecondTransferKeepsItsEntry)
{
    auto gate = server->makeGate();
    server->handle("/slow", [&](auto& exchange) {
        // Announces 10 bytes, sends 3 and waits; every /slow download shares this one gate.
        exchange.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
        gate->wait();
        exchange.send("defghij");
    });
    writeFile(documents + "/one.txt", "one before");
    const std::string first = download(server->url("/slow"), documents + "/one.txt", "a");
    // No objectId, yet reset below still ends it.
    const std::string second = download(server->url("/slow"), documents + "/two.txt");  // no objectId
    ASSERT_TRUE(pumpUntil([&] { return !progress(first).empty() && !progress(second).empty(); }));
    // Reset ends both transfers with no final callback, leaves one.txt as it was and two.txt
    // unmade.
    plugin->onReset();
    ASSERT_TRUE(host->pumpUntilIdle());
    EXPECT_TRUE(finals(first).empty());
    EXPECT_TRUE(finals(second).empty());
    EXPECT_EQ(readFile(documents + "/one.txt"), "one before");
    EXPECT_FALSE(fs::exists(documents + "/two.txt"));
    EXPECT_TRUE(partFiles(documents).empty());

    // Two transfers under one objectId: abort reaches the second only, and the first's
    // end does not take the second's entry; background expiry then ends it silently.
    const std::string older = download(server->url("/slow"), documents + "/older.txt", "same");
    ASSERT_TRUE(pumpUntil([&] { return !progress(older).empty(); }));
    const std::string newer = download(server->url("/slow"), documents + "/newer.txt", "same");
    ASSERT_TRUE(pumpUntil([&] { return !progress(newer).empty(); }));
    // One entry while two downloads run: the newer took the entry under "same".
    EXPECT_EQ(plugin->activeTransferCount(), 1u);
    call("abort", {"same"});
    // The abort ends the newer one with code 4; the older keeps running.
    ASSERT_TRUE(pumpUntil([&] { return !finals(newer).empty(); }));
    EXPECT_EQ(finals(newer).at(0).message["code"], 4);
    auto thirdGate = server->makeGate();
    server->handle("/third", [&](auto& exchange) {
        exchange.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
        thirdGate->wait();
    });
    const std::string third = download(server->url("/third"), documents + "/third.txt", "same");
    ASSERT_TRUE(pumpUntil([&] { return !progress(third).empty(); }));
    // Opening the gate lets the older one finish with all ten bytes.
    gate->open();  // the oldest one finishes: the entry under "same" stays the third's
    ASSERT_TRUE(pumpUntil([&] { return !finals(older).empty(); }));
    EXPECT_EQ(finals(older).at(0).status, 1);
    EXPECT_EQ(readFile(documents + "/older.txt"), "abcdefghij");
    // The older one's end leaves the third's entry under "same" in place, so the next abort still
    // reaches the third.
    EXPECT_EQ(plugin->activeTransferCount(), 1u);
    call("abort", {"same"});
    ASSERT_TRUE(host->pumpUntilIdle());
    ASSERT_EQ(finals(third).size(), 1u);
    EXPECT_EQ(finals(third).at(0).message["code"], 4);
    thirdGate->open();

    auto stall = server->makeGate();
    server->handle("/stall", [&](auto& exchange) {
        exchange.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
        stall->wait();
    });
    const std::string expiring = download(server->url("/stall"), documents + "/expiring.txt", "x");
    ASSERT_TRUE(pumpUntil([&] { return !progress(expiring).empty(); }));
    // Expiry ends the stalled transfer with no final callback and removes its temporary.
    plat::BackgroundTasks::shared().expireAll();
    ASSERT_TRUE(host->pumpUntilIdle());
    EXPECT_TRUE(finals(expiring).empty());
    EXPECT_TRUE(partFiles(documents).empty());
    // Releases the handler so the server can stop.
    stall->open();
}

TEST_F(HLNFileTransferTest, ProgressWithoutALengthWaitsForTheHeadRequest)
{
    const std::string body = patterned(300000);
    // The GET sends its first chunk only after the HEAD is answered, so every progress event
    // already knows the total.
    auto headAnswered = server->makeGate();
    server->handle("/chunked", [&](auto& exchange) {
        if (exchange.request.method == "HEAD") {
            // The HEAD gives the full length the chunked GET leaves out.
            exchange.respond(200, {{"Content-Length", std::to_string(body.size())}});
            headAnswered->open();
            return;
        }
        exchange.respondChunked(200);
        headAnswered->wait();
        std::this_thread::sleep_for(50ms);
        // Three chunks of 100000 with short pauses, for several progress events.
        for (std::size_t at = 0; at < body.size(); at += 100000) {
            exchange.chunk(body.substr(at, 100000));
            std::this_thread::sleep_for(5ms);
        }
        exchange.endChunks();
    });
    server->handle("/partial", [&](auto& exchange) {
        // A 206 with no length: its events must report total -1 and lengthComputable false.
        exchange.respondChunked(206);
        exchange.chunk("some");
        exchange.chunk("bytes");
        exchange.endChunks();
    });
    server->handle("/nolength", [&](auto& exchange) {
        if (exchange.request.method == "HEAD") {
            // Neither HEAD nor GET gives a length: no progress events at all.
            exchange.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            return;
        }
        exchange.respondChunked(200);
        exchange.chunk("unknown length");
        exchange.endChunks();
    });

    // X-Page shows the page's headers go on the HEAD as well.
    const std::string id = download(server->url("/chunked"), documents + "/c.bin", nullptr, {{"X-Page", "1"}});
    EXPECT_EQ(finalOf(id).substr(0, 2), "1 ");
    EXPECT_TRUE(readFile(documents + "/c.bin") == body);
    const auto events = progress(id);
    ASSERT_FALSE(events.empty());
    for (const auto& event : events) {
        EXPECT_EQ(event["lengthComputable"], true);
        EXPECT_EQ(event["total"], body.size());
    }
    bool sawHead = false;
    for (const auto& request : server->requests())
        if (request.method == "HEAD") {
            sawHead = true;
            // The HEAD asks for the uncompressed length and carries the page's headers.
            EXPECT_EQ(request.header("Accept-Encoding"), "identity");
            EXPECT_EQ(request.header("X-Page"), "1");
        }
    EXPECT_TRUE(sawHead);

    const std::string partial = download(server->url("/partial"), documents + "/p.bin");
    EXPECT_EQ(finalOf(partial).substr(0, 2), "1 ");
    for (const auto& event : progress(partial))
        EXPECT_EQ(event, HLNValue({{"lengthComputable", false}, {"loaded", event["loaded"]}, {"total", -1}}));
    EXPECT_FALSE(progress(partial).empty());

    const std::string unknown = download(server->url("/nolength"), documents + "/n.bin");
    EXPECT_EQ(finalOf(unknown).substr(0, 2), "1 ");
    EXPECT_TRUE(progress(unknown).empty());
    EXPECT_EQ(readFile(documents + "/n.bin"), "unknown length");
}

TEST_F(HLNFileTransferTest, RedirectsAndEmptyBodiesAndWriteErrors)
{
    // The relative Location is followed and only the final body is written.
    server->handle("/moved", [](auto& exchange) { exchange.respond(302, {{"Location", "/final"}}, "not this"); });
    server->handle("/final", [](auto& exchange) { exchange.respond(200, {}, "the final body"); });
    server->handle("/empty", [](auto& exchange) { exchange.respond(200); });
    server->handle("/large", [](auto& exchange) { exchange.respond(200, {}, std::string(200000, 'z')); });

    const std::string moved = download(server->url("/moved"), documents + "/moved.txt");
    EXPECT_EQ(finalOf(moved).substr(0, 2), "1 ");
    EXPECT_EQ(readFile(documents + "/moved.txt"), "the final body");

    writeFile(documents + "/empty.txt", "replaced by nothing");
    // An empty 200 body still replaces the existing file with an empty one.
    const std::string empty = download(server->url("/empty"), documents + "/empty.txt");
    EXPECT_EQ(finalOf(empty).substr(0, 2), "1 ");
    EXPECT_TRUE(fs::exists(documents + "/empty.txt"));
    EXPECT_EQ(fs::file_size(documents + "/empty.txt"), 0u);

    // A file-size limit makes the writes fail part way: the target-file error, not success.
    writeFile(documents + "/limited.txt", "kept");
    // The process-wide file-size limit drops to 50000 bytes for a 200000-byte body; SIGXFSZ is
    // ignored so the write fails instead of the signal ending the test.
    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 50000;
    setrlimit(RLIMIT_FSIZE, &limited);
    const std::string large = download(server->url("/large"), documents + "/limited.txt");
    const std::string answer = finalOf(large);
    // Restored right after the final answer, before the test writes or reads any more files.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(answer.substr(0, 2), "6 ");
    EXPECT_EQ(lastMessage["code"], 1);
    EXPECT_EQ(lastMessage["http_status"], 200);
    // The write error's text becomes the body, with status 6, code 1 and the server's 200.
    EXPECT_EQ(lastMessage["body"], "File too large");
    EXPECT_EQ(readFile(documents + "/limited.txt"), "kept");
    EXPECT_TRUE(partFiles(documents).empty());
}

// --- uploads ---

class HLNFileTransferUploadTest : public HLNFileTransferTest {
protected:
    void SetUp() override
    {
        HLNFileTransferTest::SetUp();
        server->handle("/upload", [](auto& exchange) {
            // Two X-Fold headers, which reach the page folded as "1, 2".
            exchange.respond(201, {{"X-Fold", "1"}, {"X-Fold", "2"}}, "stored");
        });
    }
    // Uploads `file` (written to Documents) with the arguments after the server URL.
    std::string upload(const std::string& file, HLNValue rest = HLNValue::array())
    {
        // Always the same Documents file, so each call overwrites the previous source.
        writeFile(documents + "/up.bin", file);
        // The rest follow source and server: form field name, file name, content type, parameters,
        // a flag always false here, chunked mode, headers, objectId and method.
        HLNValue arguments = HLNValue::array({documents + "/up.bin", server->url("/upload")});
        for (auto& value : rest)
            arguments.push_back(value);
        return call("upload", arguments);
    }
    // The server's last recorded request, that of the latest upload.
    TestHttpServer::Request lastRequest() const { return server->requests().back(); }
};

// The expected file part: its headers with the part's own Content-Length, the bytes, and the
// closing boundary; the defaults are what the plugin uses when the page names none.
std::string filePart(const std::string& file, const std::string& name = "file", const std::string& fileName = "image.jpg",
                     const std::string& type = "image/jpeg", const std::string& boundary = kBoundary)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName
        + "\"\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(file.size()) + "\r\n\r\n" + file
        + "\r\n--" + boundary + "--\r\n";
}

TEST_F(HLNFileTransferUploadTest, TheBodyIsByteExactInEveryMode)
{
    const std::string field = std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"";
    // Null and object values are left out of the form, true is sent as 1, and __cookie becomes the
    // Cookie header instead of a field.
    const HLNValue params = {{"a", "text"}, {"b", 5}, {"c", true}, {"d", nullptr}, {"e", {{"x", 1}}},
                             {"f", 2.5}, {"__cookie", "k=v"}};
    // Fields a, b, c, f in that order, all before the file part.
    const std::string fields = field + "a\"\r\n\r\ntext\r\n" + field + "b\"\r\n\r\n5\r\n" + field + "c\"\r\n\r\n1\r\n"
        + field + "f\"\r\n\r\n2.5\r\n";
    // Sizes 0, 3 and 200 KiB through every mix of chunked, multipart and parameters: 24 uploads.
    for (const std::size_t size : {std::size_t {0}, std::size_t {3}, std::size_t {200 * 1024}}) {
        const std::string file = patterned(size);
        for (const bool chunked : {true, false}) {
            for (const bool multipart : {true, false}) {
                for (const bool withParams : {false, true}) {
                    SCOPED_TRACE(std::to_string(size) + (chunked ? " chunked" : " whole") + (multipart ? " multipart" : " raw")
                                 + (withParams ? " params" : ""));
                    // A page Content-Type makes the upload raw; without one it is multipart.
                    HLNValue headers = multipart ? HLNValue(nullptr) : HLNValue({{"Content-Type", "application/raw"}});
                    const std::string id = upload(file, {nullptr, nullptr, nullptr, withParams ? params : HLNValue(nullptr),
                                                         false, chunked, headers, "up"});
                    EXPECT_EQ(finalOf(id).substr(0, 2), "1 ");
                    const auto request = lastRequest();
                    // Raw mode sends only the file; parameters appear only in a multipart body.
                    const std::string expected = !multipart ? file : (withParams ? fields : "") + filePart(file);
                    EXPECT_EQ(request.body.size(), expected.size());
                    EXPECT_TRUE(request.body == expected);
                    EXPECT_EQ(request.method, "POST");
                    // Chunked mode too sends a Content-Length and no Transfer-Encoding.
                    EXPECT_EQ(request.header("Content-Length"), std::to_string(expected.size()));
                    EXPECT_EQ(request.header("Content-Type"),
                              multipart ? std::string("multipart/form-data; boundary=") + kBoundary : "application/raw");
                    EXPECT_FALSE(request.header("Expect"));
                    EXPECT_FALSE(request.header("Transfer-Encoding"));
                    EXPECT_EQ(request.header("User-Agent"), "FakeHost/1.0");
                    EXPECT_EQ(request.header("X-Requested-With"), "XMLHttpRequest");
                    // With no cookie stored, a Cookie header appears only from the __cookie
                    // parameter.
                    EXPECT_EQ(request.header("Cookie"), withParams ? std::optional<std::string>("k=v") : std::nullopt);
                    EXPECT_EQ(lastMessage["responseCode"], 201);
                    EXPECT_EQ(lastMessage["response"], "stored");
                    EXPECT_EQ(lastMessage["headers"]["X-Fold"], "1, 2");
                    EXPECT_EQ(lastMessage["bytesSent"], expected.size() + 6);
                    const auto events = progress(id);
                    // An empty raw body gives no progress events to check.
                    if (expected.empty())
                        continue;
                    ASSERT_FALSE(events.empty());
                    std::int64_t previous = 0;
                    for (const auto& event : events) {
                        EXPECT_EQ(event["lengthComputable"], true);
                        EXPECT_EQ(event["total"], expected.size());
                        EXPECT_GE(event["loaded"].get<std::int64_t>(), previous);
                        previous = event["loaded"].get<std::int64_t>();
                    }
                    // Progress ends at the full body size.
                    EXPECT_EQ(previous, static_cast<std::int64_t>(expected.size()));
                }
            }
        }
    }
}

TEST_F(HLNFileTransferUploadTest, HeadersNamesAndBoundaryAreMadeSafe)
{
    plat::LogCapture log;
    // Page headers: null, a list folded, a case-insensitive override, a Content-Length
    // replaced, a value with CR LF and a name that is no token skipped.
    const HLNValue headers = {{"X-Null", nullptr},
                              {"X-List", {"a", "b", 3}},
                              {"user-agent", "Page/1"},
                              {"Content-Length", "1"},
                              {"X-Evil", "v\r\nInjected: yes"},
                              {"Bad Name", "v"}};
    // Quotes and CR LF in the field name, file name, type and a parameter name come out
    // percent-encoded; the parameter's value keeps them; PUT replaces POST.
    std::string id = upload("abc", {"my\"key\r\n", "na\"me\r\n.txt", "text/plain\r\nX: y", {{"q\"", "v\r\nw"}}, false, true,
                                    headers, "h", "PUT"});
    EXPECT_EQ(finalOf(id).substr(0, 2), "1 ");
    auto request = lastRequest();
    EXPECT_EQ(request.method, "PUT");
    // A null header value is sent as the text "null", and a list is joined with commas and no
    // spaces.
    EXPECT_EQ(request.header("X-Null"), "null");
    EXPECT_EQ(request.header("X-List"), "a,b,3");
    EXPECT_EQ(request.header("User-Agent"), "Page/1");
    // A value holding CR LF drops the whole header, so no extra line reaches the server, and the
    // skip is logged.
    EXPECT_FALSE(request.header("X-Evil"));
    EXPECT_FALSE(request.header("Injected"));
    EXPECT_FALSE(request.header("Bad Name"));
    // Content-Length is the real body length, not the page's "1".
    EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));
    EXPECT_TRUE(log.contains("skipped the request header \"X-Evil\""));
    const std::string expected = std::string("--") + kBoundary
        + "\r\nContent-Disposition: form-data; name=\"q%22\"\r\n\r\nv\r\nw\r\n"
        + filePart("abc", "my%22key%0D%0A", "na%22me%0D%0A.txt", "text/plain%0D%0AX: y");
    EXPECT_TRUE(request.body == expected) << request.body;

    // A file holding the boundary gets a random one, in the body and the Content-Type.
    const std::string holding = std::string("\r\n--") + kBoundary + "--\r\ninjected";
    id = upload(holding);
    EXPECT_EQ(finalOf(id).substr(0, 2), "1 ");
    request = lastRequest();
    const std::string contentType = request.header("Content-Type").value_or("");
    // The random boundary starts with the default one and "-", and the same string is used in the
    // body.
    ASSERT_TRUE(contentType.starts_with(std::string("multipart/form-data; boundary=") + kBoundary + "-"));
    const std::string boundary = contentType.substr(contentType.find('=') + 1);
    EXPECT_TRUE(request.body == filePart(holding, "file", "image.jpg", "image/jpeg", boundary));
}

TEST_F(HLNFileTransferUploadTest, SourcesAndServersThatFail)
{
    plat::LogCapture log;
    const std::string server = this->server->url("/upload");
    struct Case {
        std::string source;
        std::string serverURL;
        std::string expected;
        const char* logged;
    };
    // The transfers' cookie jar inside the container, planted with content to show an upload
    // cannot send it.
    const std::string cookies = container + "/Library/Cookies/transfers.cookies";
    writeFile(cookies, "secret cookies");
    fs::create_symlink(cookies, documents + "/cookies-link");
    // A file of the user's outside the page's file systems.
    const std::string outside = fs::weakly_canonical(hln::test::makeTempDir()).string() + "/id_rsa";
    writeFile(outside, "private key");
    fs::create_symlink(outside, documents + "/key-link");
    // Starts inside Documents but climbs out with "..".
    const std::string climbing = documents + "/" + fs::relative(outside, documents).string();
    // Missing or refused local sources answer code 1 with the server URL as target.
    auto notFound = [&](const std::string& source) { return "9 " + error(1, source, server).dump(); };
    // A data URL without a comma is code 2; sources outside the file systems, the cookie jar,
    // missing files and unknown file systems are code 1 whether named by path, URL or link; a bad
    // server URL is code 2.
    const Case cases[] = {
        {"data:text/plain;base64", server, "9 " + error(2, "data:text/plain;base64", server).dump(), nullptr},
        // Outside the page's file systems: by path, by file URL, climbing out, by a link out.
        {outside, server, notFound(outside), "Error opening file"},
        {"file://" + outside, server, notFound("file://" + outside), "Error opening file"},
        {"file://localhost" + outside, server, notFound("file://localhost" + outside), "Error opening file"},
        {climbing, server, notFound(climbing), "Error opening file"},
        {documents + "/key-link", server, notFound(documents + "/key-link"), "Error opening file"},
        {"hlnfile://localhost/root" + outside, server, notFound("hlnfile://localhost/root" + outside), nullptr},
        // The host's private folders, by path, by link and through "library".
        {cookies, server, "9 " + error(1, cookies, server).dump(), "Error opening file"},
        {documents + "/cookies-link", server, "9 " + error(1, documents + "/cookies-link", server).dump(),
         "Error opening file"},
        {"hlnfile://localhost/library/Cookies/transfers.cookies", server,
         "9 " + error(1, "hlnfile://localhost/library/Cookies/transfers.cookies", server).dump(), nullptr},
        {documents + "/missing.bin", server, "9 " + error(1, documents + "/missing.bin", server).dump(),
         "Error opening file"},
        {"hlnfile://localhost/persistent/missing.bin", server,
         "9 " + error(1, "hlnfile://localhost/persistent/missing.bin", server).dump(), nullptr},
        {"hlnfile://localhost/unknown/x.bin", server, "9 " + error(1, "hlnfile://localhost/unknown/x.bin", server).dump(),
         "Error opening file"},
        {"data:;base64,aGk=", "not a server", "9 " + error(2, "data:;base64,aGk=", "not a server").dump(),
         "File Transfer Error: Invalid server URL not a server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        log.clear();
        EXPECT_EQ(finalOf(call("upload", {c.source, c.serverURL})), c.expected);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
    // No refused case reached the server.
    EXPECT_EQ(this->server->requestCount(), 0u);

    // A data URL, an empty one, and a file of a file system are sent as they are.
    EXPECT_EQ(finalOf(call("upload", {"data:text/plain;base64,aGk=", server, nullptr, nullptr, nullptr, nullptr,
                                      false, true, {{"Content-Type", "text/plain"}}})).substr(0, 2), "1 ");
    // The data URL's decoded bytes are the whole raw body.
    EXPECT_EQ(lastRequest().body, "hi");
    EXPECT_EQ(finalOf(call("upload", {"data:text/plain;base64,", server, nullptr, nullptr, nullptr, nullptr, false,
                                      true, {{"Content-Type", "text/plain"}}})).substr(0, 2), "1 ");
    // An empty data URL in chunked raw mode logs that it is unsupported, yet still answers success
    // with an empty body.
    EXPECT_EQ(lastRequest().body, "");
    EXPECT_TRUE(log.contains("Uploading of an empty file is not supported for chunkedMode=true and multipart=false"));
    writeFile(documents + "/fs.txt", "from the file system");
    EXPECT_EQ(finalOf(call("upload", {"hlnfile://localhost/persistent/fs.txt", server, nullptr, nullptr, nullptr,
                                      nullptr, false, false, {{"Content-Type", "text/plain"}}})).substr(0, 2), "1 ");
    // A file named by its persistent file-system URL is read and sent as it is.
    EXPECT_EQ(lastRequest().body, "from the file system");

    // HTTP errors: the body as text (Latin-1 when it is not UTF-8), and connection errors.
    this->server->handle("/latin", [](auto& exchange) { exchange.respond(404, {}, "caf\xe9"); });
    // A 404 body byte that is not valid UTF-8 comes back read as Latin-1, 0xE9 becoming the UTF-8
    // bytes C3 A9.
    const std::string latin = this->server->url("/latin");
    EXPECT_EQ(finalOf(call("upload", {"data:;base64,aGk=", latin})),
              "9 " + HLNValue({{"body", "caf\xc3\xa9"}, {"code", 3}, {"http_status", 404}, {"source", "data:;base64,aGk="},
                               {"target", latin}}).dump());
    // A refused connection is code 3 with http_status 0 and an empty body.
    const std::string refused = "http://127.0.0.1:" + std::to_string(TestHttpServer::refusedPort()) + "/";
    EXPECT_EQ(finalOf(call("upload", {"data:;base64,aGk=", refused})),
              "9 " + HLNValue({{"body", ""}, {"code", 3}, {"http_status", 0}, {"source", "data:;base64,aGk="},
                               {"target", refused}}).dump());
    // The log keeps credentials and long data out; the page's record is whole.
    const std::string refusedHost = "127.0.0.1:" + std::to_string(TestHttpServer::refusedPort());
    // Credentials, query and fragment must stay out of the logged target while the page's record
    // keeps them.
    const std::string secret = "http://user:secret@" + refusedHost + "/?token=querytoken#fragmenttoken";
    // 400 characters of data: the log may not hold even 100 of them in a row.
    const std::string longData = "data:;base64," + std::string(400, 'A');
    log.clear();
    EXPECT_EQ(finalOf(call("upload", {longData, secret})).substr(0, 2), "9 ");
    EXPECT_EQ(lastMessage["target"], secret);
    EXPECT_EQ(lastMessage["source"], longData);
    EXPECT_FALSE(log.contains("secret"));
    EXPECT_FALSE(log.contains("querytoken"));
    EXPECT_FALSE(log.contains("fragmenttoken"));
    // The logged target keeps only scheme, host, port and path.
    EXPECT_TRUE(log.contains("\"target\":\"http://" + refusedHost + "/\"")) << ::testing::PrintToString(log.lines());
    EXPECT_FALSE(log.contains(std::string(100, 'A')));
    EXPECT_TRUE(log.contains("FileTransferError"));
}

TEST_F(HLNFileTransferUploadTest, AbortBeforeTheAnswerEndsTheUploadWithCode4)
{
    auto gate = server->makeGate();
    server->handle("/held", [&](auto& exchange) {
        // Holds the answer until after the abort; the body has already been sent.
        gate->wait();
        exchange.respond(200, {}, "too late");
    });
    writeFile(documents + "/up.bin", patterned(100000));
    const std::string id = call("upload", {documents + "/up.bin", server->url("/held"), nullptr, nullptr, nullptr,
                                           nullptr, false, true, nullptr, "held"});
    // The request arrived and bytes went out, so the abort lands while the upload waits for its
    // answer.
    ASSERT_TRUE(pumpUntil([&] { return server->requestCount() == 1 && !progress(id).empty(); }));
    call("abort", {"held"});
    const std::string answer = finalOf(id);
    // The late answer after the abort must bring no second final.
    gate->open();
    ASSERT_TRUE(host->pumpUntilIdle());
    // Code 4 with source and target only.
    EXPECT_EQ(answer, "9 " + error(4, documents + "/up.bin", server->url("/held")).dump());
    EXPECT_EQ(finals(id).size(), 1u);
}

TEST_F(HLNFileTransferUploadTest, TransfersShareOneCookieJarUnlessAnUploadBringsItsOwnCookie)
{
    server->handle("/set", [](auto& exchange) { exchange.respond(200, {{"Set-Cookie", "session=abc; Path=/"}}, "set"); });
    // The Set-Cookie of this download goes into the shared jar.
    EXPECT_EQ(finalOf(download(server->url("/set"), documents + "/set.txt")).substr(0, 2), "1 ");
    // A later download sends the stored cookie.
    EXPECT_EQ(finalOf(download(server->url("/upload"), documents + "/again.txt")).substr(0, 2), "1 ");
    EXPECT_EQ(lastRequest().header("Cookie"), "session=abc");
    EXPECT_EQ(finalOf(upload("x")).substr(0, 2), "1 ");
    // Uploads read the same jar.
    EXPECT_EQ(lastRequest().header("Cookie"), "session=abc");
    // A __cookie parameter replaces the jar's cookie for that upload.
    EXPECT_EQ(finalOf(upload("x", {nullptr, nullptr, nullptr, {{"__cookie", "mine=1"}}})).substr(0, 2), "1 ");
    EXPECT_EQ(lastRequest().header("Cookie"), "mine=1");
    // The jar is kept in the container, apart from what pages can be served.
    EXPECT_NE(readFile(dirs->transferCookiesPath()).find("session"), std::string::npos);
}

}  // namespace
