#include "tests/support/PlatformFixture.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/Service.h"

namespace hln::test {

namespace {
std::shared_ptr<plat::FakeClock> g_clock;
std::shared_ptr<plat::ManualBackgroundQueue> g_background;
std::vector<std::string> g_tempDirs;

class ResetListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { resetPlatform(); }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        for (const auto& dir : g_tempDirs) {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
        g_tempDirs.clear();
    }
};
}  // namespace

void PlatformEnvironment::SetUp()
{
    plat::setFatalHandler([](const std::string& message) { throw plat::FatalError(message); });
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetListener);
}

void resetPlatform()
{
    // The two doubles every test drives by hand (fakeClock(), manualBackground()) are the
    // fixture's own; every process-wide service goes back to its default in its declared order.
    g_clock = std::make_shared<plat::FakeClock>();
    plat::setClock(g_clock);
    g_background = std::make_shared<plat::ManualBackgroundQueue>();
    plat::setBackgroundQueue(g_background);
    plat::resetServicesForTesting();
}

bool onResetPlatform(std::function<void()> reset)
{
    return plat::enrolServiceReset(plat::service_order::kTests, "test", std::move(reset));
}

plat::FakeClock& fakeClock() { return *g_clock; }
plat::ManualBackgroundQueue& manualBackground() { return *g_background; }

void expectMainThreadOnly(const std::string& where, std::function<void()> call)
{
    SCOPED_TRACE(where);
    g_background->submit(std::move(call));
    try {
        g_background->runNext();
        ADD_FAILURE() << where << " ran off the main thread";
    } catch (const plat::FatalError& error) {
        EXPECT_NE(std::string(error.what()).find(where + " was called off the main thread"), std::string::npos)
            << error.what();
    }
}

std::string makeTempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "hollin-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    g_tempDirs.emplace_back(buffer.data());
    return g_tempDirs.back();
}

}  // namespace hln::test
