#include "platform/net/LoopbackFileServer.h"

#include <arpa/inet.h>
#include <signal.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/foundation/Log.h"
#include "platform/foundation/MimeType.h"
#include "platform/foundation/SecureRandom.h"
#include "platform/foundation/SequenceChecker.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/net/HttpRequestHead.h"
#include "platform/net/ServedRoots.h"
#include "platform/net/HostProcessTree.h"
#include "platform/net/SocketOwner.h"

namespace plat {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* serverName = "Ferrow";
constexpr std::string_view emptyPage = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body></body></html>";
// Bytes of further requests a client may queue while one is being answered.
constexpr std::size_t maxQueuedInput = 64 * 1024;
constexpr int portTries = 8;

// The file's type by its name (the one MIME helper). The web content's own text types go
// out with their charset, since WebKit's default for text without one is ISO-8859-1.
std::string contentTypeFor(const std::string& path)
{
    std::string type = mimeTypeForPath(path).value_or("application/octet-stream");
    if (type == "text/html" || type == "text/css" || type == "application/javascript" || type == "application/json")
        type += "; charset=utf-8";
    return type;
}

const char* reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    default: return "Internal Server Error";
    }
}

struct Connection {
    UniqueFd socket;
    bool ofHost = false;  // the client's socket is held by the host's processes, of its user
    std::string input;
    std::string output;  // the head and small bodies still to send
    std::size_t outputSent = 0;
    UniqueFd file;  // a body still to send from a file
    std::string filePath;
    off_t fileOffset = 0;
    std::uint64_t fileRemaining = 0;
    bool closeAfterResponse = false;
    bool peerClosed = false;
    std::uint32_t watched = EPOLLIN | EPOLLRDHUP;  // the epoll events asked for
    SteadyClock::time_point lastActivity;  // the last byte read or sent
    SteadyClock::time_point headStarted;   // when the head being read began

    bool responding() const { return outputSent < output.size() || fileRemaining > 0; }
};

// Binds a non-blocking listening socket on the loopback address of `family`. -1 with
// errno set on failure.
int listenOnLoopback(int family, std::uint16_t port)
{
    UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd)
        return -1;
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage storage {};
    socklen_t length;
    if (family == AF_INET6) {
        ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        auto& address = reinterpret_cast<sockaddr_in6&>(storage);
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        address.sin6_port = htons(port);
        length = sizeof address;
    } else {
        auto& address = reinterpret_cast<sockaddr_in&>(storage);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        length = sizeof address;
    }
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd.get(), SOMAXCONN) != 0)
        return -1;
    return fd.release();
}

std::uint16_t boundPort(int fd)
{
    sockaddr_storage storage {};
    socklen_t length = sizeof storage;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return 0;
    return ntohs(storage.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                                               : reinterpret_cast<sockaddr_in&>(storage).sin_port);
}

}  // namespace

struct LoopbackFileServer::Worker {
    std::shared_ptr<ServedRoots> roots;
    Limits limits;
    std::string secret;
    std::string cookieName;
    std::uint16_t port = 0;
    SocketOwnerQuery owners;
    uid_t hostUser = ::geteuid();
    HostProcessTree hostProcesses;
    bool onlyHostProcesses = true;
    std::vector<UniqueFd> listeners;
    UniqueFd epoll;
    UniqueFd wake;
    // The connections and what serves them are the server thread's alone (run() binds
    // the checker as the thread starts).
    std::unordered_map<int, Connection> connections;
    SequenceChecker sequence;
    std::thread thread;

    bool listen(std::uint16_t requestedPort);
    bool canTellUsers();
    bool isOfHost(const SocketOwnerQuery::Answer& owner);
    void run();
    bool listenersPaused = false;

    void accept(int listener);
    void pauseListeners(bool pause);
    // Reads while no answer is pending and the client may send more; writes while an
    // answer waits for room.
    void watch(Connection& connection, bool blockedOnWrite);
    void close(int fd);
    // Each returns false when it closed the connection.
    bool readInput(Connection& connection);
    bool answerQueuedRequests(Connection& connection);
    bool flush(Connection& connection);
    void closeExpired();

    void respond(Connection& connection, std::string_view text);
    void respondWithStatus(Connection& connection, int status, bool closeAfter, std::string_view extraHeaders = {});
    void serveFile(Connection& connection, const http::RequestHead& request, ServedRoots::Resolution& file);
    std::string head(int status, bool closeAfter, bool http10KeepAlive) const;
};

bool LoopbackFileServer::Worker::listen(std::uint16_t requestedPort)
{
    // Where ::1 exists, "localhost" may reach it first: holding it too keeps another
    // program from answering for the origin.
    const bool haveIpv6 = [] {
        UniqueFd probe(listenOnLoopback(AF_INET6, 0));
        return static_cast<bool>(probe);
    }();
    for (int attempt = 0; attempt < (requestedPort ? 1 : portTries); ++attempt) {
        listeners.clear();
        UniqueFd ipv4(listenOnLoopback(AF_INET, requestedPort));
        if (!ipv4) {
            log(formatC("LoopbackFileServer: cannot listen on 127.0.0.1 port %u: %s", static_cast<unsigned>(requestedPort),
                        std::strerror(errno)));
            return false;
        }
        port = boundPort(ipv4.get());
        listeners.push_back(std::move(ipv4));
        if (!haveIpv6)
            return true;
        UniqueFd ipv6(listenOnLoopback(AF_INET6, port));
        if (ipv6) {
            listeners.push_back(std::move(ipv6));
            return true;
        }
        const int error = errno;
        if (requestedPort || attempt + 1 == portTries) {
            log(formatC("LoopbackFileServer: cannot listen on ::1 port %u: %s", static_cast<unsigned>(port),
                        std::strerror(error)));
        }
    }
    listeners.clear();
    port = 0;
    return false;
}

bool LoopbackFileServer::Worker::canTellUsers()
{
    // Without the socket diagnostics no connection could be told to be the host's user's:
    // nothing is served then, as when the port cannot be had (the secret alone does not
    // keep other users out, since the view sends it to every loopback port).
    // Nor could one be told to come from the host's own processes without /proc: the
    // server's own socket must be found among this process's descriptors.
    const SocketOwnerQuery::Answer answer = owners.ownerOfListener(listeners.front().get());
    if (answer.error == 0 && answer.uid == hostUser && (!onlyHostProcesses || hostProcesses.holdsSocket(answer.inode)))
        return true;
    log(formatC("LoopbackFileServer: not serving: the kernel's socket diagnostics cannot tell which user and process "
                "a connection comes from (%s)",
                answer.error ? std::strerror(answer.error)
                    : answer.uid != hostUser ? "they name another owner of the server's own socket"
                                             : "/proc does not show the server's own socket among its descriptors"));
    listeners.clear();
    port = 0;
    return false;
}

bool LoopbackFileServer::Worker::isOfHost(const SocketOwnerQuery::Answer& owner)
{
    // The user first: another user's socket is refused without looking through /proc.
    if (owner.error != 0 || owner.uid != hostUser)
        return false;
    return !onlyHostProcesses || hostProcesses.holdsSocket(owner.inode);
}

void LoopbackFileServer::Worker::watch(Connection& connection, bool blockedOnWrite)
{
    sequence.check("LoopbackFileServer's worker");
    // Once the client has closed its side there is nothing more to read; watching it
    // still would wake this loop for nothing until the answer is sent. While an answer
    // is pending nothing more is read: a client that sends requests without reading the
    // answers holds one answer's bytes here, not an ever longer queue.
    const bool reading = !connection.peerClosed && !connection.responding();
    const std::uint32_t events = (reading ? static_cast<std::uint32_t>(EPOLLIN | EPOLLRDHUP) : 0u)
        | (blockedOnWrite ? static_cast<std::uint32_t>(EPOLLOUT) : 0u);
    if (events == connection.watched)
        return;
    connection.watched = events;
    epoll_event event {};
    event.events = events;
    event.data.fd = connection.socket.get();
    ::epoll_ctl(epoll.get(), EPOLL_CTL_MOD, connection.socket.get(), &event);
}

void LoopbackFileServer::Worker::close(int fd)
{
    sequence.check("LoopbackFileServer's worker");
    connections.erase(fd);  // closing the socket takes it out of the epoll set
}

void LoopbackFileServer::Worker::pauseListeners(bool pause)
{
    sequence.check("LoopbackFileServer's worker");
    if (listenersPaused == pause)
        return;
    listenersPaused = pause;
    for (const auto& listener : listeners) {
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.fd = listener.get();
        ::epoll_ctl(epoll.get(), pause ? EPOLL_CTL_DEL : EPOLL_CTL_ADD, listener.get(), &event);
    }
}

void LoopbackFileServer::Worker::accept(int listener)
{
    sequence.check("LoopbackFileServer's worker");
    while (true) {
        UniqueFd socket(::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE) {
                // Out of descriptors: the rest wait in the backlog, and the listeners rest
                // until the next sweep instead of waking this loop at once again.
                pauseListeners(true);
            }
            return;
        }
        // Once per connection (keep-alive makes them rare): whose is the client's socket,
        // asked of the kernel, and whether one of the host's processes holds it, looked up
        // in /proc. Any other connection (another user's, or another program's of the
        // same user) is answered 403 whatever it sends, and never takes the place of one
        // of the host's.
        const bool ofHost = isOfHost(owners.ownerOfPeer(socket.get()));
        if (connections.size() >= limits.maxConnections) {
            if (!ofHost)
                continue;
            // Make room: a refused connection first, else the one quiet longest (an
            // answer the client does not read, or an idle one).
            auto evicted = std::min_element(connections.begin(), connections.end(), [](const auto& a, const auto& b) {
                if (a.second.ofHost != b.second.ofHost)
                    return !a.second.ofHost;
                return a.second.lastActivity < b.second.lastActivity;
            });
            if (evicted != connections.end())
                connections.erase(evicted);
        }
        int one = 1;
        ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        epoll_event event {};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = socket.get();
        if (::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, socket.get(), &event) != 0)
            continue;
        const int fd = socket.get();
        Connection& connection = connections[fd];
        connection.socket = std::move(socket);
        connection.ofHost = ofHost;
        connection.lastActivity = SteadyClock::now();
    }
}

bool LoopbackFileServer::Worker::readInput(Connection& connection)
{
    sequence.check("LoopbackFileServer's worker");
    char buffer[16 * 1024];
    while (true) {
        ssize_t got = ::recv(connection.socket.get(), buffer, sizeof buffer, 0);
        if (got > 0) {
            connection.lastActivity = SteadyClock::now();
            if (connection.input.empty())
                connection.headStarted = connection.lastActivity;
            connection.input.append(buffer, static_cast<std::size_t>(got));
            if (connection.input.size() > maxQueuedInput) {
                close(connection.socket.get());
                return false;
            }
            continue;
        }
        if (got == 0) {
            if (!connection.peerClosed) {
                connection.peerClosed = true;
                watch(connection, (connection.watched & EPOLLOUT) != 0);
            }
            return true;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return true;
        close(connection.socket.get());
        return false;
    }
}

bool LoopbackFileServer::Worker::answerQueuedRequests(Connection& connection)
{
    sequence.check("LoopbackFileServer's worker");
    while (!connection.responding()) {
        const http::HeadScan scan = http::scanHead(connection.input);
        if (scan.status == http::HeadScan::Status::Malformed) {
            respondWithStatus(connection, 400, true);
            connection.input.clear();
            return flush(connection);
        }
        if (scan.status == http::HeadScan::Status::Incomplete) {
            if (connection.peerClosed) {
                close(connection.socket.get());
                return false;
            }
            return true;
        }
        respond(connection, std::string_view(connection.input).substr(0, scan.length));
        connection.input.erase(0, scan.length + 4);
        if (connection.peerClosed)
            connection.closeAfterResponse = true;
        if (!flush(connection))
            return false;
    }
    return true;
}

bool LoopbackFileServer::Worker::flush(Connection& connection)
{
    sequence.check("LoopbackFileServer's worker");
    const int socket = connection.socket.get();
    while (connection.outputSent < connection.output.size()) {
        ssize_t sent = ::send(socket, connection.output.data() + connection.outputSent,
                              connection.output.size() - connection.outputSent,
                              MSG_NOSIGNAL | (connection.fileRemaining ? MSG_MORE : 0));
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                watch(connection, true);
                return true;
            }
            close(socket);
            return false;
        }
        connection.outputSent += static_cast<std::size_t>(sent);
        connection.lastActivity = SteadyClock::now();
    }
    while (connection.fileRemaining > 0) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(connection.fileRemaining, 1u << 30));
        ssize_t sent = ::sendfile(socket, connection.file.get(), &connection.fileOffset, wanted);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            watch(connection, true);
            return true;
        }
        if (sent < 0 && errno == EPIPE) {
            // sendfile has no MSG_NOSIGNAL: the signal is blocked on this thread; take it.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec now {};
            ::sigtimedwait(&pipe, nullptr, &now);
            close(socket);
            return false;
        }
        if (sent <= 0) {
            // A file that shrinks while it is sent cannot fill the promised length: the
            // connection is cut, so the client sees a failed transfer, not a short file.
            const int error = sent < 0 ? errno : 0;
            if (sent == 0 || error == EIO || error == EINVAL) {
                log("LoopbackFileServer: cannot read \"" + connection.filePath + "\": "
                    + (error ? std::string(std::strerror(error)) : std::string("the file is shorter than announced")));
            }
            close(socket);
            return false;
        }
        connection.fileRemaining -= static_cast<std::uint64_t>(sent);
        connection.lastActivity = SteadyClock::now();
    }
    connection.file.reset();
    connection.output.clear();
    connection.outputSent = 0;
    if (connection.closeAfterResponse) {
        close(socket);
        return false;
    }
    // Bytes the client sent on meanwhile start their head's clock now.
    if (!connection.input.empty())
        connection.headStarted = SteadyClock::now();
    watch(connection, false);
    return true;
}

void LoopbackFileServer::Worker::closeExpired()
{
    sequence.check("LoopbackFileServer's worker");
    const auto now = SteadyClock::now();
    for (auto it = connections.begin(); it != connections.end();) {
        const Connection& connection = it->second;
        bool expired;
        if (connection.responding())
            expired = now - connection.lastActivity >= limits.idleTimeout * 4;  // a reader that takes nothing
        else if (!connection.input.empty())
            expired = now - connection.headStarted >= limits.headTimeout;  // however it trickles in
        else
            expired = now - connection.lastActivity >= limits.idleTimeout;
        if (expired)
            it = connections.erase(it);
        else
            ++it;
    }
}

void LoopbackFileServer::Worker::run()
{
    sequence.check("LoopbackFileServer's worker");
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const auto tick = std::clamp<std::chrono::milliseconds>(std::min(limits.idleTimeout, limits.headTimeout) / 4,
                                                              std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
    auto lastSweep = SteadyClock::now();
    epoll_event events[64];
    while (true) {
        int count = ::epoll_wait(epoll.get(), events, 64, static_cast<int>(tick.count()));
        if (count < 0 && errno != EINTR)
            break;
        bool stopping = false;
        for (int i = 0; i < count; ++i) {
            const int fd = events[i].data.fd;
            if (fd == wake.get()) {
                stopping = true;
                continue;
            }
            if (std::any_of(listeners.begin(), listeners.end(), [&](const UniqueFd& l) { return l.get() == fd; })) {
                accept(fd);
                continue;
            }
            auto found = connections.find(fd);
            if (found == connections.end())
                continue;  // closed earlier in this round
            Connection& connection = found->second;
            if (events[i].events & EPOLLERR) {
                close(fd);
                continue;
            }
            if ((events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP)) && !connection.responding() && !readInput(connection))
                continue;
            if ((events[i].events & EPOLLOUT) && !flush(connection))
                continue;
            answerQueuedRequests(connection);
        }
        if (stopping)
            break;
        if (SteadyClock::now() - lastSweep >= tick) {
            closeExpired();
            pauseListeners(false);
            lastSweep = SteadyClock::now();
        }
    }
    connections.clear();
    listeners.clear();
}

std::string LoopbackFileServer::Worker::head(int status, bool closeAfter, bool http10KeepAlive) const
{
    // One Date per second is enough; the server thread alone uses it.
    static thread_local std::time_t dateTime = 0;
    static thread_local std::string date;
    std::time_t now = std::time(nullptr);
    if (now != dateTime) {
        dateTime = now;
        date = http::httpDate(now);
    }
    std::string text = formatC("HTTP/1.1 %d %s\r\n", status, reasonPhrase(status));
    text += "Server: ";
    text += serverName;
    text += "\r\nDate: " + date
        + "\r\nX-Content-Type-Options: nosniff\r\nCross-Origin-Resource-Policy: same-origin\r\n";
    if (closeAfter)
        text += "Connection: close\r\n";
    else if (http10KeepAlive)
        text += "Connection: keep-alive\r\n";
    return text;
}

void LoopbackFileServer::Worker::respondWithStatus(Connection& connection, int status, bool closeAfter,
                                                   std::string_view extraHeaders)
{
    connection.closeAfterResponse = connection.closeAfterResponse || closeAfter;
    connection.output = head(status, connection.closeAfterResponse, false);
    connection.output += extraHeaders;
    connection.output += "Content-Length: 0\r\n\r\n";
    connection.outputSent = 0;
}

void LoopbackFileServer::Worker::respond(Connection& connection, std::string_view text)
{
    // Anyone the origin does not answer gets the same 403 for every path, and the
    // connection ends with it: a process of another user or a program of the same user
    // outside the host (even with the secret), another site's page reaching this port
    // through a rebound DNS name (its own host name), a page without the secret.
    if (!connection.ofHost) {
        respondWithStatus(connection, 403, true);
        return;
    }
    const http::RequestHead request = http::parseRequestHead(text);
    const std::optional<std::string_view> target = request.valid ? http::requestPath(request.target, port) : std::nullopt;
    if (!target || request.hostCount != 1) {
        respondWithStatus(connection, 400, true);
        return;
    }
    connection.closeAfterResponse = !http::keepsAlive(request);
    if (!http::hostNamesOrigin(request.host, port) || !http::carriesSecret(request.cookies, cookieName, secret)) {
        respondWithStatus(connection, 403, true);
        return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        respondWithStatus(connection, 405, false, "Allow: GET, HEAD\r\n");
        return;
    }
    ServedRoots::Resolution resolution = roots->resolve(*target);
    switch (resolution.outcome) {
    case ServedRoots::Outcome::File:
        serveFile(connection, request, resolution);
        return;
    case ServedRoots::Outcome::Directory:
        connection.output = head(200, connection.closeAfterResponse, request.http10 && !connection.closeAfterResponse);
        connection.output += formatC("Content-Type: text/html; charset=utf-8\r\nContent-Length: %zu\r\n\r\n", emptyPage.size());
        if (request.method == "GET")
            connection.output += emptyPage;
        connection.outputSent = 0;
        return;
    case ServedRoots::Outcome::Malformed:
        respondWithStatus(connection, 400, false);
        return;
    case ServedRoots::Outcome::Forbidden:
        respondWithStatus(connection, 403, false);
        return;
    case ServedRoots::Outcome::Missing:
        respondWithStatus(connection, 404, false);
        return;
    }
}

void LoopbackFileServer::Worker::serveFile(Connection& connection, const http::RequestHead& request,
                                          ServedRoots::Resolution& file)
{
    const auto total = static_cast<std::uint64_t>(file.info.st_size);
    const std::string tag = http::entityTag(file.info);
    const std::time_t modified = file.info.st_mtim.tv_sec;
    std::string validators = "ETag: " + tag + "\r\nLast-Modified: " + http::httpDate(modified) + "\r\nCache-Control: "
        + (file.freshness == ServedRoots::Freshness::CacheForAnHour ? "max-age=3600, public" : "no-cache") + "\r\n";
    const bool http10KeepAlive = request.http10 && !connection.closeAfterResponse;

    if (http::notModified(request, tag, modified)) {
        connection.output = head(304, connection.closeAfterResponse, http10KeepAlive) + validators + "\r\n";
        connection.outputSent = 0;
        return;
    }

    using Kind = http::RangeSelection::Kind;
    const http::RangeSelection range = http::rangeApplies(request, tag, modified)
        ? http::selectRange(request.range, total)
        : http::RangeSelection {};
    std::string text;
    int status = 200;
    std::uint64_t first = 0;
    std::uint64_t length = total;
    switch (range.kind) {
    case Kind::Unsatisfiable:
        respondWithStatus(connection, 416, false,
                          formatC("Content-Range: bytes */%llu\r\n", static_cast<unsigned long long>(total)));
        return;
    case Kind::Partial:
        status = 206;
        first = range.first;
        length = range.last - range.first + 1;
        text = formatC("Content-Range: bytes %llu-%llu/%llu\r\n", static_cast<unsigned long long>(range.first),
                       static_cast<unsigned long long>(range.last), static_cast<unsigned long long>(total));
        break;
    case Kind::Whole:
        break;
    }
    connection.output = head(status, connection.closeAfterResponse, http10KeepAlive);
    connection.output += "Content-Type: " + contentTypeFor(file.path) + "\r\n" + validators + "Accept-Ranges: bytes\r\n" + text
        + formatC("Content-Length: %llu\r\n\r\n", static_cast<unsigned long long>(length));
    connection.outputSent = 0;
    if (request.method == "GET" && length > 0) {
        connection.file = std::move(file.fd);
        connection.filePath = file.path;
        connection.fileOffset = static_cast<off_t>(first);
        connection.fileRemaining = length;
    }
}

LoopbackFileServer::LoopbackFileServer(const std::vector<std::string>& webContentRoots, std::uint16_t port)
    : m_roots(std::make_shared<ServedRoots>())
    , m_requestedPort(port)
    , m_secret(randomHexSecret(32))
{
    for (const auto& root : webContentRoots)
        m_roots->add(root, ServedRoots::Freshness::CacheForAnHour);
}

LoopbackFileServer::~LoopbackFileServer()
{
    stop();
}

bool LoopbackFileServer::start()
{
    if (m_worker)
        return true;
    auto worker = std::make_unique<Worker>();
    worker->roots = m_roots;
    worker->limits = m_limits;
    worker->onlyHostProcesses = m_onlyHostProcesses;
    worker->secret = m_secret;
    if (!worker->listen(m_requestedPort) || !worker->canTellUsers())
        return false;
    worker->cookieName = formatC("hollin-origin-%u", static_cast<unsigned>(worker->port));
    worker->epoll.reset(::epoll_create1(EPOLL_CLOEXEC));
    worker->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!worker->epoll || !worker->wake) {
        log(formatC("LoopbackFileServer: cannot start: %s", std::strerror(errno)));
        return false;
    }
    std::vector<int> watched {worker->wake.get()};
    for (const auto& listener : worker->listeners)
        watched.push_back(listener.get());
    for (int fd : watched) {
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.fd = fd;
        ::epoll_ctl(worker->epoll.get(), EPOLL_CTL_ADD, fd, &event);
    }
    Worker* raw = worker.get();
    worker->thread = std::thread([raw] { raw->run(); });
    m_worker = std::move(worker);
    return true;
}

void LoopbackFileServer::stop()
{
    if (!m_worker)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(m_worker->wake.get(), &one, sizeof one);
    m_worker->thread.join();
    m_worker.reset();
}

bool LoopbackFileServer::isListening() const
{
    return m_worker != nullptr;
}

std::uint16_t LoopbackFileServer::port() const
{
    return m_worker ? m_worker->port : 0;
}

bool LoopbackFileServer::addAllowedRoot(const std::string& root)
{
    return m_roots->add(root, ServedRoots::Freshness::Revalidate);
}

bool LoopbackFileServer::servesPath(std::string_view encodedPath) const
{
    const auto outcome = m_roots->resolve(encodedPath).outcome;
    return outcome == ServedRoots::Outcome::File || outcome == ServedRoots::Outcome::Directory
        || outcome == ServedRoots::Outcome::Missing;
}

bool LoopbackFileServer::addWebContentRoot(const std::string& root)
{
    return m_roots->add(root, ServedRoots::Freshness::CacheForAnHour);
}

bool LoopbackFileServer::addPrivateFolder(const std::string& folder)
{
    return m_roots->addPrivate(folder);
}

std::string LoopbackFileServer::accessCookieName() const
{
    return m_worker ? m_worker->cookieName : std::string();
}

}  // namespace plat
