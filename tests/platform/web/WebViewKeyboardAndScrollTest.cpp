// The web views' part in the keyboard model (the desktop's keyboard is the focus of an
// editable element) and in scrolling (a web view's scroll view shares its scroll state).
#include <any>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/Window.h"
#include "platform/web/FakeWebView.h"
#include "platform/web/WebViewHierarchy.h"
#include "tests/support/PlatformFixture.h"

namespace {

using plat::Rect;

// Every keyboard notification, as "<name> <end frame's y> <end frame's height>".
class KeyboardJournal {
public:
    // Observes all four keyboard notifications on the default center from construction. Each entry
    // records the end frame's y and height, truncated to int, so the order and frames of the will
    // and did posts compare as strings.
    KeyboardJournal()
    {
        for (const char* name : {plat::KeyboardWillShowNotification, plat::KeyboardDidShowNotification,
                                 plat::KeyboardWillHideNotification, plat::KeyboardDidHideNotification}) {
            m_tokens.push_back(plat::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const plat::Notification& n) {
                    // std::any_cast to a reference throws std::bad_any_cast if a notification's
                    // object is not a KeyboardNotificationInfo.
                    const auto& info = std::any_cast<const plat::KeyboardNotificationInfo&>(n.object);
                    entries.push_back(n.name + " " + std::to_string(static_cast<int>(info.frameEnd.origin.y)) + " "
                                      + std::to_string(static_cast<int>(info.frameEnd.size.height)));
                }));
        }
    }
    std::vector<std::string> entries;

private:
    std::vector<plat::ObserverToken> m_tokens;
};

TEST(KeyboardTest, ShowAndHidePostWillThenDidWithTheFrames)
{
    KeyboardJournal journal;
    auto keyboard = plat::Keyboard::shared();
    // Rect takes x, y, width and height: a keyboard 216 high with its top at 628, so its bottom is
    // at 844.
    keyboard->simulateShow(Rect(0, 628, 390, 216));
    EXPECT_TRUE(keyboard->isVisible());
    keyboard->simulateShow(Rect(0, 600, 390, 244));  // a new frame while shown
    // The hide notifications move the last frame below it: 600 + 244 gives y = 844, with the
    // height kept at 244.
    keyboard->simulateHide();
    keyboard->simulateHide();  // already hidden: nothing
    EXPECT_FALSE(keyboard->isVisible());
    // Once hidden, the keyboard's frame is the empty rect.
    EXPECT_EQ(keyboard->frame(), Rect());
    EXPECT_EQ(journal.entries,
              (std::vector<std::string>{"KeyboardWillShowNotification 628 216", "KeyboardDidShowNotification 628 216",
                                        "KeyboardWillShowNotification 600 244", "KeyboardDidShowNotification 600 244",
                                        "KeyboardWillHideNotification 844 244",
                                        "KeyboardDidHideNotification 844 244"}));
}

TEST(KeyboardTest, OnTheDesktopTheFocusOfAnEditableElementIsAKeyboardOfHeightZero)
{
    // The key window's size places the zero-height keyboard: width 800, at y = 600, the window's
    // bottom.
    auto window = std::make_shared<plat::Window>(Rect(0, 0, 800, 600));
    plat::Application::shared()->setKeyWindow(window);
    KeyboardJournal journal;
    auto view = plat::FakeWebView::create({});
    view->simulateEditingFocus(true);
    view->simulateEditingFocus(true);  // focus moves to another field: no change
    EXPECT_TRUE(view->isEditing());
    // The desktop "keyboard" is the window's bottom edge, with no height.
    EXPECT_EQ(plat::Keyboard::shared()->frame(), Rect(0, 600, 800, 0));
    // Losing focus hides it; the hide notifications also report 600 and 0.
    view->simulateEditingFocus(false);
    // A new page replaces one being edited: the keyboard goes.
    view->simulateEditingFocus(true);
    // Committing a load while editing ends editing and hides the keyboard, posting the last pair
    // of notifications.
    view->simulateLoadCommitted();
    EXPECT_FALSE(view->isEditing());
    EXPECT_FALSE(plat::Keyboard::shared()->isVisible());
    EXPECT_EQ(journal.entries,
              (std::vector<std::string>{"KeyboardWillShowNotification 600 0", "KeyboardDidShowNotification 600 0",
                                        "KeyboardWillHideNotification 600 0", "KeyboardDidHideNotification 600 0",
                                        "KeyboardWillShowNotification 600 0", "KeyboardDidShowNotification 600 0",
                                        "KeyboardWillHideNotification 600 0", "KeyboardDidHideNotification 600 0"}));
}

TEST(WebScrollViewTest, TheScrollSwitchIsTheWebViewsAndAnOffsetScrollsThePage)
{
    auto view = plat::FakeWebView::create({});
    // The hierarchy's first subview is the scroll view that fronts the web view.
    auto top = plat::makeWebViewHierarchy(*view, Rect(0, 0, 390, 844));
    // The cast gives null for any other view type, which the ASSERT catches.
    auto scrollView = std::dynamic_pointer_cast<plat::ScrollView>(top->subviews().front());
    ASSERT_TRUE(scrollView);

    // One flag, whichever side sets it.
    scrollView->setScrollEnabled(false);
    // The flag set on the scroll view shows in the web view's preferences.
    EXPECT_FALSE(view->preferences().scrollEnabled);
    // Preferences are replaced as a whole: read, changed, then written back.
    plat::WebViewPreferences preferences = view->preferences();
    preferences.scrollEnabled = true;
    view->setPreferences(preferences);
    EXPECT_TRUE(scrollView->isScrollEnabled());

    // An offset turns into a scrollTo script on the page, with the fractional 30.5 kept in the
    // script text.
    scrollView->setContentOffset({0, 30.5});
    EXPECT_EQ(view->evaluatedScripts(), (std::vector<std::string>{"window.scrollTo(0,30.5)"}));

    // Without its web view it is a plain scroll view.
    view.reset();
    // With the web view gone, the scroll view keeps the flag itself.
    scrollView->setScrollEnabled(false);
    EXPECT_FALSE(scrollView->isScrollEnabled());
}

}  // namespace
