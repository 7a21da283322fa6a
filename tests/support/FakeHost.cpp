/*
 * Builds a plugin host around a fake or factory-made engine and drives commands into it the way a
 * page would. send queues a JSON batch on the page and makes the command queue fetch it. The pump
 * methods run the manual background queue and the main queue until a condition holds or a deadline
 * passes. answers filters the page's callbacks by id, and call chains all three. Both create
 * functions set the command queue and delegate, which send relies on.
 */
#include "tests/support/FakeHost.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Rect.h"
#include "tests/support/EchoPlugin.h"
#include "tests/support/PlatformFixture.h"

namespace hln::test {

FakeHost::FakeHost(std::shared_ptr<HLNPluginFactoryRegistry> factories)
    : HLNPluginHost(factories)
    , m_factories(std::move(factories))
{
}

std::shared_ptr<FakeHost> FakeHost::create(FakeEngine::Mode mode)
{
    auto factories = std::make_shared<HLNPluginFactoryRegistry>();
    factories->registerClass<EchoPlugin>("Echo");
    auto host = std::make_shared<FakeHost>(factories);
    // The service key is stored lowercased and maps to the class registered under "Echo".
    host->mapService("Echo", "Echo");
    host->m_commandQueue = std::make_shared<HLNCommandQueue>(host);
    host->m_commandDelegate = std::make_shared<HLNCommandDelegateImpl>(host);
    host->m_engine = std::make_shared<FakeEngine>(mode);
    // Registered under the same name that FakeEngine::className returns.
    host->registerPluginWithClassName(host->m_engine, "FakeEngine");
    return host;
}

std::shared_ptr<FakeHost> FakeHost::createWithEngine(const std::string& engineClassName,
                                                    const std::function<void(HLNPluginFactoryRegistry&)>& registerEngine)
{
    auto factories = std::make_shared<HLNPluginFactoryRegistry>();
    factories->registerClass<EchoPlugin>("Echo");
    registerEngine(*factories);
    auto host = std::make_shared<FakeHost>(factories);
    host->mapService("Echo", "Echo");
    host->m_commandQueue = std::make_shared<HLNCommandQueue>(host);
    host->m_commandDelegate = std::make_shared<HLNCommandDelegateImpl>(host);
    auto engine = factories->createEngine(engineClassName, plat::Rect {0, 0, 320, 480});
    // Null when the factory makes nothing or the object lacks the engine protocol; registration is
    // skipped only in the first case.
    host->m_otherEngine = std::dynamic_pointer_cast<HLNWebViewEngineProtocol>(engine);
    if (engine)
        host->registerPluginWithClassName(engine, engineClassName);
    return host;
}

void FakeHost::mapService(const std::string& service, const std::string& className)
{
    pluginsMap().insert_or_assign(plat::lowercase(service), className);
}

void FakeHost::deliverBatch(std::string batchText)
{
    page().queueBatch(std::move(batchText));
    m_commandQueue->fetchCommandsFromJs();
}

std::string FakeHost::send(const std::string& service, const std::string& action, HLNValue arguments)
{
    // Ids are the service plus a per-host counter, so the first two sends to "Echo" give "Echo1"
    // and "Echo2", which keeps answers from different calls apart.
    std::string id = service + std::to_string(++m_calls);
    // The batch holds one command, for example [["Echo1","Echo","echo",["hi"]]].
    deliverBatch(HLNValue::array({HLNValue::array({id, service, action, std::move(arguments)})}).dump());
    return id;
}

std::vector<FakePage::Callback> FakeHost::call(const std::string& service, const std::string& action, HLNValue arguments)
{
    const std::string id = send(service, action, std::move(arguments));
    // A timeout is only a non-fatal test failure; answers delivered so far are still returned.
    EXPECT_TRUE(pumpUntilIdle()) << service << "." << action << " left work running";
    return answers(id);
}

std::vector<FakePage::Callback> FakeHost::answers(const std::string& callbackId) const
{
    std::vector<FakePage::Callback> found;
    // Every matching callback is returned in page order, so a kept callback yields several
    // entries; no match gives an empty vector.
    for (const auto& callback : page().callbacks())
        if (callback.callbackId == callbackId)
            found.push_back(callback);
    return found;
}

bool FakeHost::pumpUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        // done is checked after each pass runs work, so even a condition that is already true
        // costs one pass.
        const std::size_t ran = manualBackground().runAll() + plat::mainQueue().runUntilIdle();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        // Sleeping only when nothing ran lets other threads progress without the loop spinning.
        if (ran == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // another thread's turn
    }
}

bool FakeHost::pumpUntilIdle()
{
    return pumpUntil([this] {
        // Elsewhere first: what it sent before it went idle is queued by then.
        if (busyElsewhere && busyElsewhere())
            return false;
        auto& main = plat::mainQueue();
        // Idle means both queues are empty and the main queue has nothing due; an unset
        // busyElsewhere counts as idle.
        return manualBackground().pending() == 0 && main.pending() == 0 && !main.hasDueWork();
    });
}

}  // namespace hln::test
