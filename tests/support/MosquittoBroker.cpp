/*
 * Runs a private mosquitto process for tests. start writes a config into the broker's temp folder,
 * spawns mosquitto on it, and polls until the port accepts a connection or the child exits; stop
 * sends SIGTERM and reaps the child. log reads the file the config tells mosquitto to write.
 * publish connects a short-lived libmosquitto client to the port start recorded, so it needs a
 * running broker first.
 */
#include "tests/support/MosquittoBroker.h"

#include <mosquitto.h>

#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/LoopbackSockets.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/TestHttpServer.h"

extern char** environ;

namespace hln::test {

namespace {

std::string userName()
{
    // Falls back to "root" when the effective uid has no passwd entry, so the config still names a
    // user.
    if (const passwd* entry = ::getpwuid(::geteuid()))
        return entry->pw_name;
    return "root";
}

}  // namespace

MosquittoBroker::MosquittoBroker()
    : m_folder(makeTempDir())
{
    static std::once_flag once;
    // Runs once per process however many brokers are made, before any publish creates a client.
    std::call_once(once, [] { mosquitto_lib_init(); });  // the publisher's library
}

MosquittoBroker::~MosquittoBroker() { stop(); }

bool MosquittoBroker::start(std::uint16_t wanted)
{
    // A broker already running is ended first, so one object owns at most one child.
    stop();
    // With no wanted port, up to five ports are tried, since a port picked as free can be taken
    // before mosquitto binds it; a wanted port is tried only once.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::uint16_t port = wanted ? wanted : TestHttpServer::refusedPort();
        const std::string config = m_folder + "/mosquitto.conf";
        {
            // The config is rewritten on each attempt; the stream closes at the end of the block,
            // which flushes it before mosquitto reads it.
            std::ofstream out(config, std::ios::trunc);
            out << "listener " << port << " 127.0.0.1\n"
                << "allow_anonymous true\npersistence false\n"
                << "user " << userName() << "\n"
                << "log_dest file " << m_folder << "/broker.log\nlog_type all\nconnection_messages true\n";
        }
        std::string program = "mosquitto";
        std::string flag = "-c";
        char* argv[] = { program.data(), flag.data(), const_cast<char*>(config.c_str()), nullptr };
        pid_t pid = -1;
        // A spawn that fails, for example when mosquitto is not on the PATH, returns at once
        // without retrying.
        if (posix_spawnp(&pid, "mosquitto", nullptr, nullptr, argv, environ) != 0)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // The child has already exited, so this attempt ends early instead of waiting out the
            // deadline.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;  // it could not start (the port was taken meanwhile)
                break;
            }
            // Succeeding to connect shows the listener is up; the probe connection is closed at
            // once.
            if (int fd = connectLoopback(port, 1); fd >= 0) {
                ::close(fd);
                m_pid = pid;
                m_port = port;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A child still running after 10 seconds without accepting is killed and reaped, so no
        // zombie remains before the next attempt.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (wanted)
            return false;
    }
    return false;
}

void MosquittoBroker::stop()
{
    // Without a child this does nothing, so calling stop twice, or before start, has no effect.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

std::string MosquittoBroker::log() const
{
    // When the log file does not exist yet, nothing is streamed and the result is empty.
    std::ifstream in(m_folder + "/broker.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool MosquittoBroker::publish(const std::string& topic, const std::string& payload, bool retain) const
{
    mosquitto* publisher = mosquitto_new("hollin-test-publisher", true, nullptr);
    if (!publisher)
        return false;
    bool published = false;
    mosquitto_user_data_set(publisher, &published);
    // The broker's acknowledgement of the QoS 1 message triggers this callback, which sets the
    // flag passed as user data.
    mosquitto_publish_callback_set(publisher, [](mosquitto*, void* data, int) { *static_cast<bool*>(data) = true; });
    bool ok = mosquitto_connect(publisher, "127.0.0.1", m_port, 30) == MOSQ_ERR_SUCCESS
        && mosquitto_publish(publisher, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                             retain)
            == MOSQ_ERR_SUCCESS;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Drives network I/O in 100 ms steps until the acknowledgement arrives, an error occurs, or 10
    // seconds pass.
    while (ok && !published && std::chrono::steady_clock::now() < deadline)
        ok = mosquitto_loop(publisher, 100, 1) == MOSQ_ERR_SUCCESS;
    mosquitto_disconnect(publisher);
    // One more loop pass after disconnecting lets the DISCONNECT go out before the client is
    // destroyed.
    mosquitto_loop(publisher, 100, 1);
    mosquitto_destroy(publisher);
    return ok && published;
}

}  // namespace hln::test
