#pragma once
// The application's delegate: makes the application's host view controller
// (MainViewController) and lets HLNAppDelegate build the window around it.
// Owned by the Application; main thread only.
#include <vector>

#include "HollinLib/HLNAppDelegate.h"
#include "HollinLib/HollinPreferences.h"

class AppDelegate : public HLNAppDelegate {
public:
    using HLNAppDelegate::HLNAppDelegate;
    bool didFinishLaunchingWithOptions(plat::Application& application, const plat::Value& launchOptions) override;

    // Preferences that replace config.xml's (hollin-run's --engine), handed to the view
    // controller before its view loads.
    void setPreferenceOverrides(std::vector<HollinPreferences::Entry> overrides) { m_overrides = std::move(overrides); }

private:
    std::vector<HollinPreferences::Entry> m_overrides;
};
