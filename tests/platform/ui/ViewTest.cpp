/*
 * Exercises View through its public calls: subview ordering and moves, the weak superview link,
 * rejection of cycles, autoresizing when a superview's frame or bounds changes, rectangle
 * conversion through the tree, safe-area insets, change notifications, gesture recognizer
 * ownership and NativeView handle lifetime. Views come from makeView, and subviewsOf turns a
 * subview list into raw pointers so a whole ordering is checked in one comparison. The
 * autoresizing rows run as a parameterised suite, each giving a mask, a starting frame and the
 * frame expected once the superview grows from 100×100 to 200×300.
 */
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/NativeView.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

using plat::Rect;
using plat::View;
using plat::ViewChange;

namespace {

std::shared_ptr<View> makeView(const Rect& frame = {}) { return std::make_shared<View>(frame); }

// Lists the subviews in stored order, which runs from back to front: bringSubviewToFront moves a
// view to the end and sendSubviewToBack moves it to the start.
std::vector<View*> subviewsOf(const View& view)
{
    std::vector<View*> result;
    for (const auto& subview : view.subviews())
        result.push_back(subview.get());
    return result;
}

}  // namespace

TEST(View, SubviewOrderAndMovesKeepTheTreeConsistent)
{
    auto parent = makeView();
    auto other = makeView();
    auto a = makeView(), b = makeView(), c = makeView();
    parent->addSubview(a);
    parent->addSubview(b);
    parent->insertSubview(c, 0);
    EXPECT_EQ(subviewsOf(*parent), (std::vector<View*>{c.get(), a.get(), b.get()}));

    parent->bringSubviewToFront(c);
    parent->sendSubviewToBack(b);
    EXPECT_EQ(subviewsOf(*parent), (std::vector<View*>{b.get(), a.get(), c.get()}));
    parent->sendSubviewToBack(other);  // not a subview: ignored
    EXPECT_EQ(subviewsOf(*parent).size(), 3u);

    parent->addSubview(b);  // re-adding moves it to the top
    EXPECT_EQ(subviewsOf(*parent), (std::vector<View*>{a.get(), c.get(), b.get()}));

    other->insertSubview(a, 99);  // taken from its old superview; index clamped
    EXPECT_EQ(subviewsOf(*parent), (std::vector<View*>{c.get(), b.get()}));
    EXPECT_EQ(a->superview(), other);

    c->removeFromSuperview();
    EXPECT_EQ(c->superview(), nullptr);
    EXPECT_EQ(subviewsOf(*parent), (std::vector<View*>{b.get()}));
}

TEST(View, SuperviewIsAWeakBackLink)
{
    auto child = makeView();
    {
        auto parent = makeView();
        parent->addSubview(child);
        EXPECT_TRUE(child->isDescendantOf(*parent));
    }
    // The parent is destroyed with its block because only the local pointer owned it, and the
    // child's superview then reads as null instead of dangling.
    EXPECT_EQ(child->superview(), nullptr);
}

TEST(View, AddingItselfOrAnAncestorIsFatal)
{
    auto root = makeView(), middle = makeView(), leaf = makeView();
    root->addSubview(middle);
    middle->addSubview(leaf);
    // Both attempts throw plat::FatalError and leave the tree as it was, which the superview
    // checks below confirm.
    EXPECT_THROW(leaf->addSubview(root), plat::FatalError);
    EXPECT_THROW(middle->addSubview(middle), plat::FatalError);
    EXPECT_EQ(root->superview(), nullptr);
    EXPECT_EQ(leaf->superview(), middle);
}

struct AutoresizeCase {
    const char* name;
    plat::AutoresizingMask mask;
    Rect frame;
    Rect expected;  // after the 100×100 superview becomes 200×300
};

class ViewAutoresizing : public ::testing::TestWithParam<AutoresizeCase> {};

TEST_P(ViewAutoresizing, SharesTheChangeAmongFlexibleParts)
{
    const auto& c = GetParam();
    auto parent = makeView(Rect(0, 0, 100, 100));
    auto child = makeView(c.frame);
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child);
    // The mask is set and the child added before this resize, so what the mask shares out is 100
    // extra width and 200 extra height.
    parent->setFrame(Rect(0, 0, 200, 300));
    EXPECT_EQ(child->frame(), c.expected) << c.name;
}

// Worked: with all four margins flexible, the 20×20 child at 40,40 has 40 on each side, so the
// extra 100 width splits 50/50 and the extra 200 height 100/100, giving 90,140. With width and
// right margin flexible, width 25 and right margin 75 take the extra 100 in that proportion, so
// the width becomes 50. Zero margins take nothing unless every flexible part is zero, when they
// share equally.
INSTANTIATE_TEST_SUITE_P(
    Masks, ViewAutoresizing,
    ::testing::Values(
        AutoresizeCase{"none stays pinned", 0, Rect(10, 10, 20, 20), Rect(10, 10, 20, 20)},
        AutoresizeCase{"width+height (18) fills", 18, Rect(0, 0, 100, 100), Rect(0, 0, 200, 300)},
        AutoresizeCase{"all margins (45) keep it centred", 45, Rect(40, 40, 20, 20), Rect(90, 140, 20, 20)},
        AutoresizeCase{"width+bottom margin (34) keeps a top strip", 34, Rect(0, 0, 100, 20), Rect(0, 0, 200, 20)},
        AutoresizeCase{"left margin only moves it", 1 | 8, Rect(10, 10, 20, 20), Rect(110, 210, 20, 20)},
        AutoresizeCase{"width and right margin in proportion", 2 | 4, Rect(0, 0, 25, 10), Rect(0, 0, 50, 10)},
        AutoresizeCase{"zero margins take no share", 1 | 2 | 4, Rect(0, 0, 100, 10), Rect(0, 0, 200, 10)},
        AutoresizeCase{"flexible parts all zero share equally", 1 | 4 | 8 | 32, Rect(0, 0, 100, 100),
                       Rect(50, 100, 100, 100)}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(View, AutoresizingPropagatesDownAndCanBeSwitchedOff)
{
    auto root = makeView(Rect(0, 0, 100, 100));
    auto middle = makeView(Rect(0, 0, 100, 100));
    auto leaf = makeView(Rect(0, 0, 100, 100));
    middle->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
    leaf->setAutoresizingMask(plat::kAutoresizingFlexibleWidth);
    root->addSubview(middle);
    middle->addSubview(leaf);

    root->setBounds(Rect(0, 0, 300, 100));  // keeps the centre: frame origin moves left
    // Worked: the old centre is 50,50, and a 300-wide frame about it starts at 50 − 150 = −100.
    EXPECT_EQ(root->frame(), Rect(-100, 0, 300, 100));
    EXPECT_EQ(leaf->frame(), Rect(0, 0, 300, 100));

    // With this off, middle still follows root but passes nothing on, so leaf keeps the 300 width
    // it already had.
    middle->setAutoresizesSubviews(false);
    root->setFrame(Rect(0, 0, 50, 100));
    EXPECT_EQ(middle->frame(), Rect(0, 0, 50, 100));
    EXPECT_EQ(leaf->frame(), Rect(0, 0, 300, 100));
}

TEST(View, ConvertsRectanglesThroughOffsetsAndBoundsOrigins)
{
    auto window = std::make_shared<plat::Window>(Rect(0, 0, 400, 800));
    auto content = makeView(Rect(0, 50, 400, 750));
    auto scrolled = makeView(Rect(10, 10, 200, 200));
    window->addSubview(content);
    content->addSubview(scrolled);
    scrolled->setBounds(Rect(0, 30, 200, 200));  // scrolled down by 30

    auto label = makeView(Rect(5, 40, 10, 10));
    scrolled->addSubview(label);
    // Worked: label's origin 5,40, minus scrolled's bounds origin 0,30, plus scrolled's 10,10 and
    // content's 0,50, gives 15,70; a null view here means the window.
    EXPECT_EQ(label->convertRectToView(label->bounds(), nullptr), Rect(15, 70, 10, 10));
    EXPECT_EQ(content->convertRectFromView(Rect(0, 0, 1, 1), label.get()), Rect(15, 20, 1, 1));
    // Reverse path: 0,0 minus content's 0,50 and scrolled's 10,10, plus the bounds origin 0,30,
    // gives −10,−30.
    EXPECT_EQ(scrolled->convertRectFromView(Rect(0, 0, 400, 20), nullptr), Rect(-10, -30, 400, 20));
    EXPECT_EQ(label->window(), window);
    EXPECT_EQ(makeView()->window(), nullptr);
}

TEST(View, SafeAreaInsetsAreTheWindowsInsetsTheViewOverlaps)
{
    auto window = std::make_shared<plat::Window>(Rect(0, 0, 400, 800));
    window->setSafeAreaInsets({44, 0, 34, 0});
    auto full = makeView(Rect(0, 0, 400, 800));
    auto below = makeView(Rect(0, 20, 400, 700));
    window->addSubview(full);
    window->addSubview(below);
    EXPECT_EQ(window->safeAreaInsets(), (plat::EdgeInsets{44, 0, 34, 0}));
    EXPECT_EQ(full->safeAreaInsets(), (plat::EdgeInsets{44, 0, 34, 0}));
    // below spans y 20 to 720: the 44-point top inset overlaps it by 44 − 20 = 24, while the
    // bottom inset starts at 766, past its end, so its bottom is 0.
    EXPECT_EQ(below->safeAreaInsets(), (plat::EdgeInsets{24, 0, 0, 0}));
    EXPECT_EQ(makeView(Rect(0, 0, 10, 10))->safeAreaInsets(), plat::EdgeInsets{});
}

TEST(View, PostsEachRealChangeOnceWithItsKind)
{
    auto parent = makeView(Rect(0, 0, 100, 100));
    auto child = makeView();
    std::vector<ViewChange> changes;
    // Observing only parent.get() keeps the child's own changes out; the ViewChange arrives in
    // Notification::object as a std::any.
    auto token = View::changeCenter().addObserver(plat::ViewDidChangeNotification, parent.get(),
                                                  [&](const plat::Notification& n) {
                                                      changes.push_back(std::any_cast<ViewChange>(n.object));
                                                  });
    parent->setFrame(Rect(0, 0, 100, 100));  // unchanged: nothing
    parent->setFrame(Rect(0, 0, 120, 100));
    parent->setCenter({0, 0});
    parent->addSubview(child);
    child->removeFromSuperview();
    parent->setHidden(false);  // unchanged
    parent->setHidden(true);
    parent->setAlpha(7);       // clamped to 1: unchanged
    parent->setAlpha(0.5);
    parent->setAlpha(std::nan(""));  // ignored
    parent->setBackgroundColor(plat::Color{1, 0, 0, 1});
    parent->setBackgroundColor(std::nullopt);
    parent->setUserInteractionEnabled(false);
    parent->addGestureRecognizer(std::make_shared<plat::LongPressGestureRecognizer>());
    parent->setTag(3);  // no rendering change: not posted

    using C = ViewChange;
    // Tally: the wider frame and the new centre give two geometry changes, add and remove two
    // subview changes, hiding, alpha 0.5 and both colour changes four appearance changes, and
    // disabling interaction plus adding a recognizer two interaction changes.
    EXPECT_EQ(changes, (std::vector<ViewChange>{C::Geometry, C::Geometry, C::Subviews, C::Subviews, C::Appearance,
                                                C::Appearance, C::Appearance, C::Appearance, C::Interaction,
                                                C::Interaction}));
    EXPECT_EQ(parent->alpha(), 0.5);
    EXPECT_EQ(parent->frame(), Rect(-60, -50, 120, 100));
}

TEST(View, GestureRecognizersBelongToOneViewAndActOnlyWhileAttachedAndEnabled)
{
    std::vector<plat::GestureRecognizer::State> seen;
    auto recognizer = std::make_shared<plat::LongPressGestureRecognizer>(
        [&](plat::GestureRecognizer& r) { seen.push_back(r.state()); });
    using State = plat::GestureRecognizer::State;

    recognizer->simulate(State::Began);  // not attached: ignored
    auto first = makeView(), second = makeView();
    first->addGestureRecognizer(recognizer);
    second->addGestureRecognizer(recognizer);
    EXPECT_TRUE(first->gestureRecognizers().empty());
    ASSERT_EQ(second->gestureRecognizers().size(), 1u);
    EXPECT_EQ(recognizer->view(), second);

    recognizer->simulate(State::Began);
    // Disabling resets the state to Possible and the Ended simulated while disabled is dropped, so
    // seen gets only the Began before it and the Ended after re-enabling.
    recognizer->setEnabled(false);
    EXPECT_EQ(recognizer->state(), State::Possible);
    recognizer->simulate(State::Ended);
    recognizer->setEnabled(true);
    recognizer->simulate(State::Ended);
    second->removeGestureRecognizer(recognizer);
    EXPECT_EQ(recognizer->view(), nullptr);
    recognizer->simulate(State::Began);
    EXPECT_EQ(seen, (std::vector<State>{State::Began, State::Ended}));
}

TEST(View, ANativeViewKeepsItsWidgetHandleForItsLife)
{
    int released = 0;
    int widget = 7;  // stands for a toolkit widget
    // The deleter only counts calls, so the test sees when the NativeView gives up its share of
    // the handle; the local int is never freed.
    auto view = std::make_shared<plat::NativeView>(std::shared_ptr<void>(&widget, [&](void*) { ++released; }),
                                                   Rect(0, 0, 10, 20));
    auto parent = makeView();
    parent->addSubview(view);
    EXPECT_EQ(view->nativeWidget(), &widget);
    EXPECT_EQ(view->frame(), Rect(0, 0, 10, 20));
    view->removeFromSuperview();
    // Leaving the superview keeps the handle; only destroying the NativeView releases it, once.
    EXPECT_EQ(released, 0);
    view.reset();
    EXPECT_EQ(released, 1);
    EXPECT_EQ(plat::NativeView(nullptr).nativeWidget(), nullptr);
}
