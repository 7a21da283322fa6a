#pragma once
// The host's side for a plugin under a bench: the command delegate's engine hooks do
// nothing, background work goes to the background queue, and each result is written out
// (as the real delegate writes it, on the calling thread) and counted instead of being
// evaluated in a page. Results may come from any thread.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "HollinLib/HLNCommandDelegate.h"

namespace bench {

class BenchDelegate : public HLNCommandDelegate {
public:
    // A result that ends its call (sent without keep-callback).
    struct Final {
        int status = 0;
        std::string text;
        // "status text", the text cut at 200 bytes: for a bench's check lines.
        std::string summary() const;
    };

    explicit BenchDelegate(HLNValue settings = HLNValue::object());

    // The plugin getCommandInstance() answers for `name`.
    void addPlugin(std::string name, std::shared_ptr<HLNPlugin> plugin);

    // The final result that came since the last one was taken, if one did.
    std::optional<Final> takeFinal();
    // Blocks until a final result comes and takes it (for plugins that answer from their
    // own threads: the main queue is not run).
    Final waitForFinal();
    // Runs the main queue (until idle, then a short sleep) until a final result comes, and
    // takes it.
    Final runMainQueueUntilFinal();
    // Results sent so far, progress included.
    std::size_t results() const;

    std::optional<std::string> pathForResource(std::string_view) const override { return std::nullopt; }
    std::shared_ptr<HLNPlugin> getCommandInstance(std::string_view name) const override;
    void sendPluginResult(const HLNPluginResult& result, const HLNCallbackId&) override;
    void evalJs(const std::string&) override { }
    void evalJsScheduledOnRunLoop(const std::string&, bool) override { }
    void runInBackground(std::function<void()> block) override;
    std::string userAgent() const override { return "HollinBench/1.0"; }
    HLNValue settings() const override { return m_settings; }
    HLNUrlTransformer urlTransformer() const override { return {}; }
    void setUrlTransformer(HLNUrlTransformer) override { }

private:
    const HLNValue m_settings;
    std::map<std::string, std::shared_ptr<HLNPlugin>, std::less<>> m_plugins;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Final> m_final;
    std::size_t m_results = 0;
};

}  // namespace bench
