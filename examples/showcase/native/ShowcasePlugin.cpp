/*
 * Wires the page's bridge checks to native handlers and turns the page's final report into the
 * process exit status. The constructor binds each action name to a member, and every handler
 * answers through send on the command's callback id. pluginInitialize must run before any report,
 * because report is the only place that can lower the failing status it sets.
 */
#include "examples/showcase/native/ShowcasePlugin.h"

#include <algorithm>

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNPluginResult.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"

namespace {
// Upper bound on how many results one keep call sends, so a huge count cannot flood the callback.
constexpr std::int64_t kMostKeptResults = 100;
}

ShowcasePlugin::ShowcasePlugin()
{
    addAction("echo", &ShowcasePlugin::echo);
    addAction("echoArrayBuffer", &ShowcasePlugin::echoArrayBuffer);
    addAction("multipart", &ShowcasePlugin::multipart);
    addAction("keep", &ShowcasePlugin::keep);
    addAction("fail", &ShowcasePlugin::fail);
    addAction("report", &ShowcasePlugin::report);
}

void ShowcasePlugin::pluginInitialize()
{
    plat::Application::shared()->setExitStatus(kFailingExitStatus);
    plat::log("Showcase: waiting for the page's report");
}

// With no command delegate the result is dropped silently rather than queued.
void ShowcasePlugin::send(const HLNPluginResult& result, const HLNInvokedUrlCommand& command)
{
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, command.callbackId());
}

void ShowcasePlugin::echo(const HLNInvokedUrlCommand& command)
{
    send(HLNPluginResult(HLNResultStatus::OK, command.argumentAtIndex(0)), command);
}

void ShowcasePlugin::echoArrayBuffer(const HLNInvokedUrlCommand& command)
{
    const HLNValue bytes = command.argumentAtIndex(0);
    if (!bytes.is_binary()) {
        send(HLNPluginResult::resultWithStatusMessageAsString(HLNResultStatus::Error, "echoArrayBuffer takes bytes"),
             command);
        return;
    }
    send(HLNPluginResult::resultWithStatusMessageAsArrayBuffer(HLNResultStatus::OK, bytes.get_binary()), command);
}

void ShowcasePlugin::multipart(const HLNInvokedUrlCommand& command)
{
    send(HLNPluginResult::resultWithStatusMessageAsMultipart(HLNResultStatus::OK, command.arguments()), command);
}

void ShowcasePlugin::keep(const HLNInvokedUrlCommand& command)
{
    const HLNValue count = command.argumentAtIndexWithDefaultAndClass(0, 1, HLNValueKind::Number);
    // A missing or non-number count becomes 1, and any number is clamped into 1..100: 250 sends
    // 100 results, while 0 or -3 sends one.
    const std::int64_t last = std::clamp<std::int64_t>(count.is_number() ? count.get<std::int64_t>() : 1, 1,
                                                       kMostKeptResults);
    for (std::int64_t i = 1; i <= last; ++i) {
        auto result = HLNPluginResult::resultWithStatusMessageAsNSInteger(HLNResultStatus::OK, i);
        // Only the final result releases the callback: with count 3, results 1 and 2 keep it open
        // and 3 closes it.
        result.setKeepCallbackAsBool(i < last);
        send(result, command);
    }
}

void ShowcasePlugin::fail(const HLNInvokedUrlCommand& command)
{
    send(HLNPluginResult(HLNResultStatus::Error, command.argumentAtIndex(0)), command);
}

void ShowcasePlugin::report(const HLNInvokedUrlCommand& command)
{
    // Only a first argument that compares equal to true counts as a pass.
    const bool passed = command.argumentAtIndex(0) == true;
    const HLNValue summary = command.argumentAtIndexWithDefaultAndClass(1, "", HLNValueKind::String);
    plat::log(std::string("Showcase report: ") + (passed ? "all checks passed" : "checks FAILED") + " - "
              + summary.get<std::string>());
    // A failed report puts the failing status back, so a later report overrides an earlier one.
    plat::Application::shared()->setExitStatus(passed ? 0 : kFailingExitStatus);
    send(HLNPluginResult::resultWithStatus(HLNResultStatus::OK), command);
}
