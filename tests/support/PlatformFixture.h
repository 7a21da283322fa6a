#pragma once
// The headless platform every unit test runs on. Before each test the main queue is
// reset and bound to the test thread, the clock is a fresh FakeClock, the background
// queue a ManualBackgroundQueue, background tasks are cleared, the main bundle, app
// container, device, file manager and network settings are back to their defaults, the UI
// model starts afresh (application, main screen, general pasteboard, document interaction,
// notification centre), the push client is a fresh ScriptedPushClient, web views come from a
// fresh FakeWebViewFactory with the web session unused, and assertions throw
// plat::FatalError. Tests reach these through the accessors below.
#include <functional>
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

// Installs a fresh headless platform; called before every test by a listener: a fresh
// FakeClock and ManualBackgroundQueue, then plat::resetServicesForTesting(), which puts every
// process-wide service back to its default in its declared order (plat::Service), the resets
// registered with onResetPlatform() last, in registration order.
void resetPlatform();

// Registers the reset of a piece of process-wide state outside the platform (a plugin's
// shared instance, a process-wide presenter), run before every test. Register once per
// test executable, at namespace scope of the state's own test file:
//     HLN_RESET_BEFORE_EVERY_TEST(HLNFile::resetForTesting);
// Returns true, so it can initialise a static.
bool onResetPlatform(std::function<void()> reset);

#define HLN_RESET_CONCAT_INNER(a, b) a##b
#define HLN_RESET_CONCAT(a, b) HLN_RESET_CONCAT_INNER(a, b)
#define HLN_RESET_BEFORE_EVERY_TEST(...) \
    [[maybe_unused]] static const bool HLN_RESET_CONCAT(hlnResetRegistered, __LINE__) = \
        ::hln::test::onResetPlatform(__VA_ARGS__)

plat::FakeClock& fakeClock();
plat::ManualBackgroundQueue& manualBackground();

// Runs `call` on the manual background queue's worker thread and expects the thread
// contract to stop it, naming `where` (plat::assertMainThread).
void expectMainThreadOnly(const std::string& where, std::function<void()> call);

// A fresh empty directory under the system temporary folder, removed at the end of the
// current test.
std::string makeTempDir();

}  // namespace hln::test
