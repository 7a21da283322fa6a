/*
 * Tests HLNTimer, which times named intervals on the fake clock and logs the elapsed milliseconds
 * when a timer is removed. Names match regardless of case, while the log shows the name given at
 * add. Duplicate adds and removes of unknown names log a message and change nothing. removeAll
 * drops timers without logging, and the class-level start and stop share one instance.
 */
#include "HollinLib/HLNTimer.h"

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "tests/support/PlatformFixture.h"

namespace {

using hln::test::fakeClock;

TEST(HLNTimerTest, NamesIgnoreCaseAndLogTheNameGivenAtAdd)
{
    plat::LogCapture log;
    HLNTimer timer;
    timer.add("Camera");
    // Same name in another case: rejected, and the message uses this call's spelling.
    timer.add("camera");
    // 0.003 s prints as "3.000000ms".
    fakeClock().advance(plat::Duration(0.003));
    timer.remove("CAMERA");
    timer.remove("camera");

    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Timer called 'camera' already exists.",
                                                     "[HLNTimer][Camera] 3.000000ms",
                                                     "Timer called 'camera' does not exist."}));
    EXPECT_EQ(timer.count(), 0u);
}

TEST(HLNTimerTest, TimersRunIndependentlyAndRemoveAllIsSilent)
{
    plat::LogCapture log;
    HLNTimer timer;
    timer.add("A");
    // A runs 1.5 ms plus 1 ms, so removing it logs 2.5 ms.
    fakeClock().advance(plat::Duration(0.0015));
    timer.add("B");
    fakeClock().advance(plat::Duration(0.001));
    timer.remove("a");
    timer.add("C");
    // Drops B and C without logging, so removing B afterwards reports it missing.
    timer.removeAll();
    timer.remove("B");

    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[HLNTimer][A] 2.500000ms", "Timer called 'B' does not exist."}));
}

TEST(HLNTimerTest, ClassOperationsUseTheSharedInstance)
{
    plat::LogCapture log;
    // Clears timers left in the shared instance by other tests, so the count starts from zero.
    HLNTimer::clearAll();
    HLNTimer::start("Startup");
    fakeClock().advance(plat::Duration(0.25));
    EXPECT_EQ(HLNTimer::sharedInstance().count(), 1u);
    HLNTimer::stop("startup");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[HLNTimer][Startup] 250.000000ms"}));
    EXPECT_EQ(&HLNTimer::sharedInstance(), &HLNTimer::sharedInstance());
}

}  // namespace
