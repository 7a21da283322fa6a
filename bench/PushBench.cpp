// What one oversized message from a broker that ignores the announced limit costs the host:
// the push client (MqttPushClient, its channel process hollin-push-channel from the same
// build) connects to tests/support/HostileMqttBroker, which answers its first SUBSCRIBE
// with one PUBLISH announcing 256 MiB (the most an MQTT length can say) and streams it
// until the client goes, then sends an ordinary message on the next connection. Printed:
// the host process's resident memory above where it stood before the connect, at its peak
// (VmHWM reset through clear_refs) until the ordinary message has been handed on (goal:
// below 16 MiB); how long that took (the channel is started again after 1 s); and how much
// of the packet the broker had written (mostly into the sockets' buffers) when the channel
// went.
//
// The client runs as in the host: its socket and child watches on the default GLib main
// context, which the bench's main thread runs. Arguments are ignored (bench/run passes
// Google Benchmark's).
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "bench/common/Figures.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/net/PushClientMqtt.h"
#include "platform/ui/UserNotificationCenter.h"
#include "tests/support/HostileMqttBroker.h"

namespace {

// Takes every message shown in the foreground; records the first with "ordinary".
class Recorder : public plat::UserNotificationCenterDelegate {
public:
    void willPresentNotification(plat::UserNotificationCenter&, const plat::Value& userInfo,
                                 std::function<void(unsigned)> completion) override
    {
        if (userInfo.contains("ordinary"))
            ordinaryArrived = true;
        completion(0);
    }
    void didReceiveNotificationResponse(plat::UserNotificationCenter&, const plat::Value&,
                                        std::function<void()> completion) override
    {
        completion();
    }
    bool ordinaryArrived = false;
};

bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return done();
}

}  // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // in order with the client's log lines
    char folder[] = "/tmp/hollin-push-bench-XXXXXX";
    const std::string dir = ::mkdtemp(folder);
    plat::setClock(std::make_shared<plat::SystemClock>());
    plat::mainQueue().reset();
    plat::mainQueue().attachToGLib();
    plat::Bundle::setMain(dir);

    hln::test::HostileMqttBroker broker;
    if (!broker.port()) {
        std::printf("no loopback port for the broker: no figures\n");
        return 1;
    }
    std::ofstream(dir + "/push-client.json") << R"({"host":"127.0.0.1","port":)" << broker.port() << R"(,"tls":false})";
    auto recorder = std::make_shared<Recorder>();
    plat::UserNotificationCenter::shared()->setDelegate(recorder);
    auto client = std::make_shared<plat::MqttPushClient>(std::string(), HOLLIN_PUSH_CHANNEL_PROGRAM);
    plat::PushClient::setShared(client);
    client->configure();
    client->subscribe("/topics/all");
    runUntil([&] { return !client->topics().empty(); }, std::chrono::seconds(5));

    bench::resetPeak();
    const std::uint64_t startKiB = bench::statusKiB("VmRSS:");
    const auto start = bench::Clock::now();
    client->connect({});
    const bool arrived = runUntil([&] { return recorder->ordinaryArrived; }, std::chrono::seconds(30));
    const double took = bench::seconds(bench::Clock::now() - start);
    const std::uint64_t peakKiB = bench::statusKiB("VmHWM:");
    const double growthMiB = peakKiB > startKiB ? double(peakKiB - startKiB) / 1024 : 0.0;

    std::printf("one PUBLISH announcing %u bytes from a broker that ignores the announced limit:\n",
                hln::test::HostileMqttBroker::kOversizedLength);
    std::printf("  host resident memory above the start, at its peak: %.1f MiB (goal: below 16 MiB)\n", growthMiB);
    std::printf("  the broker had written %.1f MiB of the packet when the channel went; %d connections\n",
                double(broker.oversizedBytesSent.load()) / (1 << 20), broker.connections.load());
    if (arrived)
        std::printf("  the next ordinary message reached the host %.2f s after the connect (1 s of it the restart delay)\n",
                    took);
    else
        std::printf("  FAIL: the next ordinary message did not arrive within 30 s\n");
    plat::PushClient::setShared(nullptr);
    client.reset();
    runUntil([] { return false; }, std::chrono::seconds(1));  // the channel's goodbye
    std::filesystem::remove_all(dir);
    return arrived && growthMiB < 16 ? 0 : 1;
}
