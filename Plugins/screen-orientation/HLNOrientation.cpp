/*
 * Implements the page's screenOrientation action on top of the host view controller. The plugin
 * keeps the lock flag and the remembered orientation between calls, so successive calls build on
 * each other. The first lock records the status bar orientation, later locks keep that record, and
 * an unlock with all four bits turns the device back to it.
 */
#include "Plugins/screen-orientation/HLNOrientation.h"

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNPluginResult.h"
#include "HollinLib/HLNViewController.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"

namespace {

// All four orientation bits; the argument is masked with it, so any higher bits are ignored.
constexpr std::int64_t kAllOrientations = 15;

// The orientation a single-orientation mask locks to; Unknown for any other mask.
plat::InterfaceOrientation lockedOrientation(std::int64_t mask)
{
    // Masks of both landscapes (12) or both portraits (3) lock too, not only single-bit masks;
    // masks such as 5 or 6 give Unknown and lock nothing.
    switch (mask) {
    case 8:
    case 12:
        return plat::InterfaceOrientation::LandscapeRight;  // 3
    case 4:
        return plat::InterfaceOrientation::LandscapeLeft;  // 4
    case 1:
    case 3:
        return plat::InterfaceOrientation::Portrait;  // 1
    case 2:
        return plat::InterfaceOrientation::PortraitUpsideDown;  // 2
    default:
        return plat::InterfaceOrientation::Unknown;
    }
}

// The device is turned by the orientation's number.
void turnDevice(std::int64_t number)
{
    plat::Application::shared()->setDeviceOrientation(static_cast<plat::DeviceOrientation>(number));
}

}  // namespace

HLNOrientation::HLNOrientation() { addAction("screenOrientation", &HLNOrientation::screenOrientation); }

std::vector<plat::InterfaceOrientation> HLNOrientation::orientationsForMask(std::int64_t mask)
{
    std::vector<plat::InterfaceOrientation> orientations;
    if (mask & 1)
        orientations.push_back(plat::InterfaceOrientation::Portrait);
    if (mask & 2)
        orientations.push_back(plat::InterfaceOrientation::PortraitUpsideDown);
    if (mask & 4)
        orientations.push_back(plat::InterfaceOrientation::LandscapeLeft);
    if (mask & 8)
        orientations.push_back(plat::InterfaceOrientation::LandscapeRight);
    return orientations;
}

void HLNOrientation::screenOrientation(const HLNInvokedUrlCommand& command)
{
    auto delegate = commandDelegate();
    auto reply = [&](const HLNPluginResult& result) {
        if (delegate)
            delegate->sendPluginResult(result, command.callbackId());
    };
    // For example, 31 becomes 15 (an unlock) and 16 becomes 0 (rejected).
    const std::int64_t mask = command.integerArgumentAtIndex(0) & kAllOrientations;
    auto host = hostViewController();
    // Checked before the mask, so without a host even mask 0 gets InvalidAction.
    if (!host) {
        reply(HLNPluginResult::resultWithStatusMessageAsString(HLNResultStatus::InvalidAction,
                                                               "Error calling to set supported orientations"));
        return;
    }
    if (mask == 0) {
        reply(HLNPluginResult::resultWithStatusMessageAsString(HLNResultStatus::Error, "Invalid orientation mask"));
        return;
    }
    auto application = plat::Application::shared();
    if (mask != kAllOrientations) {
        host->setSupportedOrientations(orientationsForMask(mask));
        // Recorded only when not already locked, so a chain of locks remembers the orientation
        // from before the first one.
        if (!m_isLocked)
            m_lastOrientation = static_cast<std::int64_t>(application->statusBarOrientation());
        const plat::InterfaceOrientation locked = lockedOrientation(mask);
        // A mask with no lock target, such as 5, restricts the list but clears the lock.
        m_isLocked = locked != plat::InterfaceOrientation::Unknown;
        if (m_isLocked)
            turnDevice(static_cast<std::int64_t>(locked));
    } else {
        // With nothing remembered (0), an unlock only clears the flag, and the host's list stays
        // as it was.
        if (m_lastOrientation != 0) {
            turnDevice(m_lastOrientation);
            host->setSupportedOrientations(orientationsForMask(kAllOrientations));
            application->attemptRotationToDeviceOrientation();
        }
        m_isLocked = false;
    }
    plat::log("HLNOrientation: mask " + std::to_string(mask) + (m_isLocked ? ", locked" : ", not locked")
              + " (a desktop window does not rotate)");
    reply(HLNPluginResult::resultWithStatus(HLNResultStatus::OK));
}
