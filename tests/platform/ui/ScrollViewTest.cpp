/*
 * Tests two view behaviours. The first is the status-bar tap: it scrolls to the top only when
 * exactly one visible scroll view with scrollsToTop set is in the key window and its delegate
 * agrees. The second is alpha changes made inside transitionWithView: they record a timed
 * transition while the model takes the end value at once. The main queue is advanced by hand to
 * time the transition's completion.
 */
#include "platform/ui/ScrollView.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "tests/support/PlatformFixture.h"

namespace {

// Answers the should-scroll question with a fixed value and counts asks and finished scrolls; one
// instance is shared by every scroll view in a case.
class AnsweringDelegate : public plat::ScrollViewDelegate {
public:
    explicit AnsweringDelegate(bool answer) : m_answer(answer) {}
    bool scrollViewShouldScrollToTop(plat::ScrollView&) override
    {
        ++asked;
        return m_answer;
    }
    void scrollViewDidScrollToTop(plat::ScrollView&) override { ++scrolled; }
    int asked = 0;
    int scrolled = 0;

private:
    bool m_answer;
};

TEST(ScrollViewTest, AStatusBarTapScrollsTheOneScrollViewThatScrollsToTopWhenItsDelegateAgrees)
{
    struct Case {
        const char* name;
        int scrollViews;  // that scroll to the top
        bool hiddenOne;   // one more, hidden
        bool answer;
        bool scrolled;
    };
    const Case cases[] = {
        {"one that agrees", 1, false, true, true},
        {"one that refuses", 1, false, false, false},
        {"two", 2, false, true, false},
        {"one and a hidden one", 1, true, true, true},
        {"none", 0, false, true, false},
    };
    for (const auto& c : cases) {
        // Each case starts from a reset platform, so windows and views from earlier cases do not
        // count as candidates.
        hln::test::resetPlatform();
        auto window = std::make_shared<plat::Window>(plat::Rect(0, 0, 100, 100));
        window->makeKeyAndVisible();
        auto delegate = std::make_shared<AnsweringDelegate>(c.answer);
        std::vector<std::shared_ptr<plat::ScrollView>> views;
        // Views at or past the scrollViews count are hidden, so the hidden case adds one hidden
        // view after the visible one.
        for (int i = 0; i < c.scrollViews + (c.hiddenOne ? 1 : 0); ++i) {
            auto view = std::make_shared<plat::ScrollView>(plat::Rect(0, 0, 100, 100));
            // An offset of 50 makes a scroll to the top visible as the offset dropping to 0.
            view->setContentOffset({0, 50});
            view->setDelegate(delegate);
            view->setHidden(i >= c.scrollViews);
            window->addSubview(view);
            views.push_back(view);
        }
        // Present in every case with scrollsToTop off, so it never counts toward the single
        // candidate.
        auto other = std::make_shared<plat::ScrollView>();
        other->setScrollsToTop(false);
        window->addSubview(other);

        EXPECT_EQ(plat::Application::shared()->simulateStatusBarTap(), c.scrolled) << c.name;
        // The delegate is asked only when exactly one candidate exists; with two or none the tap
        // asks nobody and scrolls nothing.
        EXPECT_EQ(delegate->asked, c.scrollViews == 1 ? 1 : 0) << c.name;
        EXPECT_EQ(delegate->scrolled, c.scrolled ? 1 : 0) << c.name;
        if (!views.empty()) {
            EXPECT_EQ(views.front()->contentOffset(), plat::Point(0, c.scrolled ? 0 : 50)) << c.name;
            EXPECT_EQ(views.front()->frame(), plat::Rect(0, 0, 100, 100)) << c.name;  // the content moves, not the view
        }
    }
}

TEST(ViewAnimationTest, AlphaChangesInsideATransitionAreTimedAndTheCompletionWaitsForTheDuration)
{
    auto view = std::make_shared<plat::View>(plat::Rect(0, 0, 10, 10));
    std::vector<bool> completions;
    plat::View::transitionWithView(view, 0.5, [&] { view->setAlpha(0.25); },
                                   [&](bool finished) { completions.push_back(finished); });
    EXPECT_EQ(view->alpha(), 0.25);  // the model holds the end value at once
    ASSERT_TRUE(view->alphaTransition());
    EXPECT_EQ(view->alphaTransition()->from, 1.0);
    EXPECT_EQ(view->alphaTransition()->duration, 0.5);
    // The serial tells this transition apart from the next one below.
    const auto serial = view->alphaTransition()->serial;

    // 0.49 s is short of the 0.5 s duration; the further 0.01 s reaches it and the completion runs
    // once with finished true.
    plat::mainQueue().advance(plat::Duration(0.49));
    EXPECT_TRUE(completions.empty());
    plat::mainQueue().advance(plat::Duration(0.01));
    EXPECT_EQ(completions, std::vector<bool>{true});

    // A second transition is another one; a change outside any is immediate.
    plat::View::transitionWithView(view, -3, [&] { view->setAlpha(1); }, nullptr);
    ASSERT_TRUE(view->alphaTransition());
    EXPECT_NE(view->alphaTransition()->serial, serial);
    // The -3 duration was recorded as 0.0.
    EXPECT_EQ(view->alphaTransition()->duration, 0.0);
    view->setAlpha(0.5);
    // A setAlpha outside any transition clears the recorded transition.
    EXPECT_FALSE(view->alphaTransition());
    // Drains the queued work so nothing from this test is left on the shared main queue.
    plat::mainQueue().runUntilIdle();
}

}  // namespace
