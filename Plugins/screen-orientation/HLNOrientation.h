#pragma once
// HLNOrientation: lets the page restrict the host's supported orientations with a mask
// (bit 1 portrait, 2 upside down, 4 and 8 the two landscapes, 15 all: unlock). A mask of
// one orientation locks: the device is turned to it, and the first lock remembers the
// orientation the interface had, which an unlock turns back to.
//
// On a desktop nothing rotates (the window's shape is its orientation): the host's list
// and the device orientation change in the model only, and the page still gets OK.
//
// Owned by the host like every plugin. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "HollinLib/HLNPlugin.h"
#include "platform/ui/Orientation.h"

class HLNOrientation : public HLNPlugin {
public:
    static constexpr const char* kClassName = "HLNOrientation";

    HLNOrientation();

    std::string className() const override { return kClassName; }

    bool isLocked() const { return m_isLocked; }
    // The remembered orientation number; 0: none yet.
    std::int64_t lastOrientation() const { return m_lastOrientation; }

    // The orientation numbers of a mask's bits 1, 2, 4, 8, in that order: 1, 2, 4, 3.
    static std::vector<plat::InterfaceOrientation> orientationsForMask(std::int64_t mask);

    // --- actions ---
    // Argument 0: the mask. OK; status 7 when the host has no supported orientations to
    // set; status 9 "Invalid orientation mask" when the mask has none of the four bits
    // (nothing changes: the host never gets an empty list).
    void screenOrientation(const HLNInvokedUrlCommand& command);

private:
    bool m_isLocked = false;
    std::int64_t m_lastOrientation = 0;
};
