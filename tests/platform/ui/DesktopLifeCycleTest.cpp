#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/DesktopLifeCycle.h"

using plat::Application;

namespace {

// Each character is one report from the desktop: l launch begun (the application counts
// as launched, the launch chain still runs), L launch finished, S window shown, H hidden
// or minimised, F focus gained, B focus lost, T quit.
struct Row {
    const char* reports;
    std::vector<std::string> expected;  // life-cycle notifications, short names
};

std::vector<std::string> play(const char* reports)
{
    auto app = std::make_shared<Application>();
    app->setDelegate(std::make_shared<plat::ApplicationDelegate>());
    std::vector<std::string> seen;
    auto token = plat::NotificationCenter::defaultCenter().addObserver("", app.get(), [&](const plat::Notification& n) {
        std::string name = n.name;
        name.erase(0, std::string("Application").size());
        name.erase(name.size() - std::string("Notification").size());
        seen.push_back(name);
    });
    plat::DesktopLifeCycle lifeCycle(app);
    for (const char* c = reports; *c; ++c) {
        switch (*c) {
        case 'l': app->finishLaunching(); break;
        case 'L':
            if (!app->isLaunched())
                app->finishLaunching();
            lifeCycle.applicationDidLaunch();
            break;
        case 'S': lifeCycle.windowVisibilityChanged(true); break;
        case 'H': lifeCycle.windowVisibilityChanged(false); break;
        case 'F': lifeCycle.windowFocusChanged(true); break;
        case 'B': lifeCycle.windowFocusChanged(false); break;
        case 'T': lifeCycle.terminate(); break;
        }
    }
    return seen;
}

}  // namespace

TEST(DesktopLifeCycle, WindowReportsBecomeTheApplicationsSteps)
{
    const Row rows[] = {
        // Active follows the first focus after launch, whichever came first.
        {"LSF", {"DidBecomeActive"}},
        {"SFL", {"DidBecomeActive"}},
        {"LSSFF", {"DidBecomeActive"}},
        // Focus before the window was ever shown, or before launch, changes nothing.
        {"LF", {}},
        {"SF", {}},
        // Shown and focused while the launch still runs (it may run the main loop): what
        // observes the life cycle is set up by the launch's end, so the step waits for it.
        {"lSF", {}},
        {"lSFL", {"DidBecomeActive"}},
        {"lSFHL", {"DidEnterBackground"}},
        // A window on its way to the screen is not hidden.
        {"LHB", {}},
        {"LSFBF", {"DidBecomeActive", "WillResignActive", "DidBecomeActive"}},
        // Hiding passes through inactive; showing comes back through the foreground,
        // and to active when the window (still) has the focus.
        {"LSFHS", {"DidBecomeActive", "WillResignActive", "DidEnterBackground", "WillEnterForeground", "DidBecomeActive"}},
        {"LSHS", {"DidEnterBackground", "WillEnterForeground"}},
        {"LSFHBS", {"DidBecomeActive", "WillResignActive", "DidEnterBackground", "WillEnterForeground"}},
        {"LSFHH", {"DidBecomeActive", "WillResignActive", "DidEnterBackground"}},
        // Quitting sends will-terminate once; nothing follows it.
        {"LSFTHBSFT", {"DidBecomeActive", "WillTerminate"}},
        {"T", {"WillTerminate"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(play(row.reports), row.expected) << row.reports;
}

TEST(DesktopLifeCycle, FinishLaunchingLeavesTheApplicationInactive)
{
    auto app = Application::shared();
    auto delegate = std::make_shared<plat::ApplicationDelegate>();
    app->setDelegate(delegate);
    bool intercepted = false;
    delegate->addLaunchInterceptor([&](Application&, const plat::Value&, const auto& next) {
        intercepted = true;
        return next();
    });
    EXPECT_TRUE(app->finishLaunching());
    EXPECT_TRUE(intercepted);
    EXPECT_TRUE(app->isLaunched());
    EXPECT_EQ(app->state(), plat::ApplicationState::Inactive);
    EXPECT_FALSE(app->finishLaunching());  // once
    EXPECT_FALSE(app->simulateLaunch());   // and no late becoming active either
    EXPECT_EQ(app->state(), plat::ApplicationState::Inactive);
}
