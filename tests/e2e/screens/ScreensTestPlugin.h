#pragma once
// ScreensTestPlugin: a plugin for the screens end-to-end test only (linked into
// hollin-test-screens-host, never into hollin-run). Its one action, "present", presents
// over the host a navigation controller whose first screen holds a label, a text field,
// a button and a black toolbar, and answers OK once it shows. What a person does there is
// logged ("screens: ..."):
// - typing: "screens: field <text>" (the field is not secure); Return writes a picture of
//   the window to $HOLLIN_TEST_SCREENSHOT, then logs "screens: screenshot written";
// - the button pushes a second screen ("screens: second appeared"), whose own button pops
//   it ("screens: second gone"); back on the first screen the button reads "Close" and
//   dismisses the whole navigation controller ("screens: dismissed", from the completion).
// Main thread only.
#include <string>

#include "HollinLib/HLNPlugin.h"

class ScreensTestPlugin : public HLNPlugin {
public:
    ScreensTestPlugin();
    std::string className() const override { return "ScreensTestPlugin"; }

    void present(const HLNInvokedUrlCommand& command);
};
