/*
 * Holds the page's command batches in arrival order and runs their commands on the main thread.
 * enqueueCommandBatch wraps each text in a shared BatchHolder: short texts are decoded at once,
 * long ones are queued first and decoded on the background queue, which then posts executePending.
 * executePending drains the head batch by batch and yields to the run loop once a slice is used
 * up. execute resolves each command's plugin through the host's command delegate and calls its
 * action. ExecutionMark sets m_startExecutionTime for as long as commands run; executePending and
 * executeInline both read it to avoid running commands inside a running command.
 */
#include "HollinLib/HLNCommandQueue.h"

#include <mutex>

#include "HollinLib/HLNCommandBatchReader.h"
#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNJSONSerializingPrivate.h"
#include "HollinLib/HLNPlugin.h"
#include "HollinLib/HLNPluginHost.h"
#include "HollinLib/HLNQueueAdditions.h"
#include "HollinLib/HLNWebViewEngineProtocol.h"
#include "platform/foundation/BackgroundQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Text.h"

// One batch in the queue. Decoding → Ready or Failed happens once, under the lock, on
// the decoding thread; after that only the main thread touches the batch.
struct HLNCommandQueue::BatchHolder {
    enum class State { Decoding, Ready, Failed };
    std::mutex mutex;
    State state = State::Decoding;
    // The batch as the quick reader read it, or else as the general reader did.
    std::deque<HLNCommandParts> commands;
    // Filled only when the quick reader refused the text; size() and take() use it whenever
    // commands is empty, so a quick read that yields no commands also falls through to this list.
    std::vector<HLNValue> batch;
    // Index of the next command to take. It is advanced before the command runs, so a slice that
    // yields never takes or runs the same command twice.
    std::size_t next = 0;
    std::uint64_t pageLoad = 0;  // the page load the batch came from; fixed at creation

    // Reads the text; false (logged) when it is not a batch.
    bool decode(std::string_view text)
    {
        // The quick reader is tried first; decodeCommandBatch is the fallback, and it logs on
        // failure.
        if (auto read = HLNCommandBatchReader::read(text)) {
            commands = std::move(*read);
            return true;
        }
        auto decoded = decodeCommandBatch(text);
        if (decoded)
            batch = std::move(*decoded);
        return decoded.has_value();
    }
    std::size_t size() const { return commands.empty() ? batch.size() : commands.size(); }
    // The command at `index`, taken out of the batch.
    std::optional<HLNInvokedUrlCommand> take(std::size_t index)
    {
        // commandFromJson can yield nullopt for an element that is not a command; executePending
        // skips such elements.
        if (commands.empty())
            return HLNInvokedUrlCommand::commandFromJson(std::move(batch[index]), pageLoad);
        HLNCommandParts& parts = commands[index];
        return HLNInvokedUrlCommand(std::move(parts.arguments), HLNCallbackId(std::move(parts.callbackId), pageLoad),
                                    std::move(parts.service), std::move(parts.action));
    }
};

namespace {

// Marks the queue as executing (currentlyExecuting()) for its own lifetime.
class ExecutionMark {
public:
    // Being RAII, the mark clears the start time on every way out, including a FatalError rethrown
    // from execute, so currentlyExecuting() cannot stay true.
    ExecutionMark(std::optional<plat::TimePoint>& startExecutionTime, plat::TimePoint start)
        : m_startExecutionTime(startExecutionTime)
    {
        m_startExecutionTime = start;
    }
    ~ExecutionMark() { m_startExecutionTime.reset(); }
    ExecutionMark(const ExecutionMark&) = delete;
    ExecutionMark& operator=(const ExecutionMark&) = delete;

private:
    std::optional<plat::TimePoint>& m_startExecutionTime;
};

}  // namespace

HLNCommandQueue::HLNCommandQueue(std::weak_ptr<HLNPluginHost> viewController)
    : m_viewController(std::move(viewController))
{
}

std::optional<std::vector<HLNValue>> HLNCommandQueue::decodeCommandBatch(std::string_view batchJSON)
{
    auto value = HLNJSONSerializingPrivate::hln_JSONObject(batchJSON);
    if (!value || !value->is_array() || value->empty()) {
        plat::log("ERROR: empty or invalid command batch ignored");
        return std::nullopt;
    }
    // Moves the parsed array out instead of copying its elements.
    return std::move(value->get_ref<HLNValue::array_t&>());
}

void HLNCommandQueue::enqueueCommandBatch(std::string_view batchJSON, std::optional<std::uint64_t> pageLoad)
{
    if (batchJSON.empty())
        return;
    auto holder = std::make_shared<BatchHolder>();
    holder->pageLoad = pageLoad ? *pageLoad : currentPageLoad();
    // The byte check comes first because UTF-16 units never outnumber UTF-8 bytes. A 3000-byte
    // text can therefore skip the count, while 5000 bytes of three-byte characters (about 1667
    // units) still decodes inline.
    if (batchJSON.size() >= kBackgroundDecodeLength && plat::utf16Length(batchJSON) >= kBackgroundDecodeLength) {
        // Enqueued before decoding so it keeps its arrival place; while Decoding it stops
        // executePending at the head.
        hln_enqueue(m_queue, holder);
        // The text is copied because the string_view may not outlive this call.
        plat::backgroundQueue().submit([holder, weakSelf = weak_from_this(), text = std::string(batchJSON)] {
            {
                std::lock_guard lock(holder->mutex);
                holder->state = holder->decode(text) ? BatchHolder::State::Ready : BatchHolder::State::Failed;
            }
            // Posted whether decoding succeeded or not, so a Failed batch is also dequeued.
            plat::mainQueue().post([weakSelf] {
                if (auto self = weakSelf.lock())
                    self->executePending();
            });
        });
        return;
    }
    // A short text that fails to decode never enters the queue.
    if (!holder->decode(batchJSON))
        return;
    holder->state = BatchHolder::State::Ready;
    hln_enqueue(m_queue, holder);
}

void HLNCommandQueue::executePending()
{
    // Returns when called from inside a running command; the outer loop picks up what was
    // enqueued.
    if (m_startExecutionTime)
        return;
    const plat::TimePoint start = plat::clock().now();
    ExecutionMark mark(m_startExecutionTime, start);

    while (true) {
        // With the host gone, every queued batch is dropped.
        if (m_viewController.expired()) {
            m_queue.clear();
            return;
        }
        auto head = hln_queueHead(m_queue);
        if (!head)
            return;
        std::shared_ptr<BatchHolder> holder = *head;
        BatchHolder::State state;
        {
            std::lock_guard lock(holder->mutex);
            state = holder->state;
        }
        if (state == BatchHolder::State::Decoding)
            return;  // the decoder posts executePending when it is done
        if (state == BatchHolder::State::Failed) {
            hln_dequeue(m_queue);
            continue;
        }
        while (holder->next < holder->size()) {
            auto command = holder->take(holder->next++);
            // The batch leaves the queue before its last command runs. m_queue.empty() then
            // reflects only later batches, both in the slice check and in executeInline.
            if (holder->next == holder->size() && !m_queue.empty() && m_queue.front() == holder)
                hln_dequeue(m_queue);
            if (command)
                execute(*command);
            if (m_viewController.expired()) {
                m_queue.clear();
                return;
            }
            // execute sets m_lastCommandEnded on every path, so a second clock read is needed only
            // for a skipped element.
            const plat::TimePoint now = command ? m_lastCommandEnded : plat::clock().now();
            // Yields only while work remains. Example: a slice started at 0 ms whose command ends
            // at 9 ms exceeds 8, so the rest runs on a later pass.
            if (!m_queue.empty() && std::chrono::duration<double, std::milli>(now - start).count() > kSliceMilliseconds) {
                // The zero delay still lets other main-thread work run before the next slice; the
                // weak pointer drops the pass if the queue is gone.
                plat::mainQueue().postAfter(plat::Duration(0), [weakSelf = weak_from_this()] {
                    if (auto self = weakSelf.lock())
                        self->executePending();
                });
                return;
            }
        }
    }
}

bool HLNCommandQueue::execute(const HLNInvokedUrlCommand& command)
{
    plat::assertMainThread("HLNCommandQueue::execute");
    const std::string& service = command.className();
    if (service.empty() || command.methodName().empty()) {
        plat::log("ERROR: Classname and/or methodName not found for command.");
        // Set on each early return as well, because executePending times its slice from it.
        m_lastCommandEnded = plat::clock().now();
        return false;
    }
    auto host = m_viewController.lock();
    auto delegate = host ? host->commandDelegate() : nullptr;
    auto plugin = delegate ? delegate->getCommandInstance(service) : nullptr;
    if (!plugin) {
        plat::log("ERROR: Plugin '" + service
                  + "' not found, or is not a HLNPlugin. Check your plugin mapping in config.xml.");
        m_lastCommandEnded = plat::clock().now();
        return false;
    }

    const plat::TimePoint started = plat::clock().now();
    bool called = false;
    // actionNamed yields a member-function pointer that tests false for an unknown name.
    if (HLNPlugin::Action action = plugin->actionNamed(command.methodName())) {
        try {
            ((*plugin).*action)(command);
            called = true;
        } catch (const plat::FatalError&) {
            // Other exceptions are logged and leave called false, so one failing action does not
            // stop the batch.
            throw;  // an assertion stays an assertion
        } catch (const std::exception& e) {
            plat::log("ERROR: Plugin '" + service + "' action '" + command.methodName() + "' threw: " + e.what());
        } catch (...) {
            plat::log("ERROR: Plugin '" + service + "' action '" + command.methodName() + "' threw: unknown exception");
        }
    } else {
        plat::log("ERROR: Method '" + command.methodName() + ":' not defined in Plugin '" + service + "'");
    }
    m_lastCommandEnded = plat::clock().now();
    const double elapsed = std::chrono::duration<double, std::milli>(m_lastCommandEnded - started).count();
    // Measured from the action's start only, so a lookup failure never warns; an action taking
    // 12.5 ms is reported.
    if (elapsed > kThreadWarningMilliseconds)
        plat::log("THREAD WARNING: ['" + service + "'] took '" + plat::formatDouble(elapsed)
                  + "' ms. Plugin should use a background thread.");
    return called;
}

bool HLNCommandQueue::executeInline(const HLNInvokedUrlCommand& command)
{
    // In these cases evaluating at once could overtake earlier scripts, so plain execute is used.
    if (m_startExecutionTime || !m_queue.empty() || mainQueueHoldsEarlierWork())
        return execute(command);
    bool called;
    {
        // The mark is scoped so it ends before executePending, which would otherwise return at
        // once.
        ExecutionMark mark(m_startExecutionTime, plat::clock().now());
        called = execute(command);
    }
    // Runs batches the command's evaluations enqueued meanwhile.
    if (!m_queue.empty())
        executePending();
    return called;
}

bool HLNCommandQueue::mainQueueHoldsEarlierWork() const
{
    // The engine's flush of the result scripts it holds is no earlier script: what the
    // command sends now joins them, after them. Due timers and waiting runSync requests
    // count either way.
    auto host = m_viewController.lock();
    auto engine = host ? host->webViewEngine() : nullptr;
    return plat::mainQueue().hasDueWork(engine && engine->holdsResultScripts() ? 1 : 0);
}

void HLNCommandQueue::fetchCommandsFromJs()
{
    plat::assertMainThread("HLNCommandQueue::fetchCommandsFromJs");
    auto host = m_viewController.lock();
    auto engine = host ? host->webViewEngine() : nullptr;
    if (!engine)
        return;
    // unlessError is true here, so an answer that came with an error is ignored.
    engine->evaluateJavaScript(kFetchScript, commandBatchTaker(*engine, true));
}

HLNJavaScriptCompletion HLNCommandQueue::commandBatchTaker(const HLNWebViewEngineProtocol& engine, bool unlessError)
{
    enum class Sent { ToApplicationPage, ToOtherPage, ToEngineWithoutBatches };
    // The verdict and the page load are captured when the script is sent; a navigation before the
    // answer cannot turn a foreign page's answer into an accepted one.
    const Sent sent = !engine.takesCommandBatchesFromScripts() ? Sent::ToEngineWithoutBatches
        : engine.showsApplicationPage()                        ? Sent::ToApplicationPage
                                                               : Sent::ToOtherPage;
    return [weakSelf = weak_from_this(), sent, pageLoad = engine.pageLoad(),
            unlessError](const HLNValue& result, const std::optional<std::string>& error) {
        auto self = weakSelf.lock();
        // Non-string or empty answers are dropped without a log line.
        if (!self || (unlessError && error) || !result.is_string() || result.get_ref<const std::string&>().empty())
            return;
        // The batch's text is the page's: none of it goes into the log.
        if (sent == Sent::ToEngineWithoutBatches) {
            plat::log("Command batch dropped: this engine takes the page's calls only as script messages");
            return;
        }
        if (sent == Sent::ToOtherPage) {
            plat::log("Command batch dropped: the script ran in a page that is not the application's own");
            return;
        }
        if (self->currentPageLoad() != pageLoad) {
            plat::log("Command batch dropped: another page replaced the one the script ran in");
            return;
        }
        // The captured page load is passed so the batch's callback ids belong to the page load
        // that produced it.
        self->enqueueCommandBatch(result.get_ref<const std::string&>(), pageLoad);
        self->executePending();
    };
}

std::uint64_t HLNCommandQueue::currentPageLoad() const
{
    auto host = m_viewController.lock();
    auto engine = host ? host->webViewEngine() : nullptr;
    return engine ? engine->pageLoad() : 0;
}

void HLNCommandQueue::dispose()
{
    // After this, executePending clears the queue and returns on its first check, and
    // currentPageLoad() returns 0.
    m_viewController.reset();
    m_queue.clear();
}
