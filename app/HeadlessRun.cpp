/*
 * Acts on the first page-did-load notification, to which the constructor subscribes only when a
 * screenshot or an exit time was asked for. pageDidLoad() posts one delayed step on the main
 * queue. takeScreenshot() snapshots the key window, hands the result to screenshotTaken() and then
 * runs its continuation, which may quit the application. The posted steps and the snapshot
 * callback capture this, so the object must outlive the run.
 */
#include "app/HeadlessRun.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "HollinLib/HLNNotifications.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace {

// Writes the whole buffer; the reason when it could not.
std::optional<std::string> writeFile(const std::string& path, const plat::Bytes& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return std::string(std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Saved before fclose, which may overwrite errno; a failed write reports this value, and a
    // failed close after a full write reports the close's own errno.
    const int writeError = errno;
    if (std::fclose(file) != 0 || !written)
        return std::string(std::strerror(written ? errno : writeError));
    return std::nullopt;
}

}  // namespace

HeadlessRun::HeadlessRun(std::optional<std::string> screenshotPath, std::optional<plat::Duration> exitAfterLoad)
    : m_screenshotPath(std::move(screenshotPath))
    , m_exitAfterLoad(exitAfterLoad)
{
    if (!m_screenshotPath && !m_exitAfterLoad)
        return;
    m_observer = plat::NotificationCenter::defaultCenter().addObserver(
        HLNPageDidLoadNotification, nullptr, [this](const plat::Notification&) { pageDidLoad(); });
}

HeadlessRun::~HeadlessRun() = default;

std::optional<std::string> HeadlessRun::screenshotPathProblem(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // The error_code overloads never throw. An empty path counts as a folder, and a path that
    // cannot be checked counts as no folder.
    if (path.empty() || fs::is_directory(path, error))
        return std::string("it is a folder");
    // A bare name such as shot.png has an empty parent, so its folder is checked as ".".
    const fs::path folder = fs::path(path).parent_path().empty() ? fs::path(".") : fs::path(path).parent_path();
    if (!fs::is_directory(folder, error))
        return "the folder " + folder.string() + " does not exist";
    if (::access(folder.c_str(), W_OK) != 0)
        return "the folder " + folder.string() + " is not writable";
    return std::nullopt;
}

void HeadlessRun::pageDidLoad()
{
    // Only the first load counts: a reload or the error page changes nothing here.
    if (m_started)
        return;
    m_started = true;
    plat::log("hollin-run: the page has loaded"
              + (m_exitAfterLoad ? plat::formatC("; quitting in %g s", m_exitAfterLoad->count()) : std::string()));
    if (!m_exitAfterLoad) {
        // With no exit time, the constructor only subscribed because a screenshot was asked for:
        // one screenshot after kSettleTime, and the application keeps running.
        plat::mainQueue().postAfter(kSettleTime, [this] { takeScreenshot([] {}); });
        return;
    }
    // Here the screenshot waits the exit time instead of kSettleTime, and the quit is requested
    // only after takeScreenshot has finished with it.
    plat::mainQueue().postAfter(*m_exitAfterLoad, [this] {
        takeScreenshot([] { plat::Application::shared()->requestQuit("the time given after the page load"); });
    });
}

void HeadlessRun::takeScreenshot(std::function<void()> then)
{
    if (!m_screenshotPath)
        return then();
    auto window = plat::Application::shared()->keyWindow();
    if (!window) {
        screenshotTaken(std::nullopt, "there is no window");
        return then();
    }
    window->pngSnapshot(kScreenshotPatience, [this, then = std::move(then)](std::optional<plat::Bytes> png, const std::string& error) {
        screenshotTaken(std::move(png), error);
        then();
    });
}

void HeadlessRun::screenshotTaken(std::optional<plat::Bytes> png, std::string problem)
{
    if (png) {
        if (auto writeProblem = writeFile(*m_screenshotPath, *png))
            problem = *writeProblem;
    }
    if (png && problem.empty()) {
        plat::log("hollin-run: screenshot written to " + *m_screenshotPath);
        return;
    }
    plat::log("hollin-run: ERROR: cannot write the screenshot to " + *m_screenshotPath + ": " + problem);
    m_failed = true;
}
