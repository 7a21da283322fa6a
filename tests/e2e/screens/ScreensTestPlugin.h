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
// While it lives, every move of the keyboard on the key screen (whichever screen that is)
// is logged with the name of its new place: "screens: focus <name>" (KeyStops.h).
// Main thread only.
#include <string>

#include "HollinLib/HLNPlugin.h"
#include "platform/foundation/NotificationCenter.h"

class ScreensTestPlugin : public HLNPlugin {
public:
    ScreensTestPlugin();
    std::string className() const override { return "ScreensTestPlugin"; }

    void present(const HLNInvokedUrlCommand& command);

private:
    plat::ObserverToken m_focusObserver;
};
