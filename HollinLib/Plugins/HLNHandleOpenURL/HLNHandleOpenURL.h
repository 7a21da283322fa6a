#pragma once
// HLNHandleOpenURL: hands a URL that the application was opened with to the page's
// global handleOpenURL function. Until the first page-did-load it keeps only the latest
// URL; from then on it delivers every URL at once. Delivery evaluates, through the
// plugin's engine, a script that calls handleOpenURL once the page is ready
// ("deviceready"), with the URL's absolute text written as a JSON string literal.
//
// It has no actions, so config.xml must load it at start for a URL to reach the page.
// Owned by the host like any plugin; main thread only.
#include <optional>
#include <string>

#include "HollinLib/HLNPlugin.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Url.h"

class HLNHandleOpenURL : public HLNPlugin {
public:
    std::string className() const override { return "HLNHandleOpenURL"; }

    // Observes HLNPluginHandleOpenURLNotification and HLNPageDidLoadNotification (any
    // sender).
    void pluginInitialize() override;

    // The notification's object must be a plat::Url; anything else is logged and ignored.
    void applicationLaunchedWithUrl(const plat::Notification& notification);
    void applicationPageDidLoad(const plat::Notification& notification);
    // With the page loaded, evaluates the hand-off script for `url` now; otherwise keeps
    // `url` waiting (replacing any URL that waits).
    void processOpenUrl(const plat::Url& url, bool pageLoaded);

    // The script that hands a URL's absolute text to the page's handleOpenURL once the
    // page is ready; the text goes in as a JSON string literal.
    static std::string openURLScript(const std::string& absoluteURL);

    const std::optional<plat::Url>& url() const { return m_url; }
    void setUrl(std::optional<plat::Url> url) { m_url = std::move(url); }
    bool pageLoaded() const { return m_pageLoaded; }
    void setPageLoaded(bool pageLoaded) { m_pageLoaded = pageLoaded; }

private:
    void deliverWaitingUrl();

    std::optional<plat::Url> m_url;
    bool m_pageLoaded = false;
};
