/*
 * Answers the page's getDeviceInfo action with one object of device facts. The constructor
 * registers the action; getDeviceInfo sends deviceProperties through the command delegate as an OK
 * dictionary. deviceProperties reads the model and system version from the current device, and
 * reads the installation identifier from the standard user defaults, creating it on first use.
 */
#include "Plugins/device/HLNDevice.h"

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNPluginResult.h"
#include "HollinLib/HLNVersion.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Uuid.h"

namespace {
constexpr const char* kManufacturer = "Apple";
constexpr const char* kPlatform = "iOS";
}  // namespace

HLNDevice::HLNDevice() { addAction("getDeviceInfo", &HLNDevice::getDeviceInfo); }

std::string HLNDevice::uniqueAppInstanceIdentifier()
{
    plat::UserDefaults& defaults = plat::UserDefaults::standard();
    // A stored identifier always wins, so it stays the same from run to run. A new one is made
    // only when none is stored, and synchronize writes it at once.
    if (auto stored = defaults.string(kUniqueIdentifierKey))
        return *stored;
    std::string identifier = plat::randomUuidString();
    defaults.set(kUniqueIdentifierKey, identifier);
    defaults.synchronize();
    return identifier;
}

HLNValue HLNDevice::deviceProperties()
{
    const plat::Device& device = plat::Device::current();
    return {
        { "manufacturer", kManufacturer },
        { "model", device.machine() },
        { "platform", kPlatform },
        { "version", device.osVersion() },
        { "uuid", uniqueAppInstanceIdentifier() },
        { "hollin", hollinVersion() },
        { "isVirtual", isVirtual() },
    };
}

std::string HLNDevice::hollinVersion() { return kHollinVersion; }

void HLNDevice::getDeviceInfo(const HLNInvokedUrlCommand& command)
{
    // With no command delegate the call is dropped and nothing is answered.
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(
            HLNPluginResult::resultWithStatusMessageAsDictionary(HLNResultStatus::OK, deviceProperties()),
            command.callbackId());
}
