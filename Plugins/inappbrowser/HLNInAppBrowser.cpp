/*
 * Carries out the in-app browser commands: "open" loads a URL in the host web view, hands it to
 * the system, or shows it in a separate browser view controller made once and reused. That browser
 * reports its loads to this object as navigation delegate, and each load becomes a loadstart,
 * loadstop or loaderror event on the callback id of the last open, kept open until browserExit
 * sends "exit". The injections run script, or append an element in the browser's isolated world,
 * and answer on their own callback. m_browser is empty once the browser is gone, and
 * m_previousStatusBarStyle doubles as the "on screen" flag that show and hide test.
 */
#include "Plugins/inappbrowser/HLNInAppBrowser.h"

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNJSONWriter.h"
#include "HollinLib/HLNNotifications.h"
#include "HollinLib/HLNUserAgentUtil.h"
#include "HollinLib/HLNViewController.h"
#include "HollinLib/HLNWebViewEngineProtocol.h"
#include "HollinLib/HollinPreferences.h"
#include "Plugins/file/HLNFile.h"
#include "Plugins/file/HLNFilesystemURL.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UrlRequest.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "platform/web/CookieStore.h"
#include "platform/web/DefaultUserAgent.h"
#include "platform/web/WebSession.h"

namespace {

// clearCookies never deletes a cookie of this domain, whichever clearing option is set.
constexpr const char* kFileCookiesDomain = ".^filecookies^";
// A load with this scheme whose host is a valid callback id is cancelled by
// browserShouldStartLoad; with any other host it is allowed.
constexpr const char* kReplyScheme = "hlb-iab";
// An injection's callback id must be this word followed by 1 to 10 digits, or the injection is
// never answered.
constexpr const char* kCallbackIdWord = "InAppBrowser";
// Stored in m_previousStatusBarStyle when no style is saved, which showBrowser and hide read as
// "the browser is not on screen".
constexpr std::int64_t kNoSavedStyle = -1;

// The bodies of the calls that append an element, run in the browser's own isolated
// world. `source` is the JSON text of the page's value: never written into the script.
// With `reply` the promise settles when the element has loaded (never, if it does not).
constexpr const char* kAppendElementBody = R"JS(
const value = JSON.parse(source);
const d = document;
let c;
if (kind === 'script') {
    c = d.createElement('script');
    c.src = value;
} else if (kind === 'style') {
    c = d.createElement('style');
    c.textContent = value;
} else {
    c = d.createElement('link');
    c.rel = 'stylesheet';
    c.type = 'text/css';
    c.href = value;
}
if (!reply) {
    d.body.appendChild(c);
    return null;
}
return new Promise(resolve => {
    c.onload = () => resolve(null);
    d.body.appendChild(c);
});
)JS";

// Only these two schemes may be opened from a request for a new window; any other is refused.
bool isHttp(const plat::Url& url) { return url.scheme() == "http" || url.scheme() == "https"; }

}  // namespace

// open is the only action that creates the browser; show, hide and the injections do nothing until
// it has.
HLNInAppBrowser::HLNInAppBrowser()
{
    addAction("open", &HLNInAppBrowser::open);
    addAction("close", &HLNInAppBrowser::close);
    addAction("show", &HLNInAppBrowser::show);
    addAction("hide", &HLNInAppBrowser::hide);
    addAction("injectScriptCode", &HLNInAppBrowser::injectScriptCode);
    addAction("injectScriptFile", &HLNInAppBrowser::injectScriptFile);
    addAction("injectStyleCode", &HLNInAppBrowser::injectStyleCode);
    addAction("injectStyleFile", &HLNInAppBrowser::injectStyleFile);
}

// Detaching first means the browser cannot call back into a plugin that is being destroyed.
HLNInAppBrowser::~HLNInAppBrowser()
{
    if (m_browser)
        m_browser->setNavigationDelegate({});
}

// The plugin starts out with nothing on screen and no style to restore.
void HLNInAppBrowser::pluginInitialize() { m_previousStatusBarStyle = kNoSavedStyle; }

// A reset closes any open browser, as close does; with none open it only logs.
void HLNInAppBrowser::onReset() { closeBrowser(); }

void HLNInAppBrowser::dispose()
{
    // The host goes, and the browser with it: no events, and nothing of the application
    // is touched (a host let go with the application itself must not reach it).
    m_callbackId = std::nullopt;
    // The id is cleared before the close, so sendEvent drops any exit event from it, and no saved
    // style can be restored while the plugin goes away.
    m_previousStatusBarStyle = kNoSavedStyle;
    // The local copy keeps the controller alive while close runs, whatever close does to
    // m_browser.
    if (auto browser = m_browser)
        browser->close();
    // The plugin holds no browser after dispose, even if close never reported back.
    m_browser.reset();
    HLNPlugin::dispose();
}

// --- checks ---

bool HLNInAppBrowser::isValidCallbackId(std::string_view text)
{
    // For example, "InAppBrowser42" passes, but "InAppBrowser" (no digits), "InAppBrowser4a" and a
    // prefix followed by 11 digits all fail.
    const std::string_view word = kCallbackIdWord;
    if (!text.starts_with(word))
        return false;
    const std::string_view digits = text.substr(word.size());
    if (digits.empty() || digits.size() > 10)
        return false;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// open forces such a URL to the "_system" target, whatever target the page asked for.
bool HLNInAppBrowser::isSystemUrl(const plat::Url& url) { return url.host() == kStoreWebHost; }

long HLNInAppBrowser::loadErrorCode(const plat::WebError& error)
{
    // The error kind is checked first; only errors of another kind go to the domain table below.
    switch (error.kind) {
    case plat::WebErrorKind::Cancelled:
        return -999;
    case plat::WebErrorKind::TimedOut:
        return -1001;
    case plat::WebErrorKind::PolicyInterrupted:
        return 102;
    default:
        break;
    }
    // A row matches on an equal domain and either an equal code or -1. The first match wins, so
    // any code in "g-resolver-error-quark" gives -1003.
    struct Code {
        const char* domain;
        long code;  // -1: every code of the domain
        long answer;
    };
    // GLib's and WebKit's error domains and codes (gio/gioenums.h, webkit/WebKitError.h).
    static constexpr Code kCodes[] = {
        {"g-io-error-quark", 24, -1001},       // G_IO_ERROR_TIMED_OUT
        {"g-io-error-quark", 39, -1004},       // G_IO_ERROR_CONNECTION_REFUSED
        {"g-io-error-quark", 19, -999},        // G_IO_ERROR_CANCELLED
        {"g-resolver-error-quark", -1, -1003}, // host not found
        {"g-tls-error-quark", -1, -1202},
        {"WebKitNetworkError", 301, -1002},    // unknown protocol
        {"WebKitNetworkError", 302, -999},     // cancelled
        {"WebKitPolicyError", 101, -1002},     // cannot show the URI
        {"WebKitPolicyError", 102, 102},       // interrupted by policy (a refused download)
    };
    for (const Code& code : kCodes) {
        if (error.domain == code.domain && (code.code == -1 || code.code == error.code))
            return code.answer;
    }
    // An unknown domain, or a code the table does not list, gives -1.
    return -1;
}

// --- open ---

void HLNInAppBrowser::open(const HLNInvokedUrlCommand& command)
{
    // Every later event goes to the id of the latest open, even for a browser that an earlier open
    // created.
    m_callbackId = command.callbackId();
    // Errors also keep the callback, so the page's listener stays registered after a failed open.
    auto answerError = [&](const std::string& message) {
        HLNPluginResult result = HLNPluginResult::resultWithStatusMessageAsString(HLNResultStatus::Error, message);
        result.setKeepCallbackAsBool(true);
        answer(command.callbackId(), result);
    };
    std::optional<std::string> text = command.stringArgumentAtIndex(0);
    if (!text) {
        answerError("incorrect number of arguments");
        return;
    }
    auto engine = webViewEngine();
    // Relative text resolves against the host web view's current URL; with no engine or no URL,
    // only absolute text parses.
    std::optional<plat::Url> base = engine ? engine->URL() : std::nullopt;
    std::optional<plat::Url> url = base ? plat::Url::resolve(*text, *base) : plat::Url::parse(*text);
    if (!url) {
        plat::log("InAppBrowser: cannot open '" + plat::urlForLog(*text) + "': it is not a URL");
        answerError("invalid URL");
        return;
    }
    // The target defaults to "_self" and the options to empty text.
    std::string target = command.stringArgumentAtIndex(1).value_or("_self");
    const std::string optionText = command.stringArgumentAtIndex(2).value_or("");
    if (isSystemUrl(*url))
        target = "_system";
    // Every other target, such as "_blank" or an unknown name, opens the in-app browser with the
    // parsed options.
    if (target == "_self")
        openInHollinWebView(*url);
    else if (target == "_system")
        openInSystem(*url);
    else
        openInInAppBrowser(*url, HLNInAppBrowserOptions::parseOptions(optionText));
    // Success is answered at once, with keep set, so the load events that follow reach the same
    // callback.
    HLNPluginResult result(HLNResultStatus::OK, nullptr);
    result.setKeepCallbackAsBool(true);
    answer(command.callbackId(), result);
}

void HLNInAppBrowser::openInHollinWebView(const plat::Url& url)
{
    // With no web view engine the URL is dropped without a word.
    if (auto engine = webViewEngine())
        engine->loadRequest(plat::UrlRequest(url));
}

void HLNInAppBrowser::openInSystem(const plat::Url& url)
{
    // Listeners get the notification first; then the application is asked to open the URL.
    plat::NotificationCenter::defaultCenter().post(HLNPluginHandleOpenURLNotification, nullptr, url);
    plat::Application::shared()->openURL(url);
}

void HLNInAppBrowser::openInInAppBrowser(const plat::Url& url, const HLNInAppBrowserOptions& options)
{
    // The controller is made once; later opens reuse it and only apply new options and navigate.
    if (!m_browser) {
        auto preferences = this->preferences();
        // An "OverrideUserAgent" replaces the original agent, and "AppendUserAgent" is then added
        // to whichever agent results.
        std::string userAgent = HLNUserAgentUtil::originalUserAgent();
        if (auto override = preferences ? preferences->hollinSettingForKey("OverrideUserAgent") : std::nullopt)
            userAgent = *override;
        if (auto append = preferences ? preferences->hollinSettingForKey("AppendUserAgent") : std::nullopt)
            userAgent = appendedUserAgent(userAgent, *append);
        auto delegate = commandDelegate();
        m_browser = HLNInAppBrowserViewController::create(userAgent, delegate ? delegate->userAgent() : std::string(),
                                                          options);
        // shared_from_this requires that the plugin is owned by a shared_ptr by the time open
        // runs.
        m_browser->setNavigationDelegate(std::static_pointer_cast<HLNInAppBrowser>(shared_from_this()));
        if (auto host = hostViewController())
            m_browser->setOrientationDelegate(std::static_pointer_cast<HLNScreenOrientationDelegate>(host));
    }
    // Options are applied on every open, whether the browser is new or reused.
    applyOptions(options);
    // Held weakly so that a browser closed while cookies are deleted is neither kept alive nor
    // navigated.
    std::weak_ptr<HLNInAppBrowserViewController> weakBrowser = m_browser;
    // The URL is mapped now, before the possibly asynchronous cookie clearing.
    clearCookies(options, [weakBrowser, url = browserUrlFor(url)] {
        if (auto browser = weakBrowser.lock())
            browser->navigateTo(url);  // nothing once closed
    });
    // With hidden set, the browser loads off screen until a show.
    if (!options.hidden)
        showBrowser();
}

std::string HLNInAppBrowser::appendedUserAgent(const std::string& userAgent, const std::string& append)
{
    // The joined text is kept when it is a valid product list, or when adding a blank would not
    // make it one either. A blank is inserted only when it turns an invalid text into a valid one.
    std::string joined = userAgent + append;
    if (plat::isProductList(joined) || !plat::isProductList(userAgent + " " + append))
        return joined;
    plat::log("InAppBrowser: \"AppendUserAgent\" right after the user agent makes a text the engine refuses as a "
              "user agent; it follows a blank");
    return userAgent + " " + append;
}

plat::Url HLNInAppBrowser::browserUrlFor(const plat::Url& url) const
{
    // URLs of any other scheme pass through unchanged.
    if (url.scheme() != HLNFilesystemURL::kScheme)
        return url;
    std::string why;
    // The URL is resolved against the page's file systems, and `why` receives the reason for a
    // failure.
    auto file = HLNFile::openFileFromPage(url.absoluteString(), HLNFile::pageFileSystems(*this), &why);
    // A file may open without any local path, and then it cannot be shown through a file URL.
    if (file && file->localPath.empty())
        why = "a photo library asset has no file URL";
    std::optional<plat::Url> fileUrl = file && !file->localPath.empty() ? plat::Url::fileUrl(file->localPath)
                                                                        : std::nullopt;
    // An unmapped URL is still returned, so the browser loads it and fails there instead of open
    // failing.
    if (!fileUrl) {
        plat::log("InAppBrowser: " + plat::urlForLog(url.absoluteString()) + " is not shown: "
                  + (why.empty() ? "it has no file URL" : why));
        return url;  // the browser's view answers no app scheme
    }
    // The page's query and fragment go along, as a file URL carries them.
    std::string suffix;
    if (url.query())
        suffix += "?" + *url.query();
    if (url.fragment())
        suffix += "#" + *url.fragment();
    // Resolving "?x=1#top" against the file URL keeps its path and sets the page's query and
    // fragment. If resolving fails, the bare file URL is used.
    if (!suffix.empty())
        fileUrl = plat::Url::resolve(suffix, *fileUrl).value_or(*fileUrl);
    return *fileUrl;
}

void HLNInAppBrowser::applyOptions(const HLNInAppBrowserOptions& options)
{
    // m_browser must be set; openInInAppBrowser calls this only after creating the browser.
    m_browser->showLocationBar(options.location);
    m_browser->showToolBar(options.toolbar, options.toolbarposition);
    if (options.closebuttoncaption)
        m_browser->setCloseButtonTitle(*options.closebuttoncaption);
    // The comparison ignores case; an absent or unknown value means full screen, and likewise
    // cover vertical for the transition below.
    const std::string presentation = plat::lowercase(options.presentationstyle.value_or(""));
    m_browser->setModalPresentationStyle(presentation == "pagesheet"   ? plat::ModalPresentationStyle::PageSheet
                                         : presentation == "formsheet" ? plat::ModalPresentationStyle::FormSheet
                                                                       : plat::ModalPresentationStyle::FullScreen);
    const std::string transition = plat::lowercase(options.transitionstyle.value_or(""));
    m_browser->setModalTransitionStyle(transition == "fliphorizontal"  ? plat::ModalTransitionStyle::FlipHorizontal
                                       : transition == "crossdissolve" ? plat::ModalTransitionStyle::CrossDissolve
                                                                       : plat::ModalTransitionStyle::CoverVertical);
    // The view's current preferences are read, changed and written back. bounces is only ever
    // turned off here, so an earlier disallowoverscroll outlasts later opens.
    plat::WebViewPreferences preferences = m_browser->webView()->preferences();
    if (options.disallowoverscroll)
        preferences.bounces = false;
    preferences.scalesPageToFit = options.enableviewportscale;
    preferences.mediaPlaybackRequiresUserAction = options.mediaplaybackrequiresuseraction;
    preferences.allowsInlineMediaPlayback = options.allowinlinemediaplayback;
    preferences.keyboardDisplayRequiresUserAction = options.keyboarddisplayrequiresuseraction;
    preferences.suppressesIncrementalRendering = options.suppressesincrementalrendering;
    m_browser->webView()->setPreferences(preferences);
}

void HLNInAppBrowser::clearCookies(const HLNInAppBrowserOptions& options, std::function<void()> then)
{
    // Without either option the continuation runs at once, before this returns.
    if (!options.clearcache && !options.clearsessioncache) {
        then();
        return;
    }
    // clearcache deletes every cookie that is not spared; clearsessioncache deletes only
    // session-only ones.
    const bool all = options.clearcache;
    plat::CookieStore::shared().getAllCookies([all, then = std::move(then)](std::vector<plat::HttpCookie> cookies) {
        // The host's own cookies (the loopback origin's secret) never come back once gone.
        const auto hostCookies = plat::WebSession::shared().sessionCookies();
        // A cookie is spared when it belongs to the file-cookie domain, or when it matches one of
        // the host's session cookies by host and name.
        auto spared = [&](const plat::HttpCookie& cookie) {
            if (cookie.domain == kFileCookiesDomain)
                return true;
            for (const auto& own : hostCookies) {
                if (own.host == cookie.domain && own.name == cookie.name)
                    return true;
            }
            return false;
        };
        std::vector<plat::HttpCookie> doomed;
        for (const auto& cookie : cookies) {
            if (!spared(cookie) && (all || cookie.sessionOnly))
                doomed.push_back(cookie);
        }
        // With nothing to delete, the continuation runs right away inside the store's callback.
        if (doomed.empty()) {
            then();
            return;
        }
        // The shared counter tracks the deletions still pending. For 3 cookies it counts 2, 1, 0,
        // and the continuation runs once, after the last deletion reports.
        auto remaining = std::make_shared<std::size_t>(doomed.size());
        for (const auto& cookie : doomed) {
            plat::CookieStore::shared().deleteCookie(cookie, [remaining, then] {
                if (--*remaining == 0)
                    then();
            });
        }
    });
}

// --- show, hide, close ---

void HLNInAppBrowser::show(const HLNInvokedUrlCommand&) { showBrowser(); }

void HLNInAppBrowser::showBrowser()
{
    if (!m_browser) {
        plat::log("Tried to show IAB after it was closed.");
        return;
    }
    // A saved style means the browser is already on screen.
    if (m_previousStatusBarStyle != kNoSavedStyle) {
        plat::log("Tried to show IAB while already shown");
        return;
    }
    // The flag is set now, synchronously, so a second show in the same turn is refused.
    // browserExit restores this style.
    m_previousStatusBarStyle = static_cast<std::int64_t>(plat::Application::shared()->statusBarStyle());
    // Weak, so a plugin released before the queued block runs presents nothing.
    auto weakSelf = weakFromThis(this);
    plat::mainQueue().post([weakSelf] {
        auto self = weakSelf.lock();
        // The browser may have been closed between the post and this block.
        if (!self || !self->m_browser)
            return;
        auto browser = self->m_browser;
        // A screen hidden in this turn may still be the child of the controller it left.
        if (browser->parentViewController())
            browser->removeFromParentViewController();
        auto navigation = HLNInAppBrowserNavigationController::withRootViewController(browser);
        navigation->setOrientationDelegate(std::static_pointer_cast<HLNScreenOrientationDelegate>(browser));
        navigation->setModalPresentationStyle(browser->modalPresentationStyle());
        // Over the host, in its window: the top view controller of the key window.
        auto window = plat::Application::shared()->keyWindow();
        auto root = window ? window->rootViewController() : nullptr;
        // Presenting from the topmost presented controller puts the browser over any modal screen
        // already showing.
        auto presenter = root ? root->topPresentedViewController() : nullptr;
        if (!presenter) {
            plat::log("InAppBrowser: no window to show the browser in");
            return;
        }
        presenter->presentViewController(navigation, true);
    });
}

void HLNInAppBrowser::hide(const HLNInvokedUrlCommand&)
{
    if (!m_browser) {
        plat::log("Tried to hide IAB after it was closed.");
        return;
    }
    // No saved style means the browser is not on screen.
    if (m_previousStatusBarStyle == kNoSavedStyle) {
        plat::log("Tried to hide IAB while already hidden");
        return;
    }
    // Off screen for the state at once (a show in the same turn presents again after the
    // dismissal); the view work waits for a later pass.
    m_previousStatusBarStyle = kNoSavedStyle;
    // This strong reference keeps the plugin alive until the queued dismissal runs.
    auto self = std::static_pointer_cast<HLNInAppBrowser>(shared_from_this());
    plat::mainQueue().post([self] {
        if (!self->m_browser)
            return;
        // If nothing presents the browser any more, there is nothing to dismiss.
        if (auto presenter = self->m_browser->presentingViewController())
            presenter->dismissViewControllerAnimated(true);
    });
}

void HLNInAppBrowser::close(const HLNInvokedUrlCommand&) { closeBrowser(); }

void HLNInAppBrowser::closeBrowser()
{
    if (!m_browser) {
        plat::log("IAB.close() called but it was already closed.");
        return;
    }
    // Only the controller is asked to close; the plugin's own state is cleared in browserExit.
    m_browser->close();
}

void HLNInAppBrowser::browserExit()
{
    // "exit" goes with keep off, which ends the page's callback, and clearing the id stops any
    // further events.
    if (m_callbackId) {
        sendEvent(HLNValue{{"type", "exit"}}, HLNResultStatus::OK, false);
        m_callbackId = std::nullopt;
    }
    // The delegate is detached before the reference is dropped, so the old controller cannot call
    // back.
    if (m_browser)
        m_browser->setNavigationDelegate({});
    m_browser.reset();
    // The style saved by showBrowser is put back only if the browser was on screen.
    if (m_previousStatusBarStyle != kNoSavedStyle)
        plat::Application::shared()->setStatusBarStyle(static_cast<plat::StatusBarStyle>(m_previousStatusBarStyle));
    m_previousStatusBarStyle = kNoSavedStyle;
}

// --- events ---

void HLNInAppBrowser::answer(const HLNCallbackId& callbackId, const HLNPluginResult& result)
{
    // Without a command delegate the result is dropped.
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, callbackId);
}

void HLNInAppBrowser::sendEvent(const HLNValue& event, HLNResultStatus status, bool keep)
{
    // Events are dropped when no open callback remains, for example after exit or dispose.
    if (!m_callbackId)
        return;
    HLNPluginResult result = HLNPluginResult::resultWithStatusMessageAsDictionary(status, event);
    result.setKeepCallbackAsBool(keep);
    answer(m_callbackId, result);
}

plat::NavigationPolicy HLNInAppBrowser::browserShouldStartLoad(plat::WebView& webView,
                                                               const plat::NavigationAction& action)
{
    // Text that does not parse as a URL is left to the engine and allowed.
    std::optional<plat::Url> url = plat::Url::parse(action.url);
    if (!url)
        return plat::NavigationPolicy::Allow;
    if (url->scheme() == kReplyScheme) {
        if (isValidCallbackId(url->host())) {
            plat::log("InAppBrowser: refused a page's answer load for " + url->host()
                      + ": injections are answered by their evaluation");
            return plat::NavigationPolicy::Cancel;
        }
        return plat::NavigationPolicy::Allow;
    }
    // A store link is handed to the system only as a main-document navigation, judged from the
    // main document URL and the gesture flag set on the request.
    if (url->scheme() == "itms-apps" || url->scheme() == "itms-appss") {
        plat::UrlRequest request(*url);
        if (auto main = plat::Url::parse(action.mainDocumentURL))
            request.setMainDocumentURL(*main);
        request.setUserGestureInMainFrame(action.userGestureInMainFrame);
        if (!request.isMainDocumentNavigation()) {
            plat::log("InAppBrowser: refused " + plat::urlForLog(action.url)
                      + ": a store link is handed on only from a person in the top-level page");
            return plat::NavigationPolicy::Cancel;
        }
        // The current load stops, the system opens the link, and the browser itself never
        // navigates to it.
        webView.stopLoading();
        openInSystem(*url);
        return plat::NavigationPolicy::Cancel;
    }
    // A request for a new window is cancelled and replaced by navigating this same view.
    if (action.targetsNewWindow) {
        // In place, as the page's own navigation: a load the host started would carry
        // the cookies a page must never send (SameSite=Strict, the app's secret).
        if (!isHttp(*url)) {
            plat::log("InAppBrowser: refused a new window for " + plat::urlForLog(action.url));
            return plat::NavigationPolicy::Cancel;
        }
        // The URL goes in as a script literal of its text, and the page itself performs the
        // navigation.
        webView.evaluateJavaScript("window.location.assign(" + HLNJSONWriter::scriptLiteral(url->absoluteString()) + ")",
                                   nullptr);
        return plat::NavigationPolicy::Cancel;
    }
    return plat::NavigationPolicy::Allow;
}

void HLNInAppBrowser::browserDidStartLoad(plat::WebView&, const std::string& url)
{
    sendEvent(HLNValue{{"type", "loadstart"}, {"url", url}}, HLNResultStatus::OK, true);
}

void HLNInAppBrowser::browserDidFinishLoad(plat::WebView&)
{
    // The event reports the browser's current URL, or empty text when the browser is gone or has
    // no URL.
    const auto& current = m_browser ? m_browser->currentURL() : std::nullopt;
    sendEvent(HLNValue{{"type", "loadstop"}, {"url", current ? current->absoluteString() : std::string()}},
              HLNResultStatus::OK, true);
}

void HLNInAppBrowser::browserDidFailLoad(plat::WebView&, const plat::WebError& error)
{
    const auto& current = m_browser ? m_browser->currentURL() : std::nullopt;
    // An error status with keep set, so later events still reach the page's callback.
    sendEvent(HLNValue{{"type", "loaderror"},
                       {"url", current ? current->absoluteString() : std::string()},
                       {"code", loadErrorCode(error)},
                       {"message", error.description}},
              HLNResultStatus::Error, true);
}

// --- injections ---

void HLNInAppBrowser::injectScriptCode(const HLNInvokedUrlCommand& command) { inject(command, Injection::ScriptCode); }
void HLNInAppBrowser::injectScriptFile(const HLNInvokedUrlCommand& command) { inject(command, Injection::ScriptFile); }
void HLNInAppBrowser::injectStyleCode(const HLNInvokedUrlCommand& command) { inject(command, Injection::StyleCode); }
void HLNInAppBrowser::injectStyleFile(const HLNInvokedUrlCommand& command) { inject(command, Injection::StyleFile); }

void HLNInAppBrowser::inject(const HLNInvokedUrlCommand& command, Injection kind)
{
    // Without a browser the injection runs nothing and answers nothing, even with a valid callback
    // id.
    if (!m_browser)
        return;
    const HLNCallbackId replyId = command.callbackId();
    // Only a callback id of the InAppBrowser<digits> form gets an answer; any other injection runs
    // silently.
    const bool reply = replyId && isValidCallbackId(*replyId);
    const HLNValue& arguments = command.arguments();
    // A missing or binary source answers a JSON error, but only when the injection wants a reply.
    if (arguments.empty() || arguments[0].is_binary()) {
        plat::log("InAppBrowser: an injection without a source runs nothing");
        if (reply)
            answer(replyId, HLNPluginResult::resultWithStatus(HLNResultStatus::JSONError));
        return;
    }
    const HLNValue& source = arguments[0];
    auto webView = m_browser->webView();
    // The answer goes once, keep off, to the injection's own callback; a page of the app
    // that changed meanwhile does not get it (HLNCallbackId).
    auto weakSelf = weakFromThis(this);
    // respond holds the id captured now and a weak plugin, so an answer after the plugin is gone
    // is dropped.
    auto respond = [weakSelf, replyId](const HLNPluginResult& result) {
        if (auto self = weakSelf.lock())
            self->answer(replyId, result);
    };
    if (kind == Injection::ScriptCode) {
        // Text is the program; any other value is what evaluating it gives: itself.
        const std::string script =
            source.is_string() ? source.get<std::string>() : "(" + HLNJSONWriter::scriptLiteral(source) + ")";
        if (!reply) {
            webView->evaluateJavaScript(script, nullptr);
            return;
        }
        webView->evaluateJavaScript(script, [respond](const plat::JavaScriptResult& result) {
            // Other errors answer [null]; success answers the value as a one-element array.
            if (result.error && (result.error->isScriptException() || result.error->kind == plat::WebErrorKind::ViewClosed))
                return;  // a throw answers nothing
            HLNValue value = result.error ? HLNValue(nullptr) : HLNValue(result.value);
            respond(HLNPluginResult::resultWithStatusMessageAsArray(HLNResultStatus::OK, HLNValue::array({value})));
        });
        return;
    }
    // A script file becomes a script element with src, style code a style element, and a style
    // file a stylesheet link.
    const char* element = kind == Injection::ScriptFile ? "script" : kind == Injection::StyleCode ? "style" : "link";
    // The source goes in as JSON text that the page's JSON.parse reads back, and reply as 1 or 0,
    // which the body treats as true or false.
    plat::Value callArguments{{"source", source.dump()}, {"kind", element}, {"reply", reply ? 1 : 0}};
    if (!reply) {
        // The script runs in the controller's isolated world, apart from the page's own scripts.
        webView->callAsyncJavaScript(kAppendElementBody, callArguments, HLNInAppBrowserViewController::kScriptWorld, nullptr);
        return;
    }
    webView->callAsyncJavaScript(kAppendElementBody, callArguments, HLNInAppBrowserViewController::kScriptWorld,
                                 [respond](const plat::JavaScriptResult& result) {
                                     // Any error answers nothing; once the element has loaded, the
                                     // answer is an empty array.
                                     if (result.error)
                                         return;
                                     respond(HLNPluginResult::resultWithStatusMessageAsArray(HLNResultStatus::OK,
                                                                                             HLNValue::array()));
                                 });
}
