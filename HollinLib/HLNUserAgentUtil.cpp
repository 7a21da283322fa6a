/*
 * Keeps process-wide user-agent state: the engine's built-in agent and a lock that serialises
 * changes to the registered "UserAgent" default. The built-in agent is cached, stored in user
 * defaults together with a version text, and recomputed when the text changes or the locale
 * changes. acquireLock hands a token to one holder at a time and queues the others. releaseLock
 * passes the lock straight to the next waiter. setUserAgent needs the current token, and any token
 * mismatch is fatal.
 */
#include "HollinLib/HLNUserAgentUtil.h"

#include <deque>
#include <optional>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/web/DefaultUserAgent.h"

namespace {

constexpr const char* kUserAgentKey = "Hollin-User-Agent";
constexpr const char* kUserAgentVersionKey = "Hollin-User-Agent-Version";
constexpr const char* kRegisteredUserAgentKey = "UserAgent";

// A currentToken of 0 means the lock is free. lastToken only grows, so each grant gets a new
// number.
struct State {
    std::optional<std::string> originalUserAgent;
    plat::ObserverToken localeObserver;
    std::int64_t currentToken = 0;
    std::int64_t lastToken = 0;
    std::deque<HLNUserAgentUtil::LockCallback> waiting;
};

State& state()
{
    // A function-local static, created on first use and shared by every caller.
    static State shared;
    return shared;
}

// "<CFBundleVersion> <model> <system version> <locale>". The system part carries the WebKit
// version too: WebKit is upgraded apart from the system here, and its agent changes with it.
std::string versionText()
{
    std::string bundleVersion;
    // A missing or non-string bundle version leaves that part empty.
    if (auto value = plat::Bundle::main()->objectForInfoDictionaryKey("CFBundleVersion"); value && value->is_string())
        bundleVersion = value->get<std::string>();
    const plat::Device& device = plat::Device::current();
    std::string system = device.platformVersion();
    if (std::string webKit = device.webKitVersion(); !webKit.empty())
        system += "/WebKit-" + webKit;
    // The locale is part of the text, so a locale change alone makes the stored agent stale.
    return bundleVersion + " " + device.model() + " " + system + " " + device.localeIdentifier();
}

[[noreturn]] void wrongToken(std::int64_t given, std::int64_t expected)
{
    // A mismatched token is fatal, not ignored.
    plat::fatal(plat::formatC("Got token %ld, expected %ld", static_cast<long>(given), static_cast<long>(expected)));
}

}  // namespace

std::string HLNUserAgentUtil::originalUserAgent()
{
    plat::assertMainThread("HLNUserAgentUtil::originalUserAgent");
    State& s = state();
    if (s.originalUserAgent)
        return *s.originalUserAgent;

    // The locale observer is added once and kept across cache resets.
    if (!s.localeObserver) {
        s.localeObserver = plat::NotificationCenter::defaultCenter().addObserver(
            plat::Device::kCurrentLocaleDidChangeNotification, nullptr, &HLNUserAgentUtil::onAppLocaleDidChange);
    }

    std::string version = versionText();
    plat::UserDefaults& defaults = plat::UserDefaults::standard();
    std::optional<std::string> storedVersion = defaults.string(kUserAgentVersionKey);
    s.originalUserAgent = defaults.string(kUserAgentKey);
    // The stored agent is reused only when a stored version text exists and equals the current
    // one; otherwise it is recomputed and stored again.
    if (!s.originalUserAgent || storedVersion != version) {
        // The engine's own agent, never a web view's: a web view would answer with the
        // "UserAgent" we registered ourselves.
        s.originalUserAgent = plat::DefaultUserAgent::current()->builtInUserAgent();
        defaults.set(kUserAgentKey, *s.originalUserAgent);
        defaults.set(kUserAgentVersionKey, version);
        defaults.synchronize();
    }
    return *s.originalUserAgent;
}

void HLNUserAgentUtil::onAppLocaleDidChange(const plat::Notification&)
{
    // Only the cache is dropped. The next call rebuilds the version text, which now holds the new
    // locale, so the stored agent is replaced.
    state().originalUserAgent.reset();
}

void HLNUserAgentUtil::acquireLock(LockCallback callback)
{
    plat::assertMainThread("HLNUserAgentUtil::acquireLock");
    // A null callback gets no token and does not join the queue.
    if (!callback)
        return;
    State& s = state();
    if (s.currentToken != 0) {
        // While the lock is held, callers wait in arrival order.
        s.waiting.push_back(std::move(callback));
        return;
    }
    // Tokens start at 1: the first holder gets 1 and the next gets 2, so 0 can mean free.
    s.currentToken = ++s.lastToken;
    callback(s.currentToken);
}

void HLNUserAgentUtil::releaseLock(std::int64_t* token)
{
    plat::assertMainThread("HLNUserAgentUtil::releaseLock");
    // A null or zero token is a no-op, which makes a second release harmless once the first has
    // zeroed it.
    if (!token || *token == 0)
        return;
    State& s = state();
    if (*token != s.currentToken)
        wrongToken(*token, s.currentToken);
    *token = 0;
    if (s.waiting.empty()) {
        s.currentToken = 0;
        return;
    }
    LockCallback next = std::move(s.waiting.front());
    s.waiting.pop_front();
    // The lock goes to the next waiter with a fresh token and is never free in between.
    s.currentToken = ++s.lastToken;
    plat::log(plat::formatC("Gave lock %ld", static_cast<long>(s.currentToken)));
    next(s.currentToken);
}

void HLNUserAgentUtil::setUserAgent(const std::string& userAgent, std::int64_t token)
{
    plat::assertMainThread("HLNUserAgentUtil::setUserAgent");
    // Only the current holder may register an agent.
    if (token != state().currentToken)
        wrongToken(token, state().currentToken);
    // Read by the engine's applyRegisteredUserAgent before loads and allowed navigations.
    plat::UserDefaults::standard().registerDefaults(plat::Value{{kRegisteredUserAgentKey, userAgent}});
}

void HLNUserAgentUtil::resetForTesting()
{
    State& s = state();
    s.originalUserAgent.reset();
    // Removing the observer lets the next originalUserAgent call add it again.
    s.localeObserver.reset();
    s.currentToken = 0;
    s.lastToken = 0;
    s.waiting.clear();
}
