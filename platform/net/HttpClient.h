#pragma once
// HttpClient: HTTP(S) transfers on libcurl's multi interface, run by one worker thread of
// the client's own. Other threads hand it work (start, cancel) through a locked queue and
// wake it; only the worker touches libcurl's handles. Every callback of a task runs on that
// worker, one at a time, so a task's delegate sees its events in order without locks of its
// own: the worker is the caller's serial queue, and a caller that answers the main thread
// posts from there (sendPluginResult does).
//
// A task is a plat::UrlRequest (URL, method, header fields) plus HttpTaskOptions:
// - redirects are followed (up to 16, to http and https only); a 303, and a 301/302 after
//   a POST, turn the request into a GET as browsers do; a custom method stays;
// - only http and https are loaded: any other scheme fails the task;
// - content is asked for compressed and decoded (unless decodeContent is off); the
//   request's own "Accept-Encoding" wins;
// - cookies come from and go to one jar shared by every task of the client (unless the
//   task opts out, e.g. because it carries a "Cookie" of its own);
// - TLS is verified against the system's CA store unless the task asks otherwise;
// - proxies from the environment, never for loopback;
// - a body comes from an HttpBodySource read at an offset, so a redirect or an
//   authentication retry can send it again; its length is always sent as
//   "Content-Length", never chunked, and no "Expect: 100-continue" is asked; without a
//   "Content-Type" none is sent. The request's own "Content-Length" and
//   "Transfer-Encoding" are dropped, with or without a body;
// - HTTP errors are answers, not failures: their bodies are delivered as any other.
//
// Events, in order, for each task: didReceiveResponse once, at the end of the final
// header block (1xx blocks and followed redirects are skipped), so even an answer without
// a body has one; didReceiveData per body chunk (decoded); didSendBodyData when more of
// the body went out (a task whose body was sent whole reports its full length at least
// once before it finishes); then exactly one didComplete. A delegate stops its task by
// returning false (the task completes as Stopped). cancel() ends a task as Cancelled.
//
// Thread-safe. The destructor cancels what still runs (each delegate gets its Cancelled)
// and joins the worker; it may run on the worker itself (then the worker finishes alone).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/UrlRequest.h"

namespace plat {

// A request body of a known length, read at any offset (any number of times).
class HttpBodySource {
public:
    static constexpr std::size_t kReadError = static_cast<std::size_t>(-1);
    virtual ~HttpBodySource() = default;
    virtual std::uint64_t length() const = 0;
    // Copies up to `size` bytes from `offset` into `buffer`; the count, 0 at the end, or
    // kReadError (the task then fails).
    virtual std::size_t read(std::uint64_t offset, char* buffer, std::size_t size) = 0;
};

struct HttpResponse {
    long status = 0;
    std::int64_t expectedLength = -1;  // the announced length, -1 when none
    // The final block's fields: names as first written, repeated fields joined with ", ".
    std::vector<std::pair<std::string, std::string>> headers;
};

struct HttpCompletion {
    enum class Outcome {
        Finished,   // the whole answer arrived (any HTTP status)
        Failed,     // connection, protocol, TLS, time-out, length mismatch, unsupported URL...
        Stopped,    // a delegate callback returned false
        Cancelled,  // cancel() or the client's end
    };
    Outcome outcome = Outcome::Failed;
    long status = 0;  // the final response's status; 0 when none arrived
    int curlCode = 0;
    std::string errorText;  // libcurl's description of a failure
};

class HttpTaskDelegate {
public:
    virtual ~HttpTaskDelegate() = default;
    virtual bool didReceiveResponse(const HttpResponse&) { return true; }
    virtual bool didReceiveData(const char* data, std::size_t size) = 0;
    virtual bool didSendBodyData(std::uint64_t /*sent*/, std::uint64_t /*total*/) { return true; }
    virtual void didComplete(const HttpCompletion& completion) = 0;
};

struct HttpTimeouts {
    std::chrono::milliseconds connect {std::chrono::seconds(60)};
    // A task that moves no byte for this long fails.
    std::chrono::milliseconds idle {std::chrono::seconds(60)};
};

struct HttpTaskOptions {
    std::shared_ptr<HttpBodySource> body;  // none: no body (a POST then sends an empty one)
    bool followRedirects = true;
    bool useCookieJar = true;
    bool verifyTls = true;
    bool decodeContent = true;
    std::optional<HttpTimeouts> timeouts;  // none: HttpClient::defaultTimeouts()
    std::size_t receiveBufferSize = 0;     // 0: libcurl's
};

class HttpClient {
public:
    using TaskId = std::uint64_t;
    static constexpr long kMaxRedirects = 16;

    // Initialises libcurl for the process; call once from main() before any thread starts
    // (a client made without it initialises libcurl itself).
    static void globalInit();
    static HttpTimeouts defaultTimeouts();
    // Tests shorten them; the reset between tests restores them.
    static void setDefaultTimeouts(HttpTimeouts timeouts);

    // `cookieFile`: where the shared jar is read from at the first task and written back
    // when tasks end; none keeps the jar in memory.
    explicit HttpClient(std::optional<std::string> cookieFile = std::nullopt);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts the worker on first use. The request's method is used as given ("HEAD" sends
    // no body and reads none).
    TaskId start(UrlRequest request, HttpTaskOptions options, std::shared_ptr<HttpTaskDelegate> delegate);
    // Ends the task (its delegate gets Cancelled, unless it completed already). Any thread.
    void cancel(TaskId id);
    // Tasks started and not yet completed.
    std::size_t runningTasks() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace plat
