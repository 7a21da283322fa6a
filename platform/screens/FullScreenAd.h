#pragma once
// What interstitial and rewarded ads share: one load at a time, the ad it brought, and
// its showing as an AdScreen presented from a view controller. A presentation is refused
// (logged; nothing is told and the ad stays ready) when the ad is not ready or the view
// controller already presents a screen. Once presented, the ad is used: it is not ready
// again until a new load brings a new ad. Dropping the object cancels its load and its
// timers; a screen still shown keeps its Close button. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/ads/AdLoader.h"

namespace plat {

class AdCreativeView;
class AdScreen;
class ViewController;

class FullScreenAd {
public:
    virtual ~FullScreenAd();
    FullScreenAd(const FullScreenAd&) = delete;
    FullScreenAd& operator=(const FullScreenAd&) = delete;

    bool isReady() const { return m_ad.has_value() && !m_used; }
    bool isLoading() const { return m_load.inFlight(); }
    // The screen shown now, or null.
    std::shared_ptr<AdScreen> screen() const { return m_screen.lock(); }
    const std::shared_ptr<AdCreativeView>& creative() const { return m_creative; }

protected:
    explicit FullScreenAd(AdKind kind);

    // Starts a load for `unitId` (ignored, logged, while one is in flight).
    void startLoad(const std::string& unitId, std::weak_ptr<FullScreenAd> self);
    void cancelLoad() { m_load.cancel(); }
    // False (logged) when the presentation was refused.
    bool present(ViewController& viewController, std::weak_ptr<FullScreenAd> self);
    const std::optional<Ad>& ad() const { return m_ad; }

    virtual const char* name() const = 0;
    virtual void didLoad(const ErrorOr<Ad>& result) = 0;
    virtual void didPresent() = 0;
    virtual void creativeDidLoad() {}
    virtual void didClose() = 0;
    virtual void willLeaveApplication() = 0;

private:
    void loaded(ErrorOr<Ad> result);

    AdKind m_kind;
    AdLoadSlot m_load;
    std::optional<Ad> m_ad;
    bool m_used = false;
    std::shared_ptr<AdCreativeView> m_creative;
    std::weak_ptr<AdScreen> m_screen;
};

}  // namespace plat
