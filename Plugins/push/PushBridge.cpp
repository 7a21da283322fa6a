/*
 * Links the page's push calls to the platform push client and delivers pushes and token refreshes
 * into the page as script calls. The page's "ready" call stores this bridge, under a mutex, as the
 * process-wide instance that pushBridge returns. Token reads and topic requests are answered from
 * the background queue. Messages and tokens are moved to the main thread and evaluated only while
 * the web view shows the application's page. The last push is delivered on registerNotification
 * and on return to the foreground.
 */
#include "Plugins/push/PushBridge.h"

#include <mutex>

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNJSONSerializingPrivate.h"
#include "HollinLib/HLNJSONWriter.h"
#include "HollinLib/HLNPluginResult.h"
#include "HollinLib/HLNWebViewEngineProtocol.h"
#include "Plugins/push/PushHooks.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/net/PushClient.h"

namespace {

// Page functions called with one JSON literal: a push's payload, or the token (null when there is
// none).
constexpr char kNotificationFunction[] = "PushBridge.onNotificationReceived";
constexpr char kTokenFunction[] = "PushBridge.onTokenRefreshReceived";
// Prefixed to a validated topic name before it goes to the push client.
constexpr char kTopicPrefix[] = "/topics/";

// The single stored bridge, with the mutex that lets it be read and replaced from any thread.
struct Instance {
    std::mutex mutex;
    std::shared_ptr<PushBridge> bridge;
};

Instance& instance()
{
    static Instance value;
    return value;
}

// Answers `result` to the call from the background queue, holding the delegate weakly.
void answerInBackground(const std::shared_ptr<HLNCommandDelegate>& delegate, const HLNCallbackId& callbackId,
                        std::function<HLNPluginResult()> result)
{
    if (!delegate)
        return;
    // Held weakly, so a queued answer does not keep the delegate alive; if the delegate is gone
    // when the task runs, nothing is sent.
    std::weak_ptr<HLNCommandDelegate> weak = delegate;
    // result itself runs on the background queue, so a token read does not block the calling
    // thread.
    delegate->runInBackground([weak, callbackId, result = std::move(result)] {
        if (auto delegate = weak.lock())
            delegate->sendPluginResult(result(), callbackId);
    });
}

}  // namespace

PushBridge::PushBridge()
{
    addAction("ready", &PushBridge::ready);
    addAction("getToken", &PushBridge::getToken);
    addAction("subscribeToTopic", &PushBridge::subscribeToTopic);
    addAction("unsubscribeFromTopic", &PushBridge::unsubscribeFromTopic);
    addAction("registerNotification", &PushBridge::registerNotification);
}

std::shared_ptr<PushBridge> PushBridge::pushBridge()
{
    std::lock_guard lock(instance().mutex);
    return instance().bridge;
}

void PushBridge::resetForTesting()
{
    std::lock_guard lock(instance().mutex);
    instance().bridge.reset();
}

void PushBridge::ready(const HLNInvokedUrlCommand& command)
{
    plat::log("Hollin view ready");
    {
        std::lock_guard lock(instance().mutex);
        // The last view to call ready replaces any earlier bridge; shared_from_this needs this
        // plugin to be owned by a shared_ptr already.
        instance().bridge = std::static_pointer_cast<PushBridge>(shared_from_this());
    }
    answerInBackground(commandDelegate(), command.callbackId(),
                       [] { return HLNPluginResult::resultWithStatus(HLNResultStatus::OK); });
}

void PushBridge::getToken(const HLNInvokedUrlCommand& command)
{
    plat::log("get Token");
    answerInBackground(commandDelegate(), command.callbackId(), [] {
        auto token = plat::PushClient::shared()->token();
        // A missing token is still answered OK, with null.
        return HLNPluginResult(HLNResultStatus::OK, token ? HLNValue(*token) : HLNValue());
    });
}

void PushBridge::subscribeToTopic(const HLNInvokedUrlCommand& command) { answerTopicRequest(command, true); }

void PushBridge::unsubscribeFromTopic(const HLNInvokedUrlCommand& command) { answerTopicRequest(command, false); }

void PushBridge::answerTopicRequest(const HLNInvokedUrlCommand& command, bool subscribing)
{
    const HLNValue argument = command.argumentAtIndex(0);
    std::optional<std::string> topic;
    // A missing or non-string argument leaves topic empty; the call logs "(null)" and answers
    // plain OK without any request.
    if (argument.is_string())
        topic = argument.get<std::string>();
    plat::log(std::string(subscribing ? "subscribe To Topic " : "unsubscribe From Topic ") + topic.value_or("(null)"));
    answerInBackground(commandDelegate(), command.callbackId(), [topic, subscribing] {
        if (!topic)
            return HLNPluginResult::resultWithStatus(HLNResultStatus::OK);
        // A name failing the check is logged but answered the same as a valid one: OK with the
        // name.
        if (plat::PushClient::isValidTopicName(*topic)) {
            auto client = plat::PushClient::shared();
            if (subscribing)
                client->subscribe(kTopicPrefix + *topic);
            else
                client->unsubscribe(kTopicPrefix + *topic);
        } else {
            plat::log("PushBridge: no request for a topic name that is not 1 to 256 letters, digits and \"-_.~%\": "
                      + HLNJSONSerializingPrivate::abbreviatedForLog(*topic));
        }
        return HLNPluginResult::resultWithStatusMessageAsString(HLNResultStatus::OK, *topic);
    });
}

void PushBridge::registerNotification(const HLNInvokedUrlCommand& command)
{
    plat::log("view registered for notifications");
    // Runs before the OK answer; with no stored bridge (before any ready call) nothing is
    // delivered.
    deliverLastPush();
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(HLNPluginResult::resultWithStatus(HLNResultStatus::OK), command.callbackId());
}

void PushBridge::deliverLastPush()
{
    auto bridge = pushBridge();
    // Uses the stored bridge, not this, so the push goes to the view that called ready last.
    if (!bridge || !bridge->canDeliver())
        return;
    if (auto payload = PushHooks::getLastPush())
        bridge->notifyOfMessage(*payload);
}

bool PushBridge::canDeliver() const
{
    auto engine = webViewEngine();
    if (!engine)
        return false;
    // Prevents the push functions from being evaluated against a page other than the
    // application's.
    if (!engine->showsApplicationPage()) {
        plat::log("PushBridge: push data not delivered: the page shown is not the application's");
        return false;
    }
    return true;
}

void PushBridge::evaluate(const std::string& script, const std::string& logged)
{
    plat::assertMainThread("PushBridge::evaluate");
    if (!canDeliver())
        return;
    // The log gets the second text, which for tokens is the shortened script, not the one
    // evaluated.
    plat::log("stringByEvaluatingJavaScriptFromString " + HLNJSONSerializingPrivate::abbreviatedForLog(logged));
    // Passed an empty completion, so the script's result is never read.
    webViewEngine()->evaluateJavaScript(script, {});
}

void PushBridge::notifyOfMessage(const std::string& payloadJSON)
{
    // Calls from other threads repost themselves, holding a strong reference so the bridge lives
    // until the main queue runs them.
    if (!plat::isMainThread()) {
        auto self = std::static_pointer_cast<PushBridge>(shared_from_this());
        plat::mainQueue().post([self, payloadJSON] { self->notifyOfMessage(payloadJSON); });
        return;
    }
    auto payload = HLNJSONSerializingPrivate::hln_JSONObject(payloadJSON);
    // Parse failures, arrays and scalars are dropped with a log line; only objects reach the page.
    if (!payload || !payload->is_object()) {
        plat::log("PushBridge: a notification that is no JSON object was not delivered");
        return;
    }
    // The page receives the parsed object written out again by scriptLiteral, not the payload text
    // as received.
    const std::string script = std::string(kNotificationFunction) + "(" + HLNJSONWriter::scriptLiteral(*payload) + ");";
    evaluate(script, script);
}

void PushBridge::notifyOfTokenRefresh(const std::optional<std::string>& token)
{
    if (!plat::isMainThread()) {
        auto self = std::static_pointer_cast<PushBridge>(shared_from_this());
        plat::mainQueue().post([self, token] { self->notifyOfTokenRefresh(token); });
        return;
    }
    // The token is the device's credential at the broker: the logged script shows it shortened.
    auto scriptWith = [](const HLNValue& value) { return std::string(kTokenFunction) + "(" + HLNJSONWriter::scriptLiteral(value) + ");"; };
    // The evaluated script carries the full token; only the logged copy uses tokenForLog. A
    // missing token is null in both.
    evaluate(scriptWith(token ? HLNValue(*token) : HLNValue()),
             scriptWith(token ? HLNValue(PushHooks::tokenForLog(token)) : HLNValue()));
}

void PushBridge::appEnterBackground() { plat::log("Set state background"); }

void PushBridge::appEnterForeground()
{
    plat::log("Set state foreground");
    // Coming back to the foreground delivers the last push again if the page can take it.
    deliverLastPush();
}
