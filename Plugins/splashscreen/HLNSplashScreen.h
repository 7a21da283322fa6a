#pragma once
// HLNSplashScreen: covers the host view with the application's launch image and a
// spinner from the plugin's start until the first page has loaded, then fades it out
// after the configured delay. The page shows and hides it again with `show` and `hide`
// (neither answers). While it is up the host view takes no touches and, on phones other
// than the largest, the host does not autorotate (the host's enabledAutorotation).
//
// The image comes from the app bundle by name (see plat::Image::named): the name is
// chosen from the device kind, the orientation, the host's supported orientations and
// the Info.plist keys "UILaunchImageFile" and "UILaunchStoryboardName". A launch
// storyboard cannot be shown on Linux: the storyboard of this system's own name is
// looked up as the plain image "LaunchStoryboard", laid over the window. On the desktop
// (no interface idiom, a 390×844 model screen) the name is the plain base name, such as
// "Default" for Default.png.
//
// Owned by the host like every plugin; the image view and the spinner are held by the
// plugin and the host view while shown. Main thread only; the delayed hide runs on the
// main queue.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HollinLib/HLNPlugin.h"
#include "HollinLib/HollinPreferences.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Orientation.h"

// The kind of device the image is chosen for.
struct HLNSplashDevice {
    bool iPhone = false;
    bool iPad = false;
    bool iPhone4 = false;
    bool iPhone5 = false;
    bool iPhone6 = false;
    bool iPhone6Plus = false;
    bool retina = false;

    friend bool operator==(const HLNSplashDevice&, const HLNSplashDevice&) = default;
};

class HLNSplashScreen : public HLNPlugin {
public:
    static constexpr const char* kClassName = "HLNSplashScreen";
    // The launch storyboard name that stands for this system's own launch screen.
    static constexpr const char* kOwnLaunchScreen = "HLNLaunchScreen";

    HLNSplashScreen();
    ~HLNSplashScreen() override;

    std::string className() const override { return kClassName; }
    void pluginInitialize() override;

    // --- actions (no answers) ---
    void show(const HLNInvokedUrlCommand& command);
    void hide(const HLNInvokedUrlCommand& command);

    // Hides the splash after a page load unless "AutoHideSplashScreen" is false.
    void pageDidLoad();
    void setVisible(bool visible) { setVisibleAndForce(visible, false); }
    void setVisibleAndForce(bool visible, bool force);

    // --- image choice and layout ---
    static HLNSplashDevice getCurrentDevice();
    static bool isUsingHLNLaunchScreen();
    // The device orientation when it is one of 1 to 4, else the status bar's (as numbers).
    static int getCurrentOrientation();
    // The image name for an orientation (1 to 4), the supported-orientation mask, the
    // device, the launch storyboard name and the launch image file (none: absent).
    static std::string getImageName(int orientation, plat::InterfaceOrientationMask supported,
                                    const HLNSplashDevice& device, const std::optional<std::string>& launchStoryboard,
                                    const std::optional<std::string>& launchImageFile);
    void updateImage();
    void updateBounds();

    const std::shared_ptr<plat::ImageView>& imageView() const { return m_imageView; }
    const std::shared_ptr<plat::ActivityIndicatorView>& activityView() const { return m_activityView; }
    const std::optional<std::string>& curImageName() const { return m_curImageName; }
    bool visible() const { return m_visible; }
    bool destroyed() const { return m_destroyed; }

private:
    void createViews();
    void hideViews();
    void destroyViews();

    std::shared_ptr<plat::ImageView> m_imageView;
    std::shared_ptr<plat::ActivityIndicatorView> m_activityView;
    std::optional<std::string> m_curImageName;
    bool m_visible = false;
    bool m_destroyed = false;
    plat::ObserverToken m_hostViewObserver;
};
