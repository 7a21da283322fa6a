#pragma once
// TestHttpServer: a scripted HTTP/1.1 server on 127.0.0.1 with a free port, for tests of
// HTTP clients. It records every request as it arrived (request line, header fields, the
// exact body bytes read by Content-Length or chunked coding) and hands each to the handler
// of its path (the target without its query), on a thread per connection. A handler
// answers through the Exchange: a whole answer (with its length, or chunked without one),
// raw bytes, a pause on a Gate, or a dropped connection. Paths without a handler get 404.
// Every answer closes its connection.
//
// Started by the constructor; the destructor opens every gate, drops open connections and
// joins all threads. Thread-safe.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace hln::test {

class TestHttpServer {
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    struct Request {
        std::string method;
        std::string target;  // as sent, query included
        std::string path;    // the target without its query
        Fields headers;
        std::string body;
        bool chunked = false;  // the body came with Transfer-Encoding: chunked
        // The first field of that name (any case).
        std::optional<std::string> header(std::string_view name) const;
    };

    // A latch handlers wait on: open() releases every waiter, now and later.
    class Gate {
    public:
        void open();
        // False when the gate stayed closed for `timeout`.
        bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
        bool isOpen() const;

    private:
        mutable std::mutex m_mutex;
        std::condition_variable m_changed;
        bool m_open = false;
    };

    class Exchange {
    public:
        const Request& request;
        // Raw bytes; false once the client is gone.
        bool send(std::string_view bytes);
        // Status line, the fields, "Content-Length" and "Connection: close", then the body.
        bool respond(int status, const Fields& headers = {}, std::string_view body = {});
        // Status line, the fields and "Transfer-Encoding: chunked"; then chunk() and endChunks().
        bool respondChunked(int status, const Fields& headers = {});
        bool chunk(std::string_view bytes);
        bool endChunks();
        // Drops the connection at once.
        void close();

    private:
        friend class TestHttpServer;
        Exchange(const Request& r, int fd)
            : request(r)
            , m_fd(fd)
        {
        }
        int m_fd;
    };
    using Handler = std::function<void(Exchange&)>;

    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    std::uint16_t port() const { return m_port; }
    // "http://127.0.0.1:<port><path>".
    std::string url(std::string_view path) const;
    void handle(const std::string& path, Handler handler);
    std::shared_ptr<Gate> makeGate();

    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    // Blocks until `count` requests arrived (false after `timeout`).
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    // A loopback port nothing listens on (bound, read, closed): connecting is refused.
    static std::uint16_t refusedPort();

private:
    void acceptLoop();
    void serve(int fd);

    int m_listenFd = -1;
    std::uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    bool m_stopping = false;
    std::map<std::string, Handler> m_handlers;
    std::vector<Request> m_requests;
    std::vector<std::shared_ptr<Gate>> m_gates;
    std::vector<int> m_connections;
    std::vector<std::thread> m_threads;
    std::thread m_acceptThread;
};

}  // namespace hln::test
