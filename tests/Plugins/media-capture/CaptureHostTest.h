#pragma once
// The capture plugin (service "Capture") on a real host (PluginHostTest), the test's own
// folder being the application container. Subclasses set up what the plugin meets
// (devices, album) in prepare().
#include <memory>

#include "Plugins/media-capture/HLNCapture.h"
#include "tests/support/PluginHostTest.h"

namespace hln::test {

class CaptureHostTest : public PluginHostTest<HLNCapture> {
protected:
    CaptureHostTest() : PluginHostTest("Capture", "org.hollin.capturetest") {}

    // The view controller on top of the host's presentation stack.
    std::shared_ptr<plat::ViewController> topScreen()
    {
        return std::static_pointer_cast<plat::ViewController>(fixture->host().shared_from_this())
            ->topPresentedViewController();
    }
};

}  // namespace hln::test
