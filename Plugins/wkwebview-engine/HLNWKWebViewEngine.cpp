#include "Plugins/wkwebview-engine/HLNWKWebViewEngine.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <type_traits>

#include <glib.h>

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNCommandQueue.h"
#include "HollinLib/HLNIntentLauncher.h"
#include "HollinLib/HLNInvokedUrlCommand.h"
#include "HollinLib/HLNJSONWriter.h"
#include "HollinLib/HLNNotifications.h"
#include "HollinLib/HLNPluginHost.h"
#include "HollinLib/HLNPluginInstallation.h"
#include "HollinLib/HLNUserAgentUtil.h"
#include "HollinLib/HollinPreferences.h"
#include "Plugins/wkwebview-engine/HLNWKProcessPoolFactory.h"
#include "Plugins/wkwebview-engine/HLNWKWeakScriptMessageHandler.h"
#include "Plugins/wkwebview-engine/HLNWKWebViewUIDelegate.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/ScrollView.h"
#include "platform/web/HostPrivateFolders.h"
#include "platform/web/WebSession.h"
#include "platform/web/WebViewHierarchy.h"
#include "platform/web/WebViewFactory.h"

namespace {

// The line of hollin.js that autoHollinify replaces with a fixed path prefix; it must match the
// bundled script's text exactly, or the script is injected unchanged.
constexpr const char* kHollinPathPrefixLine = "var pathPrefix = findHollinPath();";

// Schemes handed to the desktop instead of being loaded.
constexpr std::array<const char*, 6> kExternalSchemes = {"tel", "mailto", "facetime", "sms", "maps", "itms-services"};

// An empty path is false without asking the file system; the error_code overload keeps a missing
// or unreadable folder from throwing, so those read as false too.
bool isDirectory(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

// The text of a bundle script, or the reason it cannot be used.
struct ScriptFile {
    // Empty when the file cannot be used; error then holds the reason text that bundleScript
    // appends to its log line.
    std::optional<std::string> text;
    std::string error;
};

// Reads the whole file as bytes, then refuses it on a stream error or when the bytes are not valid
// UTF-8; an empty file passes and yields an empty text.
ScriptFile readUtf8File(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {std::nullopt, "cannot be read"};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return {std::nullopt, "cannot be read"};
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return {std::nullopt, "not valid UTF-8 text"};
    return {std::move(text), {}};
}

// The URL without its query and fragment.
std::string withoutQueryAndFragment(const std::string& url)
{
    // find_first_of gives npos when there is neither mark, and substr(0, npos) keeps the whole
    // text; "a.html?x=1#top" gives "a.html".
    return url.substr(0, url.find_first_of("?#"));
}

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is not replaced again: replacing "ab" with "abab" in "ab" gives "abab" and stops.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

// Returns null, with no engine made, when the platform version reads below 9.0; otherwise the
// engine is built but has no web view until pluginInitialize.
std::shared_ptr<HLNWKWebViewEngine> HLNWKWebViewEngine::initWithFrame(const plat::Rect& frame, std::uint16_t port)
{
    if (HollinPreferences::floatValue(plat::Device::current().platformVersion()) < 9.0)
        return nullptr;
    return std::make_shared<HLNWKWebViewEngine>(frame, port);
}

HLNWKWebViewEngine::HLNWKWebViewEngine(const plat::Rect& frame, std::uint16_t port)
    : m_frame(frame)
    , m_port(port)
{
    // The bundle's www folder is a root only when it exists; with no bundle the server is made
    // with no roots.
    std::vector<std::string> roots;
    if (auto bundle = plat::Bundle::main(); bundle && !bundle->path().empty() && isDirectory(bundle->path() + "/www"))
        roots.push_back(bundle->path() + "/www");
    // The server is made even when no root exists, so m_webServer is never null after construction
    // and the other methods use it unchecked.
    m_webServer = std::make_shared<plat::LoopbackFileServer>(roots, port);
    // The documents and temporary folders become allowed roots only when they exist.
    if (auto dirs = plat::AppDirs::current()) {
        for (const std::string& folder : {dirs->documentsDirectory(), dirs->temporaryDirectory()}) {
            if (isDirectory(folder))
                m_webServer->addAllowedRoot(folder);
        }
    }
    // What the host keeps for itself stays private even where a plugin serves a folder
    // that holds it.
    for (const std::string& folder : plat::hostPrivateFolders())
        m_webServer->addPrivateFolder(folder);
    // A start failure is kept, not retried: isServing then stays false, file URLs show the
    // built-in error and loopback URLs are refused.
    m_serverStarted = m_webServer->start();
    if (!m_serverStarted) {
        plat::log("HLNWKWebViewEngine: the loopback origin cannot be served; pages will not be loaded from it");
        return;
    }
    // The page's own loads carry the secret; nothing else on the machine has it.
    for (const char* host : {"localhost", "127.0.0.1"}) {
        // Both host spellings get the access cookie and the app origin, since a page may be
        // reached as either; the port is the one read back from the server after it started.
        plat::WebSession::shared().addSessionCookie(
            {host, m_webServer->accessCookieName(), m_webServer->accessSecret()});
        // Pages of the origin may read the app's own URL schemes (hlnfile).
        plat::WebSession::shared().addAppOrigin("http://" + std::string(host) + ":"
                                                + std::to_string(m_webServer->port()));
    }
}

// The constructor always sets m_webServer, so it is stopped here without a null check.
HLNWKWebViewEngine::~HLNWKWebViewEngine()
{
    m_webServer->stop();
}

// Only an existing folder becomes a web content root; a missing one is ignored without a log.
void HLNWKWebViewEngine::addServedRoot(const std::string& folder) const
{
    if (isDirectory(folder))
        m_webServer->addWebContentRoot(folder);
}

// False when the folder is not a directory or the server refuses it as an allowed root.
bool HLNWKWebViewEngine::serveFolder(const std::string& folder)
{
    return isDirectory(folder) && m_webServer->addAllowedRoot(folder);
}

// Maps a served loopback URL back to its local file: the server must be serving, the URL must be
// of the origin and its port, and the server must serve that path; the decoded path, "/a%20b.mp4"
// read as "/a b.mp4", is the file.
std::optional<std::string> HLNWKWebViewEngine::localFileForURL(const plat::Url& url) const
{
    if (!isServing() || !isLoopbackOriginURL(url) || !m_webServer->servesPath(url.path()))
        return std::nullopt;
    return url.decodedPath();
}

// Prefers the host's bundle over the process's main bundle; an empty result means no bundle path
// is known, and bundleScript then logs its script as not found.
std::string HLNWKWebViewEngine::bundleWwwFolder() const
{
    auto host = viewController();
    auto bundle = host ? host->bundle() : plat::Bundle::main();
    if (!bundle || bundle->path().empty())
        return {};
    return bundle->path() + "/www";
}

void HLNWKWebViewEngine::pluginInitialize()
{
    auto host = viewController();
    auto delegate = commandDelegate();
    const auto preferences = this->preferences();
    // The host's own www folder name is served as content, besides the bundle's www root the
    // constructor added.
    if (host && host->bundle() && !host->bundle()->path().empty())
        addServedRoot(host->bundle()->path() + "/" + host->wwwFolderName());

    // The engine must already be owned by a shared_ptr here, or shared_from_this throws; self is
    // handed to the forwarder and the navigation delegate only as weak pointers.
    auto self = std::static_pointer_cast<HLNWKWebViewEngine>(shared_from_this());
    std::string title;
    // The title given to the UI delegate comes from the bundle's display name; it stays empty when
    // the key is missing or not text.
    if (auto bundle = host ? host->bundle() : plat::Bundle::main()) {
        auto name = bundle->objectForInfoDictionaryKey("CFBundleDisplayName");
        if (name && name->is_string())
            title = name->get<std::string>();
    }
    m_uiDelegate = std::make_shared<HLNWKWebViewUIDelegate>(title);
    auto controller = plat::UserContentController::create();
    // One forwarder serves both built-in names; it holds the engine weakly, so the controller that
    // the web view keeps does not keep the engine alive.
    auto forwarder = std::make_shared<HLNWKWeakScriptMessageHandler>(std::weak_ptr<plat::ScriptMessageHandler>(self));
    controller->addScriptMessageHandler(forwarder, "hollin");
    controller->addScriptMessageHandler(forwarder, "stopScroll");
    // The bundle scripts are added to the controller before the web view is created, so the web
    // view is made with them in place.
    addBundleScripts(*controller, *preferences);

    // Desktop sound servers mix every stream; the preference is kept for what reads it.
    m_audioCanMix = preferences->hollinBoolSettingForKey("AudioCanMix", false);

    plat::WebViewConfiguration configuration;
    configuration.servesAppSchemes = true;  // the host's own view
    configuration.userContentController = controller;
    configuration.preferences = createConfigurationFromSettings(*preferences);
    // Every web view of the process shares the one session.
    (void)HLNWKProcessPoolFactory::sharedFactory().sharedProcessPool();
    // Preferences that change after this go through updateSettings, not through the configuration.
    m_webView = plat::WebViewFactory::shared()->createWebView(configuration);

    // The web view's shape as plugins see it: web view -> scroll view -> content view.
    m_engineWebView = plat::makeWebViewHierarchy(*m_webView, m_frame);

    // Without a host the web view keeps its default user agent.
    if (host)
        m_webView->setCustomUserAgent(host->userAgent());
    m_webView->setUIDelegate(m_uiDelegate);
    m_webView->setNavigationDelegate(std::weak_ptr<plat::WebViewNavigationDelegate>(self));
    // updateSettings reads back the web view's preferences, so it has effect only once the web
    // view exists; before that it returns at once.
    updateSettings(*preferences);
    plat::log("HLNWKWebViewEngine will reload WKWebView if required on resume");
    // The observer holds the engine weakly, so a foreground notification after the engine is gone
    // does nothing.
    std::weak_ptr<HLNWKWebViewEngine> weakSelf = self;
    m_foregroundObserver = plat::NotificationCenter::defaultCenter().addObserver(
        plat::ApplicationWillEnterForegroundNotification, nullptr, [weakSelf](const plat::Notification& notification) {
            if (auto engine = weakSelf.lock())
                engine->onAppWillEnterForeground(notification);
        });
    plat::log("Using Ferrow WKWebView");
}

void HLNWKWebViewEngine::addBundleScripts(plat::UserContentController& controller,
                                          const HollinPreferences& preferences) const
{
    plat::log("HLNWKWebViewEngine: trying to inject XHR polyfill");
    // wk-plugin.js is tried on every initialisation; a missing or unreadable file is logged and
    // nothing is added.
    if (auto script = wkPluginScript())
        controller.addUserScript({*script, plat::UserScriptInjectionTime::AtDocumentStart, true});
    // hollin.js is injected only when AutoInjectHollin is set; both scripts are added for document
    // start, in this order.
    if (preferences.hollinBoolSettingForKey("AutoInjectHollin", false)) {
        plat::log("HLNWKWebViewEngine: trying to inject XHR polyfill");
        if (auto script = autoHollinify())
            controller.addUserScript({*script, plat::UserScriptInjectionTime::AtDocumentStart, true});
    }
}

// notFoundLine covers both no known bundle and a path that is not a regular file; unreadableLine
// gets the reason appended, as in "...can not be loaded: not valid UTF-8 text".
std::optional<std::string> HLNWKWebViewEngine::bundleScript(const std::string& fileName, const std::string& notFoundLine,
                                                             const std::string& unreadableLine) const
{
    const std::string folder = bundleWwwFolder();
    const std::string path = folder.empty() ? std::string() : folder + "/" + fileName;
    if (path.empty() || !std::filesystem::is_regular_file(path)) {
        plat::log(notFoundLine);
        return std::nullopt;
    }
    auto file = readUtf8File(path);
    if (!file.text)
        plat::log(unreadableLine + file.error);
    return file.text;
}

std::optional<std::string> HLNWKWebViewEngine::wkPluginScript() const
{
    return bundleScript("wk-plugin.js", "HLNWKWebViewEngine: WK plugin was not found",
                        "HLNWKWebViewEngine: WK plugin can not be loaded: ");
}

std::optional<std::string> HLNWKWebViewEngine::autoHollinify() const
{
    auto text = bundleScript("hollin.js", "HLNWKWebViewEngine: hollin.js WAS NOT FOUND",
                             "HLNWKWebViewEngine: hollin.js can not be loaded: ");
    if (!text)
        return std::nullopt;
    const std::string folder = bundleWwwFolder();
    plat::log("HLNWKWebViewEngine: auto injecting hollin");
    // The folder goes into a URL (percent-encoded) and then into script (a JSON literal),
    // so no character of the install path can end the string or change the URL.
    const std::string prefix =
        loopbackOrigin() + plat::Url::percentEncode(folder, plat::Url::CharacterSet::PathAllowed) + "/";
    std::string script = std::move(*text);
    replaceAll(script, kHollinPathPrefixLine, "var pathPrefix = " + HLNJSONWriter::scriptLiteral(prefix) + ";");
    return script;
}

plat::WebViewPreferences HLNWKWebViewEngine::createConfigurationFromSettings(const HollinPreferences& preferences)
{
    plat::WebViewPreferences configuration;
    // This one is set false whatever the preferences say; each other field takes its key's value,
    // or the default shown when the key is absent.
    configuration.mediaPlaybackRequiresUserAction = false;
    configuration.allowsInlineMediaPlayback = preferences.hollinBoolSettingForKey("AllowInlineMediaPlayback", true);
    configuration.suppressesIncrementalRendering =
        preferences.hollinBoolSettingForKey("SuppressesIncrementalRendering", false);
    configuration.allowsAirPlayForMediaPlayback =
        preferences.hollinBoolSettingForKey("MediaPlaybackAllowsAirPlay", true);
    configuration.keyboardDisplayRequiresUserAction =
        preferences.hollinBoolSettingForKey("KeyboardDisplayRequiresUserAction", true);
    return configuration;
}

void HLNWKWebViewEngine::updateSettings(const HLNValue& settings)
{
    // Turns a raw settings dictionary into preferences and applies them through the overload
    // below.
    updateSettings(HollinPreferences::fromSettings(settings));
}

void HLNWKWebViewEngine::updateSettings(const HollinPreferences& preferences)
{
    // Before pluginInitialize has made the web view, settings are dropped, not kept for later.
    if (!m_webView)
        return;
    plat::WebViewPreferences values = m_webView->preferences();
    // DisallowOverscroll can only turn bouncing off; a later call without it leaves bounces as it
    // was.
    if (preferences.hollinBoolSettingForKey("DisallowOverscroll", false))
        values.bounces = false;
    // Unlike bounces, these four are overwritten on every call: a later settings dictionary
    // without ScrollEnabled turns scrolling off again, for example.
    values.minimumFontSize = preferences.hollinFloatSettingForKey("MinimumFontSize", 0.0);
    values.allowsLinkPreview = preferences.hollinBoolSettingForKey("AllowLinkPreview", false);
    values.scrollEnabled = preferences.hollinBoolSettingForKey("ScrollEnabled", false);
    values.allowsBackForwardNavigationGestures =
        preferences.hollinBoolSettingForKey("AllowBackForwardNavigationGestures", false);
    m_webView->setPreferences(values);
}

void HLNWKWebViewEngine::updateWithInfo(const std::map<std::string, std::any>& info)
{
    auto ignored = [](const std::string& key, const std::string& why) {
        plat::log("HLNWKWebViewEngine: updateWithInfo: " + key + " ignored: " + why);
    };
    // The web view holds its delegates weakly: the engine keeps the one it is given.
    auto replaceDelegate = [&](const std::string& key, const std::any& value, auto& kept, auto setter,
                               const char* kind) {
        using Delegate = typename std::decay_t<decltype(kept)>::element_type;
        // any_cast to a pointer gives null instead of throwing when the value holds another type;
        // the held type must be exactly a shared_ptr of the kept delegate's type.
        const auto* delegate = std::any_cast<std::shared_ptr<Delegate>>(&value);
        // The missing web view is reported before the type is checked, so a wrong value given too
        // early logs only that reason.
        if (!m_webView)
            return ignored(key, "there is no web view yet");
        if (!delegate || !*delegate)
            return ignored(key, std::string("not a ") + kind + " delegate");
        // Stored before it is set, so a strong owner exists by the time the web view takes its
        // weak reference.
        kept = *delegate;
        ((*m_webView).*setter)(kept);
    };
    // Keys are handled one at a time in the map's order; an unknown or ill-typed one is logged and
    // the others still apply.
    for (const auto& [key, value] : info) {
        if (key == kHLNWebViewEngineWebViewPreferences) {
            const auto* settings = std::any_cast<HLNValue>(&value);
            if (settings && settings->is_object())
                updateSettings(*settings);
            else
                ignored(key, "not a dictionary of settings");
        } else if (key == kHLNWebViewEngineScriptMessageHandlers) {
            // The whole value must hold ScriptMessageHandlers; its entries are then checked one by
            // one.
            if (const auto* handlers = std::any_cast<ScriptMessageHandlers>(&value))
                addScriptMessageHandlers(*handlers);
            else
                ignored(key, "not a dictionary of script message handlers");
        } else if (key == kHLNWebViewEngineWKNavigationDelegate) {
            replaceDelegate(key, value, m_replacedNavigationDelegate, &plat::WebView::setNavigationDelegate,
                            "navigation");
        } else if (key == kHLNWebViewEngineWKUIDelegate) {
            replaceDelegate(key, value, m_replacedUIDelegate, &plat::WebView::setUIDelegate, "UI");
        } else if (key == kHLNWebViewEngineUIWebViewDelegate) {
            ignored(key, "the delegate of the other engine's web view; this one takes a navigation and a UI delegate");
        } else {
            ignored(key, "not a setting of this engine");
        }
    }
}

void HLNWKWebViewEngine::addScriptMessageHandlers(const ScriptMessageHandlers& handlers)
{
    // Without a web view nothing is registered or kept, so a later call must give the names again.
    if (!m_webView) {
        plat::log("HLNWKWebViewEngine: updateWithInfo: script message handlers ignored: there is no web view yet");
        return;
    }
    auto self = std::static_pointer_cast<HLNWKWebViewEngine>(shared_from_this());
    // One new forwarder per call registers all the names; their messages come back into
    // didReceiveScriptMessage, which finds the handler by name in m_addedScriptMessageHandlers.
    auto forwarder = std::make_shared<HLNWKWeakScriptMessageHandler>(std::weak_ptr<plat::ScriptMessageHandler>(self));
    for (const auto& [name, handler] : handlers) {
        if (!handler) {
            plat::log("HLNWKWebViewEngine: updateWithInfo: no script message handler for \"" + name + "\"");
            continue;
        }
        // The controller refuses (with its log line) a name that is empty or taken.
        if (m_webView->userContentController()->addScriptMessageHandler(forwarder, name))
            m_addedScriptMessageHandlers.emplace(name, handler);
    }
}

// --- the loopback origin ---

std::string HLNWKWebViewEngine::loopbackOrigin() const
{
    return "http://localhost:" + std::to_string(originPort());
}

std::uint16_t HLNWKWebViewEngine::originPort() const
{
    // The bound port once listening; before that, or after the server stops, the port asked for at
    // construction.
    return m_webServer->isListening() ? m_webServer->port() : m_port;
}

// Having started is not enough: the server must still be listening, so one that stopped later
// counts as not serving.
bool HLNWKWebViewEngine::isServing() const { return m_serverStarted && m_webServer->isListening(); }

std::optional<plat::Url> HLNWKWebViewEngine::loopbackURLForFileURL(const plat::Url& fileUrl, const std::string& origin)
{
    // Only an absolute decoded path is mapped; an empty or relative one gives no URL, and
    // loadRequest then shows the built-in error.
    auto path = fileUrl.decodedPath();
    if (!path || path->empty() || path->front() != '/')
        return std::nullopt;
    std::string text = origin + plat::Url::percentEncode(*path, plat::Url::CharacterSet::PathAllowed);
    if (fileUrl.query())
        text += "?" + *fileUrl.query();
    if (fileUrl.fragment())
        text += "#" + *fileUrl.fragment();
    return plat::Url::parse(text);
}

bool HLNWKWebViewEngine::isLoopbackOrigin(const plat::Url& url, std::uint16_t port)
{
    if (port == 0 || url.scheme() != "http" || url.port().value_or(80) != port)
        return false;
    std::string host = plat::lowercase(url.host());
    // One trailing dot is dropped after lower-casing, so "LocalHost." matches as "localhost" does.
    if (host.ends_with('.'))
        host.pop_back();
    return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

bool HLNWKWebViewEngine::isLoopbackOriginURL(const plat::Url& url) const { return isLoopbackOrigin(url, originPort()); }

bool HLNWKWebViewEngine::refusesUnservedOrigin(const plat::Url& url) const
{
    // Only loopback URLs are refused, and only while not serving; every other URL passes here.
    if (isServing() || !isLoopbackOriginURL(url))
        return false;
    plat::log("HLNWKWebViewEngine: not loading " + plat::urlForLog(url.absoluteString())
              + ": the loopback origin is not served by this application");
    return true;
}

bool HLNWKWebViewEngine::defaultResourcePolicyForURL(const plat::Url& url) const
{
    // File URLs count as the application's own even when not serving, because loadRequest turns
    // them into loopback loads or the built-in error.
    return url.isFileUrl() || (isServing() && isLoopbackOriginURL(url));
}

// --- loading ---

void HLNWKWebViewEngine::showBuiltInError()
{
    // The mode is set even without a web view, so didFailNavigation will not follow a failed load
    // with the host's error page.
    m_errorDisplay = ErrorDisplay::BuiltInText;
    if (!m_webView)
        return;
    // The built-in text loads with no base URL, so decidePolicyForNavigationAction lets it through
    // as an inheriting document.
    m_webView->loadHTMLString(kBuiltInErrorHTML, "");
}

std::any HLNWKWebViewEngine::loadRequest(const plat::UrlRequest& request)
{
    // Results still waiting are sent to the current page before it is replaced; after the new load
    // they would be dropped because the page load would differ.
    flushResultScripts();
    if (!m_webView)
        return {};
    // A new load clears the error mode, so its own failure may lead to the host's error page
    // again.
    m_errorDisplay = ErrorDisplay::None;
    const plat::Url& url = request.url();
    if (refusesUnservedOrigin(url)) {
        showBuiltInError();
        return {};
    }
    if (!url.isFileUrl()) {
        // Only non-file loads carry the request's timeout; the rewritten file load below is given
        // none.
        m_webView->loadRequest(url.absoluteString(), plat::Duration(request.timeoutInterval()));
        return {};
    }
    // File URLs never load as files: they become loopback URLs, and when not serving or the path
    // is not absolute the built-in error shows instead.
    auto rewritten = isServing() ? loopbackURLForFileURL(url, loopbackOrigin()) : std::nullopt;
    if (!rewritten) {
        plat::log("HLNWKWebViewEngine: not loading " + plat::urlForLog(url.absoluteString())
                  + ": the loopback origin is not served by this application");
        showBuiltInError();
        return {};
    }
    m_webView->loadRequest(rewritten->absoluteString());
    return {};
}

std::any HLNWKWebViewEngine::loadHTMLString(const std::string& html, const plat::Url* baseURL)
{
    // baseURL may be null; the HTML then loads with an empty base URL.
    flushResultScripts();
    if (!m_webView)
        return {};
    m_webView->loadHTMLString(html, baseURL ? baseURL->absoluteString() : std::string());
    return {};
}

namespace {

// An empty engine completion gives an empty platform completion; otherwise a script error passes
// its description as the second argument, with the value alongside.
plat::JavaScriptCompletion engineCompletion(HLNJavaScriptCompletion completion)
{
    if (!completion)
        return {};
    return [completion = std::move(completion)](const plat::JavaScriptResult& result) {
        if (result.error)
            completion(result.value, result.error->description);
        else
            completion(result.value, std::nullopt);
    };
}

}  // namespace

void HLNWKWebViewEngine::evaluateJavaScript(const std::string& script, HLNJavaScriptCompletion completion)
{
    flushResultScripts();
    if (!m_webView) {
        // With no web view the completion runs at once, before this call returns, with a null
        // value and an error text.
        if (completion)
            completion(nullptr, std::string("HLNWKWebViewEngine: no web view"));
        return;
    }
    m_webView->evaluateJavaScript(script, engineCompletion(std::move(completion)));
}

bool HLNWKWebViewEngine::callJavaScriptFunction(const std::string& body, std::vector<plat::ScriptArgument>&& arguments,
                                                HLNJavaScriptCompletion completion)
{
    flushResultScripts();
    // False without a web view; the completion is then not called.
    return m_webView && m_webView->callJavaScriptFunction(body, std::move(arguments), engineCompletion(std::move(completion)));
}

// Results that become ready in one pass of the main loop (the page's pipelined calls
// arrive many to a pass) cost two evaluations, two messages to the web process, instead
// of one each: the first goes at once, so a call made alone waits for nothing, and those
// that follow it in the pass wait for its end and go together.
void HLNWKWebViewEngine::evaluateResultScript(std::string script)
{
    // Without a web view the result is dropped.
    if (!m_webView)
        return;
    if (!m_resultScripts.empty() && m_resultScriptsPageLoad != pageLoad())
        flushResultScripts();  // drops them: their page has gone
    // The first result of a pass posts the flush and runs at once on its own: results A, B and C
    // in one pass give A now, and B and C joined at the flush.
    if (!m_resultFlushPosted) {
        m_resultFlushPosted = true;
        plat::mainQueue().post(weakCall<&HLNWKWebViewEngine::flushResultScripts>());
        m_webView->evaluateJavaScript(script, {});
        return;
    }
    // The page load is recorded with the first queued script, tying the batch to the page that was
    // current when it began.
    if (m_resultScripts.empty())
        m_resultScriptsPageLoad = pageLoad();
    m_resultScripts.push_back(std::move(script));
}

void HLNWKWebViewEngine::flushResultScripts()
{
    // Cleared first, so the next result after any flush, posted or called early by another method,
    // starts a new pass.
    m_resultFlushPosted = false;
    if (m_resultScripts.empty())
        return;
    // The queue is taken before anything is evaluated, so it is left empty even when the scripts
    // are dropped below.
    std::vector<std::string> scripts = std::move(m_resultScripts);
    m_resultScripts.clear();
    if (!m_webView)
        return;
    // A batch is dropped when its page load changed or the committed page is no longer of the
    // served origin.
    if (m_resultScriptsPageLoad != pageLoad() || !showsApplicationPage()) {
        plat::log("HLNWKWebViewEngine: " + std::to_string(scripts.size())
                  + " result(s) dropped: the page they were sent to has gone");
        return;
    }
    // A single script is sent as it is, without the try wrapper.
    if (scripts.size() == 1) {
        m_webView->evaluateJavaScript(scripts.front(), {});
        return;
    }
    // Each call in a try of its own, so one that throws stops none of the others, as
    // when each was an evaluation of its own.
    std::size_t length = 0;
    for (const auto& script : scripts)
        length += script.size() + 16;
    std::string joined;
    joined.reserve(length);
    for (const auto& script : scripts) {
        joined += "try{";
        joined += script;
        joined += "}catch(e){}\n";
    }
    m_webView->evaluateJavaScript(joined, {});
}

std::optional<plat::Url> HLNWKWebViewEngine::URL() const
{
    // An empty URL text from the web view reads as no URL; a text that does not parse also gives
    // none.
    if (!m_webView || m_webView->url().empty())
        return std::nullopt;
    return plat::Url::parse(m_webView->url());
}

// Result batches and commands are tied to this number; it is 0 while there is no web view.
std::uint64_t HLNWKWebViewEngine::pageLoad() const { return m_webView ? m_webView->pageLoad() : 0; }

// Only the served loopback origin is the application's. The committed URL, not the one
// of a load still on its way: until that load commits, the old document is the one
// scripts run in.
bool HLNWKWebViewEngine::showsApplicationPage() const
{
    // m_lastAppPageURL caches the last committed URL found to be of the app origin, so repeated
    // checks of the same page skip parsing.
    return m_webView && isServing() && isAppOriginText(m_webView->committedUrl(), m_lastAppPageURL);
}

bool HLNWKWebViewEngine::isAppOriginText(const std::string& text, OriginCheck& last) const
{
    const std::uint16_t port = originPort();
    if (port != 0 && port == last.port && text == last.text)
        return true;
    const auto url = plat::Url::parse(text);
    // Only matches are cached; a failing text is parsed again each time, and a new match replaces
    // the cached one.
    if (!url || !isLoopbackOrigin(*url, port))
        return false;
    last = {text, port};
    return true;
}

// --- script messages ---

bool HLNWKWebViewEngine::isAppFrame(const plat::FrameInfo& frame) const
{
    // Only the main frame counts; a sub-frame of the app's own origin is refused too.
    return frame.isMainFrame && isServing() && isAppOriginText(frame.securityOrigin, m_lastAppFrameOrigin);
}

void HLNWKWebViewEngine::didReceiveScriptMessage(plat::UserContentController& controller,
                                                 const plat::ScriptMessage& message)
{
    // Names neither built in nor added by addScriptMessageHandlers are ignored without a log.
    const auto added = m_addedScriptMessageHandlers.find(message.name);
    if (message.name != "hollin" && message.name != "stopScroll" && added == m_addedScriptMessageHandlers.end())
        return;
    // The frame check comes before any handling, added handlers included, so none of them sees
    // messages from other origins or from sub-frames.
    if (!isAppFrame(message.frameInfo)) {
        plat::log("HLNWKWebViewEngine: dropped a \"" + message.name + "\" message from "
                  + (message.frameInfo.isMainFrame ? "the top-level frame" : "a sub-frame") + " of "
                  + message.frameInfo.securityOrigin);
        return;
    }
    // For a name that is not built in, the check above has already made sure added points to a
    // stored handler.
    if (message.name == "hollin")
        handleHollinMessage(message.takeBody());
    else if (message.name == "stopScroll")
        handleStopScroll();
    else
        added->second->didReceiveScriptMessage(controller, message);
}

void HLNWKWebViewEngine::handleHollinMessage(plat::Value body)
{
    // A command is exactly four items: the first text or null, the next two text, the last an
    // array; anything else is dropped with a log.
    const bool wellFormed = body.is_array() && body.size() == 4 && (body[0].is_string() || body[0].is_null())
        && body[1].is_string() && body[2].is_string() && body[3].is_array();
    if (!wellFormed) {
        plat::log("HLNWKWebViewEngine: dropped a \"hollin\" message that is not a command array");
        return;
    }
    // The command carries the current page load, tying it to the page that sent it.
    auto command = HLNInvokedUrlCommand::commandFromJson(std::move(body), pageLoad());
    auto host = viewController();
    auto queue = host ? host->commandQueue() : nullptr;
    // Without a host or command queue, or when no command comes from the JSON, the message is
    // dropped without a log.
    if (command && queue)
        queue->executeInline(*command);
}

void HLNWKWebViewEngine::handleStopScroll()
{
    plat::log("HLNWKWebViewEngine: handleStopScroll");
    if (!m_webView)
        return;
    // Pending results are sent before the stop scripts, so the page receives them first.
    flushResultScripts();
    // Setting the scroll position ends the page's scroll animation.
    m_webView->evaluateJavaScript("window.scrollTo(window.scrollX, window.scrollY)", {});
    // The page is told after the position is set; any error from this call goes to no completion.
    m_webView->evaluateJavaScript("window.FerrowStopScroll.fire()", {});
}

// --- navigation delegate ---

plat::NavigationPolicy HLNWKWebViewEngine::decidePolicyForNavigationAction(plat::WebView&,
                                                                           const plat::NavigationAction& action)
{
    // Blank and srcdoc frames (and the engine's own HTML texts without a base URL) take
    // their origin from the page that made them: no allow-list is asked.
    if (plat::isInheritingDocumentURL(action.url) && !action.targetsNewWindow)
        return plat::NavigationPolicy::Allow;
    // An unparsable URL is cancelled, as is a loopback URL while the origin is not served.
    auto url = plat::Url::parse(action.url);
    if (!url || refusesUnservedOrigin(*url))
        return plat::NavigationPolicy::Cancel;
    plat::UrlRequest request(*url);
    if (!action.mainDocumentURL.empty())
        request.setMainDocumentURL(plat::Url::parse(action.mainDocumentURL));
    request.setUserGestureInMainFrame(action.userGestureInMainFrame);
    // Each plugin answers true, false or nothing; the first false cancels at once and no later
    // plugin is asked.
    bool anyPluginAnswered = false;
    if (auto host = viewController()) {
        // The plugin map is copied, so the loop runs over the plugins present when the navigation
        // began.
        const auto plugins = host->pluginObjects();
        for (const auto& [name, plugin] : plugins) {
            auto answer = plugin->shouldOverrideLoadWithRequest(request, static_cast<int>(action.navigationType));
            if (!answer)
                continue;
            if (!*answer)
                return plat::NavigationPolicy::Cancel;
            anyPluginAnswered = true;
        }
    }
    // With no plugin answer, only file URLs and the served origin load; any other URL, https
    // included, is posted as an open-URL notification and cancelled.
    if (!anyPluginAnswered && !defaultResourcePolicyForURL(*url)) {
        plat::NotificationCenter::defaultCenter().post(HLNPluginHandleOpenURLNotification, nullptr, *url);
        return plat::NavigationPolicy::Cancel;
    }
    // The scheme as the URL is written: these names match in lower case only.
    const std::string_view writtenScheme = std::string_view(action.url).substr(0, action.url.find(':'));
    // A URL reaches this list only if a plugin allowed it or it is file or loopback, so "tel:123"
    // goes to the launcher only when some plugin answered true, while "TEL:123" matches no name
    // and loads; a URL without a colon is compared whole.
    for (const char* scheme : kExternalSchemes) {
        if (writtenScheme == scheme) {
            // Only the application's own top-level page's navigations leave the
            // application, never a frame's (a hidden one, an advertisement) or a remote
            // page's that no person started there.
            HLNIntentLauncher::open(weakFromThis(this).lock(), request, "HLNWKWebViewEngine");
            return plat::NavigationPolicy::Cancel;
        }
    }
    return plat::NavigationPolicy::Allow;
}

void HLNWKWebViewEngine::releaseHostLock()
{
    // Without a host there is no lock to release.
    if (auto host = viewController())
        HLNUserAgentUtil::releaseLock(host->userAgentLockToken());
}

void HLNWKWebViewEngine::didStartNavigation(plat::WebView&)
{
    // Posted with the engine's web view hierarchy as sender and object, so observers can tell
    // which view reset.
    plat::NotificationCenter::defaultCenter().post(HLNPluginResetNotification, m_engineWebView.get(), m_engineWebView);
}

void HLNWKWebViewEngine::didFinishNavigation(plat::WebView&)
{
    // A finished load clears the error mode, so a later failure may show the host's error page
    // again.
    m_errorDisplay = ErrorDisplay::None;
    releaseHostLock();
    plat::NotificationCenter::defaultCenter().post(HLNPageDidLoadNotification, m_engineWebView.get(), m_engineWebView);
}

void HLNWKWebViewEngine::didFailNavigation(plat::WebView&, const plat::WebError& error)
{
    // The host's lock is released on failure as on success, before deciding what to show.
    releaseHostLock();
    const std::string message = "Failed to load webpage with error: " + error.description;
    plat::log(message);
    // Another navigation replaced this one, or a policy stopped it: not a failure to show.
    if (error.isCancellation() || error.isPolicyInterruption() || !m_webView)
        return;
    auto host = viewController();
    // Without a host error URL the failed page is left as it is.
    auto errorURL = host ? host->errorURL() : std::nullopt;
    if (!errorURL)
        return;
    // A failure while the built-in text is shown is not answered again, so the built-in error
    // never leads to another load.
    if (m_errorDisplay == ErrorDisplay::BuiltInText)
        return;
    // The failing URL falls back to the web view's current URL when the error carries none.
    const std::string failing = error.failingUrl.empty() ? m_webView->url() : error.failingUrl;
    // Comparing without query and fragment catches the error page's own failure: "e.html?error=x"
    // failing against the error URL "e.html" shows the built-in text instead of loading the error
    // page again.
    if (m_errorDisplay == ErrorDisplay::ErrorPage
        || withoutQueryAndFragment(failing) == withoutQueryAndFragment(errorURL->absoluteString())) {
        plat::log("HLNWKWebViewEngine: the error page cannot be loaded either: " + plat::urlForLog(errorURL->absoluteString()));
        showBuiltInError();
        return;
    }
    auto url = plat::Url::resolve(
        "?error=" + plat::Url::percentEncode(message, plat::Url::CharacterSet::QueryValueAllowed), *errorURL);
    if (!url) {
        showBuiltInError();
        return;
    }
    plat::log(plat::urlForLog(url->absoluteString()));
    // The mode is set before the load, so a failure of the error page itself falls to the built-in
    // text.
    m_errorDisplay = ErrorDisplay::ErrorPage;
    m_webView->loadRequest(url->absoluteString());
}

void HLNWKWebViewEngine::webContentProcessDidTerminate(plat::WebView& webView)
{
    // Times older than the window are dropped first, so only recent crashes count toward the
    // limit.
    const plat::TimePoint now = plat::clock().now();
    while (!m_crashReloads.empty() && now - m_crashReloads.front() >= kCrashReloadWindow)
        m_crashReloads.pop_front();
    // At the limit the page is left as it is and this crash's time is not recorded, so reloading
    // resumes once older entries leave the window.
    if (m_crashReloads.size() >= static_cast<std::size_t>(kMaxCrashReloads)) {
        plat::log("HLNWKWebViewEngine: the web content process keeps ending; the page is not reloaded again");
        return;
    }
    m_crashReloads.push_back(now);
    webView.reload();
}

// --- foreground ---

bool HLNWKWebViewEngine::shouldReloadWebView(const std::optional<std::string>& url,
                                             const std::optional<std::string>& title)
{
    // Reload when the web view has no title or shows about:blank; no URL with the title "App"
    // gives false.
    return !title || url == "about:blank";
}

bool HLNWKWebViewEngine::shouldReloadWebView() const
{
    // Without a web view there is nothing to reload.
    if (!m_webView)
        return false;
    auto url = URL();
    return shouldReloadWebView(url ? std::optional<std::string>(url->absoluteString()) : std::nullopt,
                               m_webView->title());
}

void HLNWKWebViewEngine::onAppWillEnterForeground(const plat::Notification&)
{
    // The check runs on each foreground notification; a page with a title and a URL other than
    // about:blank is kept.
    if (!shouldReloadWebView())
        return;
    plat::log("HLNWKWebViewEngine reloading!");
    m_webView->reload();
}

void HLNWKWebViewEngine::install(HLNPluginInstallation& installation)
{
    // Without a registry nothing is registered; the factory returns null, as initWithFrame does,
    // when the platform version reads below 9.0.
    if (auto* registry = installation.registry()) {
        registry->registerEngineFactory(kClassName, [](const plat::Rect& frame) -> std::shared_ptr<HLNPlugin> {
            return initWithFrame(frame);
        });
    }
}
