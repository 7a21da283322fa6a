#pragma once
// The full-screen ad screen: a view controller presented over the host's view controller
// in the host's window, showing the creative over black, a Close button at the top right
// and, for rewarded ads, a label counting down the seconds. The Close button dismisses
// the screen, then runs `onClosed` (when the dismissal is over). Main thread only.
#include <functional>
#include <memory>

#include "platform/ui/ViewController.h"

namespace plat {

class Button;
class Label;

class AdScreen final : public ViewController {
public:
    AdScreen(std::shared_ptr<View> creative, bool countsDown, std::function<void()> onClosed);
    ~AdScreen() override;

    void loadView() override;

    const std::shared_ptr<Button>& closeButton();
    // Null on a screen that does not count down.
    const std::shared_ptr<Label>& countdownLabel();
    void setSecondsLeft(int seconds);
    // What the Close button does: dismiss, then `onClosed`. Once only.
    void close();

private:
    std::shared_ptr<View> m_creative;
    bool m_countsDown = false;
    bool m_closing = false;
    std::function<void()> m_onClosed;
    std::shared_ptr<Button> m_closeButton;
    std::shared_ptr<Label> m_countdownLabel;
};

}  // namespace plat
