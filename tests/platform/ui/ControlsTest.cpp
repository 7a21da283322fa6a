// Labels, buttons, bars and their items, text fields: what a person's taps and typing do
// in the model, and the content changes a renderer hears.
#include <any>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"

using plat::ViewChange;

namespace {

// Counts the ViewChange::Content posts for one view.
struct ContentChanges {
    // Observes ViewDidChangeNotification from this one view only. The observer captures this, so
    // count is written into this object, which must stay where it was built while the token is
    // held.
    explicit ContentChanges(const plat::View& view)
        : token(plat::View::changeCenter().addObserver(plat::ViewDidChangeNotification, &view,
                                                       [this](const plat::Notification& n) {
                                                           // The notification's object carries a ViewChange and
                                                           // only Content is counted; std::any_cast by value
                                                           // throws std::bad_any_cast if the object holds any
                                                           // other type.
                                                           if (std::any_cast<ViewChange>(n.object) == ViewChange::Content)
                                                               ++count;
                                                       }))
    {
    }
    int count = 0;
    plat::ObserverToken token;
};

}  // namespace

TEST(Label, KeepsWhatItShowsAndPostsOnlyRealChanges)
{
    auto label = std::make_shared<plat::Label>(plat::Rect(0, 0, 100, 20));
    ContentChanges changes(*label);
    // A fresh label takes no touches, truncates at the tail and shows a single line.
    EXPECT_FALSE(label->isUserInteractionEnabled());
    EXPECT_EQ(label->lineBreakMode(), plat::LineBreakMode::TruncateTail);
    EXPECT_EQ(label->numberOfLines(), 1);
    label->setText("00:00");
    label->setText("00:00");
    label->setFontSize(-3);  // ignored
    label->setFontSize(24);
    // A negative line count is expected to read back as 0.
    label->setNumberOfLines(-1);
    // 2 is expected to read back as 1, so the factor is capped at 1.
    label->setMinimumScaleFactor(2);
    label->setTextColor(plat::Color {1, 0, 0, 1});
    label->setEnabled(false);
    label->setShadowOffset({1, 1});  // kept only: no change to draw
    // Six posts: the first text, font size 24, line count, scale factor, colour and enabled. The
    // repeated text, the negative size and the shadow offset add none.
    EXPECT_EQ(changes.count, 6);
    EXPECT_EQ(label->text(), "00:00");
    EXPECT_EQ(label->fontSize(), 24);
    EXPECT_EQ(label->numberOfLines(), 0);
    EXPECT_EQ(label->minimumScaleFactor(), 1);
    // drawnAs reports the type a renderer draws the view as, and a label draws as itself.
    EXPECT_EQ(label->drawnAs(), typeid(plat::Label));
}

TEST(Button, TapsRunTheActionOnlyWhenAPersonCouldTapIt)
{
    struct Case {
        const char* name;
        bool enabled, hidden, interaction;
        bool runs;
    };
    // Each row but the first sets one state that should stop a tap; only the first row, enabled
    // and visible and taking touches, runs the action.
    const Case cases[] = {
        {"enabled", true, false, true, true},
        {"disabled", false, false, true, false},
        {"hidden", true, true, true, false},
        {"takes no touches", true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh button for each case keeps taps and states from carrying into the next row.
        auto button = std::make_shared<plat::Button>();
        int taps = 0;
        button->setAction([&] { ++taps; });
        button->setEnabled(c.enabled);
        button->setHidden(c.hidden);
        button->setUserInteractionEnabled(c.interaction);
        // tap returns whether the action ran, so its result and the counter must agree.
        EXPECT_EQ(button->tap(), c.runs);
        EXPECT_EQ(taps, c.runs ? 1 : 0);
    }
}

TEST(Slider, ValuesStayInTheRangeAndOnlyAPersonsMoveRunsTheAction)
{
    auto slider = std::make_shared<plat::Slider>();
    std::vector<double> moves;
    slider->setAction([&](double value) { moves.push_back(value); });
    ContentChanges changes(*slider);
    slider->setRange(0, 10);
    struct Case {
        double set;
        double value;
    };
    // Out-of-range values clamp to the nearer end, and NaN falls to the minimum, 0, as the last
    // row expects.
    for (const auto& c : {Case {4, 4}, Case {-1, 0}, Case {12, 10}, Case {std::nan(""), 0}}) {
        SCOPED_TRACE(c.set);
        slider->setValue(c.set);
        EXPECT_EQ(slider->value(), c.value);
    }
    // setValue from code moves the value but never runs the action.
    EXPECT_TRUE(moves.empty());
    // A narrower range takes the value along; a maximum below the minimum is the minimum.
    slider->setValue(8);
    // Worked: the value 8 in the range 2 to 5 clamps to 5.
    slider->setRange(2, 5);
    EXPECT_EQ(slider->value(), 5);
    // The maximum 1 lies below the minimum 3, so both ends become 3 and the value follows them.
    slider->setRange(3, 1);
    EXPECT_EQ(slider->maximumValue(), 3);
    EXPECT_EQ(slider->value(), 3);
    const int changed = changes.count;
    EXPECT_GT(changed, 0);
    // The range is already 3 to 3, so setting it again posts nothing.
    slider->setRange(3, 3);
    EXPECT_EQ(changes.count, changed);

    slider->setRange(0, 60);
    // A person's slide to 75 clamps to 60, runs the action once with the clamped value and returns
    // true.
    EXPECT_TRUE(slider->slide(75));
    EXPECT_EQ(moves, std::vector<double>({60}));
    // While disabled, a slide returns false and leaves both the value and the action alone.
    slider->setEnabled(false);
    EXPECT_FALSE(slider->slide(10));
    EXPECT_EQ(slider->value(), 60);
    EXPECT_EQ(moves.size(), 1u);
}

TEST(Button, ShowsTheTitleAndImageOfItsStateElseTheNormalOnes)
{
    auto button = std::make_shared<plat::Button>();
    ContentChanges changes(*button);
    button->setTitle("Record");
    button->setTitle("Stop", plat::ControlState::Selected);
    EXPECT_EQ(button->currentTitle(), "Record");
    button->setSelected(true);
    EXPECT_EQ(button->state(), plat::ControlState::Selected);
    EXPECT_EQ(button->currentTitle(), "Stop");
    // Disabled outranks selected in state(). No disabled title was set, so the Normal title,
    // Record, is shown.
    button->setEnabled(false);  // disabled wins, and has no title of its own
    EXPECT_EQ(button->state(), plat::ControlState::Disabled);
    EXPECT_EQ(button->currentTitle(), "Record");
    EXPECT_EQ(button->currentImage(), nullptr);
    // The test expects four posts in all from these title and state setters.
    EXPECT_EQ(changes.count, 4);
}

TEST(BarButtonItem, ItemsTellTheBarThatShowsThemAndTapsRespectEnabledAndSpaces)
{
    auto toolbar = std::make_shared<plat::Toolbar>(plat::Rect(0, 0, 320, plat::kBarHeight));
    ContentChanges changes(*toolbar);
    int closes = 0;
    auto close = plat::BarButtonItem::withTitle("Close", plat::BarButtonItemStyle::Bordered, [&] { ++closes; });
    auto space = plat::BarButtonItem::withSystemItem(plat::BarButtonSystemItem::FlexibleSpace);
    auto done = plat::BarButtonItem::withSystemItem(plat::BarButtonSystemItem::Done, [&] { ++closes; });
    toolbar->setItems({close, space, done});
    // Setting the items posts one content change on the toolbar.
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(done->displayTitle(), "Done");
    // A system item with no word of its own, such as Camera, shows an empty title.
    EXPECT_EQ(plat::BarButtonItem::withSystemItem(plat::BarButtonSystemItem::Camera)->displayTitle(), "");

    close->setEnabled(false);  // the bar redraws it
    EXPECT_EQ(changes.count, 2);
    EXPECT_FALSE(close->tap());
    // A flexible space is not tappable, so tap returns false.
    EXPECT_FALSE(space->tap());
    EXPECT_TRUE(done->tap());
    // Both closers bump the same counter, so a count of 1 shows that only Done ran.
    EXPECT_EQ(closes, 1);
}

TEST(NavigationBar, ShowsTheTopItemWithABackButtonToTheOneBelow)
{
    auto bar = std::make_shared<plat::NavigationBar>(plat::Rect(0, 0, 320, plat::kBarHeight));
    auto first = std::make_shared<plat::NavigationItem>();
    first->setTitle("Contacts");
    auto second = std::make_shared<plat::NavigationItem>();
    second->setTitle("Ada");
    int backs = 0;
    bar->setBackAction([&] { ++backs; });

    bar->setItems({first});
    EXPECT_EQ(bar->title(), "Contacts");
    // With a single item there is nothing to go back to: no back title, and tapping reports false.
    EXPECT_EQ(bar->backButtonTitle(), std::nullopt);
    EXPECT_FALSE(bar->tapBackButton());

    bar->setItems({first, second});
    EXPECT_EQ(bar->title(), "Ada");
    // With two items, the back button is titled after the item below the top one.
    EXPECT_EQ(bar->backButtonTitle(), "Contacts");
    first->setBackBarButtonItem(plat::BarButtonItem::withTitle("All", plat::BarButtonItemStyle::Plain));
    // The lower item's own back bar button item overrides that title, and the bar picks it up
    // without another setItems.
    EXPECT_EQ(bar->backButtonTitle(), "All");
    EXPECT_TRUE(bar->tapBackButton());
    EXPECT_EQ(backs, 1);

    // Counting starts here, after the bar already shows both items.
    ContentChanges changes(*bar);
    second->setRightBarButtonItem(plat::BarButtonItem::withSystemItem(plat::BarButtonSystemItem::Done));
    second->rightBarButtonItems()[0]->setEnabled(false);
    second->setHidesBackButton(true);
    // The three edits to the top item reach the bar as three posts in all.
    EXPECT_EQ(changes.count, 3);
    // hidesBackButton on the top item hides the back title even though an item lies below it.
    EXPECT_EQ(bar->backButtonTitle(), std::nullopt);
    EXPECT_EQ(bar->rightItems().size(), 1u);
}

TEST(TextField, TypingFiresChangedReturnRunsTheActionAndFocusIsTheKeyboard)
{
    auto field = std::make_shared<plat::TextField>(plat::Rect(0, 0, 200, 30));
    std::vector<std::string> events;
    field->setHandler(plat::TextFieldEvent::EditingDidBegin, [&] { events.push_back("began"); });
    field->setHandler(plat::TextFieldEvent::EditingChanged, [&] { events.push_back("changed " + field->text()); });
    field->setHandler(plat::TextFieldEvent::EditingDidEnd, [&] { events.push_back("ended"); });
    field->setReturnAction([&] { events.push_back("return"); });

    // Text set from code fires no editing event, and return does nothing while the field is not
    // editing.
    field->setText("from code");  // no event
    field->pressReturn();  // not editing: nothing
    EXPECT_TRUE(events.empty());
    field->setText("");

    // Typing begins editing: the field takes focus, the keyboard shows, and EditingChanged fires
    // after each character, as the "h" then "hé" events show.
    field->type("hé");
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(plat::Keyboard::shared()->isVisible());
    field->pressReturn();
    // Resigning ends editing, fires EditingDidEnd and hides the keyboard.
    EXPECT_TRUE(field->resignFirstResponder());
    EXPECT_FALSE(plat::Keyboard::shared()->isVisible());
    EXPECT_EQ(events, (std::vector<std::string> {"began", "changed h", "changed hé", "return", "ended"}));

    // Disabled: no focus, no typing.
    events.clear();
    field->setEnabled(false);
    EXPECT_FALSE(field->becomeFirstResponder());
    field->type("x");
    EXPECT_EQ(field->text(), "hé");
    EXPECT_TRUE(events.empty());
}

TEST(TextField, OneFieldHoldsTheFocusAndTheWebViewsShareTheKeyboard)
{
    auto name = std::make_shared<plat::TextField>();
    auto mail = std::make_shared<plat::TextField>();
    ASSERT_TRUE(name->becomeFirstResponder());
    // Only one field holds focus, so the second field taking it takes it away from the first.
    ASSERT_TRUE(mail->becomeFirstResponder());
    EXPECT_FALSE(name->isFirstResponder());
    // A web view's editable element takes over and gives up: the field still edits.
    int page = 0;
    auto keyboard = plat::Keyboard::shared();
    // A web element taking focus and then giving it up leaves the keyboard up, because mail is
    // still editing.
    keyboard->editingFocusChanged(&page, true);
    keyboard->editingFocusChanged(&page, false);
    EXPECT_TRUE(keyboard->isVisible());
    mail.reset();  // a field that goes while editing stops editing
    // With no editing field left, the keyboard hides.
    EXPECT_FALSE(keyboard->isVisible());
}

TEST(TextField, SecureTextIsNeverLogged)
{
    plat::LogCapture log;
    auto field = std::make_shared<plat::TextField>();
    field->setSecureTextEntry(true);
    // Typing, return, resigning and turning secure entry off all run under the capture, so none of
    // them may log the text.
    field->type("hunter2");
    field->pressReturn();
    field->resignFirstResponder();
    field->setSecureTextEntry(false);
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    // The text is still kept as the field's text; it is only kept out of the log.
    EXPECT_EQ(field->text(), "hunter2");
}
