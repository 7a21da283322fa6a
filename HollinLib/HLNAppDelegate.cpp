/*
 * Sets the process-wide cookie policy and URL cache when the delegate is built. At launch it makes
 * a window the size of the main screen, with the host view controller as its root. URLs opened
 * from elsewhere are passed on to plugins as two notifications. Every orientation is allowed for
 * the window, and a memory warning empties the shared URL cache.
 */
#include "HollinLib/HLNAppDelegate.h"

#include "HollinLib/HLNNotifications.h"
#include "HollinLib/HLNViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/NetworkGlobals.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

HLNAppDelegate::HLNAppDelegate(std::shared_ptr<const HLNPluginFactoryRegistry> pluginFactories)
    : m_pluginFactories(std::move(pluginFactories))
{
    // Set in the constructor rather than at launch, so the cookie policy and cache already hold
    // for any request made once the delegate exists.
    auto& network = plat::NetworkGlobals::shared();
    network.setCookieAcceptPolicy(plat::CookieAcceptPolicy::Always);
    network.setUrlCache({kUrlCacheMemoryCapacity, kUrlCacheDiskCapacity, kUrlCacheDiskPath});
}

HLNAppDelegate::~HLNAppDelegate() = default;

bool HLNAppDelegate::didFinishLaunchingWithOptions(plat::Application&, const plat::Value&)
{
    m_window = std::make_shared<plat::Window>(plat::Screen::main()->bounds());
    m_window->setAutoresizesSubviews(true);
    // A view controller given through setViewController before launch is kept; the default host,
    // built with the plugin factories, is made only when none was set.
    if (!m_viewController)
        m_viewController = HLNViewController::create<HLNViewController>(m_pluginFactories);
    m_window->setRootViewController(m_viewController);
    m_window->makeKeyAndVisible();
    return true;
}

bool HLNAppDelegate::openURL(plat::Application&, const std::optional<plat::Url>& url,
                             const std::optional<std::string>& sourceApplication, const plat::Value& annotation)
{
    // Without a URL nothing is posted and the open is reported as not handled.
    if (!url)
        return false;
    plat::Value info = {{"url", url->absoluteString()}};
    if (sourceApplication)
        info["sourceApplication"] = *sourceApplication;
    if (!annotation.is_null())
        info["annotation"] = annotation;
    auto& center = plat::NotificationCenter::defaultCenter();
    // Two notifications are posted, in this order: the first carries only the URL, the second the
    // URL plus the info object, which holds sourceApplication and annotation only when they were
    // given.
    center.post(HLNPluginHandleOpenURLNotification, nullptr, *url);
    center.post(HLNPluginHandleOpenURLWithAppSourceAndAnnotationNotification, nullptr, *url, std::move(info));
    return true;
}

std::optional<plat::InterfaceOrientationMask> HLNAppDelegate::supportedInterfaceOrientationsForWindow(
    plat::Application&, const plat::Window&)
{
    return plat::kInterfaceOrientationMaskAll;
}

void HLNAppDelegate::applicationDidReceiveMemoryWarning(plat::Application&)
{
    // Drops every stored response so the cache gives back its memory; the cache itself and its
    // capacities stay as the constructor set them.
    plat::NetworkGlobals::shared().removeAllCachedResponses();
}
