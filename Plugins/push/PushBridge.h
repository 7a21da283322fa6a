#pragma once
// PushBridge (service "PushBridge"): the page's side of push messages. Actions:
// - ready: makes this plugin the process-wide instance (pushBridge()) that every
//   delivery into the page goes through; answers OK from the background queue;
// - getToken: OK with the push client's registration token, or null while it has none;
// - subscribeToTopic / unsubscribeFromTopic [name]: asks the push client for
//   "/topics/<name>" on the background queue and answers OK with the name as given.
//   A name that is not 1 to 256 letters, digits and "-_.~%" makes no request (one log
//   line); a missing or non-text name makes none and answers OK without a message;
// - registerNotification: on the main thread, hands the kept tapped notification
//   (PushHooks::getLastPush) to the process-wide instance, then answers OK. While
//   there is no instance, or it cannot deliver, the notification stays kept.
//
// Deliveries are "PushBridge.onNotificationReceived(<payload>);" and
// "PushBridge.onTokenRefreshReceived(<token>);", values written as JSON literals,
// evaluated straight on the engine (not through the command delegate), always on the
// main thread (posted there from other threads), and only while the engine shows the
// application's own page: anything else is dropped with a log line. Tokens, payloads
// and scripts are logged shortened.
//
// The process-wide instance is a strong reference and outlives its host; its engine
// link is weak, so once the host is gone deliveries do nothing. Actions and deliveries
// on the main thread; the instance may be read from any thread.
#include <memory>
#include <optional>
#include <string>

#include "HollinLib/HLNPlugin.h"

class HLNPluginInstallation;

class PushBridge : public HLNPlugin {
public:
    static constexpr const char* kClassName = "PushBridge";
    // The plugin folder's hook (HLNPluginInstallation.h); defined with its MQTT backend.
    static void install(HLNPluginInstallation& installation);

    PushBridge();

    std::string className() const override { return kClassName; }

    void ready(const HLNInvokedUrlCommand& command);
    void getToken(const HLNInvokedUrlCommand& command);
    void subscribeToTopic(const HLNInvokedUrlCommand& command);
    void unsubscribeFromTopic(const HLNInvokedUrlCommand& command);
    void registerNotification(const HLNInvokedUrlCommand& command);

    // The process-wide instance, or none before the first ready.
    static std::shared_ptr<PushBridge> pushBridge();
    static void resetForTesting();

    // `payloadJSON`: the JSON text of a notification payload (an object).
    void notifyOfMessage(const std::string& payloadJSON);
    void notifyOfTokenRefresh(const std::optional<std::string>& token);
    void appEnterBackground();
    // Delivers the kept tapped notification, if any.
    void appEnterForeground();

    // Hands the kept tapped notification to the process-wide instance when there is one
    // that can deliver now; otherwise it stays kept. Main thread.
    static void deliverLastPush();

private:
    // Whether a delivery would reach the application's page now (logs why not).
    bool canDeliver() const;
    // Evaluates `script`, logging `logged` in its place.
    void evaluate(const std::string& script, const std::string& logged);
    void answerTopicRequest(const HLNInvokedUrlCommand& command, bool subscribing);
};
