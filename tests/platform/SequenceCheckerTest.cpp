// The thread contract of state a worker owns: the first thread to check binds the
// checker, that thread passes every later check, and any other thread is caught.
#include "platform/foundation/SequenceChecker.h"

#include <future>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"

namespace {

// What a check on a thread of its own said: nothing when it passed.
std::optional<std::string> checkOnNewThread(const plat::SequenceChecker& checker)
{
    std::optional<std::string> caught;
    std::thread([&] {
        try {
            checker.check("Worker::step");
        } catch (const plat::FatalError& error) {
            caught = error.what();
        }
    }).join();
    return caught;
}

std::optional<std::string> checkHere(const plat::SequenceChecker& checker)
{
    try {
        checker.check("Worker::step");
    } catch (const plat::FatalError& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

constexpr const char* kCaught = "Worker::step was called off its worker's sequence";

TEST(SequenceChecker, TheBindingThreadPassesAndASecondThreadIsCaught)
{
    plat::ScopedThrowingFatalHandler throwing;

    // Bound by a worker, which lives on while the others try (an ended thread's id may be
    // given to a new one): the worker passes again, this thread and a third one are caught.
    plat::SequenceChecker boundByWorker;
    std::promise<void> bound;
    std::promise<void> othersTried;
    std::optional<std::string> workerChecks;
    std::thread worker([&] {
        workerChecks = checkHere(boundByWorker);
        bound.set_value();
        othersTried.get_future().wait();
        if (!workerChecks)
            workerChecks = checkHere(boundByWorker);
    });
    bound.get_future().wait();
    for (const std::optional<std::string>& other : {checkHere(boundByWorker), checkOnNewThread(boundByWorker)})
        EXPECT_NE(other.value_or("").find(kCaught), std::string::npos) << other.value_or("(passed)");
    othersTried.set_value();
    worker.join();
    EXPECT_EQ(workerChecks, std::nullopt);

    // Bound by this thread: it passes again; a worker is caught, however often it tries.
    plat::SequenceChecker boundHere;
    EXPECT_EQ(checkHere(boundHere), std::nullopt);
    EXPECT_EQ(checkHere(boundHere), std::nullopt);
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_TRUE(checkOnNewThread(boundHere).has_value());
}

TEST(SequenceCheckerDeathTest, ASecondThreadStopsTheProcess)
{
    plat::SequenceChecker checker;
    checker.check("LoopbackFileServer's worker");
    EXPECT_DEATH(std::thread([&] { checker.check("LoopbackFileServer's worker"); }).join(),
                 "LoopbackFileServer's worker was called off its worker's sequence");
}

}  // namespace
