#pragma once
// HLNDevice: tells the page which device it runs on. Its one action, getDeviceInfo
// (no arguments), answers status OK with the device information, seven keys:
// - "manufacturer" and "platform": the fixed texts of the phone platform the pages are
//   written for (a Linux host presents itself as that device);
// - "model": the raw hardware model identifier, uname's machine field ("x86_64");
// - "version": the running system's version (plat::Device::osVersion: os-release's
//   VERSION_ID, "12" or "24.04"), not the emulated platform version the host's own
//   version branches read;
// - "uuid": the installation identifier (uniqueAppInstanceIdentifier);
// - "hollin": the host package's version, "4.5.3";
// - "isVirtual": false, on every machine.
// No state of its own between calls; created and owned by the host like any plugin;
// main thread only.
#include <string>

#include "HollinLib/HLNPlugin.h"
#include "HollinLib/HLNValue.h"

class HLNDevice : public HLNPlugin {
public:
    // The standard user defaults key of the installation identifier.
    static constexpr const char* kUniqueIdentifierKey = "HLNUUID";

    HLNDevice();

    std::string className() const override { return "HLNDevice"; }

    void getDeviceInfo(const HLNInvokedUrlCommand& command);

    // The string stored under "HLNUUID" in the standard user defaults, answered as it is
    // whatever its form. When there is none, a random UUID (upper-case text) is stored,
    // written to disk at once, and answered: Linux has no per-vendor identifier, and the
    // system's machine id is never used, since it would let web content recognise the
    // machine across applications. So the identifier lives as long as the defaults do.
    static std::string uniqueAppInstanceIdentifier();
    // The device information object; creates the identifier on first use.
    static HLNValue deviceProperties();
    static bool isVirtual() { return false; }
    static std::string hollinVersion();
};
