/*
 * Carries out the ads actions the page invokes and turns the ads client's callbacks into document
 * events. Each action may read settings from argument 0 into member fields. It then creates,
 * loads, shows or drops one of three ad objects, each with this plugin as its delegate, and
 * answers the call. Banner layout runs in two steps: resizeViews gives the host view controller
 * the band the banner keeps, then placeBanner sets the banner's frame. The observers registered in
 * pluginInitialize rerun these steps, and every place that drops an ad object clears its delegate
 * first.
 */
#include "Plugins/ads/HLNAds.h"

#include <cmath>

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNJSONWriter.h"
#include "HollinLib/HLNNotifications.h"
#include "HollinLib/HLNPluginResult.h"
#include "HollinLib/HLNViewController.h"
#include "HollinLib/HollinPreferences.h"
#include "platform/ads/AdLoader.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Notifications.h"

namespace {

// Written as the adNetwork field in the data of each reward event.
constexpr const char* kAdNetwork = "HollinAds";

// The platform's boolean reading of an option's value (a boolean as it is, a number true
// when not zero, a text as the preferences read it); anything else false.
bool boolValue(const HLNValue& value) { return HLNInvokedUrlCommand::boolValueOf(value).value_or(false); }

// A unit id or other text option: only a non-empty string counts.
std::optional<std::string> nonEmptyString(const HLNValue& options, const char* key)
{
    auto it = options.find(key);
    // A missing key, a non-string and an empty string all give nullopt, so such a value leaves the
    // stored id as it was.
    if (it == options.end() || !it->is_string() || it->get<std::string>().empty())
        return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

// Each action name the page uses is bound to the method of the same name.
HLNAds::HLNAds()
{
    addAction("setOptions", &HLNAds::setOptions);
    addAction("createBannerView", &HLNAds::createBannerView);
    addAction("destroyBannerView", &HLNAds::destroyBannerView);
    addAction("prepareInterstitial", &HLNAds::prepareInterstitial);
    addAction("createInterstitialView", &HLNAds::createInterstitialView);
    addAction("showAd", &HLNAds::showAd);
    addAction("showInterstitialAd", &HLNAds::showInterstitialAd);
    addAction("isInterstitialReady", &HLNAds::isInterstitialReady);
    addAction("requestAd", &HLNAds::requestAd);
    addAction("requestInterstitialAd", &HLNAds::requestInterstitialAd);
    addAction("createRewardVideo", &HLNAds::createRewardVideo);
    addAction("showRewardVideo", &HLNAds::showRewardVideo);
    addAction("isRewardVideoReady", &HLNAds::isRewardVideoReady);
}

// Destruction and dispose both reach dropAll; the second call finds all three pointers empty and
// does nothing.
HLNAds::~HLNAds() { dropAll(); }

// --- start and end ---

void HLNAds::pluginInitialize()
{
    // A device turn resizes and relays the banner out. A layout pass of the host's view does so
    // only when a banner exists. A layout of the web view by the host only moves the banner and
    // leaves the insets alone.
    observe<&HLNAds::resizeViews>(plat::DeviceOrientationDidChangeNotification);
    observe<&HLNAds::layoutDidChange>(HLNViewDidLayoutSubviewsNotification);
    observe<&HLNAds::placeBanner>(HLNWebViewDidLayoutNotification);
    plat::AdLoader::shared()->setServerURL(preferences()->hollinSettingForKey("AdsServerURL"));
    // Recomputed from the web view's superview. With no superview the bounds are zero, 0 > 0 is
    // false, and the portrait smart size is chosen.
    m_adSize = adSizeFromString("SMART_BANNER");
}

void HLNAds::dispose()
{
    // The ad objects are dropped before the base class disposes, so their pending loads stop
    // first.
    dropAll();
    HLNPlugin::dispose();
}

void HLNAds::dropAll()
{
    // Clearing a delegate cancels the object's load: nothing reaches the page afterwards.
    if (m_bannerView)
        m_bannerView->setDelegate({});
    if (m_interstitialView)
        m_interstitialView->setDelegate({});
    if (m_rewardVideoView)
        m_rewardVideoView->setDelegate({});
    m_bannerView.reset();
    m_interstitialView.reset();
    m_rewardVideoView.reset();
}

// --- options ---

bool HLNAds::takeOptions(const HLNInvokedUrlCommand& command)
{
    // A call with no arguments keeps every stored option and returns false. The create actions
    // read that as "keep this kind's own autoShow".
    if (command.arguments().empty())
        return false;
    // Argument 0 exists here. applyOptions ignores it unless it is an object, yet the call still
    // counts as having options.
    applyOptions(command.argumentAtIndexWithDefault(0, nullptr));
    return true;
}

void HLNAds::applyOptions(const HLNValue& options)
{
    if (!options.is_object())
        return;
    if (auto id = nonEmptyString(options, "publisherId"))
        m_publisherId = *id;
    if (auto id = nonEmptyString(options, "interstitialAdId"))
        m_interstitialAdId = *id;
    if (auto id = nonEmptyString(options, "rewardVideoId"))
        m_rewardVideoId = *id;
    // A present adSize always replaces the size. A non-string, an unknown name or a lower-case
    // name such as "banner" gives the invalid size.
    if (auto it = options.find("adSize"); it != options.end())
        m_adSize = adSizeFromString(it->is_string() ? it->get<std::string>() : std::string());
    // A present flag key always sets its field through boolValue, so null or an object turns the
    // flag off; an absent key leaves the flag as it was.
    const auto flag = [&](const char* key, bool& property) {
        if (auto it = options.find(key); it != options.end())
            property = boolValue(*it);
    };
    flag("bannerAtTop", m_bannerAtTop);
    flag("overlap", m_bannerOverlap);
    flag("offsetTopBar", m_offsetTopBar);
    flag("isTesting", m_isTesting);
    // Kept as given, of any kind, including null.
    if (auto it = options.find("adExtras"); it != options.end())
        m_adExtras = *it;
    flag("autoShow", m_autoShow);
    if (auto gender = nonEmptyString(options, "gender"))
        m_gender = *gender;
    // A present forChild key always replaces the stored value: a non-empty string is kept and
    // anything else clears it to nullopt. Gender differs: only a non-empty string changes it.
    if (auto it = options.find("forChild"); it != options.end())
        m_forChild = nonEmptyString(options, "forChild");
}

plat::AdSize HLNAds::adSizeFromString(const std::string& name) const
{
    if (name == "BANNER")
        return plat::kAdSizeBanner;
    if (name == "IAB_MRECT")
        return plat::kAdSizeMediumRectangle;
    if (name == "IAB_BANNER")
        return plat::kAdSizeFullBanner;
    if (name == "IAB_LEADERBOARD")
        return plat::kAdSizeLeaderboard;
    if (name == "LARGE_BANNER")
        return plat::kAdSizeLargeBanner;
    if (name == "FLUID")
        return plat::kAdSizeFluid;
    // Example: a superview of 812 by 375 points is wider than tall and gives the landscape smart
    // size; a square superview gives portrait.
    if (name == "SMART_BANNER") {
        auto web = webView();
        auto parent = web ? web->superview() : nullptr;
        const plat::Rect bounds = parent ? parent->bounds() : plat::Rect();
        return bounds.size.width > bounds.size.height ? plat::kAdSizeSmartBannerLandscape
                                                      : plat::kAdSizeSmartBannerPortrait;
    }
    return plat::kAdSizeInvalid;
}

// --- actions ---

void HLNAds::answer(const HLNInvokedUrlCommand& command, HLNResultStatus status, HLNValue message)
{
    // Without a command delegate the call gets no answer at all.
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(HLNPluginResult(status, std::move(message)), command.callbackId());
}

void HLNAds::setOptions(const HLNInvokedUrlCommand& command)
{
    plat::log("setOptions");
    // The answer is OK whether the options were given, usable or neither.
    takeOptions(command);
    answer(command, HLNResultStatus::OK);
}

void HLNAds::createBannerView(const HLNInvokedUrlCommand& command)
{
    plat::log("createBannerView");
    // Only a call that brought an argument copies the shared autoShow into the banner's own flag.
    // With no argument the banner keeps its last setting, which starts true.
    if (takeOptions(command))
        m_autoShowBanner = m_autoShow;
    createBanner();
    // The banner goes into its parent at once, before its ad arrives; adViewDidReceiveAd shows it
    // again while m_bannerShow holds.
    if (m_autoShowBanner) {
        m_bannerShow = true;
        showBanner(true);
    }
    answer(command, HLNResultStatus::OK);
}

void HLNAds::destroyBannerView(const HLNInvokedUrlCommand& command)
{
    plat::log("destroyBannerView");
    if (m_bannerView) {
        // The delegate is cleared before the view leaves its parent and the pointer, so no
        // callback for this banner follows. resizeViews then gives the page its band back.
        m_bannerView->setDelegate({});
        m_bannerView->removeFromSuperview();
        m_bannerView.reset();
        resizeViews();
    }
    answer(command, HLNResultStatus::OK);
}

void HLNAds::prepareInterstitial(const HLNInvokedUrlCommand& command)
{
    plat::log("prepareInterstitial");
    if (takeOptions(command))
        m_autoShowInterstitial = m_autoShow;
    // Always replaces any earlier interstitial, whether ready or not.
    cycleInterstitial();
    // A second load of the fresh object: the client ignores it while the first is in flight.
    if (m_interstitialView)
        m_interstitialView->loadRequest(plat::AdRequest::defaultRequest());
    answer(command, HLNResultStatus::OK);
}

void HLNAds::createInterstitialView(const HLNInvokedUrlCommand& command)
{
    plat::log("createInterstitialView");
    if (takeOptions(command))
        m_autoShowInterstitial = m_autoShow;
    cycleInterstitial();
    answer(command, HLNResultStatus::OK);
}

void HLNAds::showAd(const HLNInvokedUrlCommand& command)
{
    plat::log("showAd");
    // Only a boolean or a number is read, so a string such as "false" still shows the banner.
    const HLNValue argument = command.argumentAtIndex(0);
    bool show = true;  // none, null or another kind of value
    if (argument.is_boolean() || argument.is_number())
        show = boolValue(argument);
    // Recorded before the check, so with no banner the request still decides whether
    // adViewDidReceiveAd of a later banner shows it. createBannerView with autoShow sets it back
    // to true.
    m_bannerShow = show;
    if (!m_bannerView)
        return answer(command, HLNResultStatus::Error, "adView is null, call createBannerView first.");
    showBanner(show);
    answer(command, HLNResultStatus::OK);
}

void HLNAds::showInterstitialAd(const HLNInvokedUrlCommand& command)
{
    plat::log("showInterstitial");
    if (!m_interstitialView)
        return answer(command, HLNResultStatus::Error, "interstitialAd is null, call createInterstitialView first.");
    // showInterstitial returns true once the ad is ready, even when no host view controller is
    // found to present it, so that case answers OK.
    if (!showInterstitial())
        return answer(command, HLNResultStatus::Error, "interstitial not ready yet.");
    answer(command, HLNResultStatus::OK);
}

void HLNAds::isInterstitialReady(const HLNInvokedUrlCommand& command)
{
    plat::log("isInterstitialReady");
    // Answers a boolean: false when no interstitial exists, including after one was dismissed.
    answer(command, HLNResultStatus::OK, m_interstitialView && m_interstitialView->isReady());
}

void HLNAds::requestAd(const HLNInvokedUrlCommand& command)
{
    plat::log("requestAd");
    // Options are applied before the load, but an existing banner keeps the unit id and size it
    // was made with; only a new banner takes the new ones.
    takeOptions(command);
    if (m_bannerView)
        m_bannerView->loadRequest(plat::AdRequest::defaultRequest());
    else
        createBanner();
    answer(command, HLNResultStatus::OK);
}

void HLNAds::requestInterstitialAd(const HLNInvokedUrlCommand& command)
{
    plat::log("requestInterstitialAd");
    takeOptions(command);
    // An existing interstitial is reloaded with the unit id it was made with. Only when none
    // exists does a new one take the current interstitialAdId.
    if (m_interstitialView)
        m_interstitialView->loadRequest(plat::AdRequest::defaultRequest());
    else
        cycleInterstitial();
    answer(command, HLNResultStatus::OK);
}

void HLNAds::createRewardVideo(const HLNInvokedUrlCommand& command)
{
    plat::log("createRewardVideo");
    if (takeOptions(command))
        m_autoShowRewardVideo = m_autoShow;
    // Does nothing while an earlier rewarded load is still pending, yet the call is still answered
    // OK.
    cycleRewardVideo();
    answer(command, HLNResultStatus::OK);
}

void HLNAds::showRewardVideo(const HLNInvokedUrlCommand& command)
{
    plat::log("showRewardVideo");
    if (!m_rewardVideoView)
        return answer(command, HLNResultStatus::Error, "rewardVideoAd is null, call createRewardVideo first.");
    // OK also when it is not ready: the page asks isRewardVideoReady first.
    showRewardedVideo();
    answer(command, HLNResultStatus::OK);
}

void HLNAds::isRewardVideoReady(const HLNInvokedUrlCommand& command)
{
    plat::log("isRewardVideoReady");
    // After the rewarded ad closes, its pointer is empty, so this answers false until
    // createRewardVideo runs again.
    answer(command, HLNResultStatus::OK, m_rewardVideoView && m_rewardVideoView->isReady());
}

// --- creating, showing and reloading ---

void HLNAds::createBanner()
{
    plat::log("__createBanner");
    auto web = webView();
    auto parent = web ? web->superview() : nullptr;
    // The parent turns black on every call, even when a banner already exists and the method stops
    // on the next line.
    if (parent)
        parent->setBackgroundColor(plat::Color {0, 0, 0, 1});
    if (m_bannerView)
        return;
    m_bannerView = std::make_shared<plat::AdBannerView>(m_adSize);
    m_bannerView->setAdUnitID(m_publisherId);
    // The delegate is set before the first load so that the load's callbacks reach this plugin.
    m_bannerView->setDelegate(std::static_pointer_cast<HLNAds>(shared_from_this()));
    m_bannerView->setRootViewController(hostViewController());
    m_bannerIsInitialized = true;
    // The new banner has no parent yet, so it counts as not visible. resizeViews below finds it
    // not laid out and gives it no band.
    m_bannerIsVisible = false;
    resizeViews();
    m_bannerView->loadRequest(plat::AdRequest::defaultRequest());
}

void HLNAds::showBanner(bool show)
{
    if (!m_bannerView)
        return;
    // When the state already matches the request, only the layout is refreshed, so repeated show
    // calls never add the view twice.
    if (m_bannerIsVisible == show) {
        resizeViews();
        return;
    }
    if (!show) {
        m_bannerView->removeFromSuperview();
        resizeViews();
        m_bannerIsVisible = false;
        return;
    }
    auto web = webView();
    // A banner over the page goes into the web view; one beside the page goes into the web view's
    // superview. These are the parents that bannerIsLaidOut checks.
    auto parent = m_bannerOverlap ? web : (web ? web->superview() : nullptr);
    if (parent) {
        parent->addSubview(m_bannerView);
        parent->bringSubviewToFront(m_bannerView);
    }
    // Layout runs before the flag flips. resizeViews reads the view hierarchy, not
    // m_bannerIsVisible.
    resizeViews();
    m_bannerIsVisible = true;
}

void HLNAds::cycleInterstitial()
{
    plat::log("__cycleInterstitial");
    if (m_interstitialView) {
        m_interstitialView->setDelegate({});
        m_interstitialView.reset();
    }
    // Each new interstitial takes the current interstitialAdId and starts loading at once.
    m_interstitialView = std::make_shared<plat::AdInterstitial>(m_interstitialAdId);
    m_interstitialView->setDelegate(std::static_pointer_cast<HLNAds>(shared_from_this()));
    m_interstitialView->loadRequest(plat::AdRequest::defaultRequest());
}

bool HLNAds::showInterstitial()
{
    plat::log("__showInterstitial");
    if (!m_interstitialView || !m_interstitialView->isReady()) {
        plat::log("Ad wasn't ready");
        return false;
    }
    // Without a host view controller nothing is presented, yet the result stays true.
    if (auto host = hostViewController())
        m_interstitialView->presentFrom(*host);
    else
        plat::log("Ads: there is no host view controller to present the interstitial from.");
    return true;
}

void HLNAds::cycleRewardVideo()
{
    plat::log("__cycleRewardVideo");
    // The flag is set before the load and cleared only by rewardedVideoDidReceiveAd or
    // rewardedVideoDidFailToLoad, so at most one rewarded load runs at a time.
    if (m_isRewardedVideoLoading)
        return;
    m_isRewardedVideoLoading = true;
    if (m_rewardVideoView) {
        m_rewardVideoView->setDelegate({});
        m_rewardVideoView.reset();
    }
    // The rewarded object comes from the client's shared() accessor, and this plugin becomes its
    // delegate again.
    m_rewardVideoView = plat::AdRewardedVideo::shared();
    m_rewardVideoView->setDelegate(std::static_pointer_cast<HLNAds>(shared_from_this()));
    m_rewardVideoView->loadRequest(plat::AdRequest::defaultRequest(), m_rewardVideoId);
}

void HLNAds::showRewardedVideo()
{
    plat::log("__showRewardedVideo");
    // A request to show an ad that is not ready is only logged; the page hears nothing.
    if (!m_rewardVideoView || !m_rewardVideoView->isReady()) {
        plat::log("RewardVideo wasn't ready");
        return;
    }
    if (auto host = hostViewController())
        m_rewardVideoView->presentFrom(*host);
    else
        plat::log("Ads: there is no host view controller to present the rewarded ad from.");
}

// --- layout ---

void HLNAds::layoutDidChange()
{
    // A window resized without turning: only a banner has anything to keep in place.
    if (m_bannerView)
        resizeViews();
}

void HLNAds::resizeViews()
{
    auto web = webView();
    auto superview = web ? web->superview() : nullptr;
    if (!superview)
        return;
    if (m_bannerView) {
        const plat::Size size = superview->bounds().size;
        // Only the two smart sizes swap with the aspect. Example: an 812 by 375 superview with the
        // portrait smart size switches to landscape; a fixed size such as the medium rectangle
        // stays as it is.
        if (size.width > size.height && plat::adSizeEqual(m_bannerView->adSize(), plat::kAdSizeSmartBannerPortrait))
            m_bannerView->setAdSize(plat::kAdSizeSmartBannerLandscape);
        else if (size.width <= size.height
                 && plat::adSizeEqual(m_bannerView->adSize(), plat::kAdSizeSmartBannerLandscape))
            m_bannerView->setAdSize(plat::kAdSizeSmartBannerPortrait);
    }
    // The host lays the web view out from the band the banner keeps; the banner then
    // takes its place beside the page or over it.
    if (auto host = hostViewController())
        host->setWebViewInsets(HLNWebViewInsetSource::Banner, {bannerInsets(*superview), m_offsetTopBar});
    // Placed last, after the host has been given the new band.
    placeBanner();
}

bool HLNAds::bannerIsLaidOut(const plat::View& web, const plat::View& superview) const
{
    // A hidden banner, or one whose parent no longer matches the overlap option, keeps no
    // part of the page and stays where it is.
    const plat::View& parent = m_bannerOverlap ? web : superview;
    return m_bannerView && !m_bannerView->isHidden() && m_bannerView->isDescendantOf(parent);
}

bool HLNAds::bottomBannerAboveSafeArea()
{
    // Example: platform version 12.1 compares at or above "11.0" and gives true; 10.3 gives false.
    return plat::compareVersions(plat::Device::current().platformVersion(), "11.0") >= 0;
}

plat::EdgeInsets HLNAds::bannerInsets(const plat::View& superview) const
{
    auto web = webView();
    // A banner over the page, a missing web view or a banner not laid out keeps no band, and the
    // web view gets the whole superview.
    if (m_bannerOverlap || !web || !bannerIsLaidOut(*web, superview))
        return {};
    const double height = m_bannerView->frame().size.height;
    if (m_bannerAtTop)
        return {height, 0, 0, 0};
    // Example: a 50-point banner at the bottom, on version 11 or later with a 34-point bottom safe
    // inset, keeps a band of 84 points. At the top the band is the banner's height alone.
    return {0, 0, height + (bottomBannerAboveSafeArea() ? superview.safeAreaInsets().bottom : 0), 0};
}

void HLNAds::placeBanner()
{
    auto web = webView();
    auto superview = web ? web->superview() : nullptr;
    if (!superview || !bannerIsLaidOut(*web, *superview))
        return;
    const double width = superview->bounds().size.width;
    const double height = superview->bounds().size.height;
    const double bannerWidth = m_bannerView->frame().size.width;
    const double bannerHeight = m_bannerView->frame().size.height;
    // Example: a superview 375 wide and a banner 320 wide give x = 27.5, centring the banner.
    // Every branch below sets only y, except the safe-area branch.
    plat::Rect bannerFrame((width - bannerWidth) / 2, 0, bannerWidth, bannerHeight);
    if (m_bannerAtTop && m_bannerOverlap) {
        bannerFrame.origin.y = 0;
    } else if (m_bannerAtTop) {
        auto host = hostViewController();
        // The banner sits below the status bar's band as the host reports it, or at 0 when there
        // is no host.
        bannerFrame.origin.y = host ? host->statusBarBand() : 0;
    } else if (m_bannerOverlap) {
        // Measured from the web view's own height, because over the page the banner is the web
        // view's child.
        bannerFrame.origin.y = web->bounds().size.height - bannerHeight;
    } else if (bottomBannerAboveSafeArea()) {
        const plat::EdgeInsets insets = superview->safeAreaInsets();
        // Centred between the side insets. A banner that spans its superview (smart, fluid)
        // spans the safe width; one of a fixed size keeps its width (a 300-point rectangle
        // stays 300 wide, with the host's background beside it).
        const double safeWidth = width - insets.left - insets.right;
        const double keptWidth = m_bannerView->adSize().flags != 0 ? safeWidth : bannerWidth;
        // Example: height 812, banner 50 and bottom inset 34 give y = 728. A landscape width of
        // 812 with side insets of 44 gives a safe width of 724, and a fixed 300-wide banner sits
        // at x = 44 + 212 = 256.
        bannerFrame = plat::Rect(insets.left + (safeWidth - keptWidth) / 2, height - bannerHeight - insets.bottom,
                                 keptWidth, bannerHeight);
    } else {
        bannerFrame.origin.y = height - bannerHeight;
    }
    m_bannerView->setFrame(bannerFrame);
}

// --- events ---

std::string HLNAds::eventScript(const std::string& event, const std::string& data)
{
    // Empty data gives the event call one argument. Any other text is pasted in unchanged as the
    // second argument, so it must already be a script value.
    if (data.empty())
        return "javascript:hollin.fireDocumentEvent('" + event + "');";
    return "javascript:hollin.fireDocumentEvent('" + event + "'," + data + ");";
}

std::string HLNAds::failureData(const std::string& reason, const char* adType)
{
    return "{\"error\":" + HLNJSONWriter::scriptLiteral(reason) + ",\"adType\":" + HLNJSONWriter::scriptLiteral(adType)
        + "}";
}

std::string HLNAds::leaveData(const char* adType) { return "{\"adType\":" + HLNJSONWriter::scriptLiteral(adType) + "}"; }

std::string HLNAds::rewardData(const plat::AdReward& reward)
{
    std::string amount = "null";
    // NaN and infinity have no JSON number form, so the amount stays null.
    if (std::isfinite(reward.amount))
        amount = plat::formatC("%f", reward.amount);
    else
        plat::log("Ads: the reward's amount is not a finite number; the page receives null.");
    // adType and adEvent are fixed texts written as they stand; only the network name and the
    // reward type go through the writer.
    return std::string("{\"adNetwork\":") + HLNJSONWriter::scriptLiteral(kAdNetwork)
        + ",\"adType\":\"rewardvideo\",\"adEvent\":\"onRewardedVideo\",\"rewardType\":"
        + HLNJSONWriter::scriptLiteral(reward.type) + ",\"rewardAmount\":" + amount + "}";
}

void HLNAds::fireEvent(const std::string& event, const std::string& data)
{
    // Nothing is evaluated without a command delegate.
    if (auto delegate = commandDelegate())
        delegate->evalJs(eventScript(event, data));
}

void HLNAds::fireEvents(const std::string& event, const std::string& olderEvent, const std::string& data)
{
    // The new name fires first, then the older one, with the same data.
    fireEvent(event, data);
    fireEvent(olderEvent, data);
}

void HLNAds::adViewDidReceiveAd(plat::AdBannerView&)
{
    // A banner hidden by showAd(false) stays hidden when a new ad arrives; otherwise it goes into
    // its parent now.
    if (m_bannerShow)
        showBanner(true);
    fireEvents("ads.banner.events.LOAD", "onReceiveAd");
}

void HLNAds::adViewDidFailToReceiveAd(plat::AdBannerView&, const std::string& reason)
{
    fireEvents("ads.banner.events.LOAD_FAIL", "onFailedToReceiveAd", failureData(reason, "banner"));
}

void HLNAds::adViewWillPresentScreen(plat::AdBannerView&) { fireEvents("ads.banner.events.OPEN", "onPresentAd"); }

void HLNAds::adViewDidDismissScreen(plat::AdBannerView&) { fireEvents("ads.banner.events.CLOSE", "onDismissAd"); }

void HLNAds::adViewWillLeaveApplication(plat::AdBannerView&)
{
    fireEvents("ads.banner.events.EXIT_APP", "onLeaveToAd", leaveData("banner"));
}

void HLNAds::interstitialDidFailToReceiveAd(plat::AdInterstitial&, const std::string& reason)
{
    fireEvents("ads.interstitial.events.LOAD_FAIL", "onFailedToReceiveAd", failureData(reason, "interstitial"));
}

void HLNAds::interstitialWillLeaveApplication(plat::AdInterstitial&)
{
    fireEvents("ads.interstitial.events.EXIT_APP", "onLeaveToAd", leaveData("interstitial"));
}

void HLNAds::interstitialDidReceiveAd(plat::AdInterstitial&)
{
    fireEvents("ads.interstitial.events.LOAD", "onReceiveInterstitialAd");
    // With autoShow on for interstitials, the ad shows as soon as it loads; if it cannot be
    // presented, that is only logged.
    if (m_interstitialView && m_autoShowInterstitial)
        showInterstitial();
}

void HLNAds::interstitialWillPresentScreen(plat::AdInterstitial&)
{
    fireEvents("ads.interstitial.events.OPEN", "onPresentInterstitialAd");
}

void HLNAds::interstitialDidDismissScreen(plat::AdInterstitial&)
{
    fireEvents("ads.interstitial.events.CLOSE", "onDismissInterstitialAd");
    // Each interstitial shows once. After dismissal it is dropped, and showInterstitialAd answers
    // an error until the page prepares a new one.
    if (m_interstitialView) {
        m_interstitialView->setDelegate({});
        m_interstitialView.reset();
    }
}

void HLNAds::rewardedVideoDidRewardUser(plat::AdRewardedVideo&, const plat::AdReward& reward)
{
    // Only the new event name fires; rewarded events have no older names.
    fireEvent("ads.rewardvideo.events.REWARD", rewardData(reward));
}

void HLNAds::rewardedVideoDidReceiveAd(plat::AdRewardedVideo&)
{
    // Cleared so that a createRewardVideo from now on starts a new load.
    m_isRewardedVideoLoading = false;
    fireEvent("ads.rewardvideo.events.LOAD");
    if (m_rewardVideoView && m_autoShowRewardVideo)
        showRewardedVideo();
}

void HLNAds::rewardedVideoDidOpen(plat::AdRewardedVideo&) { fireEvent("ads.rewardvideo.events.OPEN"); }

void HLNAds::rewardedVideoDidStartPlaying(plat::AdRewardedVideo&) { fireEvent("ads.rewardvideo.events.START"); }

void HLNAds::rewardedVideoDidClose(plat::AdRewardedVideo&)
{
    fireEvent("ads.rewardvideo.events.CLOSE");
    // The rewarded object is dropped after it closes. showRewardVideo then answers an error and
    // isRewardVideoReady answers false until createRewardVideo runs.
    if (m_rewardVideoView) {
        m_rewardVideoView->setDelegate({});
        m_rewardVideoView.reset();
    }
}

void HLNAds::rewardedVideoWillLeaveApplication(plat::AdRewardedVideo&)
{
    fireEvent("ads.rewardvideo.events.EXIT_APP", leaveData("rewardvideo"));
}

void HLNAds::rewardedVideoDidFailToLoad(plat::AdRewardedVideo&, const std::string& reason)
{
    // Cleared so that a later createRewardVideo can try again.
    m_isRewardedVideoLoading = false;
    fireEvent("ads.rewardvideo.events.LOAD_FAIL", failureData(reason, "rewardvideo"));
}
