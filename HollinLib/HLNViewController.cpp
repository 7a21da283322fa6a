/*
 * Hosts the web application as the window's root view controller. init() builds the command queue
 * and then the command delegate, subscribes to the application and keyboard notifications through
 * weak references, and reads the declared orientations. viewDidLoad() loads the config.xml
 * settings, creates the engine's web view, repairs the web storage locations, creates the start-up
 * plugins and asks HLNUserAgentUtil for the user-agent lock. The granted token reaches
 * loadStartPage(), which registers the composed user agent and loads the start page or an error
 * page. Inset changes from the keyboard and from plugins go through m_webViewLayout into
 * layoutWebView(), and view events are posted again as host notifications.
 */
#include "HollinLib/HLNViewController.h"

#include <algorithm>
#include <charconv>

#include "HollinLib/HLNCommandDelegateImpl.h"
#include "HollinLib/HLNCommandQueue.h"
#include "HollinLib/HLNNotifications.h"
#include "HollinLib/HLNPlugin.h"
#include "HollinLib/HLNPluginFactoryRegistry.h"
#include "HollinLib/HLNTimer.h"
#include "HollinLib/HLNUserAgentUtil.h"
#include "HollinLib/HLNVersion.h"
#include "HollinLib/HLNWebViewEngineProtocol.h"
#include "HollinLib/Plugins/HLNLocalStorage/HLNLocalStorage.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UrlRequest.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/Pasteboard.h"

namespace {

// The last fallback for the default engine's class name, used when the
// "HollinDefaultWebViewEngine" preference is unset.
constexpr const char* kDefaultEngineClassName = "HLNUIWebViewEngine";
// Timer key around the whole start-up loop; each plugin is also timed under its own name.
constexpr const char* kTotalPluginStartupTimer = "TotalPluginStartup";

// Used to tell absolute URLs (containing "://") and bundle folders from plain page names.
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// True for empty text as well, so callers check the length before relying on it.
bool allHexDigits(std::string_view text) { return std::all_of(text.begin(), text.end(), isHexDigit); }

// Escapes the five HTML-special characters so the start-page message, which quotes folder and page
// names, shows as text in the fallback page; for example "a<b" becomes "a&lt;b".
std::string escapeHTML(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

}  // namespace

HLNViewController::HLNViewController(std::shared_ptr<const HLNPluginFactoryRegistry> pluginFactories)
    : HLNPluginHost(pluginFactories)
    , m_pluginFactories(std::move(pluginFactories))
{
}

// Teardown order: observers go first, so no notification handler runs during the rest of it; then
// the held token, if any, is handed to the next waiter (0 does nothing); and only then are the
// queue and plugins disposed.
HLNViewController::~HLNViewController()
{
    m_observers.clear();
    HLNUserAgentUtil::releaseLock(&m_userAgentLockToken);
    disposeCommandQueueAndPlugins();
}

std::shared_ptr<HLNViewController> HLNViewController::sharedSelf()
{
    // Works only once the host is owned by a std::shared_ptr, which create() ensures before it
    // calls init().
    return std::static_pointer_cast<HLNViewController>(plat::ViewController::shared_from_this());
}

std::weak_ptr<HLNPluginHost> HLNViewController::weakPluginHost() { return sharedSelf(); }

// --- one-time initialisation ---

void HLNViewController::init()
{
    // Guards the one-time setup so a second call adds no duplicate observers and no new queue or
    // delegate.
    if (m_initialized)
        return;
    auto self = sharedSelf();
    m_commandQueue = std::make_shared<HLNCommandQueue>(self);
    m_commandDelegate = std::make_shared<HLNCommandDelegateImpl>(self);

    using Handler = void (HLNViewController::*)(const plat::Notification&);
    // Pairs each notification name with the member function that handles it; the keyboard entries
    // feed the keyboard inset.
    const std::pair<const char*, Handler> subscriptions[] = {
        {plat::ApplicationWillTerminateNotification, &HLNViewController::onAppWillTerminate},
        {plat::ApplicationWillResignActiveNotification, &HLNViewController::onAppWillResignActive},
        {plat::ApplicationDidBecomeActiveNotification, &HLNViewController::onAppDidBecomeActive},
        {plat::ApplicationWillEnterForegroundNotification, &HLNViewController::onAppWillEnterForeground},
        {plat::ApplicationDidEnterBackgroundNotification, &HLNViewController::onAppDidEnterBackground},
        {plat::KeyboardWillShowNotification, &HLNViewController::onKeyboardWillShow},
        {plat::KeyboardWillHideNotification, &HLNViewController::onKeyboardWillHide},
    };
    // Handlers capture only a weak reference, so the notification centre never keeps the host
    // alive, and a notification that arrives after the host is gone is dropped by the lock()
    // check.
    std::weak_ptr<HLNViewController> weakSelf = self;
    for (const auto& [name, handler] : subscriptions) {
        m_observers.push_back(plat::NotificationCenter::defaultCenter().addObserver(
            name, nullptr,
            [weakSelf, handler = handler](const plat::Notification& notification) {
                if (auto host = weakSelf.lock())
                    ((*host).*handler)(notification);
            },
            weakSelf));
    }

    auto declared = plat::Bundle::main()->objectForInfoDictionaryKey("UISupportedInterfaceOrientations");
    // A missing key passes null, which parseInterfaceOrientations turns into portrait alone.
    m_supportedOrientations = parseInterfaceOrientations(declared.value_or(nullptr));

    printVersion();
    printMultitaskingInfo();
    printPlatformVersionWarning();
    m_initialized = true;
}

void HLNViewController::printVersion() const
{
    plat::log(std::string("Ostrel Hollin native platform version ") + kHollinVersion + " is starting.");
}

void HLNViewController::printMultitaskingInfo() const
{
    const bool deviceMultitasks = plat::Device::current().isMultitaskingSupported();
    // The plist flag is true when the app quits on suspend, so the app multitasks only when the
    // flag is false.
    const bool appMultitasks = !plat::Bundle::main()->infoDictionaryFlag("UIApplicationExitsOnSuspend");
    plat::log(std::string("Multi-tasking -> Device: ") + (deviceMultitasks ? "YES" : "NO")
              + ", App: " + (appMultitasks ? "YES" : "NO"));
}

void HLNViewController::printPlatformVersionWarning() const
{
    const std::string version = plat::Device::current().platformVersion();
    // A negative result means the running system version is below "8.0".
    if (plat::compareVersions(version, "8.0") < 0) {
        plat::log("CRITICAL: For Hollin 4.0.0 and above, you will need to upgrade to at least iOS 8.0 or greater. "
                  "Your current version of iOS is "
                  + version + ".");
    }
}

// --- configuration ---

std::string HLNViewController::wwwFolderName() const { return m_configuration.wwwFolderName.value_or("www"); }

std::string HLNViewController::startPage() const { return m_configuration.startPage.value_or("index.html"); }

void HLNViewController::parseSettingsWithParser(plat::XmlSaxDelegate& delegate) const
{
    m_configuration.parseSettingsWithParser(delegate);
}

void HLNViewController::loadSettings()
{
    m_configuration.loadSettings();
    const auto& services = m_configuration.pluginsMap();
    // Copies the configuration's service map into the plugin host's map (std::less<> permits
    // lookups by string_view) and replaces the start-up list; calling again overwrites both.
    pluginsMap() = std::map<std::string, std::string, std::less<>>(services.begin(), services.end());
    startupPluginNames() = m_configuration.startupPluginNames();
}

// --- accessors ---

std::shared_ptr<HLNCommandQueue> HLNViewController::commandQueue() const { return m_commandQueue; }

std::shared_ptr<HLNCommandDelegate> HLNViewController::commandDelegate() const { return m_commandDelegate; }

HLNValue HLNViewController::settings() const
{
    // A fresh object on each call, so callers on other threads get their own copy; a later
    // duplicate key overwrites an earlier one.
    HLNValue settings = HLNValue::object();
    for (const auto& [key, value] : m_configuration.settings()->entries())
        settings[key] = value;
    return settings;
}

std::shared_ptr<const plat::Bundle> HLNViewController::bundle() const { return plat::Bundle::main(); }

std::shared_ptr<plat::View> HLNViewController::webView() const
{
    return m_webViewEngine ? m_webViewEngine->engineWebView() : nullptr;
}

// Double-checked cache. The mutex is held only to read or store, never while composing. Off the
// main thread, the method runs itself synchronously on the main queue, which fills the cache, then
// reads it (an empty string if it is still unset). On the main thread it composes and stores only
// when no value was stored meanwhile, so the first composed text wins and every caller sees the
// same one.
std::string HLNViewController::userAgent() const
{
    {
        std::lock_guard lock(m_userAgentMutex);
        if (m_userAgent)
            return *m_userAgent;
    }
    // The engine's own user agent is read on the main thread only.
    if (!plat::isMainThread()) {
        plat::mainQueue().runSync([this] { (void)userAgent(); });
        std::lock_guard lock(m_userAgentMutex);
        return m_userAgent.value_or(std::string());
    }
    std::string composed = composeUserAgent();
    std::lock_guard lock(m_userAgentMutex);
    if (!m_userAgent)
        m_userAgent = std::move(composed);
    return *m_userAgent;
}

std::string HLNViewController::composeUserAgent() const
{
    // Priority is baseUserAgent, then "OverrideUserAgent", then the engine's own text; for
    // example, a base of "Mozilla/5.0 (X)" with "AppendUserAgent" set to "App/2" gives
    // "Mozilla/5.0 (X) App/2".
    const HollinPreferences& preferences = *m_configuration.settings();
    std::string base;
    if (m_baseUserAgent)
        base = *m_baseUserAgent;
    else if (auto override = preferences.hollinSettingForKey("OverrideUserAgent"))
        base = *override;
    else
        base = HLNUserAgentUtil::originalUserAgent();
    if (auto append = preferences.hollinSettingForKey("AppendUserAgent"))
        return base + " " + *append;
    return base;
}

void HLNViewController::setLockToken(std::int64_t token)
{
    // The token is stored first, so the destructor and viewDidUnload() can release it;
    // setUserAgent() stops the application when the token is not the current one.
    m_userAgentLockToken = token;
    HLNUserAgentUtil::setUserAgent(userAgent(), token);
}

// --- start and error pages ---

std::optional<std::string> HLNViewController::pathForPageReference(std::string_view reference) const
{
    // Read as a URL reference: its decoded path names the file; query and fragment are not
    // part of it. A reference that is no URL names nothing.
    static const std::optional<plat::Url> root = plat::Url::parse("file:///");
    auto url = plat::Url::resolve(reference, *root);
    auto path = url ? url->decodedPath() : std::nullopt;
    if (!path || !m_commandDelegate)
        return std::nullopt;
    return m_commandDelegate->pathForResource(std::string_view(*path).substr(path->starts_with('/') ? 1 : 0));
}

std::optional<plat::Url> HLNViewController::appUrl() const
{
    const std::string page = startPage();
    const std::string folder = wwwFolderName();
    // An absolute start page wins, even over an absolute folder; otherwise an absolute folder is
    // joined with the page by "/".
    if (contains(page, "://"))
        return plat::Url::parse(page);
    if (contains(folder, "://"))
        return plat::Url::parse(folder + "/" + page);
    // Folders naming a .bundle or .framework are opened as a nested bundle inside the main
    // bundle's path; an empty result from pathForResource means the page is missing.
    if (contains(folder, ".bundle") || contains(folder, ".framework")) {
        auto main = bundle();
        if (!main || main->path().empty())
            return std::nullopt;
        std::string path = plat::Bundle(main->path() + "/" + folder).pathForResource(page, "");
        return path.empty() ? std::nullopt : plat::Url::fileUrl(path);
    }
    auto path = pathForPageReference(page);
    auto url = path ? plat::Url::fileUrl(*path) : std::nullopt;
    // Puts the page's query and fragment back onto the file URL: "index.html?mode=a" gives the
    // file URL of index.html with "?mode=a"; the cut is at the first "?" or "#".
    if (const auto cut = page.find_first_of("?#"); url && cut != std::string::npos)
        url = plat::Url::resolve(std::string_view(page).substr(cut), *url);
    return url;
}

std::optional<plat::Url> HLNViewController::errorURL() const
{
    auto value = m_configuration.settings()->hollinSettingForKey("ErrorUrl");
    if (!value)
        return std::nullopt;
    if (contains(*value, "://"))
        return plat::Url::parse(*value);
    auto path = pathForPageReference(*value);
    return path ? plat::Url::fileUrl(*path) : std::nullopt;
}

std::optional<std::string> HLNViewController::appURLScheme() const
{
    auto types = plat::Bundle::main()->objectForInfoDictionaryKey("CFBundleURLTypes");
    // Reads only the first scheme of the first URL type; any entry of an unexpected shape gives
    // none instead of failing.
    if (!types || !types->is_array() || types->empty() || !types->front().is_object())
        return std::nullopt;
    auto schemes = types->front().find("CFBundleURLSchemes");
    if (schemes == types->front().end() || !schemes->is_array() || schemes->empty() || !schemes->front().is_string())
        return std::nullopt;
    return schemes->front().get<std::string>();
}

void HLNViewController::loadStartPage(std::int64_t token, const std::optional<plat::Url>& startUrl)
{
    // The user agent is registered under the token before any request is made, so the start page
    // loads with it.
    setLockToken(token);
    if (!m_webViewEngine)
        return;
    if (startUrl) {
        // The start page uses the protocol's cache policy and a kStartPageTimeoutInterval (20 s)
        // time-out.
        m_webViewEngine->loadRequest(plat::UrlRequest(*startUrl, plat::UrlRequest::CachePolicy::UseProtocolCachePolicy,
                                                      kStartPageTimeoutInterval));
        return;
    }
    const std::string message = "ERROR: Start Page at '" + wwwFolderName() + "/" + startPage() + "' was not found.";
    plat::log(message);
    if (auto errorPage = errorURL()) {
        // Unreserved characters only, so that nothing in the message can end or split the
        // "error" query item.
        auto url = plat::Url::resolve("?error=" + plat::Url::percentEncode(message, plat::Url::CharacterSet::Unreserved),
                                      *errorPage);
        if (url) {
            plat::log(plat::urlForLog(url->absoluteString()));
            m_webViewEngine->loadRequest(plat::UrlRequest(*url));
            return;
        }
    }
    // The last fallback: an inline page with no base URL, used when there is no error URL or it
    // cannot be resolved.
    m_webViewEngine->loadHTMLString("<html><body> " + escapeHTML(message) + " </body></html>", nullptr);
}

// --- the web view ---

std::shared_ptr<plat::View> HLNViewController::newHollinViewWithFrame(const plat::Rect& frame)
{
    const HollinPreferences& preferences = *m_configuration.settings();
    // The wanted engine comes from "HollinWebViewEngine"; if that is unset, it is the default,
    // which comes from "HollinDefaultWebViewEngine" or, if that is unset too,
    // kDefaultEngineClassName.
    const std::string defaultName =
        preferences.hollinSettingForKey("HollinDefaultWebViewEngine").value_or(kDefaultEngineClassName);
    const std::string wantedName = preferences.hollinSettingForKey("HollinWebViewEngine").value_or(defaultName);

    auto asEngine = [](const std::shared_ptr<HLNPlugin>& plugin) {
        return std::dynamic_pointer_cast<HLNWebViewEngineProtocol>(plugin);
    };
    std::shared_ptr<HLNPlugin> engine;
    // A wanted class that is not registered skips straight to the default; a wanted engine that
    // refuses the start request is dropped, and the default is made in its place.
    if (m_pluginFactories && m_pluginFactories->hasEngineClass(wantedName)) {
        engine = m_pluginFactories->createEngine(wantedName, frame);
        // Without a start URL there is no request to ask about; the engine shows the
        // error page.
        const auto startUrl = appUrl();
        if (engine && startUrl && !asEngine(engine)->canLoadRequest(plat::UrlRequest(*startUrl)))
            engine.reset();
    }
    if (!engine && m_pluginFactories)
        engine = m_pluginFactories->createEngine(defaultName, frame);
    if (!engine) {
        plat::log("ERROR: No web view engine could be created (wanted '" + wantedName + "', default '" + defaultName
                  + "').");
        return nullptr;
    }
    m_webViewEngine = asEngine(engine);
    // The plugin is registered under the wanted name, whichever of the two engines was created.
    registerPluginWithClassName(engine, wantedName);
    return m_webViewEngine->engineWebView();
}

void HLNViewController::createHlbView()
{
    auto hostView = view();
    auto webView = newHollinViewWithFrame(hostView->bounds());
    if (!webView)
        return;
    // The web view resizes with the host view and sits behind the host view's other subviews.
    webView->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
    hostView->addSubview(webView);
    hostView->sendSubviewToBack(webView);
}

// Every form is normalised to eight digits, alpha first, then split. "#1aF" becomes "FF11aaFF", so
// r=0x11, g=0xAA, b=0xFF, a=0xFF. "0x80FF0000" gives alpha 0x80 and red 0xFF. "#12345" has five
// digits and gives none. Eight hex digits always fit the 32-bit value.
std::optional<plat::Color> HLNViewController::colorFromColorString(std::string_view text)
{
    std::string argb;  // eight hex digits, alpha first
    if (text.size() == 4 && text.front() == '#' && allHexDigits(text.substr(1))) {
        argb = "FF";
        for (char c : text.substr(1))
            argb.append(2, c);
    } else {
        std::string_view digits;
        if (text.starts_with('#'))
            digits = text.substr(1);
        else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
            digits = text.substr(2);
        else
            return std::nullopt;
        if ((digits.size() != 6 && digits.size() != 8) || !allHexDigits(digits))
            return std::nullopt;
        argb = (digits.size() == 6 ? "FF" : "") + std::string(digits);
    }
    std::uint32_t value = 0;
    if (std::from_chars(argb.data(), argb.data() + argb.size(), value, 16).ec != std::errc())
        return std::nullopt;
    return plat::Color::fromBytes((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF, (value >> 24) & 0xFF);
}

// --- view loaded ---

void HLNViewController::createStartupPlugins()
{
    // Returns early, so the total timer runs only when there is something to start.
    if (startupPluginNames().empty())
        return;
    HLNTimer::start(kTotalPluginStartupTimer);
    // A plugin's initialisation may add names; walk the list as it stood.
    const std::vector<std::string> names = startupPluginNames();
    for (const std::string& name : names) {
        HLNTimer::start(name);
        // Creates the plugin (and runs its initialisation) when it is not yet in the registry.
        getCommandInstance(name);
        HLNTimer::stop(name);
    }
    HLNTimer::stop(kTotalPluginStartupTimer);
}

void HLNViewController::viewDidLoad()
{
    plat::ViewController::viewDidLoad();
    loadSettings();

    HollinPreferences& preferences = *m_configuration.settings();
    const std::string backupType = preferences.hollinSettingForKey("BackupWebStorage").value_or("cloud");
    // The resolved value, "cloud" when unset, is written back, so plugins that read the preference
    // see the same type.
    preferences.setHollinSetting(backupType, "BackupWebStorage");

    if (!webView())
        createHlbView();
    // Before the first page load, which opens the web storage the repair may restore;
    // after the engine, which names the app's origin that storage belongs to.
    HLNLocalStorage::fixupDatabaseLocationsWithBackupType(backupType);

    // Local backup also starts the localstorage plugin when the service map names it; it is added
    // before createStartupPlugins() walks the list.
    if (backupType == "local" && pluginsMap().contains("localstorage"))
        startupPluginNames().push_back("localstorage");
    createStartupPlugins();

    // Computed now and captured by value, because the callback may run later on the thread of
    // whoever releases the lock.
    std::optional<plat::Url> startUrl = appUrl();
    HLNUserAgentUtil::acquireLock([weakSelf = std::weak_ptr<HLNViewController>(sharedSelf()),
                                   startUrl](std::int64_t token) {
        auto self = weakSelf.lock();
        if (!self) {
            // Gone while waiting: hand the lock on at once.
            HLNUserAgentUtil::releaseLock(&token);
            return;
        }
        self->loadStartPage(token, startUrl);
    });

    if (auto web = webView()) {
        auto color = preferences.hollinSettingForKey("BackgroundColor");
        // An unset or unparsable colour passes none to the web view.
        web->setBackgroundColor(color ? colorFromColorString(*color) : std::nullopt);
    }
}

// --- view events ---

void HLNViewController::viewWillAppear(bool animated)
{
    plat::ViewController::viewWillAppear(animated);
    plat::NotificationCenter::defaultCenter().post(HLNViewWillAppearNotification);
}

void HLNViewController::viewDidAppear(bool animated)
{
    plat::ViewController::viewDidAppear(animated);
    plat::NotificationCenter::defaultCenter().post(HLNViewDidAppearNotification);
}

void HLNViewController::viewWillDisappear(bool animated)
{
    plat::ViewController::viewWillDisappear(animated);
    plat::NotificationCenter::defaultCenter().post(HLNViewWillDisappearNotification);
}

void HLNViewController::viewDidDisappear(bool animated)
{
    plat::ViewController::viewDidDisappear(animated);
    plat::NotificationCenter::defaultCenter().post(HLNViewDidDisappearNotification);
}

// --- the web view's frame ---

void HLNViewController::setWebViewInsets(HLNWebViewInsetSource source, const HLNWebViewInsets& insets)
{
    // Replaces the insets of this one source only, then lays out at once.
    m_webViewLayout.setInsets(source, insets);
    layoutWebView();
}

double HLNViewController::statusBarBand() const { return m_webViewLayout.statusBarBand(statusBarHeight()); }

double HLNViewController::statusBarHeight()
{
    const plat::Size bar = plat::Application::shared()->statusBarFrame().size;
    // Taking the shorter side gives the bar's height whatever the orientation; a hidden bar has a
    // zero-size frame and gives 0.
    return std::min(bar.width, bar.height);
}

void HLNViewController::layoutWebView()
{
    // viewIfLoaded() keeps layout from forcing the view to load.
    auto hostView = viewIfLoaded();
    auto web = webView();
    if (!hostView || !web)
        return;
    const plat::Rect frame = m_webViewLayout.webViewFrame(hostView->bounds(), statusBarHeight());
    // Skipping an unchanged frame means the notification is posted only on real changes.
    if (frame == web->frame())
        return;
    web->setFrame(frame);
    plat::NotificationCenter::defaultCenter().post(HLNWebViewDidLayoutNotification);
}

void HLNViewController::onKeyboardWillShow(const plat::Notification& notification)
{
    // The pointer form of any_cast gives null when the object is not keyboard information, so such
    // a notification is ignored.
    const auto* info = std::any_cast<plat::KeyboardNotificationInfo>(&notification.object);
    auto hostView = viewIfLoaded();
    if (!info || !hostView)
        return;
    // The part of the host's view the keyboard covers, from its bottom edge.
    const plat::Rect keyboard = hostView->convertRectFromView(info->frameEnd, nullptr);
    const plat::Rect bounds = hostView->bounds();
    const double covered = keyboard.size.height > 0 ? std::max(0.0, bounds.maxY() - keyboard.origin.y) : 0;
    setKeyboardInset(std::min(covered, bounds.size.height));
}

void HLNViewController::onKeyboardWillHide(const plat::Notification&) { setKeyboardInset(0); }

void HLNViewController::setKeyboardInset(double bottom)
{
    // Equal values are skipped, so repeated keyboard notifications cause no relayout.
    if (m_webViewLayout.insets(HLNWebViewInsetSource::Keyboard).edges.bottom != bottom)
        setWebViewInsets(HLNWebViewInsetSource::Keyboard, {{0, 0, bottom, 0}});
}

void HLNViewController::viewWillLayoutSubviews()
{
    plat::ViewController::viewWillLayoutSubviews();
    plat::NotificationCenter::defaultCenter().post(HLNViewWillLayoutSubviewsNotification);
}

void HLNViewController::viewDidLayoutSubviews()
{
    plat::ViewController::viewDidLayoutSubviews();
    plat::NotificationCenter::defaultCenter().post(HLNViewDidLayoutSubviewsNotification);
}

void HLNViewController::viewWillTransitionToSize(plat::Size size)
{
    plat::ViewController::viewWillTransitionToSize(size);
    plat::NotificationCenter::defaultCenter().post(HLNViewWillTransitionToSizeNotification, nullptr, size);
}

void HLNViewController::didReceiveMemoryWarning()
{
    // While plugins have pending operations, the warning is swallowed and never reaches the base
    // class.
    if (pluginsDelayMemoryPurge())
        return;
    plat::ViewController::didReceiveMemoryWarning();
}

void HLNViewController::viewDidUnload()
{
    HLNUserAgentUtil::releaseLock(&m_userAgentLockToken);
    plat::ViewController::viewDidUnload();
}

// --- orientations and status bar ---

std::vector<plat::InterfaceOrientation> HLNViewController::parseInterfaceOrientations(const plat::Value& orientations)
{
    // Unknown names and non-string entries are skipped, and duplicates are kept:
    // ["UIInterfaceOrientationLandscapeLeft", 3, "Foo"] gives [LandscapeLeft], and [] gives
    // [Portrait].
    static const std::pair<const char*, plat::InterfaceOrientation> kNames[] = {
        {"UIInterfaceOrientationPortrait", plat::InterfaceOrientation::Portrait},
        {"UIInterfaceOrientationPortraitUpsideDown", plat::InterfaceOrientation::PortraitUpsideDown},
        {"UIInterfaceOrientationLandscapeRight", plat::InterfaceOrientation::LandscapeRight},
        {"UIInterfaceOrientationLandscapeLeft", plat::InterfaceOrientation::LandscapeLeft},
    };
    std::vector<plat::InterfaceOrientation> result;
    if (orientations.is_array()) {
        for (const auto& entry : orientations) {
            if (!entry.is_string())
                continue;
            for (const auto& [name, orientation] : kNames)
                if (entry.get_ref<const std::string&>() == name)
                    result.push_back(orientation);
        }
    }
    if (result.empty())
        result.push_back(plat::InterfaceOrientation::Portrait);
    return result;
}

bool HLNViewController::supportsOrientation(plat::InterfaceOrientation orientation) const
{
    return std::find(m_supportedOrientations.begin(), m_supportedOrientations.end(), orientation)
        != m_supportedOrientations.end();
}

void HLNViewController::setSupportedOrientations(std::vector<plat::InterfaceOrientation> orientations)
{
    m_supportedOrientations = std::move(orientations);
}

plat::InterfaceOrientationMask HLNViewController::supportedInterfaceOrientations() const
{
    // The OR of each orientation's bit; an empty list set through setSupportedOrientations gives
    // 0.
    plat::InterfaceOrientationMask mask = 0;
    for (auto orientation : m_supportedOrientations)
        mask |= plat::orientationMask(orientation);
    return mask;
}

bool HLNViewController::shouldAutorotateToInterfaceOrientation(plat::InterfaceOrientation orientation) const
{
    return plat::ViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

// Answers the plugin override (yes until set), not shouldAutorotateDefaultValue().
bool HLNViewController::shouldAutorotate() const { return enabledAutorotation(); }

bool HLNViewController::prefersStatusBarHidden() const { return m_sbHideStatusBar.value_or(false); }

plat::StatusBarStyle HLNViewController::preferredStatusBarStyle() const
{
    return m_sbStatusBarStyle.value_or(plat::StatusBarStyle::Default);
}

// --- application life cycle ---

void HLNViewController::onAppWillResignActive(const plat::Notification&)
{
    // Resign and pause are scheduled on the run loop, while resume and active below are evaluated
    // directly.
    m_commandDelegate->evalJsScheduledOnRunLoop("hollin.fireDocumentEvent('resign');", false);
}

void HLNViewController::onAppDidEnterBackground(const plat::Notification&)
{
    m_commandDelegate->evalJsScheduledOnRunLoop("hollin.fireDocumentEvent('pause', null, true);", false);
}

void HLNViewController::onAppWillEnterForeground(const plat::Notification&)
{
    m_commandDelegate->evalJs("hollin.fireDocumentEvent('resume');");
    auto pasteboard = plat::Pasteboard::general();
    if (auto text = pasteboard->string())
        pasteboard->setValue(*text, "public.text");
}

void HLNViewController::onAppDidBecomeActive(const plat::Notification&)
{
    m_commandDelegate->evalJs("hollin.fireDocumentEvent('active');");
}

void HLNViewController::onAppWillTerminate(const plat::Notification&)
{
    // With no current application directories, nothing is cleared.
    if (auto dirs = plat::AppDirs::current())
        dirs->clearTemporaryDirectory();
}
