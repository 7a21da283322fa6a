/*
 * Drives CappedDownload through HttpClient against a local test server, using a subclass that only
 * counts the bytes handed to take under a cap of 1000. Each route produces one outcome: a
 * Content-Length over the cap, a chunked body that grows past it, a body exactly at the cap, a
 * 404, a body cut short, and a refused connection. Each case checks the outcome, the HTTP status
 * and bounds on the bytes taken.
 */
#include "platform/net/CappedDownload.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/UrlRequest.h"
#include "tests/support/TestHttpServer.h"

namespace {

using hln::test::TestHttpServer;
using Outcome = plat::CappedDownload::Result::Outcome;

constexpr std::size_t kCap = 1000;

// Counts what it is handed.
class Counting final : public plat::CappedDownload {
public:
    Counting()
        : plat::CappedDownload(kCap)
    {
    }
    std::size_t taken = 0;

private:
    // Returning true asks for more; the test's upper bounds show the cap is applied by
    // CappedDownload, not here.
    bool take(const char*, std::size_t size) override
    {
        taken += size;
        return true;
    }
};

TEST(CappedDownload, RefusesALongerLengthBeforeTheBodyAndStopsABodyAtTheCap)
{
    TestHttpServer server;
    // Announced over the cap: nothing of the body that follows is handed on.
    server.handle("/announced", [](TestHttpServer::Exchange& exchange) {
        exchange.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kCap + 1) + "\r\nConnection: close\r\n\r\n"
                      + std::string(kCap / 2, 'a'));
    });
    server.handle("/endless", [](TestHttpServer::Exchange& exchange) {
        exchange.respondChunked(200);
        // Eight 300-byte chunks would total 2400; the loop also stops as soon as a chunk can no
        // longer be sent.
        for (int piece = 0; piece < 8 && exchange.chunk(std::string(300, 'e')); ++piece) {
        }
        exchange.endChunks();
    });
    server.handle("/whole", [](TestHttpServer::Exchange& exchange) { exchange.respond(200, {}, std::string(kCap, 'w')); });
    server.handle("/missing", [](TestHttpServer::Exchange& exchange) { exchange.respond(404, {}, "not here"); });
    server.handle("/cut", [](TestHttpServer::Exchange& exchange) {
        exchange.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this");
        exchange.close();
    });
    // A body of exactly kCap bytes is Loaded, so the cap itself is allowed. The cut body promises
    // 100 bytes but sends only the 9 of "only this". A refused connection has no status, so 0.
    const struct {
        std::string url;
        Outcome outcome;
        std::size_t takenAtLeast;
        std::size_t takenAtMost;
        long status;
    } cases[] = {
        {server.url("/announced"), Outcome::TooLarge, 0, 0, 200},
        {server.url("/endless"), Outcome::TooLarge, 0, kCap, 200},  // what came in pieces that fit
        {server.url("/whole"), Outcome::Loaded, kCap, kCap, 200},
        {server.url("/missing"), Outcome::HttpError, 0, 0, 404},
        {server.url("/cut"), Outcome::Failed, 0, 9, 200},
        {"http://127.0.0.1:" + std::to_string(TestHttpServer::refusedPort()) + "/x", Outcome::Failed, 0, 0, 0},
    };
    plat::HttpClient client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto download = std::make_shared<Counting>();
        client.start(plat::UrlRequest(*plat::Url::parse(c.url)), {}, download);
        // wait blocks until the download has its result.
        const auto result = download->wait();
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.httpStatus, c.status);
        EXPECT_GE(download->taken, c.takenAtLeast);
        EXPECT_LE(download->taken, c.takenAtMost);
    }
}

}  // namespace
