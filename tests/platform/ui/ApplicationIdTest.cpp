/*
 * Checks that applicationIdForBundleIdentifier keeps valid bundle identifiers, rewrites the others
 * and logs each rewrite, and fails fatally once an identifier is too long.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/ui/ApplicationId.h"

TEST(ApplicationId, ValidBundleIdentifiersStandAsTheyAreOthersAreMadeValid)
{
    struct Row {
        std::string bundleIdentifier;
        std::string id;
    };
    // Digit-led segments gain a leading underscore, spaces and non-ASCII bytes become underscores,
    // empty segments are dropped, a lone segment gets the "local.hollin." prefix, and an
    // identifier with nothing left becomes "local.hollin.app".
    const Row rows[] = {
        {"com.example.hello", "com.example.hello"},
        {"local.hollin.My-App", "local.hollin.My-App"},
        {"org.example.app_2", "org.example.app_2"},
        {"com.1up.My App", "com._1up.My_App"},
        {"local.hollin.2048", "local.hollin._2048"},
        {"com..example.", "com.example"},
        {"com.exämple.app", "com.ex__mple.app"},  // two UTF-8 bytes
        {"tool", "local.hollin.tool"},
        {"", "local.hollin.app"},
        {"...", "local.hollin.app"},
    };
    for (const auto& row : rows) {
        // Made inside the loop so each row counts only its own log lines.
        plat::LogCapture log;
        EXPECT_EQ(plat::applicationIdForBundleIdentifier(row.bundleIdentifier), row.id) << row.bundleIdentifier;
        // A changed id is logged with both names.
        EXPECT_EQ(log.count("'" + row.id + "' stands for the bundle identifier '" + row.bundleIdentifier + "'"),
                  row.id == row.bundleIdentifier ? 0u : 1u);
    }
}

TEST(ApplicationId, AnIdentifierTooLongForAnIdIsFatal)
{
    // The 12-character "com.example." prefix plus 243 letters reaches the limit exactly, so one
    // more character must throw.
    const std::string longest = "com.example." + std::string(243, 'a');  // 255 characters
    EXPECT_EQ(plat::applicationIdForBundleIdentifier(longest), longest);
    plat::LogCapture log;
    EXPECT_THROW(plat::applicationIdForBundleIdentifier(longest + "a"), plat::FatalError);
    EXPECT_TRUE(log.contains("cannot be made into a desktop application id"));
}
