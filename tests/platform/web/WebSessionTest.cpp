/*
 * Tests the process-wide WebSession. Storage directories can be set only until the first web view
 * is created; after that, changes are refused with a log line. File read roots are stored in
 * resolved form, so paths through symlinks or '.' collapse into one entry, and missing folders are
 * refused. Session cookies are kept one per host and name, and each addition after a sink is set
 * is passed to it.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/web/WebSession.h"
#include "platform/web/WebViewFactory.h"
#include "tests/support/PlatformFixture.h"

TEST(WebSession, StorageFoldersAreFixedOnceTheFirstWebViewExists)
{
    auto& session = plat::WebSession::shared();
    EXPECT_FALSE(session.isInUse());
    // Accepted, because no web view exists yet.
    EXPECT_TRUE(session.setStorageDirectories("/c/Library/WebKit", "/c/Library/Caches/WebKit"));

    // Creating any web view through the factory marks the session in use and fixes the folders.
    auto view = plat::WebViewFactory::shared()->createWebView({});
    EXPECT_TRUE(session.isInUse());
    plat::LogCapture log;
    EXPECT_FALSE(session.setStorageDirectories("/other", "/other/cache"));
    EXPECT_TRUE(log.contains("cannot change once a web view exists"));
    EXPECT_EQ(session.dataDirectory(), "/c/Library/WebKit");
    EXPECT_EQ(session.cacheDirectory(), "/c/Library/Caches/WebKit");
}

TEST(WebSession, FileReadRootsAreResolvedFoldersNamedOnce)
{
    auto& session = plat::WebSession::shared();
    EXPECT_TRUE(session.fileReadRoots().empty());
    // Canonical, so the expected string matches the resolved form even if the temporary folder is
    // itself reached through a symlink.
    const std::filesystem::path root = std::filesystem::canonical(hln::test::makeTempDir());
    std::filesystem::create_directories(root / "app" / "www");
    std::filesystem::create_symlink(root / "app", root / "link");

    // This path and the next both resolve to root/app/www, one through the link and one through
    // '.'. The second add still succeeds but adds no second entry.
    EXPECT_TRUE(session.addFileReadRoot((root / "link" / "www").string()));
    EXPECT_TRUE(session.addFileReadRoot((root / "app" / "www" / ".").string()));
    plat::LogCapture log;
    EXPECT_FALSE(session.addFileReadRoot((root / "missing").string()));
    EXPECT_TRUE(log.contains("cannot be given the folder"));
    EXPECT_EQ(session.fileReadRoots(), std::vector<std::string>{(root / "app" / "www").string()});
}

TEST(WebSession, SessionCookiesAreKeptOnePerHostAndNameAndReachTheSink)
{
    auto& session = plat::WebSession::shared();
    // Added before any sink exists, so it is kept but never reaches the sink.
    session.addSessionCookie({"localhost", "hollin-origin-8080", "first"});
    std::vector<std::string> sunk;
    session.setCookieSink([&](const plat::WebSession::SessionCookie& cookie) { sunk.push_back(cookie.host + " " + cookie.value); });
    // Same name on a different host is a separate cookie; the next line, with the same host and
    // name, replaces "first" with "second".
    session.addSessionCookie({"127.0.0.1", "hollin-origin-8080", "first"});
    session.addSessionCookie({"localhost", "hollin-origin-8080", "second"});

    // The sink sees every addition made after it was set, including the replacement.
    EXPECT_EQ(sunk, (std::vector<std::string> {"127.0.0.1 first", "localhost second"}));
    std::vector<std::string> kept;
    for (const auto& cookie : session.sessionCookies())
        kept.push_back(cookie.host + " " + cookie.name + " " + cookie.value);
    EXPECT_EQ(kept, (std::vector<std::string> {"127.0.0.1 hollin-origin-8080 first", "localhost hollin-origin-8080 second"}));
    // reset drops every stored cookie.
    session.reset();
    EXPECT_TRUE(session.sessionCookies().empty());
}
