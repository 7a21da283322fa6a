// The navigation controller: its stack, the appearance of the view controllers it shows,
// its bar, and what its children answer about presentation.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/TracingViewController.h"

using hln::test::Trace;
using hln::test::TracingViewController;
using plat::Rect;

namespace {

// Members initialise in declaration order, and host and list call make, which reads trace, so
// trace must stay declared above them. navigation is built last, with list as its root.
struct Stack {
    std::shared_ptr<Trace> trace = std::make_shared<Trace>();
    std::shared_ptr<plat::Window> window = std::make_shared<plat::Window>(Rect(0, 0, 320, 480));
    std::shared_ptr<TracingViewController> host = make("host");
    std::shared_ptr<TracingViewController> list = make("list");
    std::shared_ptr<plat::NavigationController> navigation = plat::NavigationController::withRootViewController(list);

    std::shared_ptr<TracingViewController> make(const std::string& name)
    {
        return std::make_shared<TracingViewController>(name, trace);
    }
    // The host on screen presenting the navigation controller; trace cleared.
    void present()
    {
        window->setRootViewController(host);
        window->makeKeyAndVisible();
        // Draining the main queue lets the window's first appearance finish before anything is
        // presented.
        plat::mainQueue().runUntilIdle();
        list->navigationItem()->setTitle("Contacts");
        host->presentViewController(navigation, false);
        trace->clear();
    }
};

}  // namespace

TEST(NavigationController, PresentedItsRootAppearsUnderTheBar)
{
    Stack stack;
    stack.window->setRootViewController(stack.host);
    stack.window->makeKeyAndVisible();
    plat::mainQueue().runUntilIdle();
    stack.trace->clear();
    stack.host->presentViewController(stack.navigation, false);
    // The list loads first. Then the host's disappearance brackets the list's appearance and
    // layout.
    EXPECT_EQ(*stack.trace, (Trace {"list.loadView", "list.viewDidLoad", "host.willDisappear", "list.willAppear",
                                    "list.willLayout", "list.didLayout", "list.didAppear", "host.didDisappear"}));
    EXPECT_EQ(stack.list->parentViewController(), stack.navigation);
    EXPECT_EQ(stack.list->navigationController(), stack.navigation);
    EXPECT_EQ(stack.list->presentingViewController(), stack.host);
    EXPECT_EQ(stack.list->view()->superview(), stack.navigation->view());
    // The list sits below the bar and fills the rest: 480 minus kBarHeight high.
    EXPECT_EQ(stack.list->view()->frame(), Rect(0, plat::kBarHeight, 320, 480 - plat::kBarHeight));

    stack.navigation->setNavigationBarHidden(true);
    EXPECT_TRUE(stack.navigation->navigationBar()->isHidden());
    // With the bar hidden, the list takes the whole 320 by 480.
    EXPECT_EQ(stack.list->view()->frame(), Rect(0, 0, 320, 480));
}

TEST(NavigationController, PushAndPopSwapTheTopWithItsAppearanceCallbacks)
{
    Stack stack;
    stack.present();
    auto person = stack.make("person");
    person->navigationItem()->setTitle("Ada");
    // The pushed controller appears while the list disappears, and the list's view leaves the
    // hierarchy.
    stack.navigation->pushViewController(person, true);
    EXPECT_EQ(*stack.trace, (Trace {"person.loadView", "person.viewDidLoad", "list.willDisappear", "person.willAppear",
                                    "person.willLayout", "person.didLayout", "person.didAppear", "list.didDisappear"}));
    EXPECT_EQ(stack.navigation->topViewController(), person);
    EXPECT_EQ(stack.list->view()->superview(), nullptr);
    auto bar = stack.navigation->navigationBar();
    EXPECT_EQ(bar->title(), "Ada");
    // The back button carries the title of the list's item, the one below the top.
    EXPECT_EQ(bar->backButtonTitle(), "Contacts");

    // A view controller shown elsewhere is refused.
    plat::LogCapture log;
    // person is already in this stack, so the push is refused and logged, and the stack stays at
    // two.
    stack.navigation->pushViewController(person, false);
    EXPECT_TRUE(log.contains("cannot push a view controller that is already shown elsewhere"));
    EXPECT_EQ(stack.navigation->viewControllers().size(), 2u);

    // The back button pops.
    stack.trace->clear();
    // Tapping back pops the top controller, with the appearance callbacks mirrored.
    ASSERT_TRUE(bar->tapBackButton());
    EXPECT_EQ(*stack.trace, (Trace {"person.willDisappear", "list.willAppear", "list.willLayout", "list.didLayout",
                                    "list.didAppear", "person.didDisappear"}));
    EXPECT_EQ(person->parentViewController(), nullptr);
    EXPECT_EQ(person->view()->superview(), nullptr);
    EXPECT_EQ(bar->title(), "Contacts");
    // With only the root left, popping returns nullptr.
    EXPECT_EQ(stack.navigation->popViewControllerAnimated(false), nullptr);  // never the root

    // Pop to the root takes every other one off; only the top one had appeared.
    auto second = stack.make("second");
    auto third = stack.make("third");
    stack.navigation->pushViewController(second, false);
    stack.navigation->pushViewController(third, false);
    stack.trace->clear();
    // Popping to the root returns the popped controllers from bottom to top. second never
    // appeared, so it gets no disappearance callbacks.
    EXPECT_EQ(stack.navigation->popToRootViewControllerAnimated(false),
              (std::vector<std::shared_ptr<plat::ViewController>> {second, third}));
    EXPECT_EQ(*stack.trace, (Trace {"third.willDisappear", "list.willAppear", "list.willLayout", "list.didLayout",
                                    "list.didAppear", "third.didDisappear"}));
    EXPECT_EQ(stack.navigation->childViewControllers().size(), 1u);
}

TEST(NavigationController, ChildrenPresentAndDismissForTheirContainer)
{
    Stack stack;
    stack.present();
    auto person = stack.make("person");
    stack.navigation->pushViewController(person, false);

    // Presenting from a child stacks a screen on the navigation controller.
    auto picker = stack.make("picker");
    // The child's presentation lands on its container, the navigation controller.
    person->presentViewController(picker, false);
    EXPECT_EQ(stack.navigation->presentedViewController(), picker);
    EXPECT_EQ(picker->presentingViewController(), stack.navigation);
    // A presentation over the navigation controller does not change its visible controller, which
    // stays the top one.
    EXPECT_EQ(stack.navigation->visibleViewController(), stack.navigation->topViewController());

    // A child that presents nothing dismisses what its container presents, then the container.
    person->dismissViewControllerAnimated(false);
    EXPECT_EQ(stack.navigation->presentedViewController(), nullptr);
    EXPECT_EQ(stack.host->presentedViewController(), stack.navigation);
    bool completed = false;
    // The completion runs from the main queue and checks that only the host's view is left in the
    // window.
    person->dismissViewControllerAnimated(false, [&] { completed = stack.window->subviews().size() == 1; });
    EXPECT_EQ(stack.host->presentedViewController(), nullptr);
    // Dismissing the container makes its children disappear too.
    EXPECT_EQ(person->appearanceState(), plat::ViewController::AppearanceState::Disappeared);
    plat::mainQueue().runUntilIdle();
    EXPECT_TRUE(completed);
}
