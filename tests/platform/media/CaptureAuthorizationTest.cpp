/*
 * Checks per-media-type capture permission. Both types start Authorized, setStatus changes only
 * the type it is given, and resetForTesting restores the default. requestAccess answers only
 * through the main queue and updates the stored status.
 */
#include "platform/media/CaptureAuthorization.h"

#include <optional>

#include <gtest/gtest.h>

#include "platform/foundation/MainQueue.h"

namespace {

using plat::CaptureAuthorization;
using Type = CaptureAuthorization::MediaType;

TEST(CaptureAuthorizationTest, TheDesktopIsAuthorizedUntilATestSaysOtherwise)
{
    EXPECT_EQ(CaptureAuthorization::status(Type::Video), CaptureAuthorization::Authorized);
    EXPECT_EQ(CaptureAuthorization::status(Type::Audio), CaptureAuthorization::Authorized);
    // Changing video leaves audio untouched.
    CaptureAuthorization::setStatus(Type::Video, CaptureAuthorization::Denied);
    EXPECT_EQ(CaptureAuthorization::status(Type::Video), CaptureAuthorization::Denied);
    EXPECT_EQ(CaptureAuthorization::status(Type::Audio), CaptureAuthorization::Authorized);
    CaptureAuthorization::resetForTesting();
    EXPECT_EQ(CaptureAuthorization::status(Type::Video), CaptureAuthorization::Authorized);
}

TEST(CaptureAuthorizationTest, RequestsAnswerOnTheMainQueue)
{
    struct Case {
        CaptureAuthorization::Status before;
        bool granted;
        CaptureAuthorization::Status after;
    };
    // Each row gives the starting status, the expected answer and the status afterwards: a
    // NotDetermined request is granted and becomes Authorized, while Denied and Restricted answer
    // false and stay as they were.
    const Case cases[] = {
        {CaptureAuthorization::NotDetermined, true, CaptureAuthorization::Authorized},
        {CaptureAuthorization::Authorized, true, CaptureAuthorization::Authorized},
        {CaptureAuthorization::Denied, false, CaptureAuthorization::Denied},
        {CaptureAuthorization::Restricted, false, CaptureAuthorization::Restricted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        CaptureAuthorization::setStatus(Type::Audio, c.before);
        std::optional<bool> answer;
        CaptureAuthorization::requestAccess(Type::Audio, [&](bool granted) { answer = granted; });
        // The answer is never given inside requestAccess; it comes when the main queue runs.
        EXPECT_FALSE(answer);
        plat::mainQueue().runUntilIdle();
        EXPECT_EQ(answer, c.granted);
        EXPECT_EQ(CaptureAuthorization::status(Type::Audio), c.after);
    }
}

}  // namespace
