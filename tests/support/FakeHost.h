#pragma once
// FakeHost: a host for headless bridge tests, standing in for the host view
// controller. create() builds it as the real host does: command queue, then command
// delegate, then a FakeEngine registered as a plugin. Its factory registry knows the
// test plugin Echo, and the service "Echo" maps to it. createWithEngine() builds the
// same host around a real engine instead. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HollinLib/HLNCommandDelegateImpl.h"
#include "HollinLib/HLNCommandQueue.h"
#include "HollinLib/HLNHostConfiguration.h"
#include "HollinLib/HLNPluginFactoryRegistry.h"
#include "HollinLib/HLNPluginHost.h"
#include "platform/foundation/Bundle.h"
#include "tests/support/FakeEngine.h"

namespace hln::test {

class FakeHost : public HLNPluginHost, public std::enable_shared_from_this<FakeHost> {
public:
    static std::shared_ptr<FakeHost> create(FakeEngine::Mode mode = FakeEngine::Mode::Synchronous);

    explicit FakeHost(std::shared_ptr<HLNPluginFactoryRegistry> factories);

    // A host whose engine is made by the registry's engine factory `engineClassName`
    // (registered by `registerEngine`) instead of a FakeEngine.
    static std::shared_ptr<FakeHost> createWithEngine(const std::string& engineClassName,
                                                      const std::function<void(HLNPluginFactoryRegistry&)>& registerEngine);

    std::weak_ptr<HLNPluginHost> weakPluginHost() override { return weak_from_this(); }
    std::shared_ptr<HLNWebViewEngineProtocol> webViewEngine() const override
    {
        if (engineOverride)
            return engineOverride;
        return m_otherEngine ? m_otherEngine : std::static_pointer_cast<HLNWebViewEngineProtocol>(m_engine);
    }
    std::shared_ptr<HLNCommandQueue> commandQueue() const override { return m_commandQueue; }
    std::shared_ptr<HLNCommandDelegate> commandDelegate() const override { return m_commandDelegate; }
    HLNValue settings() const override { return settingsValue; }
    std::string userAgent() const override { return "FakeHost/1.0"; }
    std::string wwwFolderName() const override { return "www"; }
    std::shared_ptr<const plat::Bundle> bundle() const override { return bundleValue; }
    void parseSettingsWithParser(plat::XmlSaxDelegate& delegate) const override
    {
        configuration.parseSettingsWithParser(delegate);
    }
    std::int64_t* userAgentLockToken() override { return &lockToken; }
    std::optional<plat::Url> errorURL() const override { return errorURLValue; }
    std::shared_ptr<plat::View> hostView() const override { return hostViewValue; }

    FakeEngine& engine() { return *m_engine; }
    // The FakeEngine's page; with another engine, a page that only keeps the journal.
    FakePage& page() { return m_engine ? m_engine->page() : m_journalPage; }
    const FakePage& page() const { return m_engine ? m_engine->page() : m_journalPage; }
    HLNCommandQueue& queue() { return *m_commandQueue; }
    HLNCommandDelegateImpl& delegate() { return *m_commandDelegate; }
    // Add classes before their first use.
    HLNPluginFactoryRegistry& factories() { return *m_factories; }
    void mapService(const std::string& service, const std::string& className);

    // The page queues `batchText` and signals it, as the navigation bridge does: the
    // queue fetches and runs it.
    void deliverBatch(std::string batchText);

    // The page calls `action` of `service` with a callback id of its own ("<service><n>");
    // the id. Runs only what the delivery itself runs.
    std::string send(const std::string& service, const std::string& action, HLNValue arguments);
    // send(), then pumpUntilIdle(): the page's answers to the call, in order (progress
    // and final ones).
    std::vector<FakePage::Callback> call(const std::string& service, const std::string& action, HLNValue arguments);
    // The page's answers to the call with `callbackId`, in order.
    std::vector<FakePage::Callback> answers(const std::string& callbackId) const;

    // Runs the manual background queue and the main queue until `done` answers true; false
    // when it still answers false after 20 s (a test's failure, not a measure).
    bool pumpUntil(const std::function<bool()>& done);
    // Runs them until nothing is queued, no timer is due and `busyElsewhere` (when set)
    // answers false: then nothing more can reach the page until the test acts again.
    bool pumpUntilIdle();
    // Work on threads the queues do not drive (a real HTTP client's worker): answers true
    // while it may still send results.
    std::function<bool()> busyElsewhere;

    HLNValue settingsValue = HLNValue::object();
    std::int64_t lockToken = 0;
    std::optional<plat::Url> errorURLValue;
    std::shared_ptr<plat::View> hostViewValue;
    std::shared_ptr<const plat::Bundle> bundleValue;
    // Where parseSettingsWithParser() reads config.xml (set configFile to a test's file).
    HLNHostConfiguration configuration;
    // Another engine (a real one under test) in place of the FakeEngine as the host's engine.
    std::shared_ptr<HLNWebViewEngineProtocol> engineOverride;

private:
    std::shared_ptr<HLNPluginFactoryRegistry> m_factories;
    std::shared_ptr<FakeEngine> m_engine;
    std::shared_ptr<HLNWebViewEngineProtocol> m_otherEngine;
    FakePage m_journalPage;
    std::shared_ptr<HLNCommandQueue> m_commandQueue;
    std::shared_ptr<HLNCommandDelegateImpl> m_commandDelegate;
    int m_calls = 0;
};

}  // namespace hln::test
