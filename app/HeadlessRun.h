#pragma once
// HeadlessRun: what hollin-run does for a person or a script that runs an application
// without watching it (--screenshot, --exit-after-load). From the first page-did-load
// notification on:
// - with an exit time, it waits that long, writes the screenshot (when asked) and then
//   asks the application to quit through its normal quit path, so the process ends with
//   the application's exit status;
// - without one, it writes the screenshot once the page has had time to draw
//   (kSettleTime) and leaves the application running.
// The screenshot is the key window as drawn by its next frame after that time that holds
// a drawing of the window and of the page as it is then: the page is first asked for its
// next frame (at most kScreenshotPatience; a page that does not draw, held by a dialog or
// a long script, is taken as its view shows it), then the window's frames are waited for
// until one holds both (at most kScreenshotPatience again).
// A screenshot that cannot be taken or written is logged and makes failed() true;
// hollin-run then exits non-zero.
//
// Owned by main() for the whole run; main thread only.
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

class HeadlessRun {
public:
    // How long after the page-did-load notification a screenshot is taken when the
    // application is not asked to quit: WebKit draws the loaded page a little later.
    static constexpr plat::Duration kSettleTime = plat::Duration(1.0);
    // How long the screenshot waits for the page's next frame, and then for a frame of
    // the window that holds a drawing of it.
    static constexpr plat::Duration kScreenshotPatience = plat::Duration(5.0);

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
    // Takes and writes the screenshot when one is asked for, then runs `then`.
    void takeScreenshot(std::function<void()> then);
    void screenshotTaken(std::optional<plat::Bytes> png, std::string problem);

    std::optional<std::string> m_screenshotPath;
    std::optional<plat::Duration> m_exitAfterLoad;
    plat::ObserverToken m_observer;
    bool m_started = false;
    bool m_failed = false;
};
