#pragma once
// Two process-wide services around the web views' user agent:
//
// - originalUserAgent(): the engine's own user agent, cached in memory and across launches
//   in the user defaults ("Hollin-User-Agent") together with the version text it belongs to
//   ("Hollin-User-Agent-Version": bundle version, device model, system version with the
//   WebKit version, locale). It is read anew from the engine (plat::DefaultUserAgent, never
//   from our own registration) when that text changes or the locale-change notification
//   empties the cache.
// - The user-agent lock: a token discipline (not a thread lock) that serialises changes of
//   the user agent between the host and the in-app browser. acquireLock() grants tokens
//   1, 2, 3... (never reused in a process run) at once or queues the request first in, first
//   out; releaseLock() hands the lock to the next waiter or frees it; setUserAgent()
//   registers the "UserAgent" default under a held token. The registered text applies to
//   every top-level load that a UIWebView-kind web view starts afterwards.
//
// Only class operations; the state lives for the process. Threads: main thread only
// (asserted in debug builds); waiting callbacks run on the thread that releases the lock.
#include <cstdint>
#include <functional>
#include <string>

namespace plat {
struct Notification;
}

class HLNUserAgentUtil {
public:
    using LockCallback = std::function<void(std::int64_t token)>;

    HLNUserAgentUtil() = delete;

    static std::string originalUserAgent();
    // Observer of the locale-change notification: empties the cache.
    static void onAppLocaleDidChange(const plat::Notification& notification);

    // Grants the lock and calls `callback` with the token before returning, or, while the
    // lock is held, queues the request. An empty callback is ignored.
    static void acquireLock(LockCallback callback);
    // Releases the lock held with the token in `*token` and sets `*token` to 0 (before the
    // next waiter is called, so a holder that waits again may keep its next token in the
    // same variable). Nothing happens for a null pointer or a 0 token; a token that is not
    // the current one stops the application with "Got token %ld, expected %ld".
    static void releaseLock(std::int64_t* token);
    // Registers the "UserAgent" default (registration domain only) under the current token;
    // a wrong token stops the application with "Got token %ld, expected %ld".
    static void setUserAgent(const std::string& userAgent, std::int64_t token);

    // Tests: forgets the cache, the observer, the lock, the waiting list and the token
    // counter, so that the next grant is 1 again.
    static void resetForTesting();
};
