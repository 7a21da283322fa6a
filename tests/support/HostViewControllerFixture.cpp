/*
 * Builds a real HLNViewController around a FakeEngine inside a temporary bundle and drives it the
 * way a page would. The constructor writes the bundle files and registers the engine factory named
 * HLNUIWebViewEngine, so the host that start() creates gets a FakeEngine. call() pushes a command
 * through the host's command queue, and messagesFor() and answersFor() read back what reached the
 * FakeEngine's page. Each of these runs the main queue until idle first, so answers posted
 * asynchronously are included.
 */
#include "tests/support/HostViewControllerFixture.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "HollinLib/HLNCommandQueue.h"
#include "HollinLib/HLNInvokedUrlCommand.h"
#include "HollinLib/HLNUserAgentUtil.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "tests/support/PlatformFixture.h"

namespace hln::test {

HostViewControllerFixture::HostViewControllerFixture()
    : m_bundle(makeTempDir())
    , m_factories(std::make_shared<HLNPluginFactoryRegistry>())
{
    // Reset here and again in the destructor, so no user-agent state carries over between tests.
    HLNUserAgentUtil::resetForTesting();
    std::filesystem::create_directories(m_bundle + "/www");
    std::ofstream(m_bundle + "/www/index.html") << "<html></html>";
    // An empty widget is written at once, so start() finds a config.xml even when the test writes
    // none.
    writeConfig("");
    // The given frame sizes the web view. The scroll view and its content view fill that frame
    // from the origin, and the scroll view resizes with its parent.
    m_factories->registerEngineFactory("HLNUIWebViewEngine", [](const plat::Rect& frame) {
        auto engine = std::make_shared<FakeEngine>();
        auto webView = engine->engineWebView();
        webView->setFrame(frame);
        auto scrollView = std::make_shared<plat::ScrollView>(plat::Rect(plat::Point{}, frame.size));
        scrollView->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
        scrollView->addSubview(std::make_shared<plat::View>(plat::Rect(plat::Point{}, frame.size)));
        webView->addSubview(scrollView);
        return engine;
    });
}

HostViewControllerFixture::~HostViewControllerFixture()
{
    // The window lets go of the host first; then the host is released before the window.
    if (m_window)
        m_window->setRootViewController(nullptr);
    m_host.reset();
    m_window.reset();
    HLNUserAgentUtil::resetForTesting();
}

void HostViewControllerFixture::writeConfig(const std::string& elements)
{
    std::ofstream(m_bundle + "/config.xml") << "<widget>" << elements << "</widget>";
    // Set after writing, so the bundle is read again with the new file.
    plat::Bundle::setMain(m_bundle);
}

void HostViewControllerFixture::writeInfo(const std::string& dictBody)
{
    std::ofstream(m_bundle + "/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << dictBody
        << "</dict></plist>\n";
    plat::Bundle::setMain(m_bundle);
}

std::string HostViewControllerFixture::preference(const std::string& name, const std::string& value)
{
    return "<preference name='" + name + "' value='" + value + "'/>";
}

std::string HostViewControllerFixture::feature(const std::string& service, const std::string& className, bool onload)
{
    return "<feature name='" + service + "'><param name='ios-package' value='" + className + "'"
           + (onload ? " onload='true'" : "") + "/></feature>";
}

HLNViewController& HostViewControllerFixture::start()
{
    // The host is made from the registry here, so plugin classes registered after this point are
    // not seen by start-up plugins.
    m_host = HLNViewController::create(m_factories);
    m_window = std::make_shared<plat::Window>(plat::Screen::main()->bounds());
    m_window->setRootViewController(m_host);
    m_window->makeKeyAndVisible();
    // Runs until idle so that the view has appeared before the test continues.
    plat::mainQueue().runUntilIdle();
    return *m_host;
}

FakeEngine& HostViewControllerFixture::engine()
{
    // Throws when the host's engine is not a FakeEngine, for example when another engine factory
    // replaced the default one.
    auto engine = std::dynamic_pointer_cast<FakeEngine>(m_host->webViewEngine());
    if (!engine)
        throw std::runtime_error("the host has no FakeEngine");
    return *engine;
}

void HostViewControllerFixture::call(const std::string& service, const std::string& action, HLNValue arguments,
                                     std::optional<std::string> callbackId)
{
    // With no callbackId, the command carries no callback id, as a page call without one would.
    m_host->commandQueue()->execute(
        HLNInvokedUrlCommand(std::move(arguments), std::move(callbackId), service, action));
    plat::mainQueue().runUntilIdle();
}

std::vector<HLNValue> HostViewControllerFixture::messagesFor(const std::string& callbackId)
{
    plat::mainQueue().runUntilIdle();
    std::vector<HLNValue> messages;
    for (const auto& callback : engine().page().callbacks()) {
        if (callback.callbackId == callbackId)
            messages.push_back(callback.message);
    }
    return messages;
}

std::vector<std::pair<int, HLNValue>> HostViewControllerFixture::answersFor(const std::string& callbackId)
{
    plat::mainQueue().runUntilIdle();
    std::vector<std::pair<int, HLNValue>> answers;
    for (const auto& callback : engine().page().callbacks()) {
        if (callback.callbackId == callbackId)
            answers.emplace_back(callback.status, callback.message);
    }
    return answers;
}

}  // namespace hln::test
