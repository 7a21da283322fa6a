#pragma once
// HeadlessRun: what hollin-run does for a person or a script that runs an application
// without watching it (--screenshot, --exit-after-load). From the first page-did-load
// notification on:
// - with an exit time, it waits that long, writes the screenshot (when asked) and then
//   asks the application to quit through its normal quit path, so the process ends with
//   the application's exit status;
// - without one, it writes the screenshot once the page has had time to draw
//   (kSettleTime) and leaves the application running.
// A screenshot that cannot be taken or written is logged and makes failed() true;
// hollin-run then exits non-zero.
//
// Owned by main() for the whole run; main thread only.
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"

class HeadlessRun {
public:
    // How long after the page-did-load notification a screenshot is taken when the
    // application is not asked to quit: WebKit draws the loaded page a little later.
    static constexpr plat::Duration kSettleTime = plat::Duration(1.0);

    HeadlessRun(std::optional<std::string> screenshotPath, std::optional<plat::Duration> exitAfterLoad);
    ~HeadlessRun();
    HeadlessRun(const HeadlessRun&) = delete;
    HeadlessRun& operator=(const HeadlessRun&) = delete;

    bool failed() const { return m_failed; }

    // The reason a screenshot could not be written to `path` (its folder missing or not
    // writable, a folder in its place), or none when it looks writable. Checked before
    // the run so that a bad path fails at once.
    static std::optional<std::string> screenshotPathProblem(const std::string& path);

private:
    void pageDidLoad();
    void writeScreenshot();

    std::optional<std::string> m_screenshotPath;
    std::optional<plat::Duration> m_exitAfterLoad;
    plat::ObserverToken m_observer;
    bool m_started = false;
    bool m_failed = false;
};
