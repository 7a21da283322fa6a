/*
 * Tests a scripted alert presenter that answers alerts the way a person would. present() queues an
 * alert and returns a nonzero id, or 0 while busy. tap, pressEscape and dismiss later answer an
 * open alert through its callback with a button index and the field's text. No answer ever runs
 * inside present(). Alerts still open when the presenter is destroyed are answered as dismissed.
 */
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/ScriptedAlertPresenter.h"

using plat::Alert;
using plat::ScriptedAlertPresenter;

namespace {

// One callback's arguments: the button index (none for Escape or dismiss) and the field text (none
// where the alert has no field or was cancelled).
struct Answer {
    std::optional<std::size_t> button;
    std::optional<std::string> text;
};

// Presents `alert` and records its answers in `answers`.
plat::AlertId present(ScriptedAlertPresenter& presenter, const Alert& alert, std::vector<Answer>& answers)
{
    // The callback holds answers by reference, so the vector must outlive every alert presented
    // through this helper.
    return presenter.present(alert, [&answers](std::optional<std::size_t> button, std::optional<std::string> text) {
        answers.push_back({button, std::move(text)});
    });
}

}  // namespace

TEST(ScriptedAlertPresenter, AnswersTheOldestOpenAlertAsAPersonWould)
{
    ScriptedAlertPresenter presenter;
    std::vector<Answer> answers;
    const Alert plain {"T", "plain", {"OK", "Cancel"}, std::nullopt};
    const Alert field {"T", "field", {"OK", "Cancel"}, "preset"};
    struct Case {
        Alert alert;
        std::optional<std::size_t> button;  // none: Escape
        std::optional<std::string> typed;
        Answer expected;
    };
    // Text reaches the answer only for an alert with a field: typed text wins, no typing gives the
    // preset, and Escape drops it.
    const Case cases[] = {
        {plain, 1, std::nullopt, {1, std::nullopt}},
        {plain, 0, "ignored", {0, std::nullopt}},  // no text field, no text
        {field, 0, std::nullopt, {0, "preset"}},
        {field, 0, "typed", {0, "typed"}},
        {field, std::nullopt, "typed", {std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        ASSERT_NE(present(presenter, c.alert, answers), 0u);
        EXPECT_TRUE(answers.empty());  // never inside present()
        if (c.button)
            EXPECT_TRUE(presenter.tap(*c.button, c.typed));
        else
            EXPECT_TRUE(presenter.pressEscape());
        ASSERT_EQ(answers.size(), 1u) << c.alert.message;
        EXPECT_EQ(answers[0].button, c.expected.button) << c.alert.message;
        EXPECT_EQ(answers[0].text, c.expected.text) << c.alert.message;
        answers.clear();
    }
    // shown() keeps every presented alert after it is answered, while tap and pressEscape return
    // false once none is open.
    EXPECT_EQ(presenter.shown().size(), 5u);
    EXPECT_FALSE(presenter.tap(0));
    EXPECT_FALSE(presenter.pressEscape());
}

TEST(ScriptedAlertPresenter, BusyDismissAndGoingAway)
{
    std::vector<Answer> answers;
    auto presenter = std::make_unique<ScriptedAlertPresenter>();
    presenter->setBusy(true);
    // While busy, present() refuses with id 0 and adds nothing to shown().
    EXPECT_EQ(present(*presenter, {"T", "busy", {"OK"}, std::nullopt}, answers), 0u);
    EXPECT_TRUE(presenter->shown().empty());
    presenter->setBusy(false);

    const auto first = present(*presenter, {"T", "first", {"OK"}, std::nullopt}, answers);
    const auto second = present(*presenter, {"T", "second", {"OK"}, "x"}, answers);
    EXPECT_EQ(presenter->openAlerts(), (std::vector<plat::AlertId>{first, second}));
    // A dismiss answers with no button and no text, even though this alert's field holds "x".
    presenter->dismiss(second);
    presenter->dismiss(second);  // answered already: ignored
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].button, std::nullopt);
    EXPECT_EQ(answers[0].text, std::nullopt);

    // An answer that presents the next alert at once.
    presenter->present({"T", "third", {"OK"}, std::nullopt}, [&](auto, auto) {
        // This answer presents the fourth alert from inside the callback, so the presenter must
        // accept a present() call made during an answer.
        present(*presenter, {"T", "fourth", {"OK"}, std::nullopt}, answers);
    });
    // With first dismissed, third is the only open alert, so tap(0) answers it.
    presenter->dismiss(first);
    EXPECT_TRUE(presenter->tap(0));  // "third"
    EXPECT_EQ(presenter->shown().back().message, "fourth");
    presenter.reset();  // "fourth" is dismissed
    // Three recorded answers: second and first by dismiss, then fourth on destruction; third's
    // callback records nothing.
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2].button, std::nullopt);
}
