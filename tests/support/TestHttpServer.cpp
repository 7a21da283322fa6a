/*
 * A scripted HTTP server on loopback. An accept thread starts one serve thread per connection.
 * That thread reads the head and then the body, by Content-Length or chunked coding, records the
 * request under the shared mutex, and wakes waitForRequests. It then runs the handler registered
 * for the path through an Exchange on the same socket, and finally closes the socket. The
 * destructor stops in a fixed order: gates and connections first, then the listener and accept
 * thread, then the serve threads.
 */
#include "tests/support/TestHttpServer.h"
#include "tests/support/LoopbackSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "platform/foundation/Text.h"

namespace hln::test {

namespace {

// Unknown codes get the generic phrase "Status"; only the number matters to clients.
const char* reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

std::string trim(std::string_view text)
{
    // Strips blanks and tabs at both ends: "  text/html \t" gives "text/html", and an all-blank
    // value gives "".
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// Reads from `fd` into `buffer` until it holds `needed` bytes; false when the peer closed.
bool fill(int fd, std::string& buffer, std::size_t needed)
{
    char chunk[65536];
    // One recv may return more than is needed; the surplus stays in buffer for the next read of
    // the same request.
    while (buffer.size() < needed) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
}

// Reads until `marker` is in `buffer`; its position, or npos when the peer closed.
std::size_t fillUntil(int fd, std::string& buffer, std::string_view marker, std::size_t from = 0)
{
    for (;;) {
        const auto at = buffer.find(marker, from);
        if (at != std::string::npos)
            return at;
        // Asks for at least one byte more than is held, so each round reads new data before
        // searching again.
        if (!fill(fd, buffer, buffer.size() + 1))
            return std::string::npos;
    }
}

}  // namespace

std::optional<std::string> TestHttpServer::Request::header(std::string_view name) const
{
    // Names compare case-insensitively, and the first matching field wins.
    for (const auto& [key, value] : headers)
        if (plat::lowercase(key) == plat::lowercase(name))
            return value;
    return std::nullopt;
}

void TestHttpServer::Gate::open()
{
    std::lock_guard lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
}

bool TestHttpServer::Gate::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // Returns at once with true when the gate is already open; false only if the timeout passes
    // first.
    return m_changed.wait_for(lock, timeout, [&] { return m_open; });
}

bool TestHttpServer::Gate::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

bool TestHttpServer::Exchange::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes writing to a closed peer return an error instead of raising SIGPIPE.
        const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool TestHttpServer::Exchange::respond(int status, const Fields& headers, std::string_view body)
{
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonFor(status) + "\r\n";
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    // For HEAD, the length is added only when the handler gave none, and no body is sent. A GET
    // always gets the real body length.
    if (request.method != "HEAD" || std::none_of(headers.begin(), headers.end(), [](const auto& field) {
            return plat::lowercase(field.first) == "content-length";
        }))
        head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return send(head) && (request.method == "HEAD" || send(body));
}

bool TestHttpServer::Exchange::respondChunked(int status, const Fields& headers)
{
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonFor(status) + "\r\n";
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    head += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    return send(head);
}

bool TestHttpServer::Exchange::chunk(std::string_view bytes)
{
    // An empty chunk would be read as the terminating zero-size chunk, so nothing is sent. A
    // 300-byte chunk starts with "12c\r\n".
    if (bytes.empty())
        return true;
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return send(size) && send(bytes) && send("\r\n");
}

bool TestHttpServer::Exchange::endChunks() { return send("0\r\n\r\n"); }

// Only shuts the socket down; serve still closes the descriptor after the handler returns.
void TestHttpServer::Exchange::close() { ::shutdown(m_fd, SHUT_RDWR); }

TestHttpServer::TestHttpServer()
{
    const BoundSocket listener = bindLoopback(64);
    if (listener.fd < 0)
        throw std::runtime_error("TestHttpServer: cannot listen on 127.0.0.1");
    m_listenFd = listener.fd;
    m_port = listener.port;
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

TestHttpServer::~TestHttpServer()
{
    // Gates are opened so blocked handlers return, and live connections are shut so blocked reads
    // and writes fail. All of this happens under the lock that acceptLoop checks.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (const auto& gate : m_gates)
            gate->open();
        for (int fd : m_connections)
            ::shutdown(fd, SHUT_RDWR);
    }
    ::shutdown(m_listenFd, SHUT_RDWR);
    // The listening socket was shut first, so the blocked accept4 returns an error and the loop
    // ends.
    m_acceptThread.join();
    ::close(m_listenFd);
    {
        std::lock_guard lock(m_mutex);
        // Taken only after the accept thread is joined, so no new serve thread can be added during
        // the joins.
        threads.swap(m_threads);
    }
    for (auto& thread : threads)
        thread.join();
}

std::string TestHttpServer::url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

void TestHttpServer::handle(const std::string& path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handlers[path] = std::move(handler);
}

std::shared_ptr<TestHttpServer::Gate> TestHttpServer::makeGate()
{
    auto gate = std::make_shared<Gate>();
    std::lock_guard lock(m_mutex);
    m_gates.push_back(gate);
    return gate;
}

std::vector<TestHttpServer::Request> TestHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t TestHttpServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

bool TestHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

std::uint16_t TestHttpServer::refusedPort()
{
    // Binds a free port and closes it, leaving a port number nothing listens on.
    const BoundSocket bound = bindLoopback(0);
    if (bound.fd >= 0)
        ::close(bound.fd);
    return bound.port;
}

void TestHttpServer::acceptLoop()
{
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The stop flag is checked under the lock, so a connection accepted during destruction is
        // closed instead of served.
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            ::close(fd);
            return;
        }
        m_connections.push_back(fd);
        m_threads.emplace_back([this, fd] { serve(fd); });
    }
}

void TestHttpServer::serve(int fd)
{
    std::string buffer;
    // When the peer closes before the blank line, nothing is recorded and the socket is only
    // closed.
    const auto headEnd = fillUntil(fd, buffer, "\r\n\r\n");
    if (headEnd != std::string::npos) {
        Request request;
        const std::string head = buffer.substr(0, headEnd);
        std::size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const auto firstSpace = requestLine.find(' ');
        const auto secondSpace = requestLine.find(' ', firstSpace + 1);
        request.method = requestLine.substr(0, firstSpace);
        request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        request.path = request.target.substr(0, request.target.find('?'));
        // Each field line starts two bytes past the previous CRLF; lines without a colon are
        // skipped.
        while (lineEnd != std::string::npos && lineEnd < head.size()) {
            const auto next = head.find("\r\n", lineEnd + 2);
            const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
            const auto colon = line.find(':');
            if (colon != std::string::npos)
                request.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
            lineEnd = next;
        }
        // Drops the head and its blank line; any body bytes already read stay in buffer.
        buffer.erase(0, headEnd + 4);
        bool complete = true;
        if (auto encoding = request.header("Transfer-Encoding"); encoding && plat::lowercase(*encoding) == "chunked") {
            request.chunked = true;
            for (;;) {
                const auto sizeEnd = fillUntil(fd, buffer, "\r\n");
                if (sizeEnd == std::string::npos) {
                    complete = false;
                    break;
                }
                // Each chunk is a hex size line and then size bytes plus CRLF. For
                // "5\r\nhello\r\n0\r\n\r\n", "hello" is appended and the zero-size chunk ends the
                // body.
                const std::size_t size = std::stoul(buffer.substr(0, sizeEnd), nullptr, 16);
                buffer.erase(0, sizeEnd + 2);
                if (!fill(fd, buffer, size + 2)) {
                    complete = false;
                    break;
                }
                request.body += buffer.substr(0, size);
                buffer.erase(0, size + 2);
                if (size == 0)
                    break;
            }
        } else if (auto length = request.header("Content-Length")) {
            const std::size_t size = std::stoull(*length);
            // A short body is still recorded as far as it came, but then no handler runs.
            complete = fill(fd, buffer, size);
            request.body = buffer.substr(0, size);
        }
        Handler handler;
        {
            std::lock_guard lock(m_mutex);
            // Recorded before the handler runs, so waitForRequests wakes even while a handler
            // waits on a gate.
            m_requests.push_back(request);
            m_arrived.notify_all();
            const auto found = m_handlers.find(request.path);
            if (found != m_handlers.end())
                handler = found->second;
        }
        if (complete) {
            Exchange exchange(request, fd);
            if (handler)
                handler(exchange);
            else
                exchange.respond(404, {{"Content-Type", "text/plain"}}, "not found");
        }
    }
    // Removed under the lock before closing, so the destructor never shuts a descriptor number
    // that has since been reused.
    std::lock_guard lock(m_mutex);
    m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), fd), m_connections.end());
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

}  // namespace hln::test
