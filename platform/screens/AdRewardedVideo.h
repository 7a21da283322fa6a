#pragma once
// The process's one rewarded ad (shared()): loaded for a unit id, presented over a view
// controller as a screen that counts down the ad's duration. The delegate hears "did
// open" when it is presented, "did start playing" once the creative has loaded, "did
// reward user" with the server's reward when the duration has passed on the main
// queue's clock, and "did close" after the Close button dismissed it; closing before the
// reward gives none. Changing the delegate cancels a load in flight. See FullScreenAd.
// Main thread only.
#include <memory>
#include <string>

#include "platform/ads/AdDelegates.h"
#include "platform/foundation/MainQueue.h"
#include "platform/screens/FullScreenAd.h"

namespace plat {

class AdRewardedVideo final : public FullScreenAd, public std::enable_shared_from_this<AdRewardedVideo> {
public:
    static std::shared_ptr<AdRewardedVideo> shared();
    static void resetSharedForTesting();

    AdRewardedVideo();
    ~AdRewardedVideo() override;

    std::shared_ptr<AdRewardedVideoDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<AdRewardedVideoDelegate> delegate);
    void loadRequest(const AdRequest& request, const std::string& unitId);
    void presentFrom(ViewController& viewController);

private:
    const char* name() const override { return "AdRewardedVideo"; }
    void didLoad(const ErrorOr<Ad>& result) override;
    void didPresent() override;
    void creativeDidLoad() override;
    void didClose() override;
    void willLeaveApplication() override;
    void tick();
    void stopTimers();

    std::weak_ptr<AdRewardedVideoDelegate> m_delegate;
    TimerId m_rewardTimer = 0;
    TimerId m_tickTimer = 0;
    TimePoint m_rewardAt {};
};

}  // namespace plat
