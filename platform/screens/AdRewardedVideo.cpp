/*
 * Keeps one shared rewarded video ad and passes FullScreenAd callbacks to a weakly held delegate.
 * Once the creative loads on a screen, it starts a one-second countdown shown on that screen and a
 * timer for the ad's duration. When that timer fires, it stops the countdown, shows zero and
 * rewards the user if the ad has a reward. Presenting again or closing cancels both timers.
 */
#include "platform/screens/AdRewardedVideo.h"

#include <cmath>

#include "platform/screens/AdScreen.h"

namespace plat {

namespace {

std::shared_ptr<AdRewardedVideo>& sharedVideo()
{
    static std::shared_ptr<AdRewardedVideo> video;
    return video;
}

}  // namespace

std::shared_ptr<AdRewardedVideo> AdRewardedVideo::shared()
{
    auto& video = sharedVideo();
    // Made on first use; resetSharedForTesting drops it so the next call makes a new one.
    if (!video)
        video = std::make_shared<AdRewardedVideo>();
    return video;
}

void AdRewardedVideo::resetSharedForTesting() { sharedVideo().reset(); }

AdRewardedVideo::AdRewardedVideo()
    : FullScreenAd(AdKind::Rewarded)
{
}

AdRewardedVideo::~AdRewardedVideo() { stopTimers(); }

void AdRewardedVideo::setDelegate(std::weak_ptr<AdRewardedVideoDelegate> delegate)
{
    if (delegate.lock() != m_delegate.lock())
        cancelLoad();
    m_delegate = std::move(delegate);
}

void AdRewardedVideo::loadRequest(const AdRequest&, const std::string& unitId) { startLoad(unitId, weak_from_this()); }

void AdRewardedVideo::presentFrom(ViewController& viewController) { present(viewController, weak_from_this()); }

void AdRewardedVideo::didLoad(const ErrorOr<Ad>& result)
{
    auto delegate = m_delegate.lock();
    if (!delegate)
        return;
    if (result.isError())
        delegate->rewardedVideoDidFailToLoad(*this, result.error().reason());
    else
        delegate->rewardedVideoDidReceiveAd(*this);
}

void AdRewardedVideo::didPresent()
{
    stopTimers();
    if (auto screen = this->screen())
        screen->setSecondsLeft(static_cast<int>(std::ceil(ad()->duration.count())));
    if (auto delegate = m_delegate.lock())
        delegate->rewardedVideoDidOpen(*this);
}

void AdRewardedVideo::creativeDidLoad()
{
    // Without a screen neither the countdown nor the reward timer starts.
    if (!screen())
        return;
    if (auto delegate = m_delegate.lock())
        delegate->rewardedVideoDidStartPlaying(*this);
    std::weak_ptr<AdRewardedVideo> weakSelf = weak_from_this();
    const Duration duration = ad()->duration;
    // The deadline the ticks recompute the seconds left from, so late ticks do not make the
    // display drift.
    m_rewardAt = clock().now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
    m_tickTimer = mainQueue().scheduleRepeating(Duration(1), [weakSelf] {
        if (auto self = weakSelf.lock())
            self->tick();
    });
    m_rewardTimer = mainQueue().postAfter(duration, [weakSelf] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        // Zeroed before stopTimers so the timer now running is not cancelled.
        self->m_rewardTimer = 0;
        self->stopTimers();
        if (auto screen = self->screen())
            screen->setSecondsLeft(0);
        auto delegate = self->m_delegate.lock();
        if (delegate && self->ad() && self->ad()->reward)
            delegate->rewardedVideoDidRewardUser(*self, *self->ad()->reward);
    });
}

void AdRewardedVideo::tick()
{
    const double left = std::chrono::duration<double>(m_rewardAt - clock().now()).count();
    if (auto screen = this->screen())
        screen->setSecondsLeft(std::max(0, static_cast<int>(std::ceil(left))));
}

void AdRewardedVideo::stopTimers()
{
    mainQueue().cancel(m_tickTimer);
    mainQueue().cancel(m_rewardTimer);
    m_tickTimer = 0;
    m_rewardTimer = 0;
}

void AdRewardedVideo::didClose()
{
    stopTimers();
    if (auto delegate = m_delegate.lock())
        delegate->rewardedVideoDidClose(*this);
}

void AdRewardedVideo::willLeaveApplication()
{
    if (auto delegate = m_delegate.lock())
        delegate->rewardedVideoWillLeaveApplication(*this);
}

}  // namespace plat
