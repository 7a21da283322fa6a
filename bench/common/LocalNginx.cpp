/*
 * Writes an nginx config into `dir`, forks nginx on it in the foreground and polls the port until
 * it accepts a connection; the destructor stops it and reaps it.
 */
#include "bench/common/LocalNginx.h"

#include "tests/support/LoopbackSockets.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace bench {

namespace {

// A loopback port free at the moment of asking: nginx binds it itself.
std::uint16_t freePort()
{
    // Port 0 lets the kernel choose; the socket is closed at once so that nginx can bind the port
    // itself.
    const hln::test::BoundSocket bound = hln::test::bindLoopback(0);
    if (bound.fd >= 0)
        ::close(bound.fd);
    return bound.port;
}

}  // namespace

LocalNginx::LocalNginx(const std::string& dir, const std::string& root)
    : m_port(freePort())
{
    const std::string config = dir + "/nginx.conf";
    // "daemon off" keeps nginx in the forked child, so m_pid is its master and waitpid can reap
    // it; "user root" is written only when running as root.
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
    // Up to 100 tries 20 ms apart, about 2 s; if none connects, m_ready stays false, but the
    // destructor still stops the process.
    for (int i = 0; i < 100; ++i) {
        if (int fd = hln::test::connectLoopback(m_port); fd >= 0) {
            ::close(fd);
            m_ready = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

LocalNginx::~LocalNginx()
{
    // SIGQUIT is nginx's graceful shutdown; m_pid is -1 when fork failed, so nothing is signalled
    // then.
    if (m_pid > 0) {
        ::kill(m_pid, SIGQUIT);
        ::waitpid(m_pid, nullptr, 0);
    }
}

}  // namespace bench
