/*
 * Builds and runs the full-screen ad screen. loadView fills the main screen's bounds with the
 * creative over black, puts a Close button at the top right and, when counting down, a label at
 * the top left. closeButton() and countdownLabel() load the view on first use, so setSecondsLeft
 * works before the screen is shown. close() dismisses without animation and runs onClosed after
 * the dismissal.
 */
#include "platform/screens/AdScreen.h"

#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace plat {

namespace {

constexpr double kMargin = 8;
constexpr double kCloseWidth = 88;
constexpr double kCloseHeight = 36;

}  // namespace

AdScreen::AdScreen(std::shared_ptr<View> creative, bool countsDown, std::function<void()> onClosed)
    : m_creative(std::move(creative))
    , m_countsDown(countsDown)
    , m_onClosed(std::move(onClosed))
{
}

AdScreen::~AdScreen() = default;

void AdScreen::loadView()
{
    const Rect bounds = Screen::main()->bounds();
    auto view = std::make_shared<View>(bounds);
    view->setBackgroundColor(Color {0, 0, 0, 1});
    view->setAutoresizesSubviews(true);
    if (m_creative) {
        m_creative->setFrame(Rect(0, 0, bounds.size.width, bounds.size.height));
        m_creative->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
        view->addSubview(m_creative);
    }
    m_closeButton = std::make_shared<Button>(
        Rect(bounds.size.width - kCloseWidth - kMargin, kMargin, kCloseWidth, kCloseHeight));
    m_closeButton->setTitle("Close");
    m_closeButton->setKeyEquivalent("Escape");
    m_closeButton->setAutoresizingMask(kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleBottomMargin);
    // The view owns the button, and the screen owns the view, so the action captures the screen
    // weakly. shared_from_this needs the screen to be held by a shared_ptr before loadView runs.
    std::weak_ptr<AdScreen> weakSelf = std::static_pointer_cast<AdScreen>(shared_from_this());
    m_closeButton->setAction([weakSelf] {
        if (auto self = weakSelf.lock())
            self->close();
    });
    view->addSubview(m_closeButton);
    if (m_countsDown) {
        m_countdownLabel = std::make_shared<Label>(Rect(kMargin, kMargin, kCloseWidth, kCloseHeight));
        m_countdownLabel->setTextColor(Color {1, 1, 1, 1});
        m_countdownLabel->setAutoresizingMask(kAutoresizingFlexibleRightMargin | kAutoresizingFlexibleBottomMargin);
        view->addSubview(m_countdownLabel);
    }
    setView(std::move(view));
}

const std::shared_ptr<Button>& AdScreen::closeButton()
{
    loadViewIfNeeded();
    return m_closeButton;
}

const std::shared_ptr<Label>& AdScreen::countdownLabel()
{
    loadViewIfNeeded();
    return m_countdownLabel;
}

void AdScreen::setSecondsLeft(int seconds)
{
    // countdownLabel() loads the view if needed. A screen that does not count down has a null
    // label, so this does nothing.
    if (auto label = countdownLabel())
        label->setText(std::to_string(seconds));
}

void AdScreen::close()
{
    if (m_closing)
        return;
    m_closing = true;
    // Capturing self keeps the screen alive until the dismissal completes. m_onClosed is moved
    // into the completion, and m_closing makes later calls return early, so it runs at most once.
    auto self = shared_from_this();
    dismissViewControllerAnimated(false, [self, onClosed = std::move(m_onClosed)] {
        if (onClosed)
            onClosed();
    });
}

}  // namespace plat
