#pragma once
// What the ad objects tell their delegates, always on the main thread. A failure's text
// is the loader's short reason.
#include <string>

#include "platform/ads/AdLoader.h"

namespace plat {

class AdBannerView;
class AdInterstitial;
class AdRewardedVideo;

class AdBannerViewDelegate {
public:
    virtual ~AdBannerViewDelegate() = default;
    virtual void adViewDidReceiveAd(AdBannerView&) {}
    virtual void adViewDidFailToReceiveAd(AdBannerView&, const std::string& /*reason*/) {}
    // A banner opens no screen of its own on the desktop (a click goes to the browser):
    // these two are never called by the desktop's banner.
    virtual void adViewWillPresentScreen(AdBannerView&) {}
    virtual void adViewDidDismissScreen(AdBannerView&) {}
    virtual void adViewWillLeaveApplication(AdBannerView&) {}
};

class AdInterstitialDelegate {
public:
    virtual ~AdInterstitialDelegate() = default;
    virtual void interstitialDidReceiveAd(AdInterstitial&) {}
    virtual void interstitialDidFailToReceiveAd(AdInterstitial&, const std::string& /*reason*/) {}
    virtual void interstitialWillPresentScreen(AdInterstitial&) {}
    virtual void interstitialDidDismissScreen(AdInterstitial&) {}
    virtual void interstitialWillLeaveApplication(AdInterstitial&) {}
};

class AdRewardedVideoDelegate {
public:
    virtual ~AdRewardedVideoDelegate() = default;
    virtual void rewardedVideoDidRewardUser(AdRewardedVideo&, const AdReward&) {}
    virtual void rewardedVideoDidReceiveAd(AdRewardedVideo&) {}
    virtual void rewardedVideoDidOpen(AdRewardedVideo&) {}
    virtual void rewardedVideoDidStartPlaying(AdRewardedVideo&) {}
    virtual void rewardedVideoDidClose(AdRewardedVideo&) {}
    virtual void rewardedVideoWillLeaveApplication(AdRewardedVideo&) {}
    virtual void rewardedVideoDidFailToLoad(AdRewardedVideo&, const std::string& /*reason*/) {}
};

// The default request: nothing of the page's reaches the ad server.
struct AdRequest {
    static AdRequest defaultRequest() { return {}; }
};

}  // namespace plat
