/*
 * Loads and shows a full-screen ad on behalf of its subclasses. startLoad sends a query sized to
 * the main screen through the load slot, and the result returns through loaded(), which keeps a
 * successful ad as unused before calling didLoad. present() wraps the ad's creative view in an
 * AdScreen and marks the ad used only once the view controller has taken that screen. Every
 * callback holds only a weak self, so an object that has been dropped hears nothing.
 */
#include "platform/screens/FullScreenAd.h"

#include "platform/ads/AdBannerView.h"
#include "platform/ads/AdCreativeView.h"
#include "platform/foundation/Log.h"
#include "platform/screens/AdScreen.h"
#include "platform/ui/Screen.h"

namespace plat {

FullScreenAd::FullScreenAd(AdKind kind)
    : m_kind(kind)
{
}

FullScreenAd::~FullScreenAd() = default;

void FullScreenAd::startLoad(const std::string& unitId, std::weak_ptr<FullScreenAd> self)
{
    const Size size = Screen::main()->bounds().size;
    // The screen's size in points, truncated to whole numbers: a width of 390.7 is sent as 390.
    AdQuery query {m_kind, unitId, static_cast<int>(size.width), static_cast<int>(size.height)};
    m_load.start(name(), query, [self](ErrorOr<Ad> result) {
        if (auto ad = self.lock())
            ad->loaded(std::move(result));
    });
}

// A failed load leaves any earlier ad and its used flag as they were; didLoad hears both successes
// and errors.
void FullScreenAd::loaded(ErrorOr<Ad> result)
{
    if (!result.isError()) {
        m_ad = *result;
        m_used = false;
    }
    didLoad(result);
}

bool FullScreenAd::present(ViewController& viewController, std::weak_ptr<FullScreenAd> self)
{
    if (!isReady()) {
        log(std::string(name()) + ": the ad is not ready; nothing is shown.");
        return false;
    }
    if (viewController.presentedViewController()) {
        log(std::string(name()) + ": another screen is shown; the ad is not presented.");
        return false;
    }
    auto creative = AdCreativeView::create(
        *m_ad,
        [self](const std::string& url) {
            if (auto ad = self.lock())
                ad->willLeaveApplication();
            // The click still opens its URL when the ad object is already gone.
            openAdClick(url);
        },
        [self] {
            if (auto ad = self.lock())
                ad->creativeDidLoad();
        });
    // The flag is true only for a rewarded ad; closing drops the creative before didClose, so
    // creative() reads null inside it.
    auto screen = std::make_shared<AdScreen>(creative->view(), m_kind == AdKind::Rewarded, [self] {
        if (auto ad = self.lock()) {
            ad->m_creative.reset();
            ad->didClose();
        }
    });
    viewController.presentViewController(screen, false);
    // A refused screen stores nothing and leaves m_used untouched, so isReady() stays true and
    // present() may be tried again.
    if (screen->presentingViewController() == nullptr) {
        log(std::string(name()) + ": the ad's screen was refused; the ad stays ready.");
        return false;
    }
    m_creative = std::move(creative);
    m_screen = screen;
    m_used = true;
    didPresent();
    return true;
}

}  // namespace plat
