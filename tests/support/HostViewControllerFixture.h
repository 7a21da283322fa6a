#pragma once
// A plugin on a real HLNViewController: a bundle of the test's own (config.xml, an
// optional Info.plist, www/index.html), a host whose engine is a FakeEngine with the
// web-view shape the engines report (web view -> scroll view -> content view), shown in
// a key window as the application delegate shows it. start() loads the host's view (the
// start-up plugins are made there, before the view is in the window) and runs the main
// queue until the host has appeared. Made inside a test, after the platform reset; main
// thread only.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HollinLib/HLNPluginFactoryRegistry.h"
#include "HollinLib/HLNViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/FakeEngine.h"

namespace hln::test {

class HostViewControllerFixture {
public:
    HostViewControllerFixture();
    ~HostViewControllerFixture();
    HostViewControllerFixture(const HostViewControllerFixture&) = delete;
    HostViewControllerFixture& operator=(const HostViewControllerFixture&) = delete;

    // config.xml with these elements (see preference(), feature()); the main bundle is
    // read afresh, so that a new Info.plist is read too.
    void writeConfig(const std::string& elements);
    // Info.plist with this dictionary body.
    void writeInfo(const std::string& dictBody);
    static std::string preference(const std::string& name, const std::string& value);
    static std::string feature(const std::string& service, const std::string& className, bool onload);
    const std::string& bundlePath() const { return m_bundle; }

    // Register the plugin classes before start().
    HLNPluginFactoryRegistry& factories() { return *m_factories; }

    HLNViewController& start();
    HLNViewController& host() { return *m_host; }
    plat::Window& window() { return *m_window; }
    FakeEngine& engine();

    // The plugin behind a service name (made on first use, as a call would).
    template <typename Plugin>
    std::shared_ptr<Plugin> plugin(std::string_view service)
    {
        return std::dynamic_pointer_cast<Plugin>(m_host->getCommandInstance(service));
    }

    // Runs an action as the page calls it, then the main queue; what it sends goes to
    // the engine's page.
    void call(const std::string& service, const std::string& action, HLNValue arguments = HLNValue::array(),
              std::optional<std::string> callbackId = std::nullopt);
    // The messages the page got on one callback id, in order (after running the main queue).
    std::vector<HLNValue> messagesFor(const std::string& callbackId);
    // The same with each message's status: (status, message) pairs.
    std::vector<std::pair<int, HLNValue>> answersFor(const std::string& callbackId);

private:
    std::string m_bundle;
    std::shared_ptr<HLNPluginFactoryRegistry> m_factories;
    std::shared_ptr<HLNViewController> m_host;
    std::shared_ptr<plat::Window> m_window;
};

}  // namespace hln::test
