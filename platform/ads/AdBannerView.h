#pragma once
// A banner ad: a plain view in the host's view tree whose creative (an AdCreativeView)
// fills it. Made with a size; the smart and fluid sizes take their width from the
// superview whenever the banner moves into one or its size is set. A load while one is
// in flight is ignored (logged); a banner with the invalid size fails its loads with
// "Invalid ad size.". Changing or clearing the delegate, or dropping the banner, cancels
// its load. A click in the creative tells the delegate it will leave the application,
// then opens the URL with Application::openURL. Main thread only.
#include <memory>
#include <string>

#include "platform/ads/AdDelegates.h"
#include "platform/ads/AdSize.h"
#include "platform/ui/View.h"

namespace plat {

class AdCreativeView;
class ViewController;

class AdBannerView final : public View {
public:
    explicit AdBannerView(AdSize size);
    ~AdBannerView() override;

    const std::string& adUnitID() const { return m_unitId; }
    void setAdUnitID(std::string unitId) { m_unitId = std::move(unitId); }
    std::shared_ptr<AdBannerViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<AdBannerViewDelegate> delegate);
    std::shared_ptr<ViewController> rootViewController() const { return m_rootViewController.lock(); }
    void setRootViewController(std::weak_ptr<ViewController> viewController) { m_rootViewController = std::move(viewController); }

    void loadRequest(const AdRequest& request);
    const AdSize& adSize() const { return m_adSize; }
    void setAdSize(AdSize size);

    bool isLoading() const { return m_load.inFlight(); }
    // The creative shown, or null before the first ad.
    const std::shared_ptr<AdCreativeView>& creative() const { return m_creative; }

    void didMoveToSuperview() override;

private:
    void fitSize();
    void loaded(ErrorOr<Ad> result);
    void clicked(const std::string& url);

    std::string m_unitId;
    std::weak_ptr<AdBannerViewDelegate> m_delegate;
    std::weak_ptr<ViewController> m_rootViewController;
    AdSize m_adSize;
    AdLoadSlot m_load;
    std::shared_ptr<AdCreativeView> m_creative;
};

// The click road every ad kind takes: the URL to the desktop's browser (http and https only).
void openAdClick(const std::string& url);

}  // namespace plat
