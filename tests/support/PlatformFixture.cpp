/*
 * Gives each test a fresh headless platform. PlatformEnvironment::SetUp makes fatal assertions
 * throw plat::FatalError and appends a listener. That listener calls resetPlatform when a test
 * starts and deletes the folders made by makeTempDir when it ends. resetPlatform installs a new
 * FakeClock and ManualBackgroundQueue, puts each listed process-wide platform service back to its
 * default, then runs the resets registered through onResetPlatform. The clock and queue pointers
 * live in this file, so fakeClock and manualBackground return exactly the instances the last reset
 * installed.
 */
#include "tests/support/PlatformFixture.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/ads/AdLoader.h"
#include "platform/contacts/AddressBook.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/BackgroundTasks.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/LocationProvider.h"
#include "platform/foundation/Log.h"
#include "platform/media/AssetStore.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/AudioSession.h"
#include "platform/media/CameraPipeline.h"
#include "platform/media/CaptureAuthorization.h"
#include "platform/media/MediaDevices.h"
#include "platform/media/MediaInspector.h"
#include "platform/media/MoviePlayback.h"
#include "platform/net/HttpClient.h"
#include "platform/net/NetworkGlobals.h"
#include "platform/net/PushClient.h"
#include "platform/net/UrlLoadingSchemes.h"
#include "platform/screens/AdRewardedVideo.h"
#include "platform/screens/ImagePickerController.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/DocumentInteraction.h"
#include "platform/ui/FileChooser.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UserNotificationCenter.h"
#include "platform/web/CookieStore.h"
#include "platform/web/WebSession.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewFactory.h"

namespace hln::test {

namespace {
// Null until the first resetPlatform, so fakeClock and manualBackground must not be called before
// a test starts.
std::shared_ptr<plat::FakeClock> g_clock;
std::shared_ptr<plat::ManualBackgroundQueue> g_background;
// Folders made by makeTempDir during the current test, deleted and forgotten when it ends.
std::vector<std::string> g_tempDirs;

std::vector<std::function<void()>>& registeredResets()
{
    // Function-local static, so registrations made by static initialisers in other files find the
    // vector constructed whatever their initialisation order.
    static std::vector<std::function<void()>> resets;
    return resets;
}

class ResetListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { resetPlatform(); }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        for (const auto& dir : g_tempDirs) {
            // The error_code overload keeps a folder the test already removed, or one that cannot
            // be deleted, from throwing inside the listener.
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
        g_tempDirs.clear();
    }
};
}  // namespace

void PlatformEnvironment::SetUp()
{
    // Throwing turns a failed platform assertion into an exception that a test can catch. gtest
    // owns and deletes the appended listener.
    plat::setFatalHandler([](const std::string& message) { throw plat::FatalError(message); });
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetListener);
}

void resetPlatform()
{
    // Each test gets new instances, so time advanced or work queued by one test never reaches the
    // next.
    g_clock = std::make_shared<plat::FakeClock>();
    plat::setClock(g_clock);
    g_background = std::make_shared<plat::ManualBackgroundQueue>();
    plat::setBackgroundQueue(g_background);
    plat::MainQueue::shared().reset();
    plat::BackgroundTasks::shared().reset();
    plat::Bundle::setMain({});
    plat::AppDirs::setCurrent(nullptr);
    plat::Device::current().reset();
    plat::FileManager::setDefaultManager(nullptr);
    plat::AssetStore::resetForTesting();
    plat::AddressBookStore::resetForTesting();
    plat::MediaDevices::shared().reset();
    plat::CameraPipeline::resetForTesting();
    plat::MediaInspector::resetForTesting();
    plat::MoviePlayback::resetForTesting();
    plat::CaptureAuthorization::resetForTesting();
    plat::AudioRecorder::resetForTesting();
    plat::AudioSession::shared().resetForTesting();
    plat::ImagePickerController::resetForTesting();
    plat::FileChooser::setShared(nullptr);
    plat::LocationProvider::resetForTesting();
    plat::NetworkGlobals::shared().reset();
    plat::CookieStore::shared().reset();
    plat::HttpClient::resetForTesting();
    plat::PushClient::setShared(nullptr);
    plat::AdLoader::setShared(nullptr);
    plat::AdRewardedVideo::resetSharedForTesting();
    plat::Application::setShared(nullptr);
    plat::Screen::setMain(nullptr);
    plat::Keyboard::setShared(nullptr);
    plat::Pasteboard::setGeneral(nullptr);
    plat::DocumentInteraction::setShared(nullptr);
    plat::UserNotificationCenter::setShared(nullptr);
    plat::AlertPresenter::setShared(nullptr);
    plat::Accessibility::resetForTesting();
    plat::WebViewFactory::setShared(nullptr);
    plat::WebView::setInputAccessoryViewHidden(false);
    plat::UrlLoadingSchemes::resetForTesting();
    plat::WebSession::shared().reset();
    // Registered resets run last and in registration order, after every platform service above is
    // back at its default.
    for (const auto& reset : registeredResets())
        reset();
}

bool onResetPlatform(std::function<void()> reset)
{
    // Duplicates are not filtered: registering the same reset twice runs it twice before each
    // test.
    registeredResets().push_back(std::move(reset));
    // The value only lets the macro initialise its static; it is always true.
    return true;
}

plat::FakeClock& fakeClock() { return *g_clock; }
plat::ManualBackgroundQueue& manualBackground() { return *g_background; }

void expectMainThreadOnly(const std::string& where, std::function<void()> call)
{
    SCOPED_TRACE(where);
    // The call is queued and then run by runNext. If it returns normally the test fails. If it
    // throws FatalError, the message must contain "<where> was called off the main thread". Other
    // exception types propagate to the test.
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
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern is copied into a writable,
    // null-terminated buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "hollin-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    // Recorded so the end-of-test listener removes it; the returned string is a copy.
    g_tempDirs.emplace_back(buffer.data());
    return g_tempDirs.back();
}

}  // namespace hln::test
