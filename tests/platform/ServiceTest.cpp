// The process-wide service holder: a default made on first use, installs undone in reverse
// order, makers for services opened on first use, the thread rule, and resets in declared order;
// the slot of a service that is one installed function.
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/ServiceSlot.h"
#include "tests/support/PlatformFixture.h"

namespace {

struct Thing {
    explicit Thing(std::string name = "default") : name(std::move(name)) {}
    virtual ~Thing() = default;
    std::string name;
};

struct DesktopThing : Thing {
    DesktopThing() : Thing("desktop default") {}
};

constinit plat::Service<Thing> g_mainThing("MainThing", plat::ServiceThreads::Main, plat::service_order::kTests);
constinit plat::Service<Thing> g_lockedThing("LockedThing", plat::ServiceThreads::AnyLocked,
                                             plat::service_order::kTests, &plat::Service<Thing>::makeNew<DesktopThing>);

std::shared_ptr<Thing> thing(std::string name) { return std::make_shared<Thing>(std::move(name)); }

using Namer = std::function<std::string()>;
constinit plat::ServiceSlot<Namer> g_namer("Namer", plat::ServiceThreads::Main, plat::service_order::kTests);

Namer namer(std::string name)
{
    return [name] { return name; };
}

}  // namespace

TEST(Service, MakesItsDefaultOnFirstUseAndAgainAfterAReset)
{
    auto first = g_mainThing.get();
    EXPECT_EQ(first->name, "default");
    EXPECT_EQ(g_mainThing.get(), first);
    EXPECT_EQ(g_lockedThing.get()->name, "desktop default");

    g_mainThing.replace(thing("scripted"));
    EXPECT_EQ(g_mainThing.get()->name, "scripted");
    g_mainThing.replace(nullptr);
    EXPECT_NE(g_mainThing.get(), first);

    g_mainThing.reset();
    EXPECT_EQ(g_mainThing.peek(), nullptr);
    EXPECT_EQ(g_mainThing.get()->name, "default");
}

TEST(Service, AnInstallIsUndoneToWhatWasThereBefore)
{
    auto model = g_mainThing.get();
    auto undoFirst = g_mainThing.install(thing("first backend"));
    auto undoSecond = g_mainThing.install(thing("second backend"));
    EXPECT_EQ(g_mainThing.get()->name, "second backend");

    undoSecond();
    EXPECT_EQ(g_mainThing.get()->name, "first backend");
    undoSecond();  // an undo runs once
    EXPECT_EQ(g_mainThing.get()->name, "first backend");
    undoFirst();
    EXPECT_EQ(g_mainThing.get(), model);
}

TEST(Service, AnInstalledMakerOpensTheServiceOnFirstUseUntilUndone)
{
    int made = 0;
    auto undo = g_lockedThing.installMaker([&] {
        ++made;
        return thing("opened");
    });
    EXPECT_EQ(made, 0);
    EXPECT_EQ(g_lockedThing.get()->name, "opened");
    EXPECT_EQ(g_lockedThing.get()->name, "opened");
    EXPECT_EQ(made, 1);

    // A backend installed over the maker is undone back to it.
    auto undoBackend = g_lockedThing.install(thing("backend"));
    EXPECT_EQ(g_lockedThing.get()->name, "backend");
    undoBackend();
    EXPECT_EQ(g_lockedThing.get()->name, "opened");

    undo();
    EXPECT_EQ(g_lockedThing.get()->name, "desktop default");

    auto again = g_lockedThing.installMaker([] { return thing("opened"); });
    g_lockedThing.reset();  // a reset forgets the maker too
    EXPECT_EQ(g_lockedThing.get()->name, "desktop default");
}

TEST(Service, TheThreadRuleIsChecked)
{
    hln::test::expectMainThreadOnly("MainThing", [] { g_mainThing.get(); });
    hln::test::expectMainThreadOnly("MainThing", [] { g_mainThing.replace(nullptr); });

    std::shared_ptr<Thing> fromAnotherThread;
    std::thread([&] { fromAnotherThread = g_lockedThing.get(); }).join();
    EXPECT_EQ(fromAnotherThread, g_lockedThing.get());
}

TEST(Service, ResetsRunInTheirDeclaredOrder)
{
    static std::vector<std::string>* ran = nullptr;
    static const bool enrolled = [] {
        using namespace plat::service_order;
        plat::enrolServiceReset(kUi + 99, "ui", [] { if (ran) ran->push_back("ui"); });
        plat::enrolServiceReset(kFoundation + 99, "foundation", [] { if (ran) ran->push_back("foundation"); });
        plat::enrolServiceReset(kUi + 99, "ui, enrolled later", [] { if (ran) ran->push_back("ui, enrolled later"); });
        plat::enrolServiceReset(kMedia + 99, "media", [] { if (ran) ran->push_back("media"); });
        return true;
    }();
    ASSERT_TRUE(enrolled);
    std::vector<std::string> order;
    ran = &order;
    g_mainThing.replace(thing("scripted"));
    plat::resetServicesForTesting();
    ran = nullptr;
    EXPECT_EQ(order, (std::vector<std::string> {"foundation", "media", "ui", "ui, enrolled later"}));
    EXPECT_EQ(g_mainThing.get()->name, "default");
}

TEST(Service, ASlotHoldsTheLastInstalledFunctionUntilItsUndoOrAReset)
{
    EXPECT_FALSE(g_namer.get());
    // Two backends installing the same function stack: each undo puts back the one before.
    auto undoFirst = g_namer.install(namer("first"));
    auto undoSecond = g_namer.install(namer("second"));
    EXPECT_EQ(g_namer.get()(), "second");
    undoSecond();
    EXPECT_EQ(g_namer.get()(), "first");
    undoFirst();
    EXPECT_FALSE(g_namer.get());

    // Set for good, it is still forgotten at the reset between tests.
    g_namer.replace(namer("scripted"));
    EXPECT_EQ(g_namer.get()(), "scripted");
    plat::resetServicesForTesting();
    EXPECT_FALSE(g_namer.get());
}
