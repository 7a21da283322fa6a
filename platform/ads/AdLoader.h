#pragma once
// How an ad object gets its ad: an AdLoader takes a query (kind, unit id, size) and
// answers once, on the main queue and never inside the call, with an ad or a failure
// whose reason is a short text of ours (the page sees it as the failure reason). A
// cancelled load never answers. The shared loader is an HttpAdLoader until a test
// installs a ScriptedAdLoader. AdLoadSlot is the one load an ad object may have in
// flight. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Service.h"

namespace plat {

enum class AdKind { Banner, Interstitial, Rewarded };
const char* adKindName(AdKind kind);  // "banner", "interstitial", "rewarded"

enum class AdLoadError { NotConfigured, NoFill, ServerError, NetworkError, TimedOut, BadAnswer, InvalidSize };
constexpr const char* errorDomain(AdLoadError) { return "ads"; }

struct AdQuery {
    AdKind kind = AdKind::Banner;
    std::string unitId;
    int width = 0;
    int height = 0;
};

struct AdReward {
    std::string type;
    double amount = 0;
};

// A filled ad: its creative is either HTML (shown with `baseUrl` as its base, the
// server's origin) or an http(s) URL.
struct Ad {
    std::string id;
    std::optional<std::string> html;
    std::optional<std::string> url;
    std::string baseUrl;
    // Rewarded ads only.
    std::optional<AdReward> reward;
    Duration duration {0};
};

using AdLoadId = std::uint64_t;
using AdLoadCompletion = std::function<void(ErrorOr<Ad>)>;

class AdLoader {
public:
    virtual ~AdLoader() = default;

    virtual AdLoadId load(const AdQuery& query, AdLoadCompletion completion) = 0;
    virtual void cancel(AdLoadId id) = 0;
    // The ad server's base URL (http or https); none: every load fails.
    virtual void setServerURL(std::optional<std::string> serverURL) = 0;

    static Service<AdLoader>& service();
    static std::shared_ptr<AdLoader> shared();
    // Null brings back a fresh HttpAdLoader without a server on next use.
    static void setShared(std::shared_ptr<AdLoader> loader);
};

// The one load of an ad object: a second start while one is in flight is refused with a
// log line; cancel() (and the destructor) make sure its completion never runs.
class AdLoadSlot {
public:
    AdLoadSlot() = default;
    ~AdLoadSlot() { cancel(); }
    AdLoadSlot(const AdLoadSlot&) = delete;
    AdLoadSlot& operator=(const AdLoadSlot&) = delete;

    bool inFlight() const { return m_id != 0; }
    // False (logged with `who`) while a load is in flight. The completion runs with the
    // slot already free.
    bool start(const char* who, const AdQuery& query, AdLoadCompletion completion);
    void cancel();

private:
    std::shared_ptr<AdLoader> m_loader;
    AdLoadId m_id = 0;
    std::uint64_t m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace plat
