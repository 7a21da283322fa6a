#include "platform/ads/AdLoader.h"

#include "platform/ads/HttpAdLoader.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"

namespace plat {

namespace {

constinit Service<AdLoader> g_service("AdLoader", ServiceThreads::Main, service_order::kAds + 10,
                                      &Service<AdLoader>::makeNew<HttpAdLoader>);

}  // namespace

const char* adKindName(AdKind kind)
{
    switch (kind) {
    case AdKind::Banner:
        return "banner";
    case AdKind::Interstitial:
        return "interstitial";
    case AdKind::Rewarded:
        return "rewarded";
    }
    return "banner";
}

Service<AdLoader>& AdLoader::service() { return g_service; }
std::shared_ptr<AdLoader> AdLoader::shared() { return g_service.get(); }
void AdLoader::setShared(std::shared_ptr<AdLoader> loader) { g_service.replace(std::move(loader)); }

bool AdLoadSlot::start(const char* who, const AdQuery& query, AdLoadCompletion completion)
{
    if (inFlight()) {
        log(formatC("%s: a load is already in flight; the new request is ignored.", who));
        return false;
    }
    m_loader = AdLoader::shared();
    // The slot may go before the answer: the answer looks at the slot only while it lives.
    std::weak_ptr<bool> alive = m_alive;
    const std::uint64_t generation = ++m_generation;
    const AdLoadId id = m_loader->load(query, [this, alive, generation, completion = std::move(completion)](ErrorOr<Ad> result) {
        // An answer already on its way when the load was cancelled is dropped here.
        if (alive.expired() || generation != m_generation || !inFlight())
            return;
        m_id = 0;
        m_loader.reset();
        completion(std::move(result));
    });
    // A loader answers on a later pass, so the id is in place before the answer.
    m_id = id;
    return true;
}

void AdLoadSlot::cancel()
{
    if (!inFlight())
        return;
    m_loader->cancel(m_id);
    ++m_generation;
    m_id = 0;
    m_loader.reset();
}

}  // namespace plat
