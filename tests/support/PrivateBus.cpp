/*
 * Runs one test again as a separate process on a private D-Bus. runUnderPrivateBus writes a
 * minimal bus config and spawns dbus-run-session with it, around this executable filtered to the
 * current test, with a role in the environment. It then waits for that run's exit status. Inside
 * the rerun, privateBusRole reads the role and points the system bus address at the private
 * session bus.
 */
#include "tests/support/PrivateBus.h"

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/PlatformFixture.h"

namespace hln::test {

namespace {

constexpr char kRoleVariable[] = "HOLLIN_TEST_BUS_ROLE";

}  // namespace

GPid spawnThisTestAgain(std::vector<std::string> prefix, const char* role)
{
    gchar* program = g_file_read_link("/proc/self/exe", nullptr);  // read here: a prefix would be /proc/self/exe there
    prefix.push_back(program ? program : "");
    g_free(program);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The filter names only the running test, so the rerun executes that test alone.
    prefix.push_back(std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name());
    std::vector<char*> argv;
    for (auto& argument : prefix)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // A copy of this environment with the role set, replacing any value already there.
    gchar** env = g_environ_setenv(g_get_environ(), kRoleVariable, role, TRUE);
    GPid pid = 0;
    GError* error = nullptr;
    // The child calls setpgid(0, 0) to lead its own process group, so waitForChild can kill
    // dbus-run-session and everything it started at once. The pid is not reaped automatically,
    // which leaves it to waitpid.
    const gboolean spawned = g_spawn_async(
        nullptr, argv.data(), env, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
        [](gpointer) { setpgid(0, 0); }, nullptr, &pid, &error);
    g_strfreev(env);
    EXPECT_TRUE(spawned) << (error ? error->message : "");
    if (error)
        g_error_free(error);
    // 0 means nothing was started.
    return spawned ? pid : 0;
}

int waitForChild(GPid pid, int seconds)
{
    // Polls every 20 ms. For 60 seconds the deadline is 60,000,000 microseconds ahead. The result
    // is the exit code, or -1 after a signal or a timeout.
    const gint64 deadline = g_get_monotonic_time() + seconds * G_USEC_PER_SEC;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && g_get_monotonic_time() < deadline)
        g_usleep(20000);
    if (done == 0) {
        ::kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void runUnderPrivateBus(const char* role)
{
    gchar* runSession = g_find_program_in_path("dbus-run-session");
    if (!runSession)
        GTEST_SKIP() << "dbus-run-session is not installed";
    g_free(runSession);
    // A bare bus: no services to start, so nothing else joins in.
    const std::string config = makeTempDir() + "/session.conf";
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    // The arguments after "--" are the command dbus-run-session runs on the new bus.
    const GPid child = spawnThisTestAgain({"dbus-run-session", "--config-file=" + config, "--"}, role);
    ASSERT_NE(child, 0);
    // A nonzero status means the test failed in the rerun; its own output holds the details.
    EXPECT_EQ(waitForChild(child, 60), 0) << "the test failed as " << role << " (see its output)";
}

std::string privateBusRole()
{
    const char* value = g_getenv(kRoleVariable);
    // Only a rerun started with a role and a session bus address redirects the system bus.
    if (value && g_getenv("DBUS_SESSION_BUS_ADDRESS"))  // the private bus is the system bus too
        g_setenv("DBUS_SYSTEM_BUS_ADDRESS", g_getenv("DBUS_SESSION_BUS_ADDRESS"), TRUE);
    return value ? value : "";
}

}  // namespace hln::test
