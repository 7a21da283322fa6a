#include "HollinLib/HLNCommandQueue.h"

#include <iterator>
#include <mutex>
#include <utility>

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

// One batch in the queue. A batch read on the main thread is whole from the start. A
// long one is read on the background queue, in chunks once the quick reader is known to
// read it all (so a batch it cannot read still runs none of its commands): the decoder
// publishes each chunk under the lock, and the main thread takes what is published and
// runs it while the rest is read. After the last chunk (or the general reader's batch,
// or the failure) the state is Ready or Failed and only the main thread touches the batch.
struct HLNCommandQueue::BatchHolder {
    enum class State { Decoding, Ready, Failed };
    std::mutex mutex;
    State state = State::Decoding;           // guarded
    std::deque<HLNCommandParts> published;   // guarded: read but not yet taken by the main thread
    bool mainWaits = true;                   // guarded: the main thread found nothing to take
    // Main thread only: the commands taken, as the quick reader read them, or else the
    // batch as the general reader did.
    std::deque<HLNCommandParts> commands;
    std::vector<HLNValue> batch;
    std::size_t next = 0;  // into batch
    bool decoded = false;  // the state was no longer Decoding when the main thread last took
    std::uint64_t pageLoad = 0;  // the page load the batch came from; fixed at creation

    // Reads the whole text (main thread); false (logged) when it is not a batch.
    bool decode(std::string_view text)
    {
        if (auto read = HLNCommandBatchReader::read(text))
            commands = std::move(*read);
        else if (auto decoded = decodeCommandBatch(text))
            batch = std::move(*decoded);
        else
            return false;
        decoded = true;
        return true;
    }
    // Reads the text on the background queue; `wake` runs (unlocked) when the main
    // thread waits for what was just published.
    template<typename Wake>
    void decodeInChunks(std::string_view text, const Wake& wake)
    {
        if (HLNCommandBatchReader::readable(text)) {
            HLNCommandBatchReader reader(text);
            for (std::size_t count = kFirstChunk;; count = kChunk) {
                std::deque<HLNCommandParts> chunk;
                const auto step = reader.readNext(count, chunk);
                publish(std::move(chunk), step == HLNCommandBatchReader::Step::More ? State::Decoding
                                          : step == HLNCommandBatchReader::Step::Done ? State::Ready
                                                                                       : State::Failed,
                        wake);
                if (step != HLNCommandBatchReader::Step::More)
                    return;
            }
        }
        auto decoded = decodeCommandBatch(text);
        if (decoded)
            batch = std::move(*decoded);  // read by the main thread only once it sees Ready
        publish({}, decoded ? State::Ready : State::Failed, wake);
    }
    template<typename Wake>
    void publish(std::deque<HLNCommandParts> chunk, State after, const Wake& wake)
    {
        bool waits;
        {
            std::lock_guard lock(mutex);
            if (published.empty())
                published = std::move(chunk);
            else
                std::move(chunk.begin(), chunk.end(), std::back_inserter(published));
            state = after;
            waits = std::exchange(mainWaits, false);
        }
        if (waits)
            wake();
    }
    // The general reader's batch is the main thread's only once decoded.
    bool hasNext() const { return !commands.empty() || (decoded && next < batch.size()); }
    // Takes what the decoder published (main thread). Nothing to take while it decodes
    // marks the main thread as waiting: the next chunk wakes it.
    void takePublished()
    {
        if (decoded)
            return;
        std::lock_guard lock(mutex);
        commands.swap(published);
        decoded = state != State::Decoding;
        if (commands.empty() && !decoded)
            mainWaits = true;
    }
    // The next command, taken out of the batch.
    std::optional<HLNInvokedUrlCommand> takeNext()
    {
        if (commands.empty())
            return HLNInvokedUrlCommand::commandFromJson(std::move(batch[next++]), pageLoad);
        HLNCommandParts parts = std::move(commands.front());
        commands.pop_front();
        return HLNInvokedUrlCommand(std::move(parts.arguments), HLNCallbackId(std::move(parts.callbackId), pageLoad),
                                    std::move(parts.service), std::move(parts.action));
    }

    // Commands in the first chunk (small, so the main thread starts early) and in each
    // chunk after it.
    static constexpr std::size_t kFirstChunk = 16;
    static constexpr std::size_t kChunk = 128;
};

namespace {

// Marks the queue as executing (currentlyExecuting()) for its own lifetime.
class ExecutionMark {
public:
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
    return std::move(value->get_ref<HLNValue::array_t&>());
}

void HLNCommandQueue::enqueueCommandBatch(std::string_view batchJSON, std::optional<std::uint64_t> pageLoad)
{
    if (batchJSON.empty())
        return;
    auto holder = std::make_shared<BatchHolder>();
    holder->pageLoad = pageLoad ? *pageLoad : currentPageLoad();
    if (batchJSON.size() >= kBackgroundDecodeLength && plat::utf16Length(batchJSON) >= kBackgroundDecodeLength) {
        hln_enqueue(m_queue, holder);
        plat::backgroundQueue().submit([holder, weakSelf = weak_from_this(), text = std::string(batchJSON)] {
            holder->decodeInChunks(text, [&weakSelf] {
                plat::mainQueue().post([weakSelf] {
                    if (auto self = weakSelf.lock())
                        self->executePending();
                });
            });
        });
        return;
    }
    if (!holder->decode(batchJSON))
        return;
    holder->state = BatchHolder::State::Ready;
    hln_enqueue(m_queue, holder);
}

void HLNCommandQueue::executePending()
{
    if (m_startExecutionTime)
        return;
    const plat::TimePoint start = plat::clock().now();
    ExecutionMark mark(m_startExecutionTime, start);

    while (true) {
        if (m_viewController.expired()) {
            m_queue.clear();
            return;
        }
        auto head = hln_queueHead(m_queue);
        if (!head)
            return;
        std::shared_ptr<BatchHolder> holder = *head;
        if (!holder->hasNext())
            holder->takePublished();
        if (!holder->hasNext()) {
            if (!holder->decoded)
                return;  // the decoder posts executePending when it publishes more
            hln_dequeue(m_queue);  // failed, or every command ran
            continue;
        }
        while (holder->hasNext()) {
            auto command = holder->takeNext();
            if (!holder->hasNext() && holder->decoded && !m_queue.empty() && m_queue.front() == holder)
                hln_dequeue(m_queue);
            if (command)
                execute(*command);
            if (m_viewController.expired()) {
                m_queue.clear();
                return;
            }
            const plat::TimePoint now = command ? m_lastCommandEnded : plat::clock().now();
            if (!m_queue.empty() && std::chrono::duration<double, std::milli>(now - start).count() > kSliceMilliseconds) {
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
    if (HLNPlugin::Action action = plugin->actionNamed(command.methodName())) {
        try {
            ((*plugin).*action)(command);
            called = true;
        } catch (const plat::FatalError&) {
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
    if (elapsed > kThreadWarningMilliseconds)
        plat::log("THREAD WARNING: ['" + service + "'] took '" + plat::formatDouble(elapsed)
                  + "' ms. Plugin should use a background thread.");
    return called;
}

bool HLNCommandQueue::executeInline(const HLNInvokedUrlCommand& command)
{
    if (m_startExecutionTime || !m_queue.empty() || mainQueueHoldsEarlierWork())
        return execute(command);
    bool called;
    {
        ExecutionMark mark(m_startExecutionTime, plat::clock().now());
        called = execute(command);
    }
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
    engine->evaluateJavaScript(kFetchScript, commandBatchTaker(*engine, true));
}

HLNJavaScriptCompletion HLNCommandQueue::commandBatchTaker(const HLNWebViewEngineProtocol& engine, bool unlessError)
{
    enum class Sent { ToApplicationPage, ToOtherPage, ToEngineWithoutBatches };
    const Sent sent = !engine.takesCommandBatchesFromScripts() ? Sent::ToEngineWithoutBatches
        : engine.showsApplicationPage()                        ? Sent::ToApplicationPage
                                                               : Sent::ToOtherPage;
    return [weakSelf = weak_from_this(), sent, pageLoad = engine.pageLoad(),
            unlessError](const HLNValue& result, const std::optional<std::string>& error) {
        auto self = weakSelf.lock();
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
    m_viewController.reset();
    m_queue.clear();
}
