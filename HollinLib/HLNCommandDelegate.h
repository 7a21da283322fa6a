#pragma once
// HLNCommandDelegate: how plugins answer calls, run script in the page, run background
// work and reach the host. Implemented by HLNCommandDelegateImpl; owned by the host;
// plugins hold it weakly.
//
// Threads: sendPluginResult, evalJs, runInBackground, settings and userAgent may be
// called from any thread; everything else on the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "HollinLib/HLNCallbackId.h"
#include "HollinLib/HLNValue.h"
#include "platform/foundation/Url.h"

class HLNPlugin;
class HLNPluginResult;

// Set only before plugins run (nothing sets it today), so it is read without a lock.
using HLNUrlTransformer = std::function<plat::Url(const plat::Url&)>;

class HLNCommandDelegate {
public:
    virtual ~HLNCommandDelegate() = default;

    // Full path of a file inside the web content folder of the application bundle.
    virtual std::optional<std::string> pathForResource(std::string_view resourcePath) const = 0;
    virtual std::shared_ptr<HLNPlugin> getCommandInstance(std::string_view pluginName) const = 0;
    // Delivers one result to the page that made the call (see HLNCallbackId); a page
    // loaded since never sees it. The result is written on the calling thread.
    virtual void sendPluginResult(const HLNPluginResult& result, const HLNCallbackId& callbackId) = 0;
    // Runs script in the page on the main run loop and collects the calls it queued.
    virtual void evalJs(const std::string& js) = 0;
    // As evalJs; scheduledOnRunLoop = false evaluates at once (main thread only).
    virtual void evalJsScheduledOnRunLoop(const std::string& js, bool scheduledOnRunLoop) = 0;
    virtual void runInBackground(std::function<void()> block) = 0;
    virtual std::string userAgent() const = 0;
    // The host's preferences, keys lower-cased.
    virtual HLNValue settings() const = 0;
    virtual HLNUrlTransformer urlTransformer() const = 0;
    virtual void setUrlTransformer(HLNUrlTransformer transformer) = 0;
};
