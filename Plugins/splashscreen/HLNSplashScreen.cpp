/*
 * Shows a launch image, with an optional activity spinner over it, on the host view from plugin
 * start until the page loads (when AutoHideSplashScreen is on) or the page calls hide, then fades
 * both out and removes them. setVisibleAndForce does the work: showing builds the views through
 * createViews, and hiding schedules a fade whose completion calls destroyViews. getImageName picks
 * the image name from the device, orientation, supported orientations and two Info keys, and
 * updateImage runs again on every geometry change of the host view. The flag m_destroyed is shared
 * with the scheduled blocks so that they skip views that are already gone.
 */
#include "Plugins/splashscreen/HLNSplashScreen.h"

#include <any>
#include <cmath>

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNNotifications.h"
#include "HollinLib/HLNViewController.h"
#include "HollinLib/HollinPreferences.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {

// All four margins are flexible, so the spinner stays centred while the host view resizes.
constexpr plat::AutoresizingMask kSpinnerAutoresizing =
    plat::kAutoresizingFlexibleLeftMargin | plat::kAutoresizingFlexibleRightMargin
    | plat::kAutoresizingFlexibleTopMargin | plat::kAutoresizingFlexibleBottomMargin;  // 45
// A quarter turn in radians (π/2), used to rotate the image on phones in landscape.
constexpr double kQuarterTurn = 1.5707963267948966;

// Answers nullopt when the main bundle's Info key is missing or holds something other than a
// string.
std::optional<std::string> infoString(const char* key)
{
    auto value = plat::Bundle::main()->objectForInfoDictionaryKey(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

// The name without the extension of its last path component ("Default.png" → "Default").
std::string withoutExtension(const std::string& name)
{
    const auto dot = name.rfind('.');
    const auto slash = name.rfind('/');
    // The name is returned unchanged when the dot belongs to a directory ("a.b/c"), starts the
    // name (".png"), or starts the last component ("dir/.x").
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0
        || (slash != std::string::npos && dot == slash + 1))
        return name;
    return name.substr(0, dot);
}

// These use the orientation numbers that getCurrentOrientation returns: 1 and 2 are portrait, 3
// and 4 are landscape.
bool isPortraitNumber(int orientation) { return orientation == 1 || orientation == 2; }
bool isLandscapeNumber(int orientation) { return orientation == 3 || orientation == 4; }

}  // namespace

HLNSplashScreen::HLNSplashScreen()
{
    addAction("show", &HLNSplashScreen::show);
    addAction("hide", &HLNSplashScreen::hide);
}

HLNSplashScreen::~HLNSplashScreen() = default;

void HLNSplashScreen::pluginInitialize()
{
    // The splash is shown at once on start, and the page-load observer hides it later.
    observe<&HLNSplashScreen::pageDidLoad>(HLNPageDidLoadNotification);
    setVisible(true);
}

void HLNSplashScreen::show(const HLNInvokedUrlCommand&) { setVisible(true); }

// Forcing makes hide run even when already hidden, and it waits only fadeTime instead of the
// delay.
void HLNSplashScreen::hide(const HLNInvokedUrlCommand&) { setVisibleAndForce(false, true); }

void HLNSplashScreen::pageDidLoad()
{
    const auto preferences = this->preferences();
    if (preferences->hollinBoolSettingForKey("AutoHideSplashScreen", true))
        setVisible(false);
}


// --- showing and hiding ---

void HLNSplashScreen::setVisibleAndForce(bool visible, bool force)
{
    // Repeated calls with the same state do nothing unless forced.
    if (visible == m_visible && !force)
        return;
    m_visible = visible;

    const auto preferences = this->preferences();
    const bool fade = preferences->hollinBoolSettingForKey("FadeSplashScreen", true);
    double fadeDuration = preferences->hollinFloatSettingForKey("FadeSplashScreenDuration", 500);
    // A value below 30 is read as seconds, so 0.5 becomes 500 ms.
    if (fadeDuration < 30)
        fadeDuration *= 1000;  // seconds
    double delay = preferences->hollinFloatSettingForKey("SplashScreenDelay", 3000);
    const bool autoHide = preferences->hollinBoolSettingForKey("AutoHideSplashScreen", true);
    if (!autoHide)
        delay = 0;
    const double fadeTime = fade ? fadeDuration : 0;

    if (visible) {
        if (!m_imageView)
            createViews();
        return;
    }
    // With no delay and no fade, the views go at once, without a transition.
    if (delay == 0 && fadeTime == 0) {
        destroyViews();
        return;
    }
    // On auto-hide the fade starts early enough to end at the delay: 3000 − 500 = 2500 ms,
    // truncated to 2 whole seconds. A negative wait, such as 200 − 500, is clamped to 0.
    const double waitMilliseconds = (!autoHide || force) ? fadeTime : delay - fadeTime;
    const double waitSeconds = std::max(0.0, std::trunc(waitMilliseconds / 1000));
    auto weakSelf = weakFromThis(this);
    plat::mainQueue().postAfter(plat::Duration(waitSeconds), [weakSelf, fadeTime] {
        auto self = weakSelf.lock();
        // The plugin is held weakly, and destroyViews may already have run through another hide.
        if (!self || self->m_destroyed)
            return;
        // The transition animates hideViews' alpha change over fadeTime seconds, and its
        // completion removes the views unless that already happened.
        plat::View::transitionWithView(
            self->hostView(), fadeTime / 1000, [self] { self->hideViews(); }, [weakSelf](bool) {
                auto plugin = weakSelf.lock();
                if (plugin && !plugin->m_destroyed)
                    plugin->destroyViews();
            });
    });
}

void HLNSplashScreen::createViews()
{
    auto host = hostViewController();
    auto view = hostView();
    if (!host || !view)
        return;
    const HLNSplashDevice device = getCurrentDevice();
    // Autorotation stays off during the splash except on iPad and 6 Plus devices, and destroyViews
    // restores the default.
    host->setEnabledAutorotation(device.iPad || device.iPhone6Plus ? host->shouldAutorotateDefaultValue() : false);
    // The host view takes no touches until destroyViews enables them again.
    view->setUserInteractionEnabled(false);

    const auto preferences = this->preferences();
    const std::string topIndicator = preferences->hollinSettingForKey("TopActivityIndicator").value_or("");
    plat::ActivityIndicatorStyle style = plat::ActivityIndicatorStyle::Gray;
    // Any other or missing value keeps the gray spinner.
    if (topIndicator == "whiteLarge")
        style = plat::ActivityIndicatorStyle::WhiteLarge;
    else if (topIndicator == "white")
        style = plat::ActivityIndicatorStyle::White;
    m_activityView = std::make_shared<plat::ActivityIndicatorView>(style);
    m_activityView->setCenter(view->bounds().center());
    m_activityView->setAutoresizingMask(kSpinnerAutoresizing);
    m_activityView->startAnimating();

    m_imageView = std::make_shared<plat::ImageView>();
    // The image view is added first, so the spinner, when shown, lies above it.
    view->addSubview(m_imageView);
    if (preferences->hollinBoolSettingForKey("ShowSplashScreenSpinner", true))
        view->addSubview(m_activityView);

    auto weakSelf = weakFromThis(this);
    // Every geometry change of the host view picks and sizes the image again, and destroyViews
    // drops this observer.
    m_hostViewObserver = plat::View::changeCenter().addObserver(
        plat::ViewDidChangeNotification, view.get(),
        [weakSelf](const plat::Notification& notification) {
            const auto* change = std::any_cast<plat::ViewChange>(&notification.object);
            auto self = weakSelf.lock();
            if (self && change && *change == plat::ViewChange::Geometry)
                self->updateImage();
        },
        weakSelf);
    updateImage();
    // Cleared so that a later hide's scheduled blocks act on these new views.
    m_destroyed = false;
}

void HLNSplashScreen::hideViews()
{
    if (m_imageView)
        m_imageView->setAlpha(0);
    if (m_activityView)
        m_activityView->setAlpha(0);
}

void HLNSplashScreen::destroyViews()
{
    // Set first, so that pending fade blocks do nothing afterwards.
    m_destroyed = true;
    auto host = hostViewController();
    if (host)
        host->setEnabledAutorotation(host->shouldAutorotateDefaultValue());
    if (m_imageView)
        m_imageView->removeFromSuperview();
    if (m_activityView)
        m_activityView->removeFromSuperview();
    m_imageView.reset();
    m_activityView.reset();
    // Forgetting the name makes the next createViews load the image again.
    m_curImageName.reset();
    if (auto view = hostView())
        view->setUserInteractionEnabled(true);
    m_hostViewObserver.reset();
}

// --- the image ---

HLNSplashDevice HLNSplashScreen::getCurrentDevice()
{
    const auto idiom = plat::Application::shared()->userInterfaceIdiom();
    const auto screen = plat::Screen::main();
    const plat::Size size = screen->bounds().size;
    // The longest screen side in points picks the phone model: 480, 568, 667 or 736. An
    // unspecified idiom counts as a phone, and retina means a scale of exactly 2.
    const auto longest = static_cast<long long>(std::max(size.width, size.height));
    HLNSplashDevice device;
    device.iPhone = idiom == plat::UserInterfaceIdiom::Phone || idiom == plat::UserInterfaceIdiom::Unspecified;
    device.iPad = idiom == plat::UserInterfaceIdiom::Pad;
    device.iPhone4 = device.iPhone && longest == 480;
    device.iPhone5 = device.iPhone && longest == 568;
    device.iPhone6 = device.iPhone && longest == 667;
    device.iPhone6Plus = device.iPhone && longest == 736;
    device.retina = screen->scale() == 2.0;
    return device;
}

bool HLNSplashScreen::isUsingHLNLaunchScreen() { return infoString("UILaunchStoryboardName") == kOwnLaunchScreen; }

int HLNSplashScreen::getCurrentOrientation()
{
    const auto application = plat::Application::shared();
    // Device orientations 1–4 are used as they are, and any other value, such as 0, falls back to
    // the status bar's orientation.
    const int device = static_cast<int>(application->deviceOrientation());
    if (device >= 1 && device <= 4)
        return device;
    return static_cast<int>(application->statusBarOrientation());
}

std::string HLNSplashScreen::getImageName(int orientation, plat::InterfaceOrientationMask supported,
                                          const HLNSplashDevice& device,
                                          const std::optional<std::string>& launchStoryboard,
                                          const std::optional<std::string>& launchImageFile)
{
    // Example: a 6 Plus in orientation 3 that supports both orientations, with no
    // UILaunchImageFile, gives "Default-Landscape-736h". "LaunchImage" in portrait on the same
    // device gives "LaunchImage-800-Portrait-736h".
    if (launchStoryboard == kOwnLaunchScreen)
        return "LaunchStoryboard";
    const bool supportsPortrait = (supported & (plat::kInterfaceOrientationMaskPortrait
                                                | plat::kInterfaceOrientationMaskPortraitUpsideDown)) != 0;
    const bool supportsLandscape = (supported & plat::kInterfaceOrientationMaskLandscape) != 0;
    const bool supportsBoth = supportsPortrait && supportsLandscape;

    std::string name = launchImageFile ? withoutExtension(*launchImageFile) : "Default";
    if (name == "LaunchImage") {
        if (device.iPhone4 || device.iPhone5 || device.iPad)
            name += "-700";
        else if (device.iPhone6)
            name += "-800";
        else if (device.iPhone6Plus)
            name += isPortraitNumber(orientation) ? "-800-Portrait" : "-800";
    }
    if (device.iPhone5)
        return name + "-568h";
    if (device.iPhone6)
        return name + "-667h";
    if (device.iPhone6Plus) {
        // When only one orientation kind is supported, that kind decides regardless of the current
        // orientation; with neither supported, the portrait form is used.
        if (supportsBoth ? isLandscapeNumber(orientation) : supportsLandscape)
            name += "-Landscape";
        return name + "-736h";
    }
    if (device.iPad) {
        const bool landscape = supportsBoth ? isLandscapeNumber(orientation) : supportsLandscape;
        return name + (landscape ? "-Landscape" : "-Portrait");
    }
    // Other phones, such as the 480-point one, get the bare name.
    return name;
}

void HLNSplashScreen::updateImage()
{
    if (!m_imageView)
        return;
    auto host = hostViewController();
    const plat::InterfaceOrientationMask supported =
        host ? host->supportedInterfaceOrientations() : plat::kInterfaceOrientationMaskAll;
    const std::string name = getImageName(getCurrentOrientation(), supported, getCurrentDevice(),
                                          infoString("UILaunchStoryboardName"), infoString("UILaunchImageFile"));
    // The image is loaded only when the chosen name changes.
    if (name != m_curImageName) {
        m_imageView->setImage(plat::Image::named(name));
        m_curImageName = name;
    }
    // A missing image leaves the frame as it was and only logs.
    if (m_imageView->image())
        updateBounds();
    else
        plat::log("WARNING: The splashscreen image named " + name + " was not found");
}

void HLNSplashScreen::updateBounds()
{
    auto view = hostView();
    if (!m_imageView || !view)
        return;
    // The project's own launch screen fills the key window with aspect fill instead of being sized
    // from the image.
    if (isUsingHLNLaunchScreen()) {
        auto window = plat::Application::shared()->keyWindow();
        const plat::Size size = window ? window->bounds().size : plat::Size{};
        m_imageView->setFrame(plat::Rect(plat::Point{}, size));
        m_imageView->setContentMode(plat::ContentMode::ScaleAspectFill);
        return;
    }
    const auto& image = m_imageView->image();
    plat::Size size = image ? image->size() : plat::Size{};
    double rotation = 0;
    const HLNSplashDevice device = getCurrentDevice();
    // Phones other than the 6 Plus show the portrait image rotated a quarter turn in landscape, so
    // the width and height swap.
    if (plat::isLandscape(plat::Application::shared()->statusBarOrientation()) && !device.iPad && !device.iPhone6Plus) {
        rotation = kQuarterTurn;
        std::swap(size.width, size.height);
    }
    const plat::Size screen = view->convertRectFromView(plat::Screen::main()->bounds(), nullptr).size;
    // Scales the image to cover the host view: a 1024×768 host with a 768×1024 image has the ratio
    // 1024/768, giving 1024×1365. The overflow lies below the origin.
    if (screen != size && size.width > 0) {
        const plat::Size host = view->bounds().size;
        const double ratio = host.width / host.height > size.width / size.height ? host.width / size.width
                                                                                   : host.height / size.height;
        size.width *= ratio;
        size.height *= ratio;
    }
    m_imageView->setRotation(rotation);
    m_imageView->setFrame(plat::Rect(plat::Point{}, size));
}
