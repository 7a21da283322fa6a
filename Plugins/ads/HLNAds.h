#pragma once
// HLNAds: shows the ad server's ads for the page: one banner at the top or bottom of the
// window, over the web view or beside it (the host view controller shrinks the web view
// by the band the banner gives it: no plugin sets the web view's frame); one interstitial per
// load; the shared rewarded ad. The page sets options and calls thirteen actions; what
// the ads do comes back as document events ("ads.<kind>.events.<EVENT>", and for most
// an older name after it, with the same data), whose data is written with the JSON
// writer: failure reasons and reward types come from the ad server.
//
// The banner is laid out (resizeViews) when it is made, shown, hidden or destroyed, when
// the device turns and after every layout pass of the host's view (a desktop window
// resizes without turning); the banner follows every layout of the web view by the host
// (the status bar's band changed). The ad objects are the plat:: ads client's; every request is
// its default one: the stored extras (isTesting, adExtras, gender, forChild) never reach
// the ad server. The server is the preference "AdsServerURL".
//
// Owned by the host like every plugin; it holds its three ad objects and is their
// delegate. Dropping it cancels their loads. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "HollinLib/HLNPlugin.h"
#include "HollinLib/HLNResultStatus.h"
#include "HollinLib/HLNValue.h"
#include "platform/ads/AdBannerView.h"
#include "platform/screens/AdInterstitial.h"
#include "platform/screens/AdRewardedVideo.h"

class HLNAds : public HLNPlugin,
               public plat::AdBannerViewDelegate,
               public plat::AdInterstitialDelegate,
               public plat::AdRewardedVideoDelegate {
public:
    static constexpr const char* kClassName = "HLNAds";
    static constexpr const char* kTestBannerUnit = "test-banner";
    static constexpr const char* kTestInterstitialUnit = "test-interstitial";
    static constexpr const char* kTestRewardedUnit = "test-rewarded";

    HLNAds();
    ~HLNAds() override;

    std::string className() const override { return kClassName; }
    void pluginInitialize() override;
    void dispose() override;

    // --- actions ---
    void setOptions(const HLNInvokedUrlCommand& command);
    void createBannerView(const HLNInvokedUrlCommand& command);
    void destroyBannerView(const HLNInvokedUrlCommand& command);
    void prepareInterstitial(const HLNInvokedUrlCommand& command);
    void createInterstitialView(const HLNInvokedUrlCommand& command);
    void showAd(const HLNInvokedUrlCommand& command);
    void showInterstitialAd(const HLNInvokedUrlCommand& command);
    void isInterstitialReady(const HLNInvokedUrlCommand& command);
    void requestAd(const HLNInvokedUrlCommand& command);
    void requestInterstitialAd(const HLNInvokedUrlCommand& command);
    void createRewardVideo(const HLNInvokedUrlCommand& command);
    void showRewardVideo(const HLNInvokedUrlCommand& command);
    void isRewardVideoReady(const HLNInvokedUrlCommand& command);

    // --- options and state ---
    void applyOptions(const HLNValue& options);
    // The size of a name, exact and case-sensitive; "SMART_BANNER" by the aspect of the
    // web view's superview; any other name the invalid size.
    plat::AdSize adSizeFromString(const std::string& name) const;

    const std::shared_ptr<plat::AdBannerView>& bannerView() const { return m_bannerView; }
    const std::shared_ptr<plat::AdInterstitial>& interstitialView() const { return m_interstitialView; }
    const std::shared_ptr<plat::AdRewardedVideo>& rewardVideoView() const { return m_rewardVideoView; }
    const std::string& publisherId() const { return m_publisherId; }
    const std::string& interstitialAdId() const { return m_interstitialAdId; }
    const std::string& rewardVideoId() const { return m_rewardVideoId; }
    const plat::AdSize& adSize() const { return m_adSize; }
    bool bannerAtTop() const { return m_bannerAtTop; }
    bool bannerOverlap() const { return m_bannerOverlap; }
    bool offsetTopBar() const { return m_offsetTopBar; }
    bool isTesting() const { return m_isTesting; }
    const HLNValue& adExtras() const { return m_adExtras; }
    const std::optional<std::string>& gender() const { return m_gender; }
    const std::optional<std::string>& forChild() const { return m_forChild; }
    bool autoShow() const { return m_autoShow; }
    bool autoShowBanner() const { return m_autoShowBanner; }
    bool autoShowInterstitial() const { return m_autoShowInterstitial; }
    bool autoShowRewardVideo() const { return m_autoShowRewardVideo; }
    bool bannerShow() const { return m_bannerShow; }
    bool bannerIsInitialized() const { return m_bannerIsInitialized; }
    bool bannerIsVisible() const { return m_bannerIsVisible; }
    bool isRewardedVideoLoading() const { return m_isRewardedVideoLoading; }

    // --- layout ---
    // Gives the host view controller the band the banner keeps from the page (and whether
    // the page stays below the status bar: "offsetTopBar"), then places the banner.
    void resizeViews();

    // --- the ads client's callbacks ---
    void adViewDidReceiveAd(plat::AdBannerView&) override;
    void adViewDidFailToReceiveAd(plat::AdBannerView&, const std::string& reason) override;
    void adViewWillPresentScreen(plat::AdBannerView&) override;
    void adViewDidDismissScreen(plat::AdBannerView&) override;
    void adViewWillLeaveApplication(plat::AdBannerView&) override;
    void interstitialDidReceiveAd(plat::AdInterstitial&) override;
    void interstitialDidFailToReceiveAd(plat::AdInterstitial&, const std::string& reason) override;
    void interstitialWillPresentScreen(plat::AdInterstitial&) override;
    void interstitialDidDismissScreen(plat::AdInterstitial&) override;
    void interstitialWillLeaveApplication(plat::AdInterstitial&) override;
    void rewardedVideoDidRewardUser(plat::AdRewardedVideo&, const plat::AdReward& reward) override;
    void rewardedVideoDidReceiveAd(plat::AdRewardedVideo&) override;
    void rewardedVideoDidOpen(plat::AdRewardedVideo&) override;
    void rewardedVideoDidStartPlaying(plat::AdRewardedVideo&) override;
    void rewardedVideoDidClose(plat::AdRewardedVideo&) override;
    void rewardedVideoWillLeaveApplication(plat::AdRewardedVideo&) override;
    void rewardedVideoDidFailToLoad(plat::AdRewardedVideo&, const std::string& reason) override;

    // The event's script: "javascript:hollin.fireDocumentEvent('<event>',<data>);", or
    // without data when `data` is empty. Event names are this plugin's own constants.
    static std::string eventScript(const std::string& event, const std::string& data);
    // The data texts, written with the JSON writer, keys in this order.
    static std::string failureData(const std::string& reason, const char* adType);
    static std::string leaveData(const char* adType);
    static std::string rewardData(const plat::AdReward& reward);

private:
    void fireEvent(const std::string& event, const std::string& data = {});
    void fireEvents(const std::string& event, const std::string& olderEvent, const std::string& data = {});
    void answer(const HLNInvokedUrlCommand& command, HLNResultStatus status, HLNValue message = nullptr);
    // Options from argument 0 when the call has one (a non-object counts as none); true
    // when the call had an argument.
    bool takeOptions(const HLNInvokedUrlCommand& command);

    void createBanner();
    void showBanner(bool show);
    void cycleInterstitial();
    bool showInterstitial();
    void cycleRewardVideo();
    void showRewardedVideo();
    void dropAll();
    void layoutDidChange();
    // Whether the banner is shown in the parent its overlap option names.
    bool bannerIsLaidOut(const plat::View& web, const plat::View& superview) const;
    // The band a banner beside the page keeps at its edge (none over the page).
    plat::EdgeInsets bannerInsets(const plat::View& superview) const;
    // Puts the banner at the top or bottom, over the page or beside it, where the host
    // laid the web view out (again after every host layout).
    void placeBanner();
    // From platform version 11 on, a banner at the bottom beside the page sits above the
    // bottom safe-area inset.
    static bool bottomBannerAboveSafeArea();

    std::shared_ptr<plat::AdBannerView> m_bannerView;
    std::shared_ptr<plat::AdInterstitial> m_interstitialView;
    std::shared_ptr<plat::AdRewardedVideo> m_rewardVideoView;
    std::string m_publisherId = kTestBannerUnit;
    std::string m_interstitialAdId = kTestInterstitialUnit;
    std::string m_rewardVideoId = kTestRewardedUnit;
    plat::AdSize m_adSize = plat::kAdSizeSmartBannerPortrait;
    bool m_bannerAtTop = false;
    bool m_bannerOverlap = false;
    bool m_offsetTopBar = false;
    bool m_isTesting = false;
    HLNValue m_adExtras;
    std::optional<std::string> m_gender;
    std::optional<std::string> m_forChild;
    bool m_autoShow = true;
    bool m_autoShowBanner = true;
    bool m_autoShowInterstitial = false;
    bool m_autoShowRewardVideo = false;
    bool m_bannerShow = true;
    bool m_bannerIsInitialized = false;
    bool m_bannerIsVisible = false;
    // Main thread only, like every access: a plain flag.
    bool m_isRewardedVideoLoading = false;
};
