// hollin-test-origin-sink: plays a program on the machine that listens on another loopback
// port, to which the app's view sends its cookies (cookies are not bound to a port), and
// then tries the app's origin with what it got.
//   hollin-test-origin-sink listen PORT ORIGIN_PORT PATH COOKIE_FILE
//     answers every request on 127.0.0.1:PORT with a small page (a third-party frame
//     whose picture comes from the same port); once a request carries the cookie
//     "hollin-origin-ORIGIN_PORT", asks the origin for PATH with that cookie, prints what
//     it answered, writes the cookie to COOKIE_FILE and exits. Gives up after 60 s.
//   hollin-test-origin-sink fetch ORIGIN_PORT PATH COOKIE_FILE
//     asks the origin for PATH with the cookie in COOKIE_FILE and prints what it answered.
// Lines begin with "origin-sink:"; "as user N" names the user it runs as.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

void setTimeout(int fd, int seconds)
{
    const timeval timeout {seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

void sendAll(int fd, const std::string& text)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

// Reads until the end of the head (or the peer's end, a time-out, 64 KiB).
std::string readHead(int fd)
{
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    return head;
}

// The value of cookie `name` in the head's Cookie headers, or "".
std::string cookieValue(const std::string& head, const std::string& name)
{
    std::istringstream lines(head);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() < 7 || (line.compare(0, 7, "Cookie:") != 0 && line.compare(0, 7, "cookie:") != 0))
            continue;
        const std::size_t at = line.find(name + "=");
        if (at == std::string::npos)
            continue;
        const std::size_t start = at + name.size() + 1;
        const std::size_t end = line.find_first_of("; \r", start);
        return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    return {};
}

// Asks the origin for `path` with the cookie; prints the status line and the body's size.
int fetch(int originPort, const std::string& path, const std::string& name, const std::string& value)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    setTimeout(fd, 10);
    const sockaddr_in address = loopback(originPort);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::printf("origin-sink: as user %u cannot connect to the origin\n", ::getuid());
        return 1;
    }
    sendAll(fd, "GET " + path + " HTTP/1.1\r\nHost: localhost:" + std::to_string(originPort) + "\r\nCookie: " + name + "="
                + value + "\r\nConnection: close\r\n\r\n");
    std::string answer;
    char buffer[4096];
    ssize_t got;
    while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    const std::size_t headEnd = answer.find("\r\n\r\n");
    std::printf("origin-sink: as user %u the origin answered %s\n", ::getuid(),
                answer.empty() ? "nothing" : answer.substr(0, answer.find("\r\n")).c_str());
    if (headEnd != std::string::npos)
        std::printf("origin-sink: body \"%s\"\n", answer.substr(headEnd + 4).c_str());
    return 0;
}

int listenAndTry(int port, int originPort, const std::string& path, const std::string& cookieFile)
{
    const std::string name = "hollin-origin-" + std::to_string(originPort);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in address = loopback(port);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0) {
        std::printf("origin-sink: cannot listen on port %d\n", port);
        return 1;
    }
    setTimeout(listener, 1);
    std::printf("origin-sink: listening on port %d as user %u\n", port, ::getuid());
    std::fflush(stdout);
    const std::time_t giveUp = std::time(nullptr) + 60;
    while (std::time(nullptr) < giveUp) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        setTimeout(fd, 5);
        const std::string head = readHead(fd);
        const std::string page = "<!DOCTYPE html><html><body><p>a third-party frame</p><img src=\"/x.png\"></body></html>";
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.size())
                        + "\r\nConnection: close\r\n\r\n" + page);
        ::close(fd);
        const std::string value = cookieValue(head, name);
        if (value.empty())
            continue;
        std::printf("origin-sink: received the cookie %s\n", name.c_str());
        std::fflush(stdout);
        const int status = fetch(originPort, path, name, value);
        std::ofstream(cookieFile) << value;
        return status;
    }
    std::printf("origin-sink: no cookie came\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "listen" && argc == 6)
        return listenAndTry(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], argv[5]);
    if (mode == "fetch" && argc == 5) {
        std::ifstream file(argv[4]);
        std::string value;
        std::getline(file, value);
        return fetch(std::atoi(argv[2]), argv[3], "hollin-origin-" + std::string(argv[2]), value);
    }
    std::fprintf(stderr, "usage: hollin-test-origin-sink listen PORT ORIGIN_PORT PATH COOKIE_FILE\n"
                         "       hollin-test-origin-sink fetch ORIGIN_PORT PATH COOKIE_FILE\n");
    return 2;
}
