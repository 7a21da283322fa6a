// The bridge's part of the thread contract: dispatching an action and looking a plugin up
// are main-thread work; from a background thread they stop, naming the place.
#include <gtest/gtest.h>

#include "HollinLib/HLNInvokedUrlCommand.h"
#include "tests/support/FakeHost.h"
#include "tests/support/PlatformFixture.h"

TEST(BridgeThreadContract, DispatchAndLookupFromTheBackgroundQueueFail)
{
    auto host = hln::test::FakeHost::create();
    const auto command = HLNInvokedUrlCommand::commandFromJson(HLNValue::array({"cb1", "Echo", "echo", {"x"}}));
    ASSERT_TRUE(command);
    hln::test::expectMainThreadOnly("HLNCommandQueue::execute", [&] { host->queue().execute(*command); });
    hln::test::expectMainThreadOnly("HLNPluginHost::getCommandInstance", [&] { host->getCommandInstance("Echo"); });
    // On the main thread the same command runs.
    EXPECT_TRUE(host->queue().execute(*command));
}
