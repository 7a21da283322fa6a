#pragma once
// The headless platform every unit test runs on. Before each test the main queue is
// reset and bound to the test thread, the clock is a fresh FakeClock, the background
// queue a ManualBackgroundQueue, background tasks are cleared, the main bundle, app
// container, device, file manager and network settings are back to their defaults, the UI
// model starts afresh (application, main screen, general pasteboard, document interaction,
// notification centre), the push client is a fresh ScriptedPushClient, web views come from a
// fresh FakeWebViewFactory with the web session unused, and assertions throw
// plat::FatalError. Tests reach these through the accessors below.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/BackgroundQueue.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"

namespace hln::test {

class PlatformEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
};

// Installs a fresh headless platform; called before every test by a listener.
void resetPlatform();

plat::FakeClock& fakeClock();
plat::ManualBackgroundQueue& manualBackground();

// A fresh empty directory under the system temporary folder, removed at the end of the
// current test.
std::string makeTempDir();

}  // namespace hln::test
