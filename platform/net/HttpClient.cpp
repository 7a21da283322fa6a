/*
 * Runs HTTP transfers on a libcurl multi handle owned by one worker thread per client. State is
 * shared by the client and the worker's lambda: start and cancel push Commands onto a
 * mutex-guarded queue and wake the multi handle. The worker's run loop drains that queue, builds
 * easy handles in makeTask and adds them, drives libcurl, and turns each finished transfer into
 * one didComplete through finish and end. The static callbacks receive the Task pointer and
 * forward header lines, body chunks, upload reads and progress to the task's delegate. When the
 * destructor sets stopping, the worker cancels what is left and frees the multi and share handles
 * itself.
 */
#include "platform/net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/foundation/SequenceChecker.h"
#include "platform/foundation/Service.h"
#include "platform/foundation/Text.h"

namespace plat {

namespace {

// Default timeouts shared by every client in the process; this mutex guards reads and writes
// because any thread may call defaultTimeouts or setDefaultTimeouts.
std::mutex g_timeoutsMutex;
HttpTimeouts g_timeouts;

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && lowercase(a) == lowercase(b);
}

// Strips spaces, tabs, CR and LF from both ends. libcurl passes header lines with their CRLF, so
// the blank line that ends a block trims to empty, and a line of only whitespace also returns
// empty.
std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Only these statuses count as redirects, and onHeader skips such a block only when it also
// carried a Location field.
bool isRedirectStatus(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

#ifndef CURL_WRITEFUNC_ERROR
constexpr std::size_t kWriteError = 0xFFFFFFFF;
#else
constexpr std::size_t kWriteError = CURL_WRITEFUNC_ERROR;
#endif

}  // namespace

struct HttpClient::State : std::enable_shared_from_this<State> {
    // One transfer. It is heap-allocated and owned through a unique_ptr in `tasks`, so its address
    // stays fixed while the map changes; libcurl's callbacks receive that address as their user
    // pointer.
    struct Task {
        TaskId id = 0;
        CURL* easy = nullptr;
        curl_slist* headerList = nullptr;
        std::shared_ptr<HttpTaskDelegate> delegate;
        std::shared_ptr<HttpBodySource> body;
        // Next byte of the body that onRead hands out; onSeek resets it when libcurl rewinds to
        // send the body again.
        std::uint64_t bodyOffset = 0;
        // Highest upload count already passed to didSendBodyData, so reports only ever increase.
        std::uint64_t reportedSent = 0;
        bool followRedirects = true;
        // Redirect blocks skipped so far; capped at kMaxRedirects, the same limit given to
        // CURLOPT_MAXREDIRS.
        long redirectsSeen = 0;
        // The header block being read.
        long blockStatus = 0;
        bool blockHasLocation = false;
        HttpResponse blockResponse;
        // Status of the block reported to the delegate; it becomes the completion's status and
        // stays 0 when no block was reported.
        long finalStatus = 0;
        // Set when a delegate returns false. finish then reports Stopped, whatever error code
        // libcurl gives for the aborted transfer.
        bool stopped = false;
        // libcurl writes a failure description here; when it stays empty, finish falls back to
        // curl_easy_strerror.
        char errorBuffer[CURL_ERROR_SIZE] = {};
    };

    explicit State(std::optional<std::string> cookieFile)
        : cookieFile(std::move(cookieFile))
    {
    }

    // Guarded by mutex.
    mutable std::mutex mutex;
    // Work handed from any thread to the worker, queued under the mutex and run in order, so a
    // cancel queued after its add finds the task.
    struct Command {
        enum class Kind { Add, Cancel } kind = Kind::Add;
        TaskId id = 0;
        // Add: what the worker builds the task from (the handle is made there, with the
        // worker's cookie share).
        std::optional<UrlRequest> request;
        HttpTaskOptions options;
        std::shared_ptr<HttpTaskDelegate> delegate;
    };
    std::deque<Command> commands;
    bool stopping = false;
    CURLM* multi = nullptr;  // made with the worker, freed by it; wakeups under the mutex
    std::thread thread;
    TaskId nextId = 1;
    // Tasks started and not yet completed. start increments it before the worker sees the command;
    // end, or an add that fails, decrements it.
    std::atomic<std::size_t> running {0};

    // Worker only (checked: the worker binds it when it starts).
    SequenceChecker worker;
    std::optional<std::string> cookieFile;
    // Only the first jar-using task is given the file to load, so the shared jar is read from disk
    // only once.
    bool cookieFileRead = false;
    CURLSH* share = nullptr;
    // Keyed by task id, which libcurl gives back through CURLINFO_PRIVATE when a transfer is done.
    std::map<TaskId, std::unique_ptr<Task>> tasks;

    // Callers hold the mutex, and run nulls `multi` under that same mutex, so a wakeup never
    // reaches a freed handle.
    void wake()
    {
        if (multi)
            curl_multi_wakeup(multi);
    }

    // Each round swaps the whole queue out under the lock and works through it unlocked, so start
    // and cancel never wait on libcurl.
    void run()
    {
        worker.check("HttpClient's worker");
        share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        for (;;) {
            std::deque<Command> pending;
            bool stop;
            {
                std::lock_guard lock(mutex);
                pending.swap(commands);
                stop = stopping;
            }
            for (auto& command : pending) {
                if (command.kind == Command::Kind::Add)
                    add(makeTask(command.id, *command.request, command.options, std::move(command.delegate)));
                else
                    end(command.id, HttpCompletion {HttpCompletion::Outcome::Cancelled, 0, 0, {}});
            }
            // Checked only after this round's commands ran: adds queued before the destructor set
            // `stopping` are built and then ended as Cancelled below.
            if (stop)
                break;
            int stillRunning = 0;
            curl_multi_perform(multi, &stillRunning);
            int queued = 0;
            // Only CURLMSG_DONE ends a transfer; the task id comes back from the pointer-sized
            // CURLINFO_PRIVATE slot set in makeTask.
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                TaskId id = 0;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&id));
                finish(id, message->data.result);
            }
            // Waits up to one second for socket activity; curl_multi_wakeup from wake() returns it
            // early so new commands are seen at once.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        // Each remaining task is ended, so every delegate still gets exactly one Cancelled
        // completion.
        while (!tasks.empty())
            end(tasks.begin()->first, HttpCompletion {HttpCompletion::Outcome::Cancelled, 0, 0, {}});
        {
            std::lock_guard lock(mutex);
            curl_multi_cleanup(multi);
            multi = nullptr;
        }
        curl_share_cleanup(share);
    }

    // Stopped takes precedence because a callback that refused data makes libcurl report an error
    // of its own. For a finished upload whose progress never reached the full length, the delegate
    // gets one final (length, length) report; its answer is ignored there.
    void finish(TaskId id, CURLcode code)
    {
        worker.check("HttpClient: a task's end");
        const auto found = tasks.find(id);
        if (found == tasks.end())
            return;
        Task& task = *found->second;
        HttpCompletion completion;
        completion.curlCode = code;
        completion.status = task.finalStatus;
        if (task.stopped) {
            completion.outcome = HttpCompletion::Outcome::Stopped;
        } else if (code == CURLE_OK) {
            completion.outcome = HttpCompletion::Outcome::Finished;
            const std::uint64_t length = task.body ? task.body->length() : 0;
            if (length > 0 && task.reportedSent < length)
                task.delegate->didSendBodyData(length, length);
        } else {
            completion.outcome = HttpCompletion::Outcome::Failed;
            completion.errorText = task.errorBuffer[0] ? task.errorBuffer : curl_easy_strerror(code);
        }
        end(id, completion);
    }

    // Removes the task and tells its delegate how it ended.
    void end(TaskId id, HttpCompletion completion)
    {
        worker.check("HttpClient: a task's end");
        // An unknown id is ignored, which covers a cancel that arrives after the task has already
        // completed.
        const auto found = tasks.find(id);
        if (found == tasks.end())
            return;
        // The task is moved out and erased before the delegate is called, so nothing can end it
        // twice. curl_easy_cleanup runs before didComplete, so the cookie file is already written
        // when the delegate learns the outcome.
        std::unique_ptr<Task> task = std::move(found->second);
        tasks.erase(found);
        curl_multi_remove_handle(multi, task->easy);
        curl_easy_cleanup(task->easy);  // writes the jar to the cookie file, when there is one
        curl_slist_free_all(task->headerList);
        // A cancel keeps the status of a response already reported, or 0 when none was.
        if (completion.outcome == HttpCompletion::Outcome::Cancelled)
            completion.status = task->finalStatus;
        running.fetch_sub(1);
        task->delegate->didComplete(completion);
    }

    void add(std::unique_ptr<Task> task)
    {
        worker.check("HttpClient: a task's start");
        const TaskId id = task->id;
        // If the handle cannot join the multi, the task never runs: its handles are freed and the
        // delegate gets Failed with CURLE_FAILED_INIT and status 0.
        if (curl_multi_add_handle(multi, task->easy) != CURLM_OK) {
            curl_easy_cleanup(task->easy);
            curl_slist_free_all(task->headerList);
            running.fetch_sub(1);
            task->delegate->didComplete(HttpCompletion {HttpCompletion::Outcome::Failed, 0, CURLE_FAILED_INIT,
                                                        "the transfer could not be started"});
            return;
        }
        tasks.emplace(id, std::move(task));
    }

    // --- libcurl callbacks (worker) ---

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user)
    {
        // libcurl calls this once per line of every header block: 1xx, redirect and final blocks
        // each start with a status line and end with a blank line.
        auto& task = *static_cast<Task*>(user);
        const std::size_t length = size * count;
        const std::string_view line(data, length);
        // A status line starts a new block. For "HTTP/1.1 302 Found" the number after the first
        // space gives 302; a line without a space gives 0.
        if (line.starts_with("HTTP/")) {
            task.blockResponse = {};
            task.blockHasLocation = false;
            const auto space = line.find(' ');
            task.blockStatus = space == std::string_view::npos
                ? 0
                : parseLeadingInteger(line.substr(space + 1)).value_or(0);
            task.blockResponse.status = task.blockStatus;
            return length;
        }
        // A 302 with Location, followed while redirectsSeen is under the cap, bumps the count and
        // is skipped, and the next block's blank line reports its status instead. With
        // followRedirects off, that 302 is reported as the final response.
        if (trimmed(line).empty()) {
            if (task.blockStatus / 100 == 1)
                return length;
            if (isRedirectStatus(task.blockStatus) && task.blockHasLocation && task.followRedirects
                && task.redirectsSeen < kMaxRedirects) {
                ++task.redirectsSeen;
                return length;
            }
            // -1 when libcurl knows no length, for instance for a chunked answer.
            curl_off_t expected = -1;
            if (curl_easy_getinfo(task.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) != CURLE_OK)
                expected = -1;
            task.blockResponse.expectedLength = expected < 0 ? -1 : expected;
            task.finalStatus = task.blockStatus;
            // Returning a count other than the line's length aborts the transfer.
            if (!task.delegate->didReceiveResponse(task.blockResponse)) {
                task.stopped = true;
                return 0;
            }
            return length;
        }
        // Lines without a colon are ignored. A repeated field joins the first entry under the name
        // as first written: "Set-Cookie: a" then "set-cookie: b" give one "Set-Cookie" entry with
        // the value "a, b".
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return length;
        std::string name = trimmed(line.substr(0, colon));
        std::string value = trimmed(line.substr(colon + 1));
        if (equalsIgnoringCase(name, "Location"))
            task.blockHasLocation = true;
        auto& headers = task.blockResponse.headers;
        const auto same = std::find_if(headers.begin(), headers.end(),
                                       [&](const auto& field) { return equalsIgnoringCase(field.first, name); });
        if (same != headers.end())
            same->second += ", " + value;
        else
            headers.emplace_back(std::move(name), std::move(value));
        return length;
    }

    static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto& task = *static_cast<Task*>(user);
        const std::size_t length = size * count;
        // Returning something other than `length` makes libcurl fail the transfer with a write
        // error; `stopped` turns that into Stopped.
        if (!task.delegate->didReceiveData(data, length)) {
            task.stopped = true;
            return kWriteError;
        }
        return length;
    }

    static std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* user)
    {
        // Returning 0 tells libcurl the upload ended; that happens only once bodyOffset reaches
        // the length.
        auto& task = *static_cast<Task*>(user);
        const std::uint64_t length = task.body->length();
        if (task.bodyOffset >= length)
            return 0;
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(size * count, length - task.bodyOffset));
        const std::size_t got = task.body->read(task.bodyOffset, buffer, wanted);
        // A source that yields nothing before the announced length aborts, because the length from
        // makeTask was already promised to the server.
        if (got == HttpBodySource::kReadError || got == 0)
            return CURL_READFUNC_ABORT;
        task.bodyOffset += got;
        return got;
    }

    static int onSeek(void* user, curl_off_t offset, int origin)
    {
        // Only absolute seeks within 0 through the length are accepted; libcurl rewinds this way
        // to resend the body after a redirect or an authentication challenge.
        auto& task = *static_cast<Task*>(user);
        if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > task.body->length())
            return CURL_SEEKFUNC_FAIL;
        task.bodyOffset = static_cast<std::uint64_t>(offset);
        return CURL_SEEKFUNC_OK;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
    {
        auto& task = *static_cast<Task*>(user);
        // Reports are made only for uploads with a body, and only when the byte count grows;
        // returning nonzero aborts the transfer.
        if (!task.body || uploaded <= 0 || static_cast<std::uint64_t>(uploaded) <= task.reportedSent)
            return 0;
        task.reportedSent = static_cast<std::uint64_t>(uploaded);
        if (!task.delegate->didSendBodyData(task.reportedSent, task.body->length())) {
            task.stopped = true;
            return 1;
        }
        return 0;
    }

    // `options` is taken by non-const reference because the body is moved out of it into the task.
    std::unique_ptr<Task> makeTask(TaskId id, const UrlRequest& request, HttpTaskOptions& options,
                                   std::shared_ptr<HttpTaskDelegate> delegate)
    {
        worker.check("HttpClient: a task's start");
        auto task = std::make_unique<Task>();
        task->id = id;
        task->delegate = std::move(delegate);
        task->body = std::move(options.body);
        task->followRedirects = options.followRedirects;
        CURL* easy = curl_easy_init();
        task->easy = easy;
        // The defaults are read at build time, so a later setDefaultTimeouts does not change tasks
        // already built.
        const HttpTimeouts timeouts = options.timeouts.value_or(defaultTimeouts());

        // The id is stored in the pointer itself rather than pointed to; run reads it back the
        // same way.
        curl_easy_setopt(easy, CURLOPT_PRIVATE, reinterpret_cast<char*>(id));
        curl_easy_setopt(easy, CURLOPT_URL, request.url().absoluteString().c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        // Stops libcurl from using signals, which a multithreaded process needs.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, task->errorBuffer);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
        // The task fails when it moves less than 1 byte per second for the idle span, given in
        // whole seconds rounded up with a floor of 1: 1500 ms gives 2 s, and 0 ms gives 1 s.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                         std::max(1L, static_cast<long>((timeouts.idle.count() + 999) / 1000)));
        if (options.decodeContent)
            curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        if (options.receiveBufferSize)
            curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(options.receiveBufferSize));
        if (!options.verifyTls) {
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
        }
        if (options.useCookieJar) {
            curl_easy_setopt(easy, CURLOPT_SHARE, share);
            if (cookieFile && !cookieFileRead) {
                curl_easy_setopt(easy, CURLOPT_COOKIEFILE, cookieFile->c_str());
                cookieFileRead = true;
            } else {
                // An empty name turns on the cookie engine without reading any file.
                curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
            }
            // Every jar-using task names the jar file, so each cleanup in end writes the shared
            // jar back.
            if (cookieFile)
                curl_easy_setopt(easy, CURLOPT_COOKIEJAR, cookieFile->c_str());
        }

        const std::string& method = request.httpMethod();
        if (method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (task->body || method == "POST") {
            // A body, or a bare POST, is sent as a POST with a known size, so it goes out with
            // Content-Length and never chunked; a POST without a body sends an empty one of size
            // 0.
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            const std::uint64_t length = task->body ? task->body->length() : 0;
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
            if (task->body) {
                curl_easy_setopt(easy, CURLOPT_READFUNCTION, &State::onRead);
                curl_easy_setopt(easy, CURLOPT_READDATA, task.get());
                curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &State::onSeek);
                curl_easy_setopt(easy, CURLOPT_SEEKDATA, task.get());
            } else {
                curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
            }
            // A custom method persists across redirects; POST may become GET as browsers do.
            if (method != "POST")
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        } else if (method != "GET") {
            // Other methods without a body, such as DELETE, are sent as given.
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        // Matches the branches above: a HEAD never has a body, even when a source was given.
        const bool hasBody = method != "HEAD" && (task->body || method == "POST");
        bool hasContentType = false;
        for (const auto& [name, value] : request.allHttpHeaderFields()) {
            // The framing is the client's: a length or coding of the caller's could make the
            // server wait for a body that never comes.
            if (equalsIgnoringCase(name, "Content-Length") || equalsIgnoringCase(name, "Transfer-Encoding"))
                continue;
            if (equalsIgnoringCase(name, "Content-Type"))
                hasContentType = true;
            // "Name;" is libcurl's way to send a field with an empty value.
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            task->headerList = curl_slist_append(task->headerList, line.c_str());
        }
        if (hasBody) {
            // Empty values remove the Expect and Content-Type fields libcurl would otherwise add
            // to a POST; a caller's own Content-Type, appended earlier, is kept.
            task->headerList = curl_slist_append(task->headerList, "Expect:");
            if (!hasContentType)
                task->headerList = curl_slist_append(task->headerList, "Content-Type:");
        }
        // libcurl keeps using this list during the transfer, so it is freed only in end, after the
        // handle.
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, task->headerList);

        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &State::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, task.get());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &State::onWrite);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, task.get());
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &State::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, task.get());
        // The progress callback is called only once this is 0.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        return task;
    }
};

void HttpClient::globalInit()
{
    // A function-local static runs curl_global_init once, even when several threads reach it at
    // the same time.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

HttpTimeouts HttpClient::defaultTimeouts()
{
    std::lock_guard lock(g_timeoutsMutex);
    return g_timeouts;
}

void HttpClient::setDefaultTimeouts(HttpTimeouts timeouts)
{
    std::lock_guard lock(g_timeoutsMutex);
    g_timeouts = timeouts;
}

namespace {
// Enrols a reset that restores the built-in 60-second defaults for both timeouts.
[[maybe_unused]] const bool g_resetEnrolled =
    enrolServiceReset(service_order::kNet + 30, "HttpClient", [] { HttpClient::setDefaultTimeouts({}); });
}

// No thread or libcurl handle is made here; start creates them on first use.
HttpClient::HttpClient(std::optional<std::string> cookieFile)
    : m_state(std::make_shared<State>(std::move(cookieFile)))
{
}

// The thread is taken out under the lock. If it was never started, there is nothing to join. On
// the worker itself it is detached, and the lambda's copy of the shared_ptr keeps State alive
// until run returns.
HttpClient::~HttpClient()
{
    std::thread thread;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        m_state->wake();
        thread = std::move(m_state->thread);
    }
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();  // the worker ends by itself; it keeps the state alive
    else
        thread.join();
}

HttpClient::TaskId HttpClient::start(UrlRequest request, HttpTaskOptions options,
                                     std::shared_ptr<HttpTaskDelegate> delegate)
{
    // Makes sure libcurl is initialised even when main never called globalInit.
    globalInit();
    std::lock_guard lock(m_state->mutex);
    // The multi handle is made before the thread starts, so run always finds it. Nothing is
    // restarted once stopping is set.
    if (!m_state->thread.joinable() && !m_state->stopping) {
        m_state->multi = curl_multi_init();
        m_state->thread = std::thread([state = m_state] { state->run(); });
    }
    // Ids start at 1 and are handed out under the lock, so each id is used once per client.
    const TaskId id = m_state->nextId++;
    m_state->running.fetch_add(1);
    State::Command command;
    command.kind = State::Command::Kind::Add;
    command.id = id;
    command.request.emplace(std::move(request));
    command.options = std::move(options);
    command.delegate = std::move(delegate);
    m_state->commands.push_back(std::move(command));
    m_state->wake();
    return id;
}

void HttpClient::cancel(TaskId id)
{
    // No check of the id is made here; the worker ignores ids it does not have.
    std::lock_guard lock(m_state->mutex);
    State::Command command;
    command.kind = State::Command::Kind::Cancel;
    command.id = id;
    m_state->commands.push_back(std::move(command));
    m_state->wake();
}

// It also counts tasks whose Add the worker has not processed yet.
std::size_t HttpClient::runningTasks() const { return m_state->running.load(); }

}  // namespace plat
