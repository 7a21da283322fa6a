#pragma once
// The loopback HTTP file server behind the web-view engine's origin
// (http://localhost:8080). A GET or HEAD for a URL path answers from the file at the same
// absolute path, but only inside the allowed roots (see ServedRoots): the web content
// folder and the app container's folders that plugins hand to the page. Regular files
// are streamed in chunks with their content type, "Cache-Control: max-age=3600, public",
// "Accept-Ranges: bytes" and single byte ranges (206, or 416 when unsatisfiable);
// folders get an empty HTML page, never a listing; missing files 404. Only requests whose
// Host header names the loopback origin with this server's port are answered.
//
// It listens on 127.0.0.1 and, where the system has it, ::1; failing to bind either is a
// failed start (logged), so the origin is never left to another program.
//
// Owned by the web-view engine (std::shared_ptr), started and stopped from the main
// thread. Requests are answered on the server's own thread with its own GLib main
// context, never on the main loop.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class ServedRoots;

class LoopbackFileServer {
public:
    static constexpr std::uint16_t defaultPort = 8080;

    // `port` 0 takes a free port (tests); port() then tells which one.
    explicit LoopbackFileServer(const std::vector<std::string>& allowedRoots, std::uint16_t port = defaultPort);
    ~LoopbackFileServer();
    LoopbackFileServer(const LoopbackFileServer&) = delete;
    LoopbackFileServer& operator=(const LoopbackFileServer&) = delete;

    // Starts the server thread and waits until it listens. False (with a log line) when
    // the port cannot be bound on a loopback address; nothing is left running then.
    // Starting a server that listens already answers true.
    bool start();
    // Stops listening, drops open connections and joins the server thread.
    void stop();

    bool isListening() const;
    // The port listened on, or 0 when not listening.
    std::uint16_t port() const;

    // Adds a folder to serve from (see ServedRoots::add); allowed while serving.
    bool addAllowedRoot(const std::string& root);

private:
    struct Worker;  // the server thread and what it owns, defined in the .cpp

    std::shared_ptr<ServedRoots> m_roots;
    std::uint16_t m_requestedPort;
    std::unique_ptr<Worker> m_worker;
};

}  // namespace plat
