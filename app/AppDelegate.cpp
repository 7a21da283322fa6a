#include "app/AppDelegate.h"

#include "app/MainViewController.h"

bool AppDelegate::didFinishLaunchingWithOptions(plat::Application& application, const plat::Value& launchOptions)
{
    setViewController(HLNViewController::create<MainViewController>(pluginFactories()));
    return HLNAppDelegate::didFinishLaunchingWithOptions(application, launchOptions);
}
