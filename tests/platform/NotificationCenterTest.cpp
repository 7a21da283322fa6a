#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"

using plat::NotificationCenter;
using plat::ObserverToken;

TEST(NotificationCenter, DeliversInRegistrationOrderFilteredByNameAndSender)
{
    auto center = NotificationCenter::create();
    std::vector<std::string> calls;
    int senderA = 0, senderB = 0;
    auto t1 = center->addObserver("N", nullptr, [&](auto&) { calls.push_back("any-sender"); });
    auto t2 = center->addObserver("", nullptr, [&](auto& n) { calls.push_back("all:" + n.name); });
    auto t3 = center->addObserver("N", &senderA, [&](auto&) { calls.push_back("from-A"); });
    auto t4 = center->addObserver("Other", nullptr, [&](auto&) { calls.push_back("other"); });

    center->post("N", &senderB);
    EXPECT_EQ(calls, (std::vector<std::string>{"any-sender", "all:N"}));
    calls.clear();
    center->post("N", &senderA, std::string("payload"));
    EXPECT_EQ(calls, (std::vector<std::string>{"any-sender", "all:N", "from-A"}));
}

TEST(NotificationCenter, ObserverRemovedDuringDeliveryIsNotCalledAfterwards)
{
    auto center = NotificationCenter::create();
    std::vector<int> calls;
    ObserverToken second;
    auto first = center->addObserver("N", nullptr, [&](auto&) {
        calls.push_back(1);
        second.reset();
    });
    second = center->addObserver("N", nullptr, [&](auto&) { calls.push_back(2); });
    center->post("N");
    center->post("N");
    EXPECT_EQ(calls, (std::vector<int>{1, 1}));
    EXPECT_EQ(center->observerCount(), 1u);
}

TEST(NotificationCenter, TokenRemovesOnDestructionAndOwnerIsHeldWeakly)
{
    auto center = NotificationCenter::create();
    int calls = 0;
    {
        auto token = center->addObserver("N", nullptr, [&](auto&) { ++calls; });
        center->post("N");
    }
    center->post("N");
    EXPECT_EQ(calls, 1);

    auto owner = std::make_shared<int>(7);
    auto token = center->addObserver("N", nullptr, [&](auto&) { ++calls; }, owner);
    center->post("N");
    EXPECT_EQ(calls, 2);
    owner.reset();
    center->post("N");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(center->observerCount(), 0u);
}

TEST(NotificationCenter, ObjectAndUserInfoReachTheObserver)
{
    auto center = NotificationCenter::create();
    std::string url;
    plat::Value info;
    auto token = center->addObserver("Open", nullptr, [&](const plat::Notification& n) {
        url = std::any_cast<std::string>(n.object);
        info = n.userInfo;
    });
    center->post("Open", nullptr, std::string("app://x"), plat::Value{{"k", 1}});
    EXPECT_EQ(url, "app://x");
    EXPECT_EQ(info["k"], 1);
}
