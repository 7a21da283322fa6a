/*
 * Implements the test plugin's actions and lifecycle hooks. The constructor binds each action name
 * to a member function. Each action first records itself in the host page's journal through note,
 * then either answers through the command delegate or throws. The hooks only bump counters that
 * tests read back.
 */
#include "tests/support/EchoPlugin.h"

#include <stdexcept>

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNPluginResult.h"
#include "tests/support/FakeHost.h"
#include "tests/support/PlatformFixture.h"

namespace hln::test {

EchoPlugin::EchoPlugin(std::string className)
    : m_className(std::move(className))
{
    // These names are the strings a command's action must match for the member to run.
    addAction("echo", &EchoPlugin::echo);
    addAction("echoInBackground", &EchoPlugin::echoInBackground);
    addAction("work", &EchoPlugin::work);
    addAction("fail", &EchoPlugin::fail);
}

void EchoPlugin::pluginInitialize()
{
    ++initializations;
    // True only if both the view controller and the command delegate were set before
    // initialization, so tests can check that the host links a plugin before initializing it.
    linksSetAtInitialize = viewController() != nullptr && commandDelegate() != nullptr;
}

void EchoPlugin::handleOpenURL(const plat::Notification&) { ++openURLs; }

void EchoPlugin::handleOpenURLWithApplicationSourceAndAnnotation(const plat::Notification&) { ++openURLsWithSource; }

void EchoPlugin::note(const std::string& action, const HLNInvokedUrlCommand& command)
{
    // The journal is written only when the view controller is a FakeHost; any other host skips it.
    // A command without a callback id is journaled as, for example, "echo:(null)".
    if (auto host = std::dynamic_pointer_cast<FakeHost>(viewController()))
        host->page().journal.push_back(action + ":" + command.callbackId().value_or("(null)"));
}

void EchoPlugin::echo(const HLNInvokedUrlCommand& command)
{
    note("echo", command);
    auto result = HLNPluginResult(HLNResultStatus::OK, command.argumentAtIndex(0));
    // Only a second argument equal to true keeps the callback; when it is absent the default false
    // is compared.
    result.setKeepCallbackAsBool(command.argumentAtIndexWithDefault(1, false) == true);
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, command.callbackId());
}

void EchoPlugin::echoInBackground(const HLNInvokedUrlCommand& command)
{
    note("echoInBackground", command);
    // The task copies the callback id and value instead of touching command later, and holds the
    // delegate weakly, so if the delegate is gone when the task runs, no answer is sent.
    std::weak_ptr<HLNCommandDelegate> delegate = commandDelegate();
    auto callbackId = command.callbackId();
    auto value = command.argumentAtIndex(0);
    commandDelegate()->runInBackground([delegate, callbackId, value] {
        if (auto strong = delegate.lock())
            strong->sendPluginResult(HLNPluginResult(HLNResultStatus::OK, value), callbackId);
    });
}

void EchoPlugin::work(const HLNInvokedUrlCommand& command)
{
    note("work", command);
    // The first argument is milliseconds and is divided into seconds, so 250 advances the clock
    // 0.25 s; when it is absent the default 0 leaves the clock unchanged.
    fakeClock().advance(plat::Duration(command.argumentAtIndexWithDefault(0, 0).get<double>() / 1000.0));
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(HLNPluginResult(HLNResultStatus::OK, command.argumentAtIndex(1)), command.callbackId());
}

void EchoPlugin::fail(const HLNInvokedUrlCommand& command)
{
    // The journal entry is made before throwing, so it shows the action even though no answer is
    // ever sent.
    note("fail", command);
    throw std::runtime_error("boom");
}

}  // namespace hln::test
