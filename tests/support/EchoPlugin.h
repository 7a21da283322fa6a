#pragma once
// EchoPlugin: a small plugin that drives the bridge in tests (class name "Echo" unless
// given another). Its actions:
// - echo [value]: answers OK with the value (keeping the callback when args[1] is true);
// - echoInBackground [value]: answers OK with the value from a background task;
// - work [ms, value]: advances the fake clock by ms, then answers OK with the value;
// - fail: throws std::runtime_error("boom").
// Each action adds "<action>:<callbackId>" to the page's journal when it starts, and
// the hooks count their calls. Main thread, like every plugin.
#include <string>

#include "HollinLib/HLNPlugin.h"

namespace hln::test {

class EchoPlugin : public HLNPlugin {
public:
    explicit EchoPlugin(std::string className = "Echo");

    std::string className() const override { return m_className; }

    void pluginInitialize() override;
    void onReset() override { ++resets; }
    void onAppTerminate() override { ++terminations; }
    void onMemoryWarning() override { ++memoryWarnings; }
    void handleOpenURL(const plat::Notification& notification) override;
    void handleOpenURLWithApplicationSourceAndAnnotation(const plat::Notification& notification) override;

    void echo(const HLNInvokedUrlCommand& command);
    void echoInBackground(const HLNInvokedUrlCommand& command);
    void work(const HLNInvokedUrlCommand& command);
    void fail(const HLNInvokedUrlCommand& command);

    int initializations = 0;
    bool linksSetAtInitialize = false;
    int resets = 0;
    int terminations = 0;
    int memoryWarnings = 0;
    int openURLs = 0;
    int openURLsWithSource = 0;

private:
    void note(const std::string& action, const HLNInvokedUrlCommand& command);
    std::string m_className;
};

}  // namespace hln::test
