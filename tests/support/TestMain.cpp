// Test entry: installs the headless platform (fake clock, manual background queue,
// throwing fatal handler) before every test; see PlatformFixture.
#include <gtest/gtest.h>

#include "platform/net/HttpClient.h"
#include "tests/support/PlatformFixture.h"

int main(int argc, char** argv)
{
    plat::HttpClient::globalInit();  // libcurl, before any thread
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new hln::test::PlatformEnvironment);
    return RUN_ALL_TESTS();
}
