#include "platform/net/LoopbackFileServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <future>
#include <optional>
#include <string_view>
#include <thread>

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "platform/foundation/GRef.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/net/ServedRoots.h"

namespace plat {

namespace {

constexpr std::size_t chunkSize = 256 * 1024;
constexpr const char* cacheControl = "max-age=3600, public";
constexpr const char* serverName = "Ferrow";
constexpr std::string_view emptyPage = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body></body></html>";

struct ExtensionType {
    std::string_view extension;
    const char* contentType;
};

// Types the web view must get exactly (module scripts and streaming wasm compile check
// them; text needs its charset, WebKit's default is ISO-8859-1). Other files ask GIO.
constexpr ExtensionType extensionTypes[] = {
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "application/javascript; charset=utf-8"},
    {"mjs", "application/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"wasm", "application/wasm"},
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"mov", "video/quicktime"},
    {"webm", "video/webm"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"aac", "audio/aac"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"txt", "text/plain"},
    {"xml", "application/xml"},
    {"pdf", "application/pdf"},
};

std::string contentTypeFor(const std::string& path)
{
    std::string name = path.substr(path.rfind('/') + 1);
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        std::string extension = lowercase(std::string_view(name).substr(dot + 1));
        for (const auto& entry : extensionTypes) {
            if (entry.extension == extension)
                return entry.contentType;
        }
    }
    std::string result = "application/octet-stream";
    gchar* guessed = g_content_type_guess(name.c_str(), nullptr, 0, nullptr);
    if (gchar* mime = guessed ? g_content_type_get_mime_type(guessed) : nullptr) {
        result = mime;
        g_free(mime);
    }
    g_free(guessed);
    return result;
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
RangeRequest parseRange(const char* header, std::uint64_t total, ByteRange& range)
{
    if (!header)
        return RangeRequest::Whole;
    std::string_view text(header);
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

bool hostAllowed(const char* host, std::uint16_t port)
{
    if (!host)
        return false;
    std::string given = lowercase(host);
    std::string suffix = formatC(":%u", static_cast<unsigned>(port));
    for (const char* name : {"localhost", "127.0.0.1", "[::1]"}) {
        if (given == name + suffix)
            return true;
    }
    return false;
}

// The open file and the part of it still to be sent, kept on the message while it lives.
struct FileStream {
    std::string path;
    int fd = -1;
    std::uint64_t offset = 0;
    std::uint64_t remaining = 0;
    ~FileStream()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Appends the next chunk of the file to the response body. libsoup writes it and emits
// "wrote-chunk", which asks for the next one, so no more than one chunk is held at a
// time. A file that shrinks while it is sent cannot fill the promised Content-Length:
// the connection is then cut, so the client sees a failed transfer, not a short file.
void appendNextChunk(SoupServerMessage* message, FileStream& stream)
{
    if (stream.remaining == 0)
        return;
    SoupMessageBody* body = soup_server_message_get_response_body(message);
    std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, stream.remaining));
    auto* buffer = static_cast<char*>(g_malloc(wanted));
    ssize_t got;
    do {
        got = ::pread(stream.fd, buffer, wanted, static_cast<off_t>(stream.offset));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        int error = got < 0 ? errno : 0;
        g_free(buffer);
        log("LoopbackFileServer: cannot read \"" + stream.path + "\": "
            + (error ? std::string(g_strerror(error)) : std::string("the file is shorter than announced")));
        stream.remaining = 0;
        if (GSocket* socket = soup_server_message_get_socket(message))
            g_socket_shutdown(socket, TRUE, TRUE, nullptr);
        // One more byte makes libsoup write, meet the closed socket and end the message.
        soup_message_body_append(body, SOUP_MEMORY_STATIC, "", 1);
        return;
    }
    auto bytes = adoptGRef(g_bytes_new_take(buffer, static_cast<gsize>(got)));
    soup_message_body_append_bytes(body, bytes.get());
    stream.offset += static_cast<std::uint64_t>(got);
    stream.remaining -= static_cast<std::uint64_t>(got);
    if (stream.remaining == 0)
        soup_message_body_complete(body);
}

void onWroteChunk(SoupServerMessage* message, gpointer data)
{
    appendNextChunk(message, *static_cast<FileStream*>(data));
}

void serveFile(SoupServerMessage* message, const std::string& path, bool headOnly)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        soup_server_message_set_status(message, errno == ENOENT ? SOUP_STATUS_NOT_FOUND : SOUP_STATUS_FORBIDDEN, nullptr);
        return;
    }
    auto stream = std::make_unique<FileStream>();
    stream->path = path;
    stream->fd = fd;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
        return;
    }
    auto total = static_cast<std::uint64_t>(info.st_size);

    SoupMessageHeaders* requestHeaders = soup_server_message_get_request_headers(message);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_replace(headers, "Accept-Ranges", "bytes");

    ByteRange range {0, total ? total - 1 : 0};
    switch (parseRange(soup_message_headers_get_one(requestHeaders, "Range"), total, range)) {
    case RangeRequest::Unsatisfiable:
        soup_message_headers_replace(headers, "Content-Range",
                                     formatC("bytes */%llu", static_cast<unsigned long long>(total)).c_str());
        soup_server_message_set_status(message, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE, nullptr);
        return;
    case RangeRequest::Partial:
        soup_message_headers_set_content_range(headers, static_cast<goffset>(range.first),
                                               static_cast<goffset>(range.last), static_cast<goffset>(total));
        soup_server_message_set_status(message, SOUP_STATUS_PARTIAL_CONTENT, nullptr);
        stream->offset = range.first;
        stream->remaining = range.last - range.first + 1;
        break;
    case RangeRequest::Whole:
        soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
        stream->remaining = total;
        break;
    }
    soup_message_headers_replace(headers, "Content-Type", contentTypeFor(path).c_str());
    soup_message_headers_replace(headers, "Cache-Control", cacheControl);
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CONTENT_LENGTH);
    soup_message_headers_set_content_length(headers, static_cast<goffset>(stream->remaining));

    SoupMessageBody* body = soup_server_message_get_response_body(message);
    if (headOnly || stream->remaining == 0) {
        soup_message_body_complete(body);
        return;
    }
    // Sent chunks are dropped at once instead of being kept for the whole response.
    soup_message_body_set_accumulate(body, FALSE);
    FileStream* raw = stream.release();
    g_object_set_data_full(G_OBJECT(message), "hollin-file-stream", raw,
                           [](gpointer data) { delete static_cast<FileStream*>(data); });
    g_signal_connect(message, "wrote-chunk", G_CALLBACK(onWroteChunk), raw);
    appendNextChunk(message, *raw);
}

bool ipv6LoopbackAvailable()
{
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 address {};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    bool available = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return available;
}

bool listenOn(SoupServer* server, const char* address, std::uint16_t port)
{
    auto socketAddress = adoptGRef(g_inet_socket_address_new_from_string(address, port));
    GError* error = nullptr;
    if (soup_server_listen(server, socketAddress.get(), static_cast<SoupServerListenOptions>(0), &error))
        return true;
    log(formatC("LoopbackFileServer: cannot listen on %s port %u: %s", address, static_cast<unsigned>(port),
                error ? error->message : "unknown error"));
    g_clear_error(&error);
    return false;
}

std::uint16_t listeningPort(SoupServer* server)
{
    std::uint16_t port = 0;
    GSList* listeners = soup_server_get_listeners(server);
    if (listeners) {
        auto address = adoptGRef(g_socket_get_local_address(G_SOCKET(listeners->data), nullptr));
        if (address && G_IS_INET_SOCKET_ADDRESS(address.get()))
            port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address.get()));
    }
    g_slist_free(listeners);
    return port;
}

}  // namespace

struct LoopbackFileServer::Worker {
    std::shared_ptr<ServedRoots> roots;
    std::uint16_t requestedPort = 0;
    std::atomic<std::uint16_t> port {0};
    GRef<GMainContext> context;
    GRef<GMainLoop> loop;
    std::thread thread;

    void run(std::promise<bool>& started);
    bool listen(SoupServer* server);
    static void handleRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data);
};

bool LoopbackFileServer::Worker::listen(SoupServer* server)
{
    if (!listenOn(server, "127.0.0.1", requestedPort))
        return false;
    port = listeningPort(server);
    // Where ::1 exists, "localhost" may reach it first: holding it too keeps another
    // program from answering for the origin.
    if (ipv6LoopbackAvailable() && !listenOn(server, "::1", port)) {
        soup_server_disconnect(server);
        port = 0;
        return false;
    }
    return true;
}

void LoopbackFileServer::Worker::run(std::promise<bool>& started)
{
    g_main_context_push_thread_default(context.get());
    auto server = adoptGRef(SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "server-header", serverName, "raw-paths", TRUE, nullptr)));
    soup_server_add_handler(server.get(), nullptr, handleRequest, this, nullptr);
    bool listening = listen(server.get());
    started.set_value(listening);
    if (listening)
        g_main_loop_run(loop.get());
    soup_server_disconnect(server.get());
    server.reset();
    while (g_main_context_iteration(context.get(), FALSE)) {
    }
    g_main_context_pop_thread_default(context.get());
}

void LoopbackFileServer::Worker::handleRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                                               gpointer data)
{
    auto& worker = *static_cast<Worker*>(data);
    SoupMessageHeaders* requestHeaders = soup_server_message_get_request_headers(message);
    // Another site's page reaching this port through a rebound DNS name sends its own
    // host name.
    if (!hostAllowed(soup_message_headers_get_one(requestHeaders, "Host"), worker.port)) {
        soup_server_message_set_status(message, SOUP_STATUS_FORBIDDEN, nullptr);
        return;
    }
    std::string_view method = soup_server_message_get_method(message);
    if (method != "GET" && method != "HEAD") {
        soup_message_headers_replace(soup_server_message_get_response_headers(message), "Allow", "GET, HEAD");
        soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
        return;
    }
    ServedRoots::Resolution target = worker.roots->resolve(path ? path : "");
    switch (target.outcome) {
    case ServedRoots::Outcome::File:
        serveFile(message, target.path, method == "HEAD");
        return;
    case ServedRoots::Outcome::Directory:
        soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
        soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_STATIC, emptyPage.data(),
                                         emptyPage.size());
        return;
    case ServedRoots::Outcome::Malformed:
        soup_server_message_set_status(message, SOUP_STATUS_BAD_REQUEST, nullptr);
        return;
    case ServedRoots::Outcome::Forbidden:
        soup_server_message_set_status(message, SOUP_STATUS_FORBIDDEN, nullptr);
        return;
    case ServedRoots::Outcome::Missing:
        soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
        return;
    }
}

LoopbackFileServer::LoopbackFileServer(const std::vector<std::string>& allowedRoots, std::uint16_t port)
    : m_roots(std::make_shared<ServedRoots>())
    , m_requestedPort(port)
{
    for (const auto& root : allowedRoots)
        m_roots->add(root);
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
    worker->requestedPort = m_requestedPort;
    worker->context = adoptGRef(g_main_context_new());
    worker->loop = adoptGRef(g_main_loop_new(worker->context.get(), FALSE));
    std::promise<bool> started;
    std::future<bool> listening = started.get_future();
    Worker* raw = worker.get();
    worker->thread = std::thread([raw](std::promise<bool> promise) { raw->run(promise); }, std::move(started));
    if (!listening.get()) {
        worker->thread.join();
        return false;
    }
    m_worker = std::move(worker);
    return true;
}

void LoopbackFileServer::stop()
{
    if (!m_worker)
        return;
    // Quitting from a source on the server's own context cannot race with the loop not
    // having started yet, as g_main_loop_quit() from here could.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_worker->loop.get(), nullptr);
    g_source_attach(quit, m_worker->context.get());
    g_source_unref(quit);
    m_worker->thread.join();
    m_worker.reset();
}

bool LoopbackFileServer::isListening() const
{
    return m_worker != nullptr;
}

std::uint16_t LoopbackFileServer::port() const
{
    return m_worker ? m_worker->port.load() : 0;
}

bool LoopbackFileServer::addAllowedRoot(const std::string& root)
{
    return m_roots->add(root);
}

}  // namespace plat
