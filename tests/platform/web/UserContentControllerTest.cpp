/*
 * Tests UserContentController, which holds user scripts, style sheets and script message handlers
 * keyed by name, and reports each addition through one change callback. A FakeWebView built with
 * the controller in its configuration routes a simulated page message to the handler registered
 * under exactly that name, and reports whether any handler took it. The controller holds handlers
 * by shared_ptr and so keeps them alive. An empty name, a null handler or a taken name is refused
 * with a log line.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/web/FakeWebView.h"
#include "platform/web/UserContentController.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/RecordingScriptMessageHandler.h"

namespace {

TEST(UserContentController, PageMessagesReachTheHandlerOfTheirExactName)
{
    auto controller = plat::UserContentController::create();
    auto hollin = std::make_shared<hln::test::RecordingScriptMessageHandler>();
    auto other = std::make_shared<hln::test::RecordingScriptMessageHandler>();
    ASSERT_TRUE(controller->addScriptMessageHandler(hollin, "hollin"));
    ASSERT_TRUE(controller->addScriptMessageHandler(other, "stopScroll"));
    plat::WebViewConfiguration configuration;
    configuration.userContentController = controller;
    auto view = plat::FakeWebView::create(configuration);

    // An arbitrary array body, which the handler must receive unchanged and compared by value.
    plat::Value body = plat::Value::array({"cb1", "Echo", "echo", {"x"}});
    EXPECT_TRUE(view->simulateScriptMessage("hollin", body));
    // Names match case-sensitively, so "HOLLIN" reaches no handler and the call reports false.
    EXPECT_FALSE(view->simulateScriptMessage("HOLLIN", body));
    // A null body sent to an unregistered name is refused too.
    EXPECT_FALSE(view->simulateScriptMessage("unknown", nullptr));

    ASSERT_EQ(hollin->messages.size(), 1u);
    EXPECT_EQ(hollin->messages[0].name, "hollin");
    EXPECT_EQ(hollin->messages[0].body, body);
    EXPECT_TRUE(other->messages.empty());
    // Both registered names are listed; the refused messages added none.
    EXPECT_EQ(controller->scriptMessageHandlerNames(), (std::vector<std::string>{"hollin", "stopScroll"}));
}

TEST(UserContentController, RefusesATakenOrEmptyNameAndKeepsHandlersAlive)
{
    auto controller = plat::UserContentController::create();
    // A weak_ptr observes without owning, so once the local shared_ptr leaves the block, only the
    // controller's reference can keep the handler alive.
    std::weak_ptr<hln::test::RecordingScriptMessageHandler> weakHandler;
    {
        auto handler = std::make_shared<hln::test::RecordingScriptMessageHandler>();
        weakHandler = handler;
        ASSERT_TRUE(controller->addScriptMessageHandler(handler, "hollin"));
    }
    EXPECT_FALSE(weakHandler.expired()) << "the controller owns its handlers";

    // The capture starts here, so the count below covers only the three refusals.
    plat::LogCapture log;
    EXPECT_FALSE(controller->addScriptMessageHandler(std::make_shared<hln::test::RecordingScriptMessageHandler>(), "hollin"));
    EXPECT_FALSE(controller->addScriptMessageHandler(std::make_shared<hln::test::RecordingScriptMessageHandler>(), ""));
    EXPECT_FALSE(controller->addScriptMessageHandler(nullptr, "x"));
    EXPECT_TRUE(log.contains("'hollin' already exists"));
    // One line per refusal: the taken name, the empty name and the null handler.
    EXPECT_EQ(log.lines().size(), 3u);
    // The first handler stays registered after the duplicate is refused.
    EXPECT_EQ(controller->scriptMessageHandler("hollin"), weakHandler.lock());
}

TEST(UserContentController, TellsTheBackendAboutEveryAddition)
{
    auto controller = plat::UserContentController::create();
    int changes = 0;
    // Counts change notifications; each of the three additions below must trigger exactly one.
    controller->setChangeHandler([&] { ++changes; });
    // The fields are, in order, the source, the injection time and forMainFrameOnly.
    controller->addUserScript({"var a = 1;", plat::UserScriptInjectionTime::AtDocumentEnd, false});
    controller->addUserStyleSheet({"html{overflow:hidden}"});
    controller->addScriptMessageHandler(std::make_shared<hln::test::RecordingScriptMessageHandler>(), "hollin");
    EXPECT_EQ(changes, 3);
    ASSERT_EQ(controller->userScripts().size(), 1u);
    EXPECT_EQ(controller->userScripts()[0].injectionTime, plat::UserScriptInjectionTime::AtDocumentEnd);
    EXPECT_FALSE(controller->userScripts()[0].forMainFrameOnly);
    EXPECT_EQ(controller->userStyleSheets().at(0).source, "html{overflow:hidden}");
}

}  // namespace
