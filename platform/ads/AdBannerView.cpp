/*
 * Sizes the banner from its superview's width, or the main screen's when it has none, and runs its
 * single ad load through m_load. A successful answer replaces the creative view with a new one
 * that fills the bounds, and a click in that creative goes to the delegate and then to
 * openAdClick. Every posted or loader callback holds only a weak pointer, so one that arrives
 * after the banner is gone does nothing.
 */
#include "platform/ads/AdBannerView.h"

#include <cmath>

#include "platform/ads/AdCreativeView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Url.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"

namespace plat {

// Only URLs that parse and pass isAdClickURL (http or https with a host) are opened; any other URL
// is dropped without a word.
void openAdClick(const std::string& url)
{
    auto parsed = Url::parse(url);
    if (!parsed || !isAdClickURL(url))
        return;
    Application::shared()->openURL(*parsed);
}

AdBannerView::AdBannerView(AdSize size)
    : m_adSize(size)
{
    setAutoresizesSubviews(true);
    fitSize();
}

AdBannerView::~AdBannerView() = default;

void AdBannerView::setDelegate(std::weak_ptr<AdBannerViewDelegate> delegate)
{
    // Only a change of delegate cancels the load. Comparing the locked pointers treats an expired
    // old delegate and a null new one as the same.
    if (delegate.lock() != m_delegate.lock())
        m_load.cancel();
    m_delegate = std::move(delegate);
}

void AdBannerView::setAdSize(AdSize size)
{
    m_adSize = size;
    fitSize();
}

void AdBannerView::didMoveToSuperview() { fitSize(); }

void AdBannerView::fitSize()
{
    auto parent = superview();
    // Example: a smart portrait banner in a 600-wide superview gets 600 x 50; fixed sizes ignore
    // the width.
    const double width = parent ? parent->bounds().size.width : Screen::main()->bounds().size.width;
    setFrame(Rect(frame().origin, adSizeFrameSize(m_adSize, width)));
    if (m_creative)
        m_creative->view()->setFrame(bounds());
}

void AdBannerView::loadRequest(const AdRequest&)
{
    std::weak_ptr<AdBannerView> weakSelf = std::static_pointer_cast<AdBannerView>(shared_from_this());
    // An invalid size fails on a later main-queue pass rather than inside loadRequest, as a real
    // loader's answer would.
    if (isInvalidAdSize(m_adSize)) {
        mainQueue().post([weakSelf] {
            if (auto self = weakSelf.lock())
                self->loaded(Error::fromCode(AdLoadError::InvalidSize, "Invalid ad size."));
        });
        return;
    }
    // The query size is the current frame rounded to whole points, so 320.4 x 50 asks for 320 x
    // 50.
    AdQuery query {AdKind::Banner, m_unitId, static_cast<int>(std::lround(frame().size.width)),
                   static_cast<int>(std::lround(frame().size.height))};
    m_load.start("AdBannerView", query, [weakSelf](ErrorOr<Ad> result) {
        if (auto self = weakSelf.lock())
            self->loaded(std::move(result));
    });
}

void AdBannerView::loaded(ErrorOr<Ad> result)
{
    auto delegate = m_delegate.lock();
    if (result.isError()) {
        if (delegate)
            delegate->adViewDidFailToReceiveAd(*this, result.error().reason());
        return;
    }
    std::weak_ptr<AdBannerView> weakSelf = std::static_pointer_cast<AdBannerView>(shared_from_this());
    // The previous creative is taken out before the new one goes in, so the banner holds one at a
    // time.
    if (m_creative)
        m_creative->view()->removeFromSuperview();
    m_creative = AdCreativeView::create(*result, [weakSelf](const std::string& url) {
        if (auto self = weakSelf.lock())
            self->clicked(url);
    });
    m_creative->view()->setFrame(bounds());
    addSubview(m_creative->view());
    if (delegate)
        delegate->adViewDidReceiveAd(*this);
}

void AdBannerView::clicked(const std::string& url)
{
    // The delegate hears this before openAdClick runs, even when that URL is then refused.
    if (auto delegate = m_delegate.lock())
        delegate->adViewWillLeaveApplication(*this);
    openAdClick(url);
}

}  // namespace plat
