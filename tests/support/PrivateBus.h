#pragma once
// Tests that need D-Bus services of their own run themselves again under a private bus:
// a bare dbus-daemon (dbus-run-session, no services to start) that serves as both the
// session and the system bus of the child, which plays whatever service the test needs.
//
//     TEST(Suite, Name) {
//         if (hln::test::privateBusRole() != "child") {
//             hln::test::runUnderPrivateBus("child");  // waits for the child's verdict
//             return;
//         }
//         ...  // the test proper, under the private bus
//     }
//
// Main thread of a GTest process.
#include <glib.h>

#include <string>
#include <vector>

namespace hln::test {

// Runs the running test again as `role` under a private bus; expects the child to pass
// within 60 s. Skips the test when dbus-run-session is not installed.
void runUnderPrivateBus(const char* role);

// The role this process plays in the running test ("" when it was not started again).
// Under the private bus it also makes that bus the system bus.
std::string privateBusRole();

// Starts the running test again in a child process (its own process group) with `role`
// as its role, behind the `prefix` command; the child's pid, 0 on failure.
GPid spawnThisTestAgain(std::vector<std::string> prefix, const char* role);

// The child's exit code; a child still running after `seconds` is killed with its
// process group and counts as -1.
int waitForChild(GPid pid, int seconds);

}  // namespace hln::test
