/*
 * Tests DecodeBudget, a byte limit that hands out Share objects. take blocks until the request
 * fits, and requests are granted in arrival order. One larger than the limit is granted only when
 * nothing else is held. Replacing a Share with an empty one returns its bytes. held() and
 * waiting() expose the state the tests poll. The last test checks that both image decode entry
 * points take a share from the process-wide budget.
 */
#include "platform/media/DecodeBudget.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/media/ImageCodec.h"
#include "tests/support/TestImages.h"

namespace {

using plat::DecodeBudget;
using namespace std::chrono_literals;

// Waits (at most 20 s) until `condition` holds.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Polls every millisecond; the 20 s cap turns a hang into a failed assertion instead of a
        // stuck test.
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(DecodeBudget, ConcurrentSharesNeverHoldMoreThanTheBudget)
{
    DecodeBudget budget(100);
    std::atomic<std::uint64_t> inside {0};
    std::atomic<std::uint64_t> most {0};
    std::vector<std::thread> threads;
    // Eight threads each take 200 shares of 10 to 100 bytes; inside counts bytes the threads hold
    // at once and most records its peak, which must stay within the limit of 100.
    for (unsigned t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (unsigned round = 0; round < 200; ++round) {
                // For example t = 1, round = 2 gives (37 + 22) % 91 = 59, so 69 bytes.
                const std::uint64_t bytes = 10 + (t * 37 + round * 11) % 91;  // 10 to 100
                const auto share = budget.take(bytes);
                const auto now = inside += bytes;
                // Lock-free maximum: a failed compare_exchange_weak reloads seen, and the loop
                // stops once most is at least now.
                for (auto seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                std::this_thread::yield();
                // Subtracted before the share is destroyed at the end of the iteration, so inside
                // never counts bytes already returned to the budget.
                inside -= bytes;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_LE(most.load(), 100u);
    EXPECT_GT(most.load(), 0u);
    // Once all threads finish, every share is back and nobody is waiting.
    EXPECT_EQ(budget.held(), 0u);
    EXPECT_EQ(budget.waiting(), 0u);
}

TEST(DecodeBudget, SharesGoInTurnAndOneLargerThanTheBudgetRunsAlone)
{
    DecodeBudget budget(100);
    auto first = budget.take(60);
    // Larger than the budget: waits for the first share to go.
    auto alone = std::async(std::launch::async, [&] { return budget.take(250); });
    // Waits until the large request is queued before making the small one, which fixes their
    // order.
    ASSERT_TRUE(eventually([&] { return budget.waiting() == 1; }));
    // Would fit beside the first, but comes after the large one: waits its turn.
    auto small = std::async(std::launch::async, [&] { return budget.take(10); });
    ASSERT_TRUE(eventually([&] { return budget.waiting() == 2; }));
    EXPECT_EQ(budget.held(), 60u);

    // Releasing the first share lets the 250-byte request in even though it exceeds the limit of
    // 100.
    first = DecodeBudget::Share();
    auto large = alone.get();
    EXPECT_EQ(large.bytes(), 250u);
    EXPECT_EQ(budget.held(), 250u);
    // While the large share is held, even 10 bytes must wait.
    EXPECT_EQ(small.wait_for(20ms), std::future_status::timeout);  // nothing beside it
    large = DecodeBudget::Share();
    EXPECT_EQ(small.get().bytes(), 10u);
    EXPECT_EQ(budget.held(), 0u);
    // A zero-byte take returns at once.
    EXPECT_EQ(budget.take(0).bytes(), 0u);  // nothing to wait for
}

TEST(DecodeBudget, EveryPictureDecodeTakesItsShareOfTheProcesssBudget)
{
    auto& budget = DecodeBudget::process();
    // The process budget's limit is the largest decodable picture at 4 bytes per pixel.
    EXPECT_EQ(budget.limit(), plat::ImageCodec::kMaxPixels * 4);
    const std::string png = hln::test::makePng(40, 30);
    const std::string jpeg = hln::test::makeJpeg(40, 30);
    const auto bytesOf = [](const std::string& text) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    const std::function<bool()> decodes[] = {
        [&] { return static_cast<bool>(plat::ImageCodec::decode(bytesOf(png))); },
        [&] { return static_cast<bool>(plat::ImageCodec::decodePicture(bytesOf(jpeg), {.upright = true})); },
    };
    for (const auto& decode : decodes) {
        // Holding the whole budget makes each decode wait for its share; releasing it lets the
        // decode finish and give its share back.
        auto everything = budget.take(budget.limit());
        auto decoded = std::async(std::launch::async, decode);
        ASSERT_TRUE(eventually([&] { return budget.waiting() == 1; }));
        EXPECT_EQ(decoded.wait_for(20ms), std::future_status::timeout);
        everything = DecodeBudget::Share();
        EXPECT_TRUE(decoded.get());
        EXPECT_EQ(budget.held(), 0u);
    }
}

}  // namespace
