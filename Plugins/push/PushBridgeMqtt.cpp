// The push plugin's hook: its class, and on the desktop, for an application that maps a
// service to the bridge, the MQTT push client and the application delegate's hooks. Any
// other application asks for no permission and opens no connection.
#include "HollinLib/HLNPluginInstallation.h"
#include "Plugins/push/PushBridge.h"
#include "Plugins/push/PushHooks.h"
#include "platform/net/PushClientMqtt.h"

void PushBridge::install(HLNPluginInstallation& installation)
{
    if (auto* registry = installation.registry())
        registry->registerClass<PushBridge>(kClassName);
    auto* desktop = installation.desktop();
    if (!desktop || !desktop->mapsClass(kClassName))
        return;
    desktop->atEnd(plat::MqttPushClient::install());
    desktop->forEachDelegate([](plat::ApplicationDelegate& delegate) { PushHooks::install(delegate); });
}
