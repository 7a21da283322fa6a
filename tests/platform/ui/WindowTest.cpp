/*
 * Drives Window with TracingViewController, whose callbacks append named entries to a shared
 * Trace, to check which controller steps run inside a call and which wait for plat::mainQueue().
 * Loading, transition questions and swapping the root view are shown to happen synchronously,
 * while appearance and layout come on a later pass. The orientation test checks that the window's
 * supported orientations are the bitwise intersection of the application delegate's answer and the
 * root controller's mask, or the controller's mask alone when the delegate gives none.
 */
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/TracingViewController.h"

using hln::test::Trace;
using hln::test::TracingViewController;
using plat::Rect;

TEST(Window, MakeKeyAndVisibleLoadsAtOnceAndAppearsOnTheNextPass)
{
    auto trace = std::make_shared<Trace>();
    auto window = std::make_shared<plat::Window>(Rect(0, 0, 390, 844));
    auto root = std::make_shared<TracingViewController>("root", trace);
    window->setRootViewController(root);
    EXPECT_TRUE(window->isHidden());
    EXPECT_TRUE(trace->empty());  // nothing loads while the window is hidden

    window->makeKeyAndVisible();
    EXPECT_EQ(*trace, (Trace{"root.loadView", "root.viewDidLoad"}));
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(plat::Application::shared()->keyWindow(), window);
    ASSERT_EQ(window->subviews().size(), 1u);
    EXPECT_EQ(window->subviews().front(), root->view());
    EXPECT_EQ(root->view()->frame(), window->bounds());
    // The root view fills the window's bounds and gets mask 18, the value the View autoresizing
    // rows label width plus height, so it follows later resizes.
    EXPECT_EQ(root->view()->autoresizingMask(), 18u);

    window->makeKeyAndVisible();  // already visible: nothing more
    // One pass delivers the whole appear and layout sequence; the idle run after it adds nothing,
    // so none of it was queued twice.
    plat::mainQueue().runOnePass();
    EXPECT_EQ(*trace, (Trace{"root.loadView", "root.viewDidLoad", "root.willAppear", "root.willLayout",
                             "root.didLayout", "root.didAppear"}));
    plat::mainQueue().runUntilIdle();
    EXPECT_EQ(trace->size(), 6u);
}

TEST(Window, ResizeAsksFirstThenResizesAndLaysOutOnceOnTheNextPass)
{
    auto trace = std::make_shared<Trace>();
    auto window = std::make_shared<plat::Window>(Rect(0, 0, 390, 844));
    auto root = std::make_shared<TracingViewController>("root", trace);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    plat::mainQueue().runUntilIdle();
    trace->clear();

    window->resize({390, 844});  // same size: nothing
    window->resize({800, 600});
    window->resize({1024, 768});
    // Each real resize asks the controller at once with its old and new size, chained 390x844 to
    // 800x600 to 1024x768, and the root view takes the new frame immediately.
    EXPECT_EQ(*trace, (Trace{"root.willTransition 390x844->800x600", "root.willTransition 800x600->1024x768"}));
    EXPECT_EQ(root->view()->frame(), Rect(0, 0, 1024, 768));
    plat::mainQueue().runUntilIdle();
    // The two resizes share a single willLayout and didLayout pair on the next pass, four entries
    // in all.
    EXPECT_EQ(trace->size(), 4u);
    EXPECT_EQ(trace->at(2), "root.willLayout");
    EXPECT_EQ(trace->at(3), "root.didLayout");
}

TEST(Window, ReplacingTheRootOfAVisibleWindowSwapsViewsAndAppearance)
{
    auto trace = std::make_shared<Trace>();
    auto window = std::make_shared<plat::Window>(Rect(0, 0, 100, 100));
    auto first = std::make_shared<TracingViewController>("first", trace);
    auto second = std::make_shared<TracingViewController>("second", trace);
    window->setRootViewController(first);
    window->makeKeyAndVisible();
    plat::mainQueue().runUntilIdle();
    trace->clear();

    window->setRootViewController(second);
    // The old controller's disappearance runs fully before the new one loads, all within the call;
    // only the new didAppear waits for the queue.
    EXPECT_EQ(*trace, (Trace{"first.willDisappear", "first.didDisappear", "second.loadView", "second.viewDidLoad"}));
    ASSERT_EQ(window->subviews().size(), 1u);
    EXPECT_EQ(window->subviews().front(), second->view());
    EXPECT_EQ(first->view()->superview(), nullptr);
    plat::mainQueue().runUntilIdle();
    EXPECT_EQ(trace->back(), "second.didAppear");
}

TEST(Window, SupportedOrientationsAreTheApplicationsNarrowedByTheTopViewController)
{
    struct Delegate : plat::ApplicationDelegate {
        std::optional<plat::InterfaceOrientationMask> answer;
        std::optional<plat::InterfaceOrientationMask> supportedInterfaceOrientationsForWindow(
            plat::Application&, const plat::Window&) override
        {
            return answer;
        }
    };
    struct Row {
        std::optional<plat::InterfaceOrientationMask> application;
        plat::InterfaceOrientationMask controller;
        plat::InterfaceOrientationMask expected;
    };
    // Worked: 30 & 26 = 26, (8|16) & (2|8) = 8 and 2 & 24 = 0, so an empty intersection comes out
    // as 0; rows without an application answer give the controller's mask unchanged.
    const Row rows[] = {
        {std::nullopt, 30, 30},
        {std::nullopt, 2, 2},
        {30, 26, 26},
        {8 | 16, 2 | 8, 8},
        {2, 24, 0},
    };
    auto delegate = std::make_shared<Delegate>();
    plat::Application::shared()->setDelegate(delegate);
    auto window = std::make_shared<plat::Window>(Rect(0, 0, 100, 100));
    auto root = std::make_shared<TracingViewController>("root", std::make_shared<Trace>());
    window->setRootViewController(root);
    for (const auto& row : rows) {
        delegate->answer = row.application;
        root->orientations = row.controller;
        EXPECT_EQ(window->supportedInterfaceOrientations(), row.expected);
    }
}
