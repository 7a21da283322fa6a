/*
 * Tests the view controller model: lazy view loading and its failures, appearance callbacks that
 * never repeat a state, and modal presentation and dismissal whose completions wait for the next
 * main-queue pass. It also covers refused or failed presentations that link nothing, orientation
 * and status-bar answers, and key equivalents routed to a screen's bar items or buttons. Most
 * tests build a Scene whose controllers share one trace, show the root, then compare the callbacks
 * in order.
 */
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScriptedAlertPresenter.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/TracingViewController.h"

using hln::test::Trace;
using hln::test::TracingViewController;
using plat::Rect;

namespace {

// A 300x600 window with a traced root; make() gives each new controller the same trace, so orders
// across controllers can be compared.
struct Scene {
    std::shared_ptr<Trace> trace = std::make_shared<Trace>();
    std::shared_ptr<plat::Window> window = std::make_shared<plat::Window>(Rect(0, 0, 300, 600));
    // Declared after trace, so make() sees an initialized trace when the root is built.
    std::shared_ptr<TracingViewController> root = make("root");

    std::shared_ptr<TracingViewController> make(const std::string& name)
    {
        return std::make_shared<TracingViewController>(name, trace);
    }
    // Root on screen, trace cleared.
    void show()
    {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // Drains the queue so the root's appearance has finished before the trace is cleared,
        // leaving tests only their own callbacks.
        plat::mainQueue().runUntilIdle();
        trace->clear();
    }
};

}  // namespace

TEST(ViewController, LoadsItsViewOnceOnFirstAccess)
{
    // The loaded view takes the main screen's bounds as its frame, as checked below.
    plat::Screen::main()->setBounds(Rect(0, 0, 320, 480));
    auto trace = std::make_shared<Trace>();
    auto controller = std::make_shared<TracingViewController>("vc", trace);
    EXPECT_FALSE(controller->isViewLoaded());
    EXPECT_EQ(controller->viewIfLoaded(), nullptr);

    auto view = controller->view();
    EXPECT_EQ(controller->view(), view);
    EXPECT_EQ(*trace, (Trace{"vc.loadView", "vc.viewDidLoad"}));
    EXPECT_EQ(view->frame(), Rect(0, 0, 320, 480));

    controller->setView(nullptr);  // unloaded: the next access loads again
    EXPECT_NE(controller->view(), view);
    // Four entries: loadView and viewDidLoad for each of the two loads.
    EXPECT_EQ(trace->size(), 4u);
}

TEST(ViewController, LoadViewMustSetAViewAndMayNotRecurse)
{
    struct NoView : plat::ViewController {
        plat::ErrorOr<void> loadView() override { return {}; }
    };
    // A loadView that succeeds without setting a view makes view() throw a FatalError.
    EXPECT_THROW(std::make_shared<NoView>()->view(), plat::FatalError);

    struct AsksDuringLoad : plat::ViewController {
        std::shared_ptr<plat::View> seenDuringLoad = std::make_shared<plat::View>();
        plat::ErrorOr<void> loadView() override
        {
            // view() called during the load returns null rather than starting another load, as
            // seenDuringLoad shows.
            seenDuringLoad = view();
            setView(std::make_shared<plat::View>());
            return {};
        }
    };
    auto controller = std::make_shared<AsksDuringLoad>();
    EXPECT_NE(controller->view(), nullptr);
    EXPECT_EQ(controller->seenDuringLoad, nullptr);
}

TEST(ViewController, AppearanceCallbacksNeverRepeatAState)
{
    auto trace = std::make_shared<Trace>();
    TracingViewController controller("vc", trace);
    controller.beginAppearanceTransition(true, false);
    // A second begin or end in the same state adds nothing.
    controller.beginAppearanceTransition(true, false);
    controller.endAppearanceTransition();
    controller.endAppearanceTransition();
    controller.beginAppearanceTransition(true, false);  // already on screen
    controller.beginAppearanceTransition(false, true);
    // Turning back while disappearing gives willAppear, and its end gives didAppear with no
    // didDisappear in between.
    controller.beginAppearanceTransition(true, true);  // turns back while disappearing
    controller.endAppearanceTransition();
    EXPECT_EQ(*trace, (Trace{"vc.willAppear", "vc.didAppear", "vc.willDisappear", "vc.willAppear", "vc.didAppear"}));
    EXPECT_EQ(controller.appearanceState(), plat::ViewController::AppearanceState::Appeared);
}

TEST(ViewController, PresentingAndDismissingOnScreenSwapsAppearanceAndCompletesOnTheNextPass)
{
    Scene scene;
    scene.show();
    auto sheet = scene.make("sheet");
    int completions = 0;
    scene.root->presentViewController(sheet, true, [&] { ++completions; });

    // The sheet loads first, and the root's willDisappear comes before the sheet's willAppear. The
    // sheet lays out inside the window, and its didAppear comes before the root's didDisappear.
    EXPECT_EQ(*scene.trace, (Trace{"sheet.loadView", "sheet.viewDidLoad", "root.willDisappear", "sheet.willAppear",
                                   "sheet.willLayout", "sheet.didLayout", "sheet.didAppear", "root.didDisappear"}));
    EXPECT_EQ(scene.root->presentedViewController(), sheet);
    EXPECT_EQ(sheet->presentingViewController(), scene.root);
    EXPECT_EQ(scene.window->subviews().back(), sheet->view());
    // A full-screen presentation: the sheet's view fills the window and is its last subview.
    EXPECT_EQ(sheet->view()->frame(), scene.window->bounds());
    EXPECT_EQ(scene.window->topViewController(), sheet);
    EXPECT_EQ(completions, 0);
    // The completion waits for one main-queue pass although the presentation itself finished
    // synchronously.
    plat::mainQueue().runOnePass();
    EXPECT_EQ(completions, 1);

    auto alert = scene.make("alert");
    sheet->presentViewController(alert, false);
    scene.trace->clear();

    scene.root->dismissViewControllerAnimated(true, [&] { ++completions; });  // takes the whole stack down
    // Only the top (alert) and the root get callbacks; the sheet in the middle was already off
    // screen and hears nothing.
    EXPECT_EQ(*scene.trace, (Trace{"alert.willDisappear", "root.willAppear", "root.willLayout", "root.didLayout",
                                   "root.didAppear", "alert.didDisappear"}));
    EXPECT_EQ(scene.root->presentedViewController(), nullptr);
    EXPECT_EQ(sheet->presentedViewController(), nullptr);
    EXPECT_EQ(alert->presentingViewController(), nullptr);
    // Both presented views leave the window, so only the root's view remains.
    EXPECT_EQ(scene.window->subviews().size(), 1u);
    EXPECT_EQ(sheet->view()->superview(), nullptr);
    plat::mainQueue().runOnePass();
    EXPECT_EQ(completions, 2);
}

TEST(ViewController, DismissFromThePresentedOneAndRefusedPresentations)
{
    Scene scene;
    scene.show();
    auto sheet = scene.make("sheet");
    auto other = scene.make("other");
    scene.root->presentViewController(sheet, false);

    // LogCapture collects log lines for the rest of the scope, so each refusal below adds one
    // line.
    plat::LogCapture log;
    scene.root->presentViewController(other, false);  // already presenting
    scene.make("x")->presentViewController(sheet, false);  // already presented
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(scene.root->presentedViewController(), sheet);
    // A refused presentation never loads the controller's view.
    EXPECT_FALSE(other->isViewLoaded());

    sheet->dismissViewControllerAnimated(false);  // presents nothing: dismisses itself
    EXPECT_EQ(scene.root->presentedViewController(), nullptr);
    EXPECT_EQ(scene.root->appearanceState(), plat::ViewController::AppearanceState::Appeared);

    bool completed = false;
    // The completion still runs on the next pass although there is nothing to dismiss.
    scene.root->dismissViewControllerAnimated(false, [&] { completed = true; });  // nothing to dismiss
    plat::mainQueue().runOnePass();
    EXPECT_TRUE(completed);
}

TEST(ViewController, RefusedAndFailedPresentationsLinkNothingAndNeverComplete)
{
    // A screen whose view cannot be made.
    struct Broken : plat::ViewController {
        // Returns an error instead of setting a view, so presenting it must fail.
        plat::ErrorOr<void> loadView() override { return plat::Error("test", 1, "no picture"); }
    };
    Scene scene;
    scene.show();
    int completions = 0;
    plat::LogCapture log;
    auto broken = std::make_shared<Broken>();
    scene.root->presentViewController(broken, false, [&] { ++completions; });
    EXPECT_TRUE(log.contains("cannot present a view controller whose view did not load: no picture"));
    EXPECT_EQ(scene.root->presentedViewController(), nullptr);
    EXPECT_EQ(broken->presentingViewController(), nullptr);
    EXPECT_EQ(scene.window->subviews().size(), 1u);
    EXPECT_EQ(scene.root->appearanceState(), plat::ViewController::AppearanceState::Appeared);

    // A screen (in a navigation controller) that cannot set itself up dismisses itself
    // while its view loads: nothing of it reaches the window.
    struct GivesUp : plat::ViewController {
        // Dismisses from viewDidLoad, which runs while the presentation is still loading its view.
        void viewDidLoad() override { dismissViewControllerAnimated(true); }
    };
    auto givesUp = plat::NavigationController::withRootViewController(std::make_shared<GivesUp>());
    scene.root->presentViewController(givesUp, true, [&] { ++completions; });
    EXPECT_TRUE(log.contains("dismissed while it loaded"));
    EXPECT_EQ(scene.root->presentedViewController(), nullptr);
    EXPECT_EQ(givesUp->presentingViewController(), nullptr);
    EXPECT_EQ(scene.window->subviews().size(), 1u);

    // The root still presents a working screen afterwards; a second one is refused.
    auto sheet = scene.make("sheet");
    scene.root->presentViewController(sheet, false, [&] { ++completions; });
    // While the sheet is presented this one is refused and its completion never runs, so
    // completions ends at 1, from the sheet alone.
    scene.root->presentViewController(scene.make("second"), false, [&] { ++completions; });
    EXPECT_TRUE(log.contains("cannot present a view controller while already presenting one"));
    plat::mainQueue().runUntilIdle();
    EXPECT_EQ(completions, 1);
    // The window lists the root and the one presentation that succeeded, nothing from the
    // failures.
    EXPECT_EQ(scene.window->viewControllers(), (std::vector<std::shared_ptr<plat::ViewController>> {scene.root, sheet}));
}

TEST(ViewController, AViewThatFailsToLoadIsReportedAndAFatalErrorWhileLoadingReachesTheTest)
{
    struct Failing : plat::ViewController {
        int loads = 0;
        plat::ErrorOr<void> loadView() override
        {
            ++loads;
            TRY(ViewController::loadView());  // a view made, then given up: nothing stays loaded
            return plat::Error("test", 1, "no camera");
        }
    };
    Scene scene;
    scene.show();
    plat::LogCapture log;

    auto failing = std::make_shared<Failing>();
    // loadedView returns the load's error instead of throwing, while view() turns the same failure
    // into a FatalError and logs it.
    auto loaded = failing->loadedView();
    ASSERT_TRUE(loaded.isError());
    EXPECT_EQ(loaded.error().reason(), "no camera");
    EXPECT_FALSE(failing->isViewLoaded());
    EXPECT_THROW(failing->view(), plat::FatalError);  // where a view must be there
    EXPECT_TRUE(log.contains("the view did not load: no camera"));
    // Two loads: loadedView and view() each start a new attempt because nothing stayed loaded.
    EXPECT_EQ(failing->loads, 2);  // each access tries again

    // Inside a navigation controller the root's failure is the container's: refused, logged.
    auto navigation = plat::NavigationController::withRootViewController(std::make_shared<Failing>());
    int completions = 0;
    scene.root->presentViewController(navigation, false, [&] { ++completions; });
    EXPECT_TRUE(log.contains("cannot present a view controller whose view did not load: no camera"));
    EXPECT_FALSE(navigation->isViewLoaded());
    EXPECT_EQ(scene.root->presentedViewController(), nullptr);

    // A fatal error while a presented view loads (an assertion, or a test's own) reaches
    // the caller: the presentation does not take it for a failed load.
    struct NoView : plat::ViewController {
        plat::ErrorOr<void> loadView() override { return {}; }
    };
    struct Asserts : plat::ViewController {
        plat::ErrorOr<void> loadView() override { plat::fatal("the test stops here"); }
    };
    using Screens = std::vector<std::shared_ptr<plat::ViewController>>;
    // NoView sets no view and Asserts calls fatal; both throw out of presentViewController instead
    // of being logged as failed loads.
    for (const auto& screen : Screens {std::make_shared<NoView>(), std::make_shared<Asserts>()}) {
        EXPECT_THROW(scene.root->presentViewController(screen, false, [&] { ++completions; }), plat::FatalError);
        EXPECT_EQ(scene.root->presentedViewController(), nullptr);
        EXPECT_EQ(screen->presentingViewController(), nullptr);
    }
    EXPECT_EQ(scene.window->subviews().size(), 1u);

    // Nothing stuck: the root presents a working screen afterwards.
    auto sheet = scene.make("sheet");
    // The only completion counted: the refused, failed and throwing presentations above never
    // complete.
    scene.root->presentViewController(sheet, false, [&] { ++completions; });
    plat::mainQueue().runUntilIdle();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(scene.root->presentedViewController(), sheet);
}

TEST(ViewController, KeepsItsPresentationAndTransitionStyles)
{
    auto controller = std::make_shared<plat::ViewController>();
    // A new controller defaults to full screen and cover vertical.
    EXPECT_EQ(controller->modalPresentationStyle(), plat::ModalPresentationStyle::FullScreen);
    EXPECT_EQ(controller->modalTransitionStyle(), plat::ModalTransitionStyle::CoverVertical);
    controller->setModalPresentationStyle(plat::ModalPresentationStyle::FormSheet);
    controller->setModalTransitionStyle(plat::ModalTransitionStyle::CrossDissolve);
    EXPECT_EQ(controller->modalPresentationStyle(), plat::ModalPresentationStyle::FormSheet);
    EXPECT_EQ(controller->modalTransitionStyle(), plat::ModalTransitionStyle::CrossDissolve);
}

TEST(ViewController, AnAlertShowsOverAPresentedScreenAndLeavesItThere)
{
    Scene scene;
    scene.show();
    auto sheet = scene.make("sheet");
    scene.root->presentViewController(sheet, false);
    auto alerts = std::make_shared<plat::ScriptedAlertPresenter>();
    // setShared swaps the shared presenter, so shared() now returns the scripted one.
    plat::AlertPresenter::setShared(alerts);
    std::optional<std::size_t> answer;
    ASSERT_NE(plat::AlertPresenter::shared()->present({"Camera", "No access", {"OK", "Settings"}},
                                                      [&](auto button, auto) { answer = button; }),
              0u);
    scene.trace->clear();
    // tap(1) answers with button index 1, the "Settings" button.
    ASSERT_TRUE(alerts->tap(1));
    EXPECT_EQ(answer, 1u);
    EXPECT_TRUE(scene.trace->empty());  // the screen beneath never left
    EXPECT_EQ(scene.window->topViewController(), sheet);
    // The answer dismisses the screen; its completion comes after it is gone.
    bool gone = false;
    // The completion checks that the sheet's view has already left the window when it runs.
    sheet->dismissViewControllerAnimated(true, [&] { gone = sheet->view()->superview() == nullptr; });
    plat::mainQueue().runUntilIdle();
    EXPECT_TRUE(gone);
}

TEST(ViewController, PresentedBeforeTheWindowAppearsItIsTheOneThatAppears)
{
    Scene scene;
    // Unlike show(), the queue is not drained here, so the root has not yet appeared when the
    // sheet is presented.
    scene.window->setRootViewController(scene.root);
    scene.window->makeKeyAndVisible();
    auto sheet = scene.make("sheet");
    scene.root->presentViewController(sheet, false);
    scene.trace->clear();

    plat::mainQueue().runUntilIdle();
    // The root gets no appearance callbacks, only layout; the sheet is the one that appears, laid
    // out after the root.
    EXPECT_EQ(*scene.trace, (Trace{"sheet.willAppear", "root.willLayout", "root.didLayout", "sheet.willLayout",
                                   "sheet.didLayout", "sheet.didAppear"}));
}

TEST(ViewController, DefaultOrientationAnswers)
{
    using plat::InterfaceOrientation;
    struct Row {
        InterfaceOrientation orientation;
        plat::InterfaceOrientationMask mask;
        bool autorotates;
    };
    // One bit per orientation: Portrait 2, upside down 4, landscape right 8, landscape left 16,
    // and Unknown 0.
    const Row rows[] = {
        {InterfaceOrientation::Unknown, 0, false},
        {InterfaceOrientation::Portrait, 2, true},
        {InterfaceOrientation::PortraitUpsideDown, 4, false},
        {InterfaceOrientation::LandscapeRight, 8, true},
        {InterfaceOrientation::LandscapeLeft, 16, true},
    };
    plat::ViewController controller;
    // 26 = 2 + 8 + 16: every orientation except upside down, matching the autorotate column.
    EXPECT_EQ(controller.supportedInterfaceOrientations(), 26u);
    EXPECT_TRUE(controller.shouldAutorotate());
    for (const auto& row : rows) {
        EXPECT_EQ(plat::orientationMask(row.orientation), row.mask) << int(row.orientation);
        EXPECT_EQ(controller.shouldAutorotateToInterfaceOrientation(row.orientation), row.autorotates)
            << int(row.orientation);
    }
}

TEST(ViewController, StatusBarFollowsTheTopViewControllersAnswers)
{
    auto application = plat::Application::shared();
    Scene scene;
    // Set before show so the first appearance already applies them.
    scene.root->hidesStatusBar = true;
    scene.root->statusBarStyle = plat::StatusBarStyle::LightContent;
    scene.show();
    EXPECT_TRUE(application->isStatusBarHidden());
    EXPECT_EQ(application->statusBarStyle(), plat::StatusBarStyle::LightContent);

    auto sheet = scene.make("sheet");
    scene.root->presentViewController(sheet, false);
    // The presented sheet is now on top with default answers, and these replace the root's.
    EXPECT_FALSE(application->isStatusBarHidden());
    EXPECT_EQ(application->statusBarStyle(), plat::StatusBarStyle::Default);
    scene.root->hidesStatusBar = false;
    scene.root->setNeedsStatusBarAppearanceUpdate();  // not on top: no effect
    sheet->hidesStatusBar = true;
    sheet->setNeedsStatusBarAppearanceUpdate();
    EXPECT_TRUE(application->isStatusBarHidden());
    // After the dismiss the root is on top again, and it now answers false.
    sheet->dismissViewControllerAnimated(false);
    EXPECT_FALSE(application->isStatusBarHidden());

    // With controller-based appearance off, a controller's update request no longer changes the
    // status bar.
    application->setViewControllerBasedStatusBarAppearance(false);
    scene.root->hidesStatusBar = true;
    scene.root->setNeedsStatusBarAppearanceUpdate();
    EXPECT_FALSE(application->isStatusBarHidden());
}

TEST(ViewController, KeysTapTheScreensControlThatCarriesThem)
{
    using plat::BarButtonItem;
    using plat::BarButtonSystemItem;
    using Item = BarButtonSystemItem;
    struct Case {
        const char* name;
        std::vector<Item> items;  // in the top navigation item, right side
        bool pushed;  // a second screen on the navigation stack (a back button shows)
        bool toolbarHidden;  // a toolbar with a Cancel, hidden
        std::string closeKey;  // a Button with this key equivalent ("" none)
        const char* key;
        const char* tapped;  // "" for none
    };
    // Rows set who takes a key: a Button with that key equivalent comes before bar items, Cancel
    // takes Escape over Done, and Done comes before the back button. Return goes to Done only when
    // Cancel is beside it, and a hidden toolbar's items are never reached.
    const Case cases[] = {
        {"Cancel beside Done: Escape", {Item::Done, Item::Cancel}, false, false, "", "Escape", "Cancel"},
        {"Cancel beside Done: Return", {Item::Done, Item::Cancel}, false, false, "", "Return", "Done"},
        {"Done alone: Escape", {Item::Done}, false, false, "", "Escape", "Done"},
        {"Done alone: Return is not its", {Item::Done}, false, false, "", "Return", ""},
        {"a close button before Done", {Item::Done}, false, false, "Escape", "Escape", "Button"},
        {"a button's own key", {}, false, false, "<Control>w", "<Control>w", "Button"},
        {"other items carry none", {Item::Edit, Item::Save}, false, false, "", "Escape", ""},
        {"the back button last", {Item::Edit}, true, false, "", "Escape", "Back"},
        {"Done before the back button", {Item::Done}, true, false, "", "Escape", "Done"},
        {"a hidden bar's items", {}, false, true, "", "Escape", ""},
        {"a key nothing carries", {Item::Cancel}, false, false, "", "F1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string tapped;
        auto screen = std::make_shared<plat::ViewController>();
        plat::BarButtonItems items;
        for (Item item : c.items) {
            // Each action stores the display title of a new item of the same kind, e.g. "Cancel",
            // to compare with the row.
            items.push_back(BarButtonItem::withSystemItem(item, [&tapped, item] {
                tapped = BarButtonItem::withSystemItem(item)->displayTitle();
            }));
        }
        screen->navigationItem()->setRightBarButtonItems(items);
        // When pushed, the screen becomes the second controller on the stack, so a back button
        // shows.
        auto navigation = plat::NavigationController::withRootViewController(
            c.pushed ? std::make_shared<plat::ViewController>() : screen);
        navigation->view();
        if (c.pushed)
            navigation->pushViewController(screen, false);
        auto toolbar = std::make_shared<plat::Toolbar>(Rect(0, 500, 300, 44));
        toolbar->setItems({BarButtonItem::withSystemItem(Item::Cancel, [&tapped] { tapped = "hidden Cancel"; })});
        toolbar->setHidden(c.toolbarHidden);
        // The toolbar is added only when hidden, so its Cancel is in the view tree yet must not be
        // tapped.
        if (c.toolbarHidden)
            screen->view()->addSubview(toolbar);
        if (!c.closeKey.empty()) {
            auto button = std::make_shared<plat::Button>(Rect(0, 0, 60, 44));
            button->setKeyEquivalent(c.closeKey);
            button->setAction([&tapped] { tapped = "Button"; });
            screen->view()->addSubview(button);
        }
        // performKeyEquivalent reports whether anything was tapped; an empty expected name means
        // false.
        EXPECT_EQ(navigation->performKeyEquivalent(c.key), *c.tapped != '\0');
        // A back tap pops the screen, seen only as the top controller changing, so it is recorded
        // as "Back".
        if (navigation->topViewController() != screen)
            tapped = "Back";
        EXPECT_EQ(tapped, c.tapped);
    }
}
