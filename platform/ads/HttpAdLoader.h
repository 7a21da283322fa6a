#pragma once
// The real ad loader: one GET per load to the ad server on a plat::HttpClient of its own
// (cookies in memory only, never the transfers' jar):
//     GET {server}/v1/ad?unit=<id>&kind=banner|interstitial|rewarded&w=<w>&h=<h>
// with "Accept: application/json" and nothing else of the page's (no extras, no device
// identifier). 200 carries a JSON object {"id", "creative": {"html"} or {"url"},
// rewarded: "reward": {"type", "amount"} and "duration_ms"}, read strictly: a body over
// 256 KiB, bad JSON or a missing or wrong field fails the load. 204 is "No fill.". Any
// other status, a connection error or no answer within the time-out (10 s, kept by a
// main-queue timer that cancels the task: the client has only connect and idle
// time-outs) fails it with a short reason of ours. The client's events run on its
// worker: the body is collected there and the outcome posted to the main queue.
// Main thread only (the worker touches only its task's own state).
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ads/AdLoader.h"
#include "platform/foundation/MainQueue.h"

namespace plat {

class HttpClient;

class HttpAdLoader final : public AdLoader, public std::enable_shared_from_this<HttpAdLoader> {
public:
    static constexpr std::size_t kMaxAnswerBytes = 256 * 1024;
    static constexpr double kDefaultTimeoutSeconds = 10;

    explicit HttpAdLoader(std::optional<std::string> serverURL = std::nullopt);
    ~HttpAdLoader() override;

    AdLoadId load(const AdQuery& query, AdLoadCompletion completion) override;
    void cancel(AdLoadId id) override;
    // Anything but an http or https URL counts as none (logged).
    void setServerURL(std::optional<std::string> serverURL) override;
    const std::optional<std::string>& serverURL() const { return m_serverURL; }
    void setTimeout(Duration timeout) { m_timeout = timeout; }
    // Loads started and not yet answered.
    std::size_t pendingLoads() const { return m_pending.size(); }

    // The ad of a 200 answer's body, or why it is not one (outside input: read strictly).
    static ErrorOr<Ad> parseAnswer(AdKind kind, const std::string& body, const std::string& baseUrl);
    // The request's URL for `query` on `server` (no trailing "/" needed).
    static std::string requestURL(const std::string& server, const AdQuery& query);

private:
    struct Pending {
        std::uint64_t task = 0;
        TimerId timer = 0;
        AdKind kind = AdKind::Banner;
        AdLoadCompletion completion;
    };
    struct Outcome;
    class TaskDelegate;

    void finish(AdLoadId id, ErrorOr<Ad> result);
    void taskEnded(AdLoadId id, const Outcome& outcome);
    HttpClient& client();

    std::optional<std::string> m_serverURL;
    std::string m_baseUrl;  // the server's origin with "/"
    Duration m_timeout {kDefaultTimeoutSeconds};
    std::unique_ptr<HttpClient> m_client;
    std::map<AdLoadId, Pending> m_pending;
    AdLoadId m_nextId = 1;
};

}  // namespace plat
