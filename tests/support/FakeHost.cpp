#include "tests/support/FakeHost.h"

#include "platform/foundation/Text.h"
#include "platform/ui/Rect.h"
#include "tests/support/EchoPlugin.h"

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
    host->mapService("Echo", "Echo");
    host->m_commandQueue = std::make_shared<HLNCommandQueue>(host);
    host->m_commandDelegate = std::make_shared<HLNCommandDelegateImpl>(host);
    host->m_engine = std::make_shared<FakeEngine>(mode);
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

}  // namespace hln::test
