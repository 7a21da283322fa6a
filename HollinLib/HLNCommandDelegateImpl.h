#pragma once
// HLNCommandDelegateImpl: the host's HLNCommandDelegate. Turns every plugin result into
// one call of the page's bridge script and decides whether that script runs at once
// (sent from inside a command the queue is running, on the main thread) or on a later
// pass of the main run loop (everything else, in posting order).
//
// One per host, owned by the host; holds the host and its command queue weakly (both
// links are fixed at creation, so any thread may read them). Results and evalJs may
// come from any thread; the script is always evaluated on the main thread.
//
// A result is evaluated only in the page that made the call: when it is about to be
// evaluated, a result whose callback id belongs to another page load than the engine's
// (HLNCallbackId::pageLoad) is dropped with one log line, and so is any result while the
// top-level page is not of the application's origin.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "HollinLib/HLNCallbackId.h"
#include "HollinLib/HLNCommandDelegate.h"

class HLNCommandQueue;
class HLNPluginHost;
class HLNWebViewEngineProtocol;

class HLNCommandDelegateImpl : public HLNCommandDelegate, public std::enable_shared_from_this<HLNCommandDelegateImpl> {
public:
    // Callback ids longer than this many UTF-16 units are refused.
    static constexpr std::size_t kMaxCallbackIdLength = 100;

    // Takes the command queue from the host, which must already have one.
    explicit HLNCommandDelegateImpl(const std::shared_ptr<HLNPluginHost>& viewController);

    std::optional<std::string> pathForResource(std::string_view resourcePath) const override;
    std::shared_ptr<HLNPlugin> getCommandInstance(std::string_view pluginName) const override;
    void sendPluginResult(const HLNPluginResult& result, const HLNCallbackId& callbackId) override;
    void evalJs(const std::string& js) override;
    void evalJsScheduledOnRunLoop(const std::string& js, bool scheduledOnRunLoop) override;
    void runInBackground(std::function<void()> block) override;
    std::string userAgent() const override;
    HLNValue settings() const override;
    HLNUrlTransformer urlTransformer() const override { return m_urlTransformer; }
    void setUrlTransformer(HLNUrlTransformer transformer) override { m_urlTransformer = std::move(transformer); }

    // Present, at most 100 UTF-16 units, and only A-Z a-z 0-9 . _ - (empty is valid).
    bool isValidCallbackId(const std::optional<std::string>& callbackId) const;
    // Evaluates at once when on the main thread, responses are not delayed and the queue
    // is executing; otherwise posts the evaluation to the main thread.
    void evalJsHelper(std::string js);
    // Evaluates through the host's engine (main thread); a string result is a command
    // batch of the page load the script ran in, run only when that page was the
    // application's own (HLNCommandQueue::commandBatchTaker).
    void evalJsHelper2(const std::string& js);
    // Results whose message's JSON text has at least this many bytes are delivered as a
    // function call with the text as an argument, where the engine can; smaller ones,
    // and every result on other engines, as a script text. A string or array-buffer
    // message of at least this many bytes (of text or base64) goes as the argument
    // itself, written and read as JSON by neither side: an array buffer as its bytes
    // (ArrayBuffer on the page) where the call needs no completion, else as base64.
    // Tests set 0 or SIZE_MAX to take one road for all. Any thread.
    void setFunctionCallThreshold(std::size_t bytes) { m_functionCallThreshold = bytes; }
    static constexpr std::size_t kDefaultFunctionCallThreshold = 64 * 1024;
    // Runs the queue with every result posted instead of evaluated at once.
    void flushCommandQueueWithDelayedJs();

private:
    // A result on its way to the page.
    struct ResultCall {
        HLNCallbackId callbackId;
        std::int32_t status = 0;
        bool keepCallback = false;
        std::string message;  // JSON text, or the payload itself (form)
        HLNBytes bytes {};  // the bytes of an array-buffer message (form Bytes)
        // What the call carries: the message's JSON text, the text of a string message,
        // the base64 of an array-buffer message, or its bytes.
        enum class Form { JSON, Text, Base64, Bytes } form = Form::JSON;
    };
    // The call for `result`, its message in the form it travels in.
    ResultCall resultCall(const HLNPluginResult& result, const HLNCallbackId& callbackId) const;

    // At once when evalJsHelper would evaluate at once, otherwise posted (in order).
    template<typename Work>
    void runAtOnceOrPosted(Work work);
    // Delivers a result when the page asked for it (main thread): a script text or, for
    // a large message on an engine that can, a function call.
    void deliverResult(ResultCall call);
    // Whether a result for `callbackId` may be evaluated in the engine's page now;
    // logs why not.
    static bool pageAskedFor(const HLNWebViewEngineProtocol& engine, const HLNCallbackId& callbackId);

    const std::weak_ptr<HLNPluginHost> m_viewController;
    const std::weak_ptr<HLNCommandQueue> m_commandQueue;
    bool m_delayResponses = false;  // main thread only
    std::atomic<std::size_t> m_functionCallThreshold = kDefaultFunctionCallThreshold;
    HLNUrlTransformer m_urlTransformer;
    // The text of the latest result script evaluated with a completion, kept for the next
    // one's text (main thread only; never one of a large result).
    std::string m_resultScriptBuffer;
};
