/*
 * Builds the screens that ScreensTestPlugin presents, and the plugin's one action and its focus
 * logging. "present" wraps a FirstScreen in a navigation controller, presents it over the host
 * view controller and answers the command OK from the presentation's completion. FirstScreen's
 * button pushes a SecondScreen, whose button pops back; from FirstScreen's second appearance on,
 * that same button dismisses the whole navigation controller instead. Each step logs a "screens:
 * ..." line for the end-to-end test to wait for, and the constructor's observer logs where
 * keyboard focus goes on the key window's key screen.
 */
#include "tests/e2e/screens/ScreensTestPlugin.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNInvokedUrlCommand.h"
#include "HollinLib/HLNPluginResult.h"
#include "HollinLib/HLNViewController.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

const plat::Color kWhite {1, 1, 1, 1};

// Only sets the title; callers add the action and the frame.
std::shared_ptr<plat::Button> button(const std::string& title)
{
    auto made = std::make_shared<plat::Button>();
    made->setTitle(title);
    return made;
}

// Centres `button` in the window: the test's clicks land in the window's middle.
void centre(plat::View& button, const plat::View& content)
{
    // The window's middle, in the content's coordinates.
    const auto window = content.window();
    // With no window yet the button keeps its current frame.
    if (!window)
        return;
    // For an 800x600 window this is the 140x50 rect at 330,275 in window coordinates, before it is
    // converted into the content's.
    const plat::Rect middle = content.convertRectFromView(
        plat::Rect(window->bounds().size.width / 2 - 70, window->bounds().size.height / 2 - 25, 140, 50), nullptr);
    button.setFrame(middle);
}

void writeScreenshot()
{
    // Both a target path and a key window are needed; otherwise the Return key only logs why
    // nothing was written.
    const char* path = std::getenv("HOLLIN_TEST_SCREENSHOT");
    auto window = plat::Application::shared()->keyWindow();
    if (!path || !window) {
        plat::log("screens: no screenshot: no path or window");
        return;
    }
    // The snapshot arrives later, within 5 s or with an error; the path is copied into a
    // std::string because the callback runs after this function returns.
    window->pngSnapshot(plat::Duration(5), [target = std::string(path)](std::optional<plat::Bytes> png,
                                                                           const std::string& error) {
        if (!png) {
            plat::log("screens: no screenshot: " + error);
            return;
        }
        // Opened in binary mode, so any earlier picture at the same path is replaced.
        std::ofstream(target, std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
        plat::log("screens: screenshot written");
    });
}

// The screen FirstScreen pushes; its one button pops it off the stack again.
class SecondScreen : public plat::ViewController {
public:
    plat::ErrorOr<void> loadView() override
    {
        TRY(ViewController::loadView());
        view()->setBackgroundColor(kWhite);
        navigationItem()->setTitle("Second");
        m_pop = button("Pop");
        m_pop->setAction([this] {
            // Outside a navigation stack the tap does nothing.
            if (auto navigation = navigationController())
                navigation->popViewControllerAnimated(true);
        });
        view()->addSubview(m_pop);
        return {};
    }
    // Centred again on every layout, so it follows the window's size.
    void viewDidLayoutSubviews() override { centre(*m_pop, *view()); }
    void viewDidAppear(bool) override { plat::log("screens: second appeared"); }
    void viewDidDisappear(bool) override { plat::log("screens: second gone"); }

private:
    std::shared_ptr<plat::Button> m_pop;
};

// The navigation controller's root screen; its button pushes or dismisses, depending on how often
// the screen has appeared.
class FirstScreen : public plat::ViewController {
public:
    plat::ErrorOr<void> loadView() override
    {
        TRY(ViewController::loadView());
        auto content = view();
        content->setBackgroundColor(kWhite);
        navigationItem()->setTitle("Screens");

        m_label = std::make_shared<plat::Label>();
        m_label->setText("\u2588");  // a full block: the label's text fills its middle
        // Red text on a yellow background gives a pixel check two colours it can tell apart: the
        // block's middle and the label's edges.
        m_label->setTextColor(plat::Color::fromBytes(0xc9, 0x2a, 0x2a));
        m_label->setFontSize(60);
        m_label->setTextAlignment(plat::TextAlignment::Center);
        m_label->setBackgroundColor(plat::Color::fromBytes(0xff, 0xd4, 0x3b));
        content->addSubview(m_label);

        m_field = std::make_shared<plat::TextField>();
        m_field->setPlaceholder("Type here");
        // Logs the field's whole text after each change, not just the typed key.
        m_field->setHandler(plat::TextFieldEvent::EditingChanged,
                            [this] { plat::log("screens: field " + m_field->text()); });
        m_field->setReturnAction(writeScreenshot);
        content->addSubview(m_field);

        m_button = button("Push");
        // The title picks the step: "Push" before any return to this screen, "Close" after
        // viewDidAppear has renamed it.
        m_button->setAction([this] {
            if (m_button->currentTitle() == "Push") {
                navigationController()->pushViewController(std::make_shared<SecondScreen>(), true);
                return;
            }
            // Dismisses what present showed; its completion logs "screens: dismissed".
            dismissViewControllerAnimated(true, [] { plat::log("screens: dismissed"); });
        });
        content->addSubview(m_button);

        m_toolbar = std::make_shared<plat::Toolbar>();
        m_toolbar->setBarStyle(plat::BarStyle::Black);
        // Flexible spaces on both sides keep the Info item centred.
        m_toolbar->setItems({plat::BarButtonItem::withSystemItem(plat::BarButtonSystemItem::FlexibleSpace),
                             plat::BarButtonItem::withTitle("Info", plat::BarButtonItemStyle::Bordered,
                                                            [] { plat::log("screens: info"); }),
                             plat::BarButtonItem::withSystemItem(plat::BarButtonSystemItem::FlexibleSpace)});
        content->addSubview(m_toolbar);
        return {};
    }

    void viewDidLayoutSubviews() override
    {
        const plat::Size size = view()->bounds().size;
        // For an 800-wide view: label at 20,20 of 760x80, field at 20,120 of 760x40, toolbar
        // across the bottom, kBarHeight high.
        m_label->setFrame(plat::Rect(20, 20, size.width - 40, 80));
        m_field->setFrame(plat::Rect(20, 120, size.width - 40, 40));
        m_toolbar->setFrame(plat::Rect(0, size.height - plat::kBarHeight, size.width, plat::kBarHeight));
        centre(*m_button, *view());
    }

    void viewDidAppear(bool) override
    {
        // The first appearance, on presentation, counts 1; coming back after SecondScreen is
        // popped counts 2, so the title turns "Close" and never turns back.
        if (++m_appearances > 1)
            m_button->setTitle("Close");
    }

private:
    std::shared_ptr<plat::Label> m_label;
    std::shared_ptr<plat::TextField> m_field;
    std::shared_ptr<plat::Button> m_button;
    std::shared_ptr<plat::Toolbar> m_toolbar;
    int m_appearances = 0;
};

}  // namespace

ScreensTestPlugin::ScreensTestPlugin()
{
    addAction("present", &ScreensTestPlugin::present);
    // A null sender filter receives the notice from every sender; the lambda keeps only the
    // current key screen's own, and m_focusObserver holds the token while the plugin lives.
    m_focusObserver = plat::NotificationCenter::defaultCenter().addObserver(
        plat::KeyFocusDidChangeNotification, nullptr, [](const plat::Notification& n) {
            auto window = plat::Application::shared()->keyWindow();
            auto screen = window ? window->keyScreen() : nullptr;
            if (!screen || n.sender != screen.get())
                return;
            if (auto stop = screen->focusedStop())
                plat::log("screens: focus " + stop->name);
        });
}

void ScreensTestPlugin::present(const HLNInvokedUrlCommand& command)
{
    auto host = hostViewController();
    if (!host)
        return;
    auto navigation = plat::NavigationController::withRootViewController(std::make_shared<FirstScreen>());
    std::weak_ptr<HLNCommandDelegate> delegate = commandDelegate();
    const auto callbackId = command.callbackId();
    // The delegate is held weakly, so the completion does not keep it alive; if it is gone by
    // then, no answer is sent.
    host->presentViewController(navigation, true, [delegate, callbackId] {
        auto window = plat::Application::shared()->keyWindow();
        plat::log("screens: presented in a window of " + std::to_string(int(window->bounds().size.width)) + "x"
                  + std::to_string(int(window->bounds().size.height)));
        if (auto live = delegate.lock())
            live->sendPluginResult(HLNPluginResult::resultWithStatus(HLNResultStatus::OK), callbackId);
    });
}
