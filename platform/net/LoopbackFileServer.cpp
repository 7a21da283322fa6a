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
#include "platform/foundation/Text.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/net/ServedRoots.h"

namespace plat {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* serverName = "Ferrow";
constexpr std::string_view emptyPage = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body></body></html>";
constexpr std::size_t maxRequestHeaderBytes = 16 * 1024;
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

struct ByteRange {
    std::uint64_t first;
    std::uint64_t last;
};

enum class RangeRequest { Whole, Partial, Unsatisfiable };

// A decimal number of the Range header; a value too large for 64 bits reads as the maximum.
std::optional<std::uint64_t> rangeNumber(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size())
        return std::nullopt;
    return error == std::errc::result_out_of_range ? UINT64_MAX : value;
}

// Reads one "bytes=a-b", "bytes=a-" or "bytes=-n" range. No header, a malformed one and
// several ranges give Whole: the whole file answers them, which HTTP allows.
RangeRequest parseRange(std::string_view text, std::uint64_t total, ByteRange& range)
{
    if (text.empty())
        return RangeRequest::Whole;
    constexpr std::string_view unit = "bytes=";
    if (lowercase(text.substr(0, unit.size())) != unit)
        return RangeRequest::Whole;
    text.remove_prefix(unit.size());
    std::size_t dash = text.find('-');
    if (dash == std::string_view::npos || text.find(',') != std::string_view::npos)
        return RangeRequest::Whole;
    std::string_view firstText = text.substr(0, dash);
    std::string_view lastText = text.substr(dash + 1);

    if (firstText.empty()) {
        std::optional<std::uint64_t> suffix = rangeNumber(lastText);
        if (!suffix)
            return RangeRequest::Whole;
        if (*suffix == 0)
            return RangeRequest::Unsatisfiable;
        if (total == 0)
            return RangeRequest::Whole;
        range = {total - std::min(*suffix, total), total - 1};
        return RangeRequest::Partial;
    }
    std::optional<std::uint64_t> first = rangeNumber(firstText);
    std::optional<std::uint64_t> last = lastText.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : rangeNumber(lastText);
    if (!first || !last || *last < *first)
        return RangeRequest::Whole;
    if (*first >= total)
        return RangeRequest::Unsatisfiable;
    range = {*first, std::min(*last, total - 1)};
    return RangeRequest::Partial;
}

bool hostAllowed(std::string_view host, std::uint16_t port)
{
    std::string given = lowercase(host);
    std::string suffix = formatC(":%u", static_cast<unsigned>(port));
    for (const char* name : {"localhost", "127.0.0.1", "[::1]"}) {
        if (given == name + suffix)
            return true;
    }
    return false;
}

bool equalInConstantTime(std::string_view given, std::string_view secret)
{
    if (given.size() != secret.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < secret.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return difference == 0;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Calls `each` with every comma- (or `separator`-) separated item, trimmed.
template<typename Each>
void forEachItem(std::string_view list, char separator, Each&& each)
{
    while (true) {
        std::size_t end = list.find(separator);
        std::string_view item = trimmed(list.substr(0, end));
        if (!item.empty())
            each(item);
        if (end == std::string_view::npos)
            return;
        list.remove_prefix(end + 1);
    }
}

bool hasSecretCookie(const std::vector<std::string_view>& cookieHeaders, const std::string& name, const std::string& secret)
{
    bool found = false;
    for (std::string_view header : cookieHeaders) {
        forEachItem(header, ';', [&](std::string_view pair) {
            std::size_t equals = pair.find('=');
            if (equals != std::string_view::npos && trimmed(pair.substr(0, equals)) == name)
                found = equalInConstantTime(trimmed(pair.substr(equals + 1)), secret) || found;
        });
    }
    return found;
}

constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The HTTP date form ("Sun, 06 Nov 1994 08:49:37 GMT"), independent of the locale.
std::string httpDate(std::time_t time)
{
    std::tm parts {};
    ::gmtime_r(&time, &parts);
    return formatC("%s, %02d %s %04d %02d:%02d:%02d GMT", weekdays[parts.tm_wday], parts.tm_mday, months[parts.tm_mon],
                   parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

// Reads the HTTP date form; other forms (allowed, but no client sends them) read as none.
std::optional<std::time_t> parseHttpDate(std::string_view text)
{
    if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT")
        return std::nullopt;
    auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
        int value = 0;
        auto [end, error] = std::from_chars(text.data() + at, text.data() + at + length, value);
        if (error != std::errc() || end != text.data() + at + length)
            return std::nullopt;
        return value;
    };
    std::tm parts {};
    auto day = number(5, 2), year = number(12, 4), hour = number(17, 2), minute = number(20, 2), second = number(23, 2);
    auto month = std::find_if(std::begin(months), std::end(months), [&](const char* m) { return text.substr(8, 3) == m; });
    if (!day || !year || !hour || !minute || !second || month == std::end(months) || text[11] != ' ' || text[16] != ' '
        || text[19] != ':' || text[22] != ':')
        return std::nullopt;
    parts.tm_mday = *day;
    parts.tm_mon = static_cast<int>(month - std::begin(months));
    parts.tm_year = *year - 1900;
    parts.tm_hour = *hour;
    parts.tm_min = *minute;
    parts.tm_sec = *second;
    return ::timegm(&parts);
}

// The validator of a file's present content: changes with its inode, size and
// modification time.
std::string entityTag(const struct stat& info)
{
    auto modified = static_cast<unsigned long long>(info.st_mtim.tv_sec) * 1000000000ull
        + static_cast<unsigned long long>(info.st_mtim.tv_nsec);
    return formatC("\"%llx-%llx-%llx\"", static_cast<unsigned long long>(info.st_ino),
                   static_cast<unsigned long long>(info.st_size), modified);
}

bool entityTagListMatches(std::string_view list, const std::string& tag)
{
    bool matches = false;
    forEachItem(list, ',', [&](std::string_view item) {
        if (item.substr(0, 2) == "W/")
            item.remove_prefix(2);
        matches = matches || item == "*" || item == tag;
    });
    return matches;
}

// One parsed request head. Views point into the connection's input.
struct Request {
    bool valid = false;  // else 400 and the connection closes
    std::string_view method;
    std::string_view target;
    bool http10 = false;
    int hostCount = 0;
    std::string_view host;
    bool connectionClose = false;
    bool connectionKeepAlive = false;
    std::string_view range;
    std::string_view ifRange;
    std::string_view ifNoneMatch;
    std::string_view ifModifiedSince;
    std::vector<std::string_view> cookies;
};

bool isTokenChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Parses a request head (without its final empty line). Strict: CRLF line ends, no
// folded lines, no control bytes, no body.
Request parseRequest(std::string_view head)
{
    Request request;
    std::size_t lineEnd = head.find("\r\n");
    std::string_view line = head.substr(0, lineEnd);
    head = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);

    std::size_t firstSpace = line.find(' ');
    std::size_t secondSpace = firstSpace == std::string_view::npos ? firstSpace : line.find(' ', firstSpace + 1);
    if (secondSpace == std::string_view::npos)
        return request;
    request.method = line.substr(0, firstSpace);
    request.target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    std::string_view version = line.substr(secondSpace + 1);
    if (request.method.empty() || !std::all_of(request.method.begin(), request.method.end(), isTokenChar)
        || request.target.empty()
        || std::any_of(request.target.begin(), request.target.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; })
        || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return request;
    request.http10 = version == "HTTP/1.0";

    while (!head.empty()) {
        lineEnd = head.find("\r\n");
        line = head.substr(0, lineEnd);
        head = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
        std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos)
            return request;
        std::string_view name = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        if (!std::all_of(name.begin(), name.end(), isTokenChar)
            || std::any_of(value.begin(), value.end(), [](char c) {
                   return (static_cast<unsigned char>(c) < ' ' && c != '\t') || c == 0x7f;
               }))
            return request;
        value = trimmed(value);
        const std::string lower = lowercase(name);
        if (lower == "host") {
            ++request.hostCount;
            request.host = value;
        } else if (lower == "connection") {
            forEachItem(value, ',', [&](std::string_view option) {
                const std::string token = lowercase(option);
                request.connectionClose = request.connectionClose || token == "close";
                request.connectionKeepAlive = request.connectionKeepAlive || token == "keep-alive";
            });
        } else if (lower == "range") {
            request.range = value;
        } else if (lower == "if-range") {
            request.ifRange = value;
        } else if (lower == "if-none-match") {
            request.ifNoneMatch = value;
        } else if (lower == "if-modified-since") {
            request.ifModifiedSince = value;
        } else if (lower == "cookie") {
            request.cookies.push_back(value);
        } else if (lower == "transfer-encoding" || (lower == "content-length" && value != "0")) {
            return request;  // a body this server would not read
        }
    }
    request.valid = true;
    return request;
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
    std::string input;
    std::string output;  // the head and small bodies still to send
    std::size_t outputSent = 0;
    UniqueFd file;  // a body still to send from a file
    std::string filePath;
    off_t fileOffset = 0;
    std::uint64_t fileRemaining = 0;
    bool closeAfterResponse = false;
    bool peerClosed = false;
    bool watchingWrites = false;
    SteadyClock::time_point lastActivity;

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
    std::vector<UniqueFd> listeners;
    UniqueFd epoll;
    UniqueFd wake;
    std::unordered_map<int, Connection> connections;
    std::thread thread;

    bool listen(std::uint16_t requestedPort);
    void run();
    bool listenersPaused = false;

    void accept(int listener);
    void pauseListeners(bool pause);
    void watch(Connection& connection, bool writes);
    void close(int fd);
    // Each returns false when it closed the connection.
    bool readInput(Connection& connection);
    bool answerQueuedRequests(Connection& connection);
    bool flush(Connection& connection);
    void closeExpired();

    void respond(Connection& connection, const Request& request);
    void respondWithStatus(Connection& connection, int status, bool closeAfter, std::string_view extraHeaders = {});
    void serveFile(Connection& connection, const Request& request, ServedRoots::Resolution& file);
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

void LoopbackFileServer::Worker::watch(Connection& connection, bool writes)
{
    if (connection.watchingWrites == writes && !connection.peerClosed)
        return;
    connection.watchingWrites = writes;
    epoll_event event {};
    // Once the client has closed its side there is nothing more to read; watching it
    // still would wake this loop for nothing until the answer is sent.
    event.events = (connection.peerClosed ? 0u : static_cast<std::uint32_t>(EPOLLIN | EPOLLRDHUP))
        | (writes ? static_cast<std::uint32_t>(EPOLLOUT) : 0u);
    event.data.fd = connection.socket.get();
    ::epoll_ctl(epoll.get(), EPOLL_CTL_MOD, connection.socket.get(), &event);
}

void LoopbackFileServer::Worker::close(int fd)
{
    connections.erase(fd);  // closing the socket takes it out of the epoll set
}

void LoopbackFileServer::Worker::pauseListeners(bool pause)
{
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
        if (connections.size() >= limits.maxConnections) {
            // Make room by dropping the longest-quiet connection not being answered.
            auto quietest = connections.end();
            for (auto it = connections.begin(); it != connections.end(); ++it) {
                if (!it->second.responding()
                    && (quietest == connections.end() || it->second.lastActivity < quietest->second.lastActivity))
                    quietest = it;
            }
            if (quietest == connections.end())
                continue;  // every one is busy: the new one is closed
            connections.erase(quietest);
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
        connection.lastActivity = SteadyClock::now();
    }
}

bool LoopbackFileServer::Worker::readInput(Connection& connection)
{
    char buffer[16 * 1024];
    while (true) {
        ssize_t got = ::recv(connection.socket.get(), buffer, sizeof buffer, 0);
        if (got > 0) {
            connection.input.append(buffer, static_cast<std::size_t>(got));
            connection.lastActivity = SteadyClock::now();
            if (connection.input.size() > maxQueuedInput) {
                close(connection.socket.get());
                return false;
            }
            continue;
        }
        if (got == 0) {
            if (!connection.peerClosed) {
                connection.peerClosed = true;
                watch(connection, connection.watchingWrites);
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
    while (!connection.responding()) {
        std::size_t end = connection.input.find("\r\n\r\n");
        const std::string_view seen = std::string_view(connection.input).substr(0, end);
        // A line ending in a bare line feed, or a head past the limit, ends the connection.
        std::size_t bareLineFeed = seen.find('\n');
        while (bareLineFeed != std::string_view::npos && bareLineFeed > 0 && seen[bareLineFeed - 1] == '\r')
            bareLineFeed = seen.find('\n', bareLineFeed + 1);
        if (bareLineFeed != std::string_view::npos || seen.size() > maxRequestHeaderBytes) {
            respondWithStatus(connection, 400, true);
            connection.input.clear();
            return flush(connection);
        }
        if (end == std::string::npos) {
            if (connection.peerClosed) {
                close(connection.socket.get());
                return false;
            }
            return true;
        }
        Request request = parseRequest(std::string_view(connection.input).substr(0, end));
        respond(connection, request);
        connection.input.erase(0, end + 4);
        if (connection.peerClosed)
            connection.closeAfterResponse = true;
        if (!flush(connection))
            return false;
    }
    return true;
}

bool LoopbackFileServer::Worker::flush(Connection& connection)
{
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
    watch(connection, false);
    return true;
}

void LoopbackFileServer::Worker::closeExpired()
{
    const auto now = SteadyClock::now();
    for (auto it = connections.begin(); it != connections.end();) {
        const auto allowed = it->second.responding() ? limits.idleTimeout * 4 : limits.idleTimeout;
        if (now - it->second.lastActivity >= allowed)
            it = connections.erase(it);
        else
            ++it;
    }
}

void LoopbackFileServer::Worker::run()
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const auto tick = std::clamp<std::chrono::milliseconds>(limits.idleTimeout / 4, std::chrono::milliseconds(10),
                                                              std::chrono::milliseconds(1000));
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
            if ((events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP)) && !readInput(connection))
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
        date = httpDate(now);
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

void LoopbackFileServer::Worker::respond(Connection& connection, const Request& request)
{
    if (!request.valid || request.hostCount != 1) {
        respondWithStatus(connection, 400, true);
        return;
    }
    // The path: origin form, or the absolute form naming this origin.
    std::string_view target = request.target;
    if (target.front() != '/') {
        constexpr std::string_view scheme = "http://";
        if (lowercase(target.substr(0, scheme.size())) != scheme) {
            respondWithStatus(connection, 400, true);
            return;
        }
        target.remove_prefix(scheme.size());
        std::size_t pathStart = target.find_first_of("/?#");
        if (!hostAllowed(target.substr(0, pathStart), port)) {
            respondWithStatus(connection, 400, true);
            return;
        }
        target = pathStart == std::string_view::npos ? std::string_view("/") : target.substr(pathStart);
    }
    target = target.substr(0, target.find_first_of("?#"));

    const bool keepAlive = request.http10 ? request.connectionKeepAlive && !request.connectionClose : !request.connectionClose;
    connection.closeAfterResponse = !keepAlive;
    // Another site's page reaching this port through a rebound DNS name sends its own
    // host name; anyone without the secret gets the same answer for every path.
    if (!hostAllowed(request.host, port) || !hasSecretCookie(request.cookies, cookieName, secret)) {
        respondWithStatus(connection, 403, false);
        return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        respondWithStatus(connection, 405, false, "Allow: GET, HEAD\r\n");
        return;
    }
    ServedRoots::Resolution resolution = roots->resolve(target);
    switch (resolution.outcome) {
    case ServedRoots::Outcome::File:
        serveFile(connection, request, resolution);
        return;
    case ServedRoots::Outcome::Directory:
        connection.output = head(200, connection.closeAfterResponse, request.http10 && keepAlive);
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

void LoopbackFileServer::Worker::serveFile(Connection& connection, const Request& request, ServedRoots::Resolution& file)
{
    const auto total = static_cast<std::uint64_t>(file.info.st_size);
    const std::string tag = entityTag(file.info);
    const std::time_t modified = file.info.st_mtim.tv_sec;
    std::string validators = "ETag: " + tag + "\r\nLast-Modified: " + httpDate(modified) + "\r\nCache-Control: "
        + (file.freshness == ServedRoots::Freshness::CacheForAnHour ? "max-age=3600, public" : "no-cache") + "\r\n";
    const bool http10KeepAlive = request.http10 && !connection.closeAfterResponse;

    bool notModified = false;
    if (!request.ifNoneMatch.empty()) {
        notModified = entityTagListMatches(request.ifNoneMatch, tag);
    } else if (!request.ifModifiedSince.empty()) {
        auto since = parseHttpDate(request.ifModifiedSince);
        notModified = since && modified <= *since;
    }
    if (notModified) {
        connection.output = head(304, connection.closeAfterResponse, http10KeepAlive) + validators + "\r\n";
        connection.outputSent = 0;
        return;
    }

    // A range of an older version is no range of this one: If-Range names the version.
    bool rangeApplies = !request.range.empty();
    if (rangeApplies && !request.ifRange.empty()) {
        if (request.ifRange.front() == '"')
            rangeApplies = request.ifRange == tag;
        else
            rangeApplies = parseHttpDate(request.ifRange) == std::optional<std::time_t>(modified);
    }
    ByteRange range {0, total ? total - 1 : 0};
    std::string text;
    int status = 200;
    std::uint64_t length = total;
    switch (rangeApplies ? parseRange(request.range, total, range) : RangeRequest::Whole) {
    case RangeRequest::Unsatisfiable:
        respondWithStatus(connection, 416, false,
                          formatC("Content-Range: bytes */%llu\r\n", static_cast<unsigned long long>(total)));
        return;
    case RangeRequest::Partial:
        status = 206;
        length = range.last - range.first + 1;
        text = formatC("Content-Range: bytes %llu-%llu/%llu\r\n", static_cast<unsigned long long>(range.first),
                       static_cast<unsigned long long>(range.last), static_cast<unsigned long long>(total));
        break;
    case RangeRequest::Whole:
        break;
    }
    connection.output = head(status, connection.closeAfterResponse, http10KeepAlive);
    connection.output += "Content-Type: " + contentTypeFor(file.path) + "\r\n" + validators + "Accept-Ranges: bytes\r\n" + text
        + formatC("Content-Length: %llu\r\n\r\n", static_cast<unsigned long long>(length));
    connection.outputSent = 0;
    if (request.method == "GET" && length > 0) {
        connection.file = std::move(file.fd);
        connection.filePath = file.path;
        connection.fileOffset = static_cast<off_t>(range.first);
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
    worker->secret = m_secret;
    if (!worker->listen(m_requestedPort))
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
