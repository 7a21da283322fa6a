#pragma once
// A full-screen ad shown once: made with its unit id, loaded, then presented over a view
// controller. The delegate hears "will present screen" when it is presented and "did
// dismiss screen" after its Close button dismissed it. See FullScreenAd. Main thread only.
#include <memory>
#include <string>

#include "platform/ads/AdDelegates.h"
#include "platform/screens/FullScreenAd.h"

namespace plat {

class AdInterstitial final : public FullScreenAd, public std::enable_shared_from_this<AdInterstitial> {
public:
    explicit AdInterstitial(std::string unitId);
    ~AdInterstitial() override;

    const std::string& adUnitID() const { return m_unitId; }
    std::shared_ptr<AdInterstitialDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<AdInterstitialDelegate> delegate);
    void loadRequest(const AdRequest& request);
    void presentFrom(ViewController& viewController);

private:
    const char* name() const override { return "AdInterstitial"; }
    void didLoad(const ErrorOr<Ad>& result) override;
    void didPresent() override;
    void didClose() override;
    void willLeaveApplication() override;

    std::string m_unitId;
    std::weak_ptr<AdInterstitialDelegate> m_delegate;
};

}  // namespace plat
