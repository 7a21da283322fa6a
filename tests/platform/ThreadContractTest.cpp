// The thread contract at the places that touch main-thread state: each one called from a
// background thread stops the process, naming itself.
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Notifications.h"
#include "platform/web/FakeWebView.h"
#include "tests/support/PlatformFixture.h"

TEST(ThreadContractDeathTest, AWebViewLoadOffTheMainThreadStopsTheProcess)
{
    auto view = plat::FakeWebView::create({});
    // The action runs on a new thread that is joined inside EXPECT_DEATH, so the call happens off
    // the main thread, and the matcher requires the message to name the method.
    EXPECT_DEATH(std::thread([&] { view->loadRequest("https://example.org/"); }).join(),
                 "WebView::loadRequest was called off the main thread");
}

TEST(ThreadContract, MainThreadStateTouchedFromTheBackgroundQueueFails)
{
    auto view = plat::FakeWebView::create({});
    // Each call pairs the name expected in the failure with an action that touches main-thread
    // state.
    hln::test::expectMainThreadOnly("WebView::loadRequest", [&] { view->loadRequest("https://example.org/"); });
    hln::test::expectMainThreadOnly("WebView::loadHTMLString", [&] { view->loadHTMLString("<p>", ""); });
    hln::test::expectMainThreadOnly("WebView::reload", [&] { view->reload(); });
    hln::test::expectMainThreadOnly("WebView::stopLoading", [&] { view->stopLoading(); });
    hln::test::expectMainThreadOnly("WebView::evaluateJavaScript", [&] { view->evaluateJavaScript("1", nullptr); });
    hln::test::expectMainThreadOnly("Keyboard::simulateShow",
                                    [] { plat::Keyboard::shared()->simulateShow({{0, 500}, {320, 216}}); });
    hln::test::expectMainThreadOnly("Keyboard::simulateHide", [] { plat::Keyboard::shared()->simulateHide(); });
    hln::test::expectMainThreadOnly("NotificationCenter::post of a UI notification", [] {
        plat::NotificationCenter::defaultCenter().post(plat::ApplicationDidBecomeActiveNotification);
    });
    // Other notifications may be posted from any thread.
    bool heard = false;
    // A notification that is not a UI notification, posted from the manual background queue, must
    // reach its observer. runNext runs the one submitted job, and the observer has run by the time
    // it returns.
    auto token = plat::NotificationCenter::defaultCenter().addObserver("SomethingFinished", nullptr,
                                                                       [&](const plat::Notification&) { heard = true; });
    hln::test::manualBackground().submit([] { plat::NotificationCenter::defaultCenter().post("SomethingFinished"); });
    EXPECT_TRUE(hln::test::manualBackground().runNext());
    EXPECT_TRUE(heard);
}
