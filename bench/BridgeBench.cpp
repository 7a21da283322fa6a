// The bridge's native road: a batch text of N echo commands is decoded, each command
// dispatched to its plugin action, and each result written as its result script text.
// The baseline, measured in the same run, only parses and re-serialises the same JSON
// text: the floor any decoder and writer must pay. Goals: the road within 1.5x of the
// floor at 64 commands and 1.8x at 1,024, and at least 1 M commands per second at both.
//
// Batches of 4,096 characters or more are decoded on the background queue; the large
// size therefore includes that hand-over and the main-queue passes it takes.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdio>
#include <map>

#include "HollinLib/HLNCommandDelegateImpl.h"
#include "HollinLib/HLNCommandQueue.h"
#include "HollinLib/HLNPlugin.h"
#include "HollinLib/HLNPluginFactoryRegistry.h"
#include "HollinLib/HLNPluginHost.h"
#include "HollinLib/HLNPluginResult.h"
#include "HollinLib/HLNWebViewEngineProtocol.h"
#include "platform/foundation/MainQueue.h"

namespace {

// Counts the result scripts it is given; evaluates nothing.
class CountingEngine : public HLNPlugin, public HLNWebViewEngineProtocol {
public:
    std::string className() const override { return "CountingEngine"; }
    std::any loadRequest(const plat::UrlRequest&) override { return {}; }
    std::any loadHTMLString(const std::string&, const plat::Url*) override { return {}; }
    std::optional<plat::Url> URL() const override { return std::nullopt; }
    bool canLoadRequest(const plat::UrlRequest&) override { return true; }
    void updateWithInfo(const std::map<std::string, std::any>&) override { }
    std::shared_ptr<plat::View> engineWebView() const override { return nullptr; }
    std::uint64_t pageLoad() const override { return 1; }
    bool showsApplicationPage() const override { return true; }
    void evaluateJavaScript(const std::string& script, HLNJavaScriptCompletion completion) override
    {
        ++scripts;
        scriptBytes += script.size();
        completion(nullptr, std::nullopt);
    }
    std::size_t scripts = 0;
    std::size_t scriptBytes = 0;
};

class Echo : public HLNPlugin {
public:
    Echo() { addAction("echo", &Echo::echo); }
    std::string className() const override { return "Echo"; }
    void echo(const HLNInvokedUrlCommand& command)
    {
        commandDelegate()->sendPluginResult(HLNPluginResult(HLNResultStatus::OK, command.argumentAtIndex(0)),
                                            command.callbackId());
    }
};

class BenchHost : public HLNPluginHost, public std::enable_shared_from_this<BenchHost> {
public:
    static std::shared_ptr<BenchHost> create()
    {
        auto factories = std::make_shared<HLNPluginFactoryRegistry>();
        factories->registerClass<Echo>("Echo");
        auto host = std::make_shared<BenchHost>(factories);
        host->pluginsMap().emplace("echo", "Echo");
        host->queue = std::make_shared<HLNCommandQueue>(host);
        host->delegate = std::make_shared<HLNCommandDelegateImpl>(host);
        host->engine = std::make_shared<CountingEngine>();
        host->registerPluginWithClassName(host->engine, "CountingEngine");
        return host;
    }
    using HLNPluginHost::HLNPluginHost;
    std::weak_ptr<HLNPluginHost> weakPluginHost() override { return weak_from_this(); }
    std::shared_ptr<HLNWebViewEngineProtocol> webViewEngine() const override { return engine; }
    std::shared_ptr<HLNCommandQueue> commandQueue() const override { return queue; }
    std::shared_ptr<HLNCommandDelegate> commandDelegate() const override { return delegate; }
    HLNValue settings() const override { return HLNValue::object(); }
    std::string userAgent() const override { return {}; }
    std::string wwwFolderName() const override { return "www"; }
    std::shared_ptr<const plat::Bundle> bundle() const override { return nullptr; }
    void parseSettingsWithParser(plat::XmlSaxDelegate&) const override { }  // no config.xml here

    std::shared_ptr<HLNCommandQueue> queue;
    std::shared_ptr<HLNCommandDelegateImpl> delegate;
    std::shared_ptr<CountingEngine> engine;
};

std::string echoBatch(std::int64_t count)
{
    std::string text = "[";
    for (std::int64_t i = 0; i < count; ++i) {
        text += i ? "," : "";
        text += "[\"Echo" + std::to_string(i) + "\",\"Echo\",\"echo\",[\"hello\"]]";
    }
    return text + "]";
}

void BM_Baseline_ParseAndSerialise(benchmark::State& state)
{
    const std::string batch = echoBatch(state.range(0));
    for (auto _ : state) {
        std::string text = HLNValue::parse(batch).dump();
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Bridge_DecodeDispatchResult(benchmark::State& state)
{
    const std::string batch = echoBatch(state.range(0));
    auto host = BenchHost::create();
    for (auto _ : state) {
        const std::size_t target = host->engine->scripts + static_cast<std::size_t>(state.range(0));
        host->queue->enqueueCommandBatch(batch);
        host->queue->executePending();
        while (host->engine->scripts < target)
            g_main_context_iteration(nullptr, TRUE);  // a background-decoded batch arrives through the main queue
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["script_bytes_per_command"] =
        static_cast<double>(host->engine->scriptBytes) / static_cast<double>(host->engine->scripts);
}

// Wall time: the bridge decodes large batches on another thread.
BENCHMARK(BM_Baseline_ParseAndSerialise)->Arg(64)->Arg(1024)->UseRealTime();
BENCHMARK(BM_Bridge_DecodeDispatchResult)->Arg(64)->Arg(1024)->UseRealTime();

// Keeps the items-per-second figures so the ratio can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            auto rate = run.counters.find("items_per_second");
            if (run.run_type != Run::RT_Iteration || rate == run.counters.end())
                continue;
            std::string name = run.benchmark_name();
            if (auto suffix = name.find("/real_time"); suffix != std::string::npos)
                name.erase(suffix);
            rates[name] = rate->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv)
{
    // The main queue on this thread's GLib context, as in the host: the main thread sleeps
    // while a large batch is decoded, and wakes when its commands are posted.
    plat::MainQueue::shared().attachToGLib();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [size, goal] : { std::pair {"64", 1.5}, std::pair {"1024", 1.8} }) {
        auto baseline = reporter.rates.find(std::string("BM_Baseline_ParseAndSerialise/") + size);
        auto bridge = reporter.rates.find(std::string("BM_Bridge_DecodeDispatchResult/") + size);
        if (baseline == reporter.rates.end() || bridge == reporter.rates.end() || bridge->second <= 0)
            continue;
        std::printf("N=%s: bridge %.0f commands/s, baseline %.0f commands/s, ratio %.2f (goal: at most %.2f; "
                    "at least 1000000 commands/s)\n",
                    size, bridge->second, baseline->second, baseline->second / bridge->second, goal);
    }
    benchmark::Shutdown();
    return 0;
}
