#pragma once
// The loopback HTTP file server behind the web-view engine's origin
// (http://localhost:8080). A GET or HEAD for a URL path answers from the file at the same
// absolute path, but only beneath the served roots and never inside a private folder
// (see ServedRoots): the web content folder, the app container's Documents and tmp, and
// the folders plugins add. Regular files are sent with their content type, "ETag",
// "Last-Modified", "Accept-Ranges: bytes" and single byte ranges (206, or 416 when
// unsatisfiable; "If-Range" honoured); "If-None-Match" and "If-Modified-Since" get 304.
// The web content folder goes out with "Cache-Control: max-age=3600, public", every other
// root with "no-cache". Folders get an empty HTML page, never a listing; missing files
// 404. Every answer carries "X-Content-Type-Options: nosniff" and
// "Cross-Origin-Resource-Policy: same-origin".
//
// Who may ask: only the host itself, through its web views. Each connection's client
// socket must belong to the user the server runs as (asked of the kernel once per
// connection, see SocketOwnerQuery) and be held open by the host's own process or one of
// the processes it started and theirs, WebKit's network process among them (looked up in
// /proc, see HostProcessTree); a request must name the loopback origin with this
// server's port in its one Host header (a repeated Host, or an absolute-form target naming
// another authority, 400) and carry the per-launch secret in the cookie
// accessCookieName(). Anyone else gets 403 for every path, and the connection closes. The
// secret is random, made when the server is created, kept in memory only; the engine hands
// it to its web session's cookie jar. Never log it. Without the kernel's socket diagnostics,
// or a /proc that shows the server's own socket, the server does not start.
//
// Connections: HTTP/1.1 keep-alive; a connection the client closed is released at once;
// nothing more is read from one while an answer to it is pending. One that sits idle for
// the idle time-out is closed, one whose head is still incomplete the head time-out after
// its first byte too, and one whose reader takes no bytes for four idle time-outs. At most
// maxConnections are open: a new one of the host's past the cap takes the place of a
// refused one, else of the one quiet longest (a stalled answer or an idle connection).
//
// It listens on 127.0.0.1 and, where the system has it, ::1; failing to bind either is a
// failed start (logged), so the origin is never left to another program. Port 0 takes a
// free port that both families have (a few tries).
//
// Owned by the web-view engine (std::shared_ptr), started and stopped from the main
// thread. Requests are answered on the server's own thread (one epoll loop, files sent
// with sendfile), never on the main loop.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class ServedRoots;

class LoopbackFileServer {
public:
    static constexpr std::uint16_t defaultPort = 8080;

    struct Limits {
        std::chrono::milliseconds idleTimeout = std::chrono::seconds(15);
        std::chrono::milliseconds headTimeout = std::chrono::seconds(15);
        std::size_t maxConnections = 64;
    };

    // `webContentRoots` are served with the hour-long cache lifetime. `port` 0 takes a
    // free port (tests); port() then tells which one.
    explicit LoopbackFileServer(const std::vector<std::string>& webContentRoots, std::uint16_t port = defaultPort);
    ~LoopbackFileServer();
    LoopbackFileServer(const LoopbackFileServer&) = delete;
    LoopbackFileServer& operator=(const LoopbackFileServer&) = delete;

    // Takes effect at the next start() (tests shorten them).
    void setLimits(Limits limits) { m_limits = limits; }
    // Whether a connection must come from the host's own processes besides its user (on
    // unless turned off). Takes effect at the next start(); the server bench turns it off
    // to weigh what the look-up costs.
    void setAnswersOnlyHostProcesses(bool only) { m_onlyHostProcesses = only; }

    // Starts the server thread listening. False (with a log line) when the port cannot be
    // bound on a loopback address; nothing is left running then. Starting a server that
    // listens already answers true.
    bool start();
    // Stops listening, drops open connections and joins the server thread.
    void stop();

    bool isListening() const;
    // The port listened on, or 0 when not listening.
    std::uint16_t port() const;

    // Adds a folder to serve from, whose files the app may rewrite (see
    // ServedRoots::add); allowed while serving.
    bool addAllowedRoot(const std::string& root);
    // Adds a web content folder (served with the hour-long cache lifetime).
    bool addWebContentRoot(const std::string& root);
    // Adds a folder never to serve from, whichever root contains it; allowed while serving.
    bool addPrivateFolder(const std::string& folder);

    // Whether a file or folder at this percent-encoded path would be answered (it lies
    // beneath a served root, outside the private folders; it need not exist yet).
    bool servesPath(std::string_view encodedPath) const;

    // The cookie that must carry the secret: named after the port, so servers of one
    // process on other ports keep their own. Empty when not listening.
    std::string accessCookieName() const;
    const std::string& accessSecret() const { return m_secret; }

private:
    struct Worker;  // the server thread and what it owns, defined in the .cpp

    std::shared_ptr<ServedRoots> m_roots;
    std::uint16_t m_requestedPort;
    Limits m_limits;
    bool m_onlyHostProcesses = true;
    std::string m_secret;
    std::unique_ptr<Worker> m_worker;
};

}  // namespace plat
