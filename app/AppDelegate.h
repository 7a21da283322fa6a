#pragma once
// The application's delegate: makes the application's host view controller
// (MainViewController) and lets HLNAppDelegate build the window around it.
// Owned by the Application; main thread only.
#include "HollinLib/HLNAppDelegate.h"

class AppDelegate : public HLNAppDelegate {
public:
    using HLNAppDelegate::HLNAppDelegate;
    bool didFinishLaunchingWithOptions(plat::Application& application, const plat::Value& launchOptions) override;
};
