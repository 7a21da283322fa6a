#pragma once
// ShowcasePlugin: the showcase application's test plugin. Example code, not a host
// feature: hollin-run can create it, but only an application whose config.xml maps a
// feature to "ShowcasePlugin" reaches it. The page's bridge checks call it, and it
// carries the page's verdict to the process's exit status: at start (map it with
// onload) it sets the status to failing, and only a report of all checks passed sets
// it to 0, so a page that never reports fails the run.
//
// Actions:
// - echo [value]: OK with the value as it arrived (bytes come back as bytes);
// - echoArrayBuffer [bytes]: OK with the bytes as an array buffer; an error result when
//   the argument is no byte buffer;
// - multipart [part...]: OK with a multipart message of the arguments;
// - keep [count]: `count` results 1, 2, ... count (at most 100) on one callback, all
//   but the last keeping it open;
// - fail [message]: an error result (status ERROR) with the message;
// - report [passed, summary]: logs "Showcase report: all checks passed - <summary>"
//   (or "Showcase report: checks FAILED - <summary>"), sets the exit status, answers OK.
//
// Created and owned by the host like any plugin; main thread only.
#include <string>

#include "HollinLib/HLNPlugin.h"

class HLNPluginResult;

class ShowcasePlugin : public HLNPlugin {
public:
    static constexpr int kFailingExitStatus = 1;

    ShowcasePlugin();

    std::string className() const override { return "ShowcasePlugin"; }
    void pluginInitialize() override;

    void echo(const HLNInvokedUrlCommand& command);
    void echoArrayBuffer(const HLNInvokedUrlCommand& command);
    void multipart(const HLNInvokedUrlCommand& command);
    void keep(const HLNInvokedUrlCommand& command);
    void fail(const HLNInvokedUrlCommand& command);
    void report(const HLNInvokedUrlCommand& command);

private:
    void send(const HLNPluginResult& result, const HLNInvokedUrlCommand& command);
};
