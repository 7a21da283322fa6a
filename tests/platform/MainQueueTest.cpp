#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "platform/foundation/BackgroundQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "tests/support/PlatformFixture.h"

using namespace std::chrono_literals;
using plat::Duration;
using plat::mainQueue;

TEST(MainQueue, PostNeverRunsInlineAndTasksPostedDuringAPassWaitForTheNext)
{
    std::vector<std::string> order;
    mainQueue().post([&] {
        order.push_back("a");
        mainQueue().post([&] { order.push_back("c"); });
    });
    mainQueue().post([&] { order.push_back("b"); });
    EXPECT_TRUE(order.empty());

    EXPECT_EQ(mainQueue().runOnePass(), 2u);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(mainQueue().pending(), 1u);
    mainQueue().runOnePass();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(MainQueue, ZeroDelayKeepsFifoOrderWithPosts)
{
    std::vector<int> order;
    mainQueue().post([&] { order.push_back(1); });
    mainQueue().postAfter(Duration(0), [&] { order.push_back(2); });
    mainQueue().post([&] { order.push_back(3); });
    mainQueue().runOnePass();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MainQueue, TimersRunWhenDueInDueOrderAndCanBeCancelled)
{
    std::vector<std::string> order;
    mainQueue().postAfter(0.5s, [&] { order.push_back("late"); });
    mainQueue().postAfter(0.2s, [&] { order.push_back("early"); });
    auto cancelled = mainQueue().postAfter(0.3s, [&] { order.push_back("cancelled"); });
    mainQueue().cancel(cancelled);

    mainQueue().advance(0.1s);
    EXPECT_TRUE(order.empty());
    mainQueue().advance(0.1s);
    EXPECT_EQ(order, (std::vector<std::string>{"early"}));
    mainQueue().advance(1s);
    EXPECT_EQ(order, (std::vector<std::string>{"early", "late"}));
    EXPECT_EQ(mainQueue().timerCount(), 0u);
}

TEST(MainQueue, DueTimersJoinTheFifoBehindTasksAlreadyQueued)
{
    std::vector<std::string> order;
    mainQueue().postAfter(0.1s, [&] { order.push_back("timer"); });
    hln::test::fakeClock().advance(0.2s);
    mainQueue().post([&] { order.push_back("posted"); });
    mainQueue().runOnePass();
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "timer"}));
}

// A caller that knows the first queued task is its own asks whether anything else waits:
// another task, or a timer that is due (a timer not yet due is no work).
TEST(MainQueue, DueWorkBesidesTheCallersOwnTaskCountsOtherTasksAndDueTimers)
{
    mainQueue().post([] {});
    EXPECT_TRUE(mainQueue().hasDueWork());
    EXPECT_FALSE(mainQueue().hasDueWork(1));
    mainQueue().postAfter(0.1s, [] {});
    EXPECT_FALSE(mainQueue().hasDueWork(1));
    hln::test::fakeClock().advance(0.2s);
    EXPECT_TRUE(mainQueue().hasDueWork(1));
    mainQueue().runUntilIdle();
    mainQueue().post([] {});
    mainQueue().post([] {});
    EXPECT_TRUE(mainQueue().hasDueWork(1));
    mainQueue().runUntilIdle();
    EXPECT_FALSE(mainQueue().hasDueWork());
}

TEST(MainQueue, RepeatingTimerFiresEachIntervalUntilCancelled)
{
    int fired = 0;
    auto id = mainQueue().scheduleRepeating(0.5s, [&] { ++fired; });
    mainQueue().advance(1.6s);
    EXPECT_EQ(fired, 3);
    mainQueue().cancel(id);
    mainQueue().advance(2s);
    EXPECT_EQ(fired, 3);
}

TEST(MainQueue, RunSyncFromABackgroundThreadRunsOnMainAndWaits)
{
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> workerSawMain{true};
    hln::test::manualBackground().submit([&] {
        workerSawMain = plat::isMainThread();
        mainQueue().runSync([&] { ranOnMain = plat::isMainThread(); });
    });
    EXPECT_TRUE(hln::test::manualBackground().runNext());
    EXPECT_FALSE(workerSawMain);
    EXPECT_TRUE(ranOnMain);
}

TEST(MainQueueDeathTest, TheThreadContractStopsACallOffTheMainThread)
{
    plat::assertMainThread("on main");  // passes
    EXPECT_DEATH(std::thread([] { plat::assertMainThread("View::addSubview"); }).join(),
                 "View::addSubview was called off the main thread");
    // On the tests' worker the failure reaches the test too.
    hln::test::manualBackground().submit([] { plat::assertMainThread("View::addSubview"); });
    EXPECT_THROW(hln::test::manualBackground().runNext(), plat::FatalError);
}

TEST(MainQueue, RunSyncOnMainRunsInline)
{
    bool ran = false;
    mainQueue().runSync([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(MainQueue, PostsFromManyThreadsAllArriveAndKeepPerThreadOrder)
{
    constexpr int kThreads = 4, kPerThread = 200;
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                mainQueue().post([&, t, i] { seen[t].push_back(i); });
        });
    }
    for (auto& thread : threads)
        thread.join();
    mainQueue().runUntilIdle();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i)
            EXPECT_EQ(seen[t][i], i);
    }
}

TEST(MainQueue, AThrowingTaskIsFatal)
{
    plat::LogCapture capture;
    mainQueue().post([] { throw std::runtime_error("boom"); });
    EXPECT_THROW(mainQueue().runOnePass(), plat::FatalError);
    EXPECT_TRUE(capture.contains("Uncaught exception in a main-queue task: boom"));
}

TEST(MainQueue, RunawayRepostingIsCaught)
{
    std::function<void()> again = [&] { mainQueue().post(again); };
    mainQueue().post(again);
    EXPECT_THROW(mainQueue().runUntilIdle(50), plat::FatalError);
}

TEST(ElasticBackgroundQueue, TasksThatBlockOnEachOtherDoNotDeadlock)
{
    plat::ElasticBackgroundQueue pool(1, 8);
    std::mutex mutex;
    std::condition_variable cv;
    int stage = 0;
    // The first task waits for the second: a fixed pool of one thread would hang here.
    pool.submit([&] {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return stage == 1; });
        stage = 2;
        cv.notify_all();
    });
    pool.submit([&] {
        std::lock_guard lock(mutex);
        stage = 1;
        cv.notify_all();
    });
    std::unique_lock lock(mutex);
    EXPECT_TRUE(cv.wait_for(lock, 10s, [&] { return stage == 2; }));
}

TEST(MainQueue, GLibDriverRunsPassesFromTheDefaultContext)
{
    mainQueue().attachToGLib();
    std::vector<int> order;
    mainQueue().post([&] {
        order.push_back(1);
        mainQueue().post([&] { order.push_back(2); });
    });
    mainQueue().postAfter(5s, [&] { order.push_back(3); });
    // A worker's post must wake a context that is blocked waiting.
    std::thread poster([] { mainQueue().post([] {}); });
    for (int i = 0; i < 100 && order.size() < 2; ++i)
        g_main_context_iteration(nullptr, FALSE);
    poster.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    hln::test::fakeClock().advance(5s);
    while (order.size() < 3 && g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}
