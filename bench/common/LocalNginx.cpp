#include "bench/common/LocalNginx.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace bench {

std::uint16_t freePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

int connectTo(std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

LocalNginx::LocalNginx(const std::string& dir, const std::string& root)
    : m_port(freePort())
{
    const std::string config = dir + "/nginx.conf";
    std::ofstream(config) << (::geteuid() == 0 ? "user root;\n" : "") << "worker_processes 1;\ndaemon off;\n"
                          << "pid " << dir << "/nginx.pid;\nerror_log " << dir << "/nginx-error.log;\n"
                          << "events { worker_connections 1024; }\n"
                          << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n"
                          << "  keepalive_requests 1000000;\n  default_type application/octet-stream;\n"
                          << "  server { listen 127.0.0.1:" << m_port << "; root " << root << "; }\n}\n";
    m_pid = ::fork();
    if (m_pid == 0) {
        ::execl(kNginxPath, kNginxPath, "-p", dir.c_str(), "-c", config.c_str(), "-e", (dir + "/nginx-error.log").c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (int i = 0; i < 100; ++i) {
        if (int fd = connectTo(m_port); fd >= 0) {
            ::close(fd);
            m_ready = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

LocalNginx::~LocalNginx()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGQUIT);
        ::waitpid(m_pid, nullptr, 0);
    }
}

}  // namespace bench
