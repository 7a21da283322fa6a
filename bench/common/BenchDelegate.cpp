/*
 * Counts and records plugin results for benches: sendPluginResult, callable from any thread,
 * counts every result and keeps the latest final one under the mutex, and takeFinal, waitForFinal
 * or runMainQueueUntilFinal hand that final out once, clearing it.
 */
#include "bench/common/BenchDelegate.h"

#include <unistd.h>

#include "HollinLib/HLNPluginResult.h"
#include "platform/foundation/BackgroundQueue.h"
#include "platform/foundation/MainQueue.h"

namespace bench {

std::string BenchDelegate::Final::summary() const { return std::to_string(status) + " " + text.substr(0, 200); }

BenchDelegate::BenchDelegate(HLNValue settings)
    : m_settings(std::move(settings))
{
}

void BenchDelegate::addPlugin(std::string name, std::shared_ptr<HLNPlugin> plugin)
{
    m_plugins.insert_or_assign(std::move(name), std::move(plugin));
}

std::shared_ptr<HLNPlugin> BenchDelegate::getCommandInstance(std::string_view name) const
{
    const auto found = m_plugins.find(name);
    return found == m_plugins.end() ? nullptr : found->second;
}

void BenchDelegate::sendPluginResult(const HLNPluginResult& result, const HLNCallbackId&)
{
    // Formatted before the lock is taken; keep-callback results are counted below but leave any
    // stored final untouched.
    std::string text = result.argumentsAsJSON();
    std::lock_guard lock(m_mutex);
    ++m_results;
    if (result.keepCallback())
        return;
    // A final not yet taken is overwritten by a newer one.
    m_final = Final {static_cast<int>(result.status()), std::move(text)};
    m_changed.notify_all();
}

void BenchDelegate::runInBackground(std::function<void()> block) { plat::backgroundQueue().submit(std::move(block)); }

std::optional<BenchDelegate::Final> BenchDelegate::takeFinal()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_final, std::nullopt);
}

BenchDelegate::Final BenchDelegate::waitForFinal()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_final.has_value(); });
    return *std::exchange(m_final, std::nullopt);
}

BenchDelegate::Final BenchDelegate::runMainQueueUntilFinal()
{
    // Polls rather than waiting on the condition, because main-queue work runs only when this
    // thread runs the queue.
    for (;;) {
        plat::mainQueue().runUntilIdle();
        if (auto final = takeFinal())
            return std::move(*final);
        ::usleep(200);
    }
}

std::size_t BenchDelegate::results() const
{
    std::lock_guard lock(m_mutex);
    return m_results;
}

}  // namespace bench
