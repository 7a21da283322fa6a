/*
 * Passes FullScreenAd's load, present, close and leave callbacks to a weakly held delegate, and
 * loads with the unit id fixed at construction.
 */
#include "platform/screens/AdInterstitial.h"

namespace plat {

AdInterstitial::AdInterstitial(std::string unitId)
    : FullScreenAd(AdKind::Interstitial)
    , m_unitId(std::move(unitId))
{
}

AdInterstitial::~AdInterstitial() = default;

void AdInterstitial::setDelegate(std::weak_ptr<AdInterstitialDelegate> delegate)
{
    // cancelLoad() runs only when the delegate really changes; setting the same delegate again
    // leaves a pending load alone.
    if (delegate.lock() != m_delegate.lock())
        cancelLoad();
    m_delegate = std::move(delegate);
}

// The request's contents are not used; startLoad gets only the stored unit id.
void AdInterstitial::loadRequest(const AdRequest&) { startLoad(m_unitId, weak_from_this()); }

void AdInterstitial::presentFrom(ViewController& viewController) { present(viewController, weak_from_this()); }

void AdInterstitial::didLoad(const ErrorOr<Ad>& result)
{
    auto delegate = m_delegate.lock();
    // With no live delegate the load result is dropped.
    if (!delegate)
        return;
    if (result.isError())
        delegate->interstitialDidFailToReceiveAd(*this, result.error().reason());
    else
        delegate->interstitialDidReceiveAd(*this);
}

void AdInterstitial::didPresent()
{
    if (auto delegate = m_delegate.lock())
        delegate->interstitialWillPresentScreen(*this);
}

void AdInterstitial::didClose()
{
    if (auto delegate = m_delegate.lock())
        delegate->interstitialDidDismissScreen(*this);
}

void AdInterstitial::willLeaveApplication()
{
    if (auto delegate = m_delegate.lock())
        delegate->interstitialWillLeaveApplication(*this);
}

}  // namespace plat
