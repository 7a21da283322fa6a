/*
 * Runs a platform web view as the host's engine. It forwards the web view's navigation events
 * through an event adapter to a replaceable delegate, and applies host preferences whose keys are
 * matched without regard to case. Every load first puts the registered "UserAgent" default on the
 * web view. Synchronous web views answer script inline. On asynchronous ones, each evaluation is
 * sent at once unless a wait is on, in which case it joins m_heldEvaluations. A wait starts in an
 * evaluation's answer (awaitSignal) and ends at signalReceived or when the grace timer fires; both
 * paths drain the queue through releaseHeldEvaluations.
 */
#include "HollinLib/HLNUIWebViewEngine/HLNUIWebViewEngine.h"

#include <array>
#include <string_view>

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNCommandQueue.h"
#include "HollinLib/HLNPluginInstallation.h"
#include "HollinLib/HLNUIWebViewEngine/HLNUIWebViewEventAdapter.h"
#include "HollinLib/HLNUIWebViewEngine/HLNUIWebViewNavigationDelegate.h"
#include "HollinLib/HLNPluginHost.h"
#include "HollinLib/HollinPreferences.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ScrollView.h"
#include "platform/web/WebView.h"
#include "platform/web/WebSession.h"
#include "platform/web/WebViewFactory.h"
#include "platform/web/WebViewHierarchy.h"

namespace {

// The same key HLNUserAgentUtil::setUserAgent registers; applyRegisteredUserAgent reads it before
// each load and each allowed navigation.
constexpr const char* kRegisteredUserAgentKey = "UserAgent";
// The web view's only local scheme, so only local pages can navigate to it.
constexpr const char* kBridgeScheme = "hlb";
// How long evaluations wait for the page's "hlb" navigation before going ahead anyway
// (a page whose bridge script signals otherwise, or a navigation WebKit dropped).
constexpr auto kSignalGracePeriod = std::chrono::milliseconds(20);

// The preference's text, looked up without regard to case; none when absent.
std::optional<std::string> settingText(const HLNValue& settings, std::string_view key)
{
    // A null or array settings value yields no text, so every setting takes its default.
    if (!settings.is_object())
        return std::nullopt;
    // Both sides are lower-cased, so "enableviewportscale" matches "EnableViewportScale"; the
    // first entry that matches in iteration order decides.
    std::string wanted = plat::lowercase(key);
    for (const auto& [name, value] : settings.items()) {
        if (plat::lowercase(name) != wanted)
            continue;
        // Booleans become "true"/"false" and numbers their JSON text (1.5 gives "1.5"), so
        // HollinPreferences parses the same text whatever type the host used.
        if (value.is_string())
            return value.get<std::string>();
        if (value.is_boolean())
            return std::string(value.get<bool>() ? "true" : "false");
        if (value.is_number())
            return value.dump();
        // A matching key holding an object, array or null ends the search with no value; other
        // spellings are not tried.
        return std::nullopt;
    }
    return std::nullopt;
}

bool boolSetting(const HLNValue& settings, std::string_view key, bool defaultValue)
{
    auto text = settingText(settings, key);
    // Only a missing key gives the default; any text present goes through
    // HollinPreferences::boolValue.
    return text ? HollinPreferences::boolValue(*text) : defaultValue;
}

double floatSetting(const HLNValue& settings, std::string_view key, double defaultValue)
{
    auto text = settingText(settings, key);
    return text ? HollinPreferences::floatValue(*text) : defaultValue;
}

// The lower-cased value's index in `names`, else 0.
template <std::size_t N>
long indexSetting(const HLNValue& settings, std::string_view key, const std::array<std::string_view, N>& names)
{
    auto text = settingText(settings, key);
    if (!text)
        return 0;
    // Matching is on the lower-cased value: "LeftToRight" becomes "lefttoright", index 1 in the
    // pagination names; "sideways" falls through to 0, the same as an absent key.
    std::string value = plat::lowercase(*text);
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == value)
            return static_cast<long>(i);
    }
    return 0;
}

}  // namespace

// The factory install registers under kClassName; the engine is owned by a shared_ptr from the
// start, which shared_from_this in later methods needs.
std::shared_ptr<HLNPlugin> HLNUIWebViewEngine::initWithFrame(const plat::Rect& frame)
{
    return std::make_shared<HLNUIWebViewEngine>(frame);
}

HLNUIWebViewEngine::HLNUIWebViewEngine(const plat::Rect& frame)
    : m_eventAdapter(std::make_shared<HLNUIWebViewEventAdapter>())
{
    // File pages read the application's own files only: the bundle's web content and
    // the container's Documents and tmp (named before the web view's first page).
    if (auto bundle = plat::Bundle::main(); bundle && !bundle->path().empty())
        plat::WebSession::shared().addFileReadRoot(bundle->path() + "/www");
    // Read roots go to the shared session, not this web view alone.
    if (auto dirs = plat::AppDirs::current()) {
        plat::WebSession::shared().addFileReadRoot(dirs->documentsDirectory());
        plat::WebSession::shared().addFileReadRoot(dirs->temporaryDirectory());
    }
    plat::WebViewConfiguration configuration;
    configuration.servesAppSchemes = true;  // the host's own view
    configuration.allowFileAccessFromFileURLs = true;  // file pages read bundle files by script
    configuration.localSchemes = {kBridgeScheme};       // only local pages signal the bridge
    // Until pluginInitialize gives the adapter a delegate, the adapter's weak delegate is empty
    // and it allows every navigation.
    m_webView = plat::WebViewFactory::shared()->createWebView(configuration);
    m_webView->setNavigationDelegate(m_eventAdapter);

    m_engineWebView = plat::makeWebViewHierarchy(*m_webView, frame);
    plat::log("Using UIWebView");
}

HLNUIWebViewEngine::~HLNUIWebViewEngine()
{
    // The callback holds only a weak pointer, so this merely drops the scheduled pass.
    if (m_graceTimer)
        plat::mainQueue().cancel(m_graceTimer);
}

void HLNUIWebViewEngine::pluginInitialize()
{
    // shared_from_this throws unless the engine is already owned by a shared_ptr, as initWithFrame
    // makes it.
    auto self = std::static_pointer_cast<HLNUIWebViewEngine>(shared_from_this());
    if (auto host = viewController(); host && host->bundle() && !host->bundle()->path().empty())
        plat::WebSession::shared().addFileReadRoot(host->bundle()->path() + "/" + host->wwwFolderName());
    // The navigation delegate holds the engine weakly and the adapter holds the delegate weakly;
    // m_navWebViewDelegate is the strong reference that keeps it alive, even after updateWithInfo
    // swaps m_uiWebViewDelegate.
    m_navWebViewDelegate = std::make_shared<HLNUIWebViewNavigationDelegate>(self);
    m_uiWebViewDelegate = m_navWebViewDelegate;
    m_eventAdapter->setDelegate(m_uiWebViewDelegate);
    auto delegate = commandDelegate();
    // With no command delegate, an empty object applies every preference's default.
    updateSettings(delegate ? delegate->settings() : HLNValue::object());
}

std::any HLNUIWebViewEngine::loadRequest(const plat::UrlRequest& request)
{
    applyRegisteredUserAgent();
    double timeout = request.timeoutInterval();
    std::optional<plat::Duration> limit;
    // Zero or a negative interval means no limit; 30.0 becomes a 30-second Duration. Only the URL
    // and this limit reach the web view.
    if (timeout > 0)
        limit = std::chrono::duration_cast<plat::Duration>(std::chrono::duration<double>(timeout));
    m_webView->loadRequest(request.url().absoluteString(), limit);
    return {};
}

std::any HLNUIWebViewEngine::loadHTMLString(const std::string& html, const plat::Url* baseURL)
{
    applyRegisteredUserAgent();
    // A null base URL is passed as an empty string.
    m_webView->loadHTMLString(html, baseURL ? baseURL->absoluteString() : std::string());
    return {};
}

void HLNUIWebViewEngine::evaluateJavaScript(const std::string& script, HLNJavaScriptCompletion completion)
{
    // A missing result becomes an empty string. The answer always arrives as a string with no
    // error, and this path never holds evaluations.
    if (m_webView->supportsSynchronousEvaluation()) {
        std::string result = m_webView->evaluateJavaScriptSynchronously(script).value_or("");
        if (completion)
            completion(HLNValue(result), std::nullopt);
        return;
    }
    if (m_awaitingSignal) {
        // Held evaluations keep their order: releaseHeldEvaluations drains from the front.
        m_heldEvaluations.push_back({script, std::move(completion)});
        return;
    }
    evaluateNow(script, std::move(completion));
}

void HLNUIWebViewEngine::evaluateNow(const std::string& script, HLNJavaScriptCompletion completion)
{
    // Calls without a completion are sent at once and never start a wait, since no answer is
    // inspected.
    if (!completion) {
        m_webView->evaluateJavaScript(script, nullptr);
        return;
    }
    // The fetch runs no page code that could make calls; anything else may.
    bool maySignal = script != HLNCommandQueue::kFetchScript;
    // Weak so an answer arriving after the engine is gone touches nothing.
    auto weakSelf = std::weak_ptr<HLNUIWebViewEngine>(std::static_pointer_cast<HLNUIWebViewEngine>(shared_from_this()));
    // signalsBefore snapshots m_signalsHeard at sending. If the page's "hlb" navigation is heard
    // before the answer, say the count goes from 3 to 4, the counts differ and no wait starts.
    m_webView->evaluateJavaScript(script, [weakSelf, maySignal, signalsBefore = m_signalsHeard,
                                           completion = std::move(completion)](const plat::JavaScriptResult& result) {
        // Errors pass through with a null value and never start a wait.
        if (result.error) {
            completion(nullptr, result.error->description);
            return;
        }
        // Calls queued during the evaluation: the page has signalled them, and unless
        // that navigation was already heard, later evaluations wait for it.
        if (maySignal && result.value.is_string() && !result.value.get_ref<const std::string&>().empty()) {
            if (auto self = weakSelf.lock(); self && self->m_signalsHeard == signalsBefore)
                self->awaitSignal();
        }
        // Called after awaitSignal, so any evaluation this completion asks for is held.
        completion(result.value, std::nullopt);
    });
}

void HLNUIWebViewEngine::awaitSignal()
{
    // Only one grace timer exists at a time; each new wait restarts the period from now.
    m_awaitingSignal = true;
    if (m_graceTimer)
        plat::mainQueue().cancel(m_graceTimer);
    auto weakSelf = std::weak_ptr<HLNUIWebViewEngine>(std::static_pointer_cast<HLNUIWebViewEngine>(shared_from_this()));
    m_graceTimer = plat::mainQueue().postAfter(kSignalGracePeriod, [weakSelf] {
        if (auto self = weakSelf.lock()) {
            // Cleared before releasing, so signalReceived and the destructor never cancel a timer
            // that has already run.
            self->m_graceTimer = 0;
            self->releaseHeldEvaluations();
        }
    });
}

void HLNUIWebViewEngine::signalReceived()
{
    // Counted even when nothing waits, since evaluateNow's snapshot compares against every signal
    // heard.
    ++m_signalsHeard;
    if (!m_awaitingSignal)
        return;
    // The timer is dropped so the queue is released once, by the posted pass alone.
    if (m_graceTimer) {
        plat::mainQueue().cancel(m_graceTimer);
        m_graceTimer = 0;
    }
    // Not within the policy question: script sent now would reach the page before the
    // answer, and the page would replace the navigation that is still being decided.
    auto weakSelf = std::weak_ptr<HLNUIWebViewEngine>(std::static_pointer_cast<HLNUIWebViewEngine>(shared_from_this()));
    plat::mainQueue().post([weakSelf] {
        if (auto self = weakSelf.lock())
            self->releaseHeldEvaluations();
    });
}

void HLNUIWebViewEngine::releaseHeldEvaluations()
{
    // The deque is drained front first. Evaluations sent here go to evaluateNow and can start a
    // new wait when their answers come.
    m_awaitingSignal = false;
    // An evaluation sent here may hold the rest again once its answer comes; the ones
    // already sent run on as they are.
    while (!m_heldEvaluations.empty() && !m_awaitingSignal) {
        HeldEvaluation next = std::move(m_heldEvaluations.front());
        m_heldEvaluations.pop_front();
        evaluateNow(next.script, std::move(next.completion));
    }
}

// An unreadable URL gives no value.
std::optional<plat::Url> HLNUIWebViewEngine::URL() const { return plat::Url::parse(m_webView->url()); }

std::uint64_t HLNUIWebViewEngine::pageLoad() const { return m_webView->pageLoad(); }

// The application's pages are files (the file origin); a page from the network is not.
// The committed URL, not the one of a load still on its way (see WebView::committedUrl).
bool HLNUIWebViewEngine::showsApplicationPage() const
{
    // A committed URL that cannot be parsed counts as not the application's page.
    const auto url = plat::Url::parse(m_webView->committedUrl());
    return url && url->isFileUrl();
}

// Every request is accepted here; filtering happens in the navigation delegate's policy answer.
bool HLNUIWebViewEngine::canLoadRequest(const plat::UrlRequest&) { return true; }

void HLNUIWebViewEngine::updateWithInfo(const std::map<std::string, std::any>& info)
{
    if (auto it = info.find(kHLNWebViewEngineUIWebViewDelegate); it != info.end()) {
        // A value of another type, or a null pointer, is ignored and the current delegate stays.
        // m_uiWebViewDelegate is the strong reference, because the adapter holds it weakly.
        if (const auto* delegate = std::any_cast<std::shared_ptr<HLNUIWebViewDelegateProtocol>>(&it->second)) {
            if (*delegate) {
                m_uiWebViewDelegate = *delegate;
                m_eventAdapter->setDelegate(m_uiWebViewDelegate);
            }
        }
    }
    if (auto it = info.find(kHLNWebViewEngineWebViewPreferences); it != info.end()) {
        // Unlike pluginInitialize, a non-object value changes nothing instead of resetting
        // preferences to their defaults.
        if (const auto* settings = std::any_cast<HLNValue>(&it->second); settings && settings->is_object())
            updateSettings(*settings);
    }
}

void HLNUIWebViewEngine::updateSettings(const HLNValue& settings)
{
    // The position in each list is the index stored: "page" is 0 and "column" is 1.
    static constexpr std::array<std::string_view, 2> kBreakingModes {"page", "column"};
    static constexpr std::array<std::string_view, 5> kPaginationModes {"unpaginated", "lefttoright", "toptobottom",
                                                                       "bottomtotop", "righttoleft"};
    // Starts from the current preferences, so bounces and decelerationRate keep their values when
    // the branches below do not touch them.
    plat::WebViewPreferences preferences = m_webView->preferences();
    preferences.scalesPageToFit = boolSetting(settings, "EnableViewportScale", false);
    preferences.allowsInlineMediaPlayback = boolSetting(settings, "AllowInlineMediaPlayback", false);
    preferences.mediaPlaybackRequiresUserAction = boolSetting(settings, "MediaPlaybackRequiresUserAction", true);
    preferences.allowsAirPlayForMediaPlayback = boolSetting(settings, "MediaPlaybackAllowsAirPlay", true);
    preferences.keyboardDisplayRequiresUserAction = boolSetting(settings, "KeyboardDisplayRequiresUserAction", true);
    preferences.suppressesIncrementalRendering = boolSetting(settings, "SuppressesIncrementalRendering", false);
    preferences.gapBetweenPages = floatSetting(settings, "GapBetweenPages", 0.0);
    preferences.pageLength = floatSetting(settings, "PageLength", 0.0);
    // This only turns bouncing off; it never turns it back on.
    if (boolSetting(settings, "DisallowOverscroll", false))
        preferences.bounces = false;
    // The comparison is exact: "fast" leaves the rate unchanged, while "Fast" or an absent key
    // sets Normal.
    if (settingText(settings, "UIWebViewDecelerationSpeed") != std::optional<std::string>("fast"))
        preferences.decelerationRate = plat::ScrollDecelerationRate::Normal;
    preferences.paginationBreakingMode = indexSetting(settings, "PaginationBreakingMode", kBreakingModes);
    preferences.paginationMode = indexSetting(settings, "PaginationMode", kPaginationModes);
    m_webView->setPreferences(preferences);
}

// The navigation delegate uses this to decide whether to fetch inside the policy decision or on a
// later pass.
bool HLNUIWebViewEngine::evaluatesSynchronously() const { return m_webView->supportsSynchronousEvaluation(); }

void HLNUIWebViewEngine::applyRegisteredUserAgent()
{
    auto userAgent = plat::UserDefaults::standard().string(kRegisteredUserAgentKey);
    // Nothing happens when no default is registered. The setter is called only when the value
    // differs.
    if (userAgent && *userAgent != m_webView->customUserAgent())
        m_webView->setCustomUserAgent(*userAgent);
}

void HLNUIWebViewEngine::install(HLNPluginInstallation& installation)
{
    // With no registry, no factory is registered.
    if (auto* registry = installation.registry())
        registry->registerEngineFactory(kClassName, initWithFrame);
}
