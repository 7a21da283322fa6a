/*
 * Each override appends one fixed word or one formatted line to trace, in the order the
 * application calls it, so a test can check the sequence of lifecycle calls or look up a single
 * entry with saw. onLaunch runs after the launch entry is recorded, so anything it causes appears
 * later in trace.
 */
#pragma once
// An application delegate for end-to-end tests: records every call that reaches it in
// `trace` and runs `onLaunch` inside its launch handler. Owned by the application;
// main thread only.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"

namespace hln::test {

class ScriptedDelegate : public plat::ApplicationDelegate {
public:
    std::function<void()> onLaunch;
    std::vector<std::string> trace;

    bool didFinishLaunchingWithOptions(plat::Application&, const plat::Value& options) override
    {
        trace.push_back("launch " + options.dump());
        if (onLaunch)
            onLaunch();
        // Launch is always reported as handled, whatever onLaunch did.
        return true;
    }
    bool openURL(plat::Application&, const std::optional<plat::Url>& url, const std::optional<std::string>& source,
                 const plat::Value& annotation) override
    {
        // The entry reads "openURL", then the URL or "none", then the source or "-", then the
        // annotation's dump.
        trace.push_back("openURL " + (url ? url->absoluteString() : "none") + " " + source.value_or("-") + " "
                        + annotation.dump());
        // Accepts the open only when a URL came.
        return url.has_value();
    }
    void applicationDidReceiveMemoryWarning(plat::Application&) override { trace.push_back("memory warning"); }
    void applicationWillResignActive(plat::Application&) override { trace.push_back("resign"); }
    void applicationDidEnterBackground(plat::Application&) override { trace.push_back("background"); }
    void applicationWillEnterForeground(plat::Application&) override { trace.push_back("foreground"); }
    void applicationDidBecomeActive(plat::Application&) override { trace.push_back("active"); }
    void applicationWillTerminate(plat::Application&) override { trace.push_back("terminate"); }

    bool saw(const std::string& entry) const
    {
        // Matches whole entries only, so "launch" alone never matches "launch " followed by the
        // options.
        return std::find(trace.begin(), trace.end(), entry) != trace.end();
    }
};

}  // namespace hln::test
