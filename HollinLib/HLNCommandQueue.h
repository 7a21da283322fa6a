#pragma once
// HLNCommandQueue: receives the command batches the page queued, decodes them (long
// ones on the background queue), runs their commands one after another on the main
// thread in slices of 8 ms, and dispatches each to its plugin action.
//
// One per host, owned by the host through std::shared_ptr; it holds the host weakly
// and forgets it at dispose(). Main thread only, except the background decoding of
// long batches, which hands its result over through the batch's own holder.
//
// Batches run in arrival order whatever their decoding time. A batch that does not
// decode, decodes to something other than a non-empty list, or holds elements that are
// not commands never blocks the batches behind it.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "HollinLib/HLNInvokedUrlCommand.h"
#include "HollinLib/HLNValue.h"
#include "HollinLib/HLNWebViewEngineProtocol.h"
#include "platform/foundation/Clock.h"

class HLNPluginHost;

class HLNCommandQueue : public std::enable_shared_from_this<HLNCommandQueue> {
public:
    // Texts of this many UTF-16 units or more are decoded on the background queue.
    static constexpr std::size_t kBackgroundDecodeLength = 4096;
    // executePending yields to the run loop after a command ends this far into a slice.
    static constexpr double kSliceMilliseconds = 8.0;
    // Actions that take longer are reported with "THREAD WARNING".
    static constexpr double kThreadWarningMilliseconds = 10.0;

    explicit HLNCommandQueue(std::weak_ptr<HLNPluginHost> viewController);

    // Queues a batch text (a JSON array of command arrays) behind the others. Never
    // executes anything; the caller calls executePending() afterwards. Empty text is
    // ignored. Its commands belong to `pageLoad`, the engine's page load the text was
    // read from (by default the one shown now).
    void enqueueCommandBatch(std::string_view batchJSON, std::optional<std::uint64_t> pageLoad = std::nullopt);
    // Runs queued commands until none are left, a batch is still decoding, or the slice
    // is used up (then it continues on a later pass). Returns at once when called from
    // inside a running command.
    void executePending();
    // Dispatches one command to its plugin action; true when an action ran. Failures
    // are logged and never answered to the page.
    bool execute(const HLNInvokedUrlCommand& command);
    // execute() for a command that reached the host on its own (the script-message
    // road), run the way executePending runs a batch's commands: what its action sends
    // through the command delegate while it runs is evaluated at once, in the order sent,
    // instead of on a later pass. Taken only when nothing waits on the main queue (but the
    // engine's own flush of the result scripts it holds) and no batch is queued or
    // running, so no script posted earlier is overtaken and the page
    // sees the same calls in the same order; otherwise it is plain execute(). Batches
    // returned meanwhile by the evaluations run right after the command.
    bool executeInline(const HLNInvokedUrlCommand& command);
    // Asks the page for its queued calls and runs them.
    void fetchCommandsFromJs();
    // The completion for a script the host sends to `engine`'s page now: a non-empty
    // string answer is a command batch of the page the script ran in, enqueued and run
    // only when that page was the application's own when the script was sent
    // (showsApplicationPage) and is still the same page load when the answer comes, on an
    // engine that takes batches from scripts at all; otherwise it is dropped with one log
    // line that carries none of its text. With `unlessError`, an answer with an error is
    // ignored.
    HLNJavaScriptCompletion commandBatchTaker(const HLNWebViewEngineProtocol& engine, bool unlessError);
    // The page's fetch call that fetchCommandsFromJs() evaluates.
    static constexpr const char* kFetchScript = "hollin.require('hollin/exec').nativeFetchMessages()";
    bool currentlyExecuting() const { return m_startExecutionTime.has_value(); }
    void resetRequestId() { m_lastCommandQueueFlushRequestId = 0; }
    // Forgets the host; later batches are dropped.
    void dispose();
    // The host engine's page load now shown (0 without an engine).
    std::uint64_t currentPageLoad() const;

    // A batch text as a list of elements, or nullopt (logged) when it is not a
    // non-empty JSON array. Any thread.
    static std::optional<std::vector<HLNValue>> decodeCommandBatch(std::string_view batchJSON);

private:
    struct BatchHolder;

    // Whether the main queue holds work posted before now that executeInline must not
    // overtake.
    bool mainQueueHoldsEarlierWork() const;

    std::weak_ptr<HLNPluginHost> m_viewController;
    std::deque<std::shared_ptr<BatchHolder>> m_queue;
    std::optional<plat::TimePoint> m_startExecutionTime;
    plat::TimePoint m_lastCommandEnded;  // when execute() last returned: the slice's clock
    std::int64_t m_lastCommandQueueFlushRequestId = 0;
};
