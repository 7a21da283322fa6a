#pragma once
// HLNScreenOrientationDelegate: the orientation questions the host view controller answers
// from the application's declared orientations. Screens of their own (the in-app browser's
// view controllers) forward these questions to the host through it. Implemented by
// HLNViewController; callers hold the implementer as they hold the host. Main thread only.
#include "platform/ui/Orientation.h"

class HLNScreenOrientationDelegate {
public:
    virtual ~HLNScreenOrientationDelegate() = default;

    // The mask of the orientations the application supports (bit 1 << number).
    virtual plat::InterfaceOrientationMask supportedInterfaceOrientations() const = 0;
    virtual bool shouldAutorotateToInterfaceOrientation(plat::InterfaceOrientation orientation) const = 0;
    virtual bool shouldAutorotate() const = 0;
};
