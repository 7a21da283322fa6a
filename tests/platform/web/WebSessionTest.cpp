#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/web/WebSession.h"
#include "platform/web/WebViewFactory.h"
#include "tests/support/PlatformFixture.h"

TEST(WebSession, StorageFoldersAreFixedOnceTheFirstWebViewExists)
{
    auto& session = plat::WebSession::shared();
    EXPECT_FALSE(session.isInUse());
    EXPECT_TRUE(session.setStorageDirectories("/c/Library/WebKit", "/c/Library/Caches/WebKit"));

    auto view = plat::WebViewFactory::shared()->createWebView({});
    EXPECT_TRUE(session.isInUse());
    plat::LogCapture log;
    EXPECT_FALSE(session.setStorageDirectories("/other", "/other/cache"));
    EXPECT_TRUE(log.contains("cannot change once a web view exists"));
    EXPECT_EQ(session.dataDirectory(), "/c/Library/WebKit");
    EXPECT_EQ(session.cacheDirectory(), "/c/Library/Caches/WebKit");
}
