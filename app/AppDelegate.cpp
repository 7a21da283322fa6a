/*
 * Launching makes the MainViewController with pluginFactories(), hands it every stored preference
 * override, installs it as the view controller, then answers as the base launch does.
 */
#include "app/AppDelegate.h"

#include "app/MainViewController.h"

bool AppDelegate::didFinishLaunchingWithOptions(plat::Application& application, const plat::Value& launchOptions)
{
    auto controller = HLNViewController::create<MainViewController>(pluginFactories());
    for (const auto& [name, value] : m_overrides)
        controller->setPreferenceOverride(name, value);
    setViewController(controller);
    return HLNAppDelegate::didFinishLaunchingWithOptions(application, launchOptions);
}
