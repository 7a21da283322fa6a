#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/net/LoopbackFileServer.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/LoopbackSockets.h"
#include "tests/support/OtherProcess.h"

namespace {

struct Request {
    std::string path {};  // appended to the origin as it stands (already percent-encoded)
    std::string method = "GET";
    std::string range {};
    std::optional<std::string> host {};  // replaces curl's Host header; "" removes it
    std::string address = "127.0.0.1";
    bool http10 = false;
    std::string cookie {};  // "name=value"; the fixture sets the server's secret
    std::vector<std::string> extraHeaders {};
};

struct Response {
    CURLcode result = CURLE_OK;
    long status = 0;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    std::uint64_t bodySize = 0;

    std::string header(const std::string& name) const
    {
        auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

using BodySink = std::function<void(std::string_view)>;

// One request through libcurl. The body goes to `sink` when one is given (large files),
// otherwise into Response::body.
Response fetch(std::uint16_t port, const Request& request, const BodySink& sink = {})
{
    static const bool curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    EXPECT_TRUE(curlReady);
    struct Transfer {
        Response response;
        const BodySink* sink;
    } transfer {{}, sink ? &sink : nullptr};

    CURL* curl = curl_easy_init();
    std::string url = "http://" + request.address + ":" + std::to_string(port) + request.path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    if (request.method == "HEAD")
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    else if (request.method != "GET")
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.http10)
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    if (!request.range.empty())
        curl_easy_setopt(curl, CURLOPT_RANGE, request.range.c_str());
    curl_slist* headers = nullptr;
    if (request.host)
        headers = curl_slist_append(headers, ("Host:" + (request.host->empty() ? "" : " " + *request.host)).c_str());
    if (!request.cookie.empty())
        curl_easy_setopt(curl, CURLOPT_COOKIE, request.cookie.c_str());
    for (const auto& header : request.extraHeaders)
        headers = curl_slist_append(headers, header.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t count, void* user) {
        std::string_view line(data, size * count);
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.back() == '\r' || value.back() == '\n'))
                value = value.front() == ' ' ? value.substr(1) : value.substr(0, value.size() - 1);
            static_cast<Transfer*>(user)->response.headers[plat::lowercase(line.substr(0, colon))] = std::string(value);
        }
        return size * count;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) {
        auto& t = *static_cast<Transfer*>(user);
        std::string_view chunk(data, size * count);
        t.response.bodySize += chunk.size();
        if (t.sink)
            (*t.sink)(chunk);
        else
            t.response.body += chunk;
        return size * count;
    });
    transfer.response.result = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return transfer.response;
}

std::string secretCookie(const plat::LoopbackFileServer& server)
{
    return server.accessCookieName() + "=" + server.accessSecret();
}

void writeFile(const std::string& path, std::string_view content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// A file of zeros that takes no disk space.
void writeSparseFile(const std::string& path, std::uint64_t size)
{
    writeFile(path, "");
    std::filesystem::resize_file(path, size);
}

// Byte `offset` of the generated large file: varies within and across pages, so a chunk
// sent twice or out of order shows.
char patternByte(std::uint64_t offset)
{
    return static_cast<char>((offset * 7 + (offset >> 12)) & 0xff);
}

bool ipv6LoopbackAvailable()
{
    const hln::test::BoundSocket bound = hln::test::bindLoopback(1, AF_INET6);
    if (bound.fd >= 0)
        ::close(bound.fd);
    return bound.fd >= 0;
}

// A client socket connected to the IPv4 loopback on `port`, or -1.
int connectTo(std::uint16_t port) { return hln::test::connectLoopback(port); }

// Sends `raw` as it stands and reads until the server closes (or 5 s pass).
std::string exchange(std::uint16_t port, const std::string& raw)
{
    int fd = connectTo(port);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL), static_cast<ssize_t>(raw.size()));
    std::string answer;
    char buffer[4096];
    ssize_t got;
    while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return answer;
}

// The process's open descriptors but those open on /proc (this count's own, and the
// server's for the moment it looks a new connection's process up there).
std::size_t openDescriptors()
{
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A descriptor closed since the folder was listed reads nothing: it is not open.
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && !target.string().starts_with("/proc/"))
            ++count;
    }
    return count;
}

// Waits up to 10 s for the process's descriptor count to come back to `expected` (a loaded
// machine may hold the server's thread back for a while).
std::size_t descriptorsSettlingAt(std::size_t expected)
{
    std::size_t count = openDescriptors();
    for (int i = 0; i < 1000 && count != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = openDescriptors();
    }
    return count;
}

const std::string indexHtml = "<!DOCTYPE html><html><body>hello</body></html>";
const std::string digits = [] {
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += static_cast<char>('0' + i % 10);
    return text;
}();

class LoopbackFileServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = hln::test::makeTempDir();
        std::string www = m_dir + "/www";
        for (const char* folder : {"/www", "/www/sub", "/Documents", "/Library", "/Library/files", "/Library/WebKit",
                                   "/Library/Preferences"})
            std::filesystem::create_directory(m_dir + folder);
        writeFile(m_dir + "/Library/files/ok.txt", "plugin file");
        writeFile(m_dir + "/Library/WebKit/localstorage.sqlite3", "website data");
        writeFile(m_dir + "/Library/Preferences/org.example.json", "{}");
        writeFile(www + "/index.html", indexHtml);
        writeFile(www + "/app.js", "var a = 1;");
        writeFile(www + "/style.css", "body{}");
        writeFile(www + "/logo.png", "\x89PNG");
        writeFile(www + "/photo.JPG", "jpeg");
        writeFile(www + "/data.json", "{}");
        writeFile(www + "/module.wasm", std::string_view("\0asm", 4));
        writeFile(www + "/table.csv", "a,b");
        writeFile(www + "/blob.zzqq", "?");
        writeFile(www + "/a b.txt", "spaced");
        writeFile(www + "/digits.txt", digits);
        writeFile(m_dir + "/Documents/note.txt", "from documents");
        writeFile(m_dir + "/secret.txt", "secret");
        std::filesystem::create_symlink(m_dir + "/secret.txt", www + "/link-out.txt");
        std::filesystem::create_symlink(www + "/index.html", www + "/link-in.html");

        m_server = std::make_shared<plat::LoopbackFileServer>(std::vector<std::string> {www}, 0);
        ASSERT_TRUE(m_server->addAllowedRoot(m_dir + "/Documents"));
        // As a file plugin would serve Library: the host's own folders in it stay private.
        ASSERT_TRUE(m_server->addAllowedRoot(m_dir + "/Library"));
        for (const char* folder : {"/Library/WebKit", "/Library/Preferences", "/Library/Caches/WebKit"})
            ASSERT_TRUE(m_server->addPrivateFolder(m_dir + folder));
        ASSERT_TRUE(m_server->start());
        ASSERT_NE(m_server->port(), 0);
    }

    Response get(const std::string& path, Request request = {})
    {
        request.path = m_dir + path;
        if (request.cookie.empty())
            request.cookie = secretCookie(*m_server);
        return fetch(m_server->port(), request);
    }

    std::string m_dir;
    std::shared_ptr<plat::LoopbackFileServer> m_server;
};

TEST_F(LoopbackFileServerTest, AnswersByPathWithStatusTypeAndHeaders)
{
    const std::string emptyPage = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body></body></html>";
    struct Case {
        std::string method;
        std::string path;
        long status;
        std::string type;  // checked for 200
        std::string body;  // checked for 200 GET
    } cases[] = {
        {"GET", "/www/index.html", 200, "text/html; charset=utf-8", indexHtml},
        {"GET", "/www/app.js", 200, "application/javascript; charset=utf-8", "var a = 1;"},
        {"GET", "/www/style.css", 200, "text/css; charset=utf-8", "body{}"},
        {"GET", "/www/logo.png", 200, "image/png", "\x89PNG"},
        {"GET", "/www/photo.JPG", 200, "image/jpeg", "jpeg"},
        {"GET", "/www/data.json", 200, "application/json; charset=utf-8", "{}"},
        {"GET", "/www/module.wasm", 200, "application/wasm", std::string("\0asm", 4)},
        {"GET", "/www/table.csv", 200, "text/csv", "a,b"},
        {"GET", "/www/blob.zzqq", 200, "application/octet-stream", "?"},
        {"GET", "/www/a%20b.txt", 200, "text/plain", "spaced"},
        {"GET", "/www//./index.html?x=1#top", 200, "text/html; charset=utf-8", indexHtml},
        {"GET", "/Documents/note.txt", 200, "text/plain", "from documents"},
        {"GET", "/Library/files/ok.txt", 200, "text/plain", "plugin file"},
        {"GET", "/www/sub", 200, "text/html; charset=utf-8", emptyPage},
        {"GET", "/www/sub/", 200, "text/html; charset=utf-8", emptyPage},
        {"GET", "/www", 200, "text/html; charset=utf-8", emptyPage},
        {"HEAD", "/www/index.html", 200, "text/html; charset=utf-8", ""},
        {"GET", "/www/missing.html", 404, "", ""},
        {"GET", "/www/sub/missing/deeper.js", 404, "", ""},
        {"POST", "/www/index.html", 405, "", ""},
        {"DELETE", "/www/index.html", 405, "", ""},
        // Traversal and everything outside the roots, existing or not.
        {"GET", "/www/../secret.txt", 403, "", ""},
        {"GET", "/www/%2e%2e/secret.txt", 403, "", ""},
        {"GET", "/www/..%2fsecret.txt", 403, "", ""},
        {"GET", "/www/sub/%2E%2E/%2E%2E/secret.txt", 403, "", ""},
        {"GET", "/secret.txt", 403, "", ""},
        {"GET", "/not-there.txt", 403, "", ""},
        {"GET", "", 403, "", ""},
        // No link is followed beneath a root, even one that stays inside.
        {"GET", "/www/link-out.txt", 403, "", ""},
        {"GET", "/www/link-in.html", 403, "", ""},
        // The host's private folders, though a served root contains them.
        {"GET", "/Library/WebKit/localstorage.sqlite3", 403, "", ""},
        {"GET", "/Library/WebKit", 403, "", ""},
        {"GET", "/Library/Preferences/org.example.json", 403, "", ""},
        {"GET", "/Library/Caches/WebKit/not-yet-there", 403, "", ""},
        {"GET", "/www/index.html%00.png", 400, "", ""},
        {"GET", "/www/bad%zzescape", 400, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        Response response = get(c.path, {.method = c.method});
        ASSERT_EQ(response.result, CURLE_OK);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.header("server"), "Ferrow");
        EXPECT_EQ(response.header("access-control-allow-origin"), "");
        EXPECT_EQ(response.header("x-content-type-options"), "nosniff");
        EXPECT_EQ(response.header("cross-origin-resource-policy"), "same-origin");
        if (c.status == 405) {
            EXPECT_EQ(response.header("allow"), "GET, HEAD");
        }
        if (c.status != 200)
            continue;
        EXPECT_EQ(response.header("content-type"), c.type);
        if (c.method == "HEAD") {
            EXPECT_EQ(response.body, "");
            EXPECT_EQ(response.header("content-length"), std::to_string(indexHtml.size()));
        } else {
            EXPECT_EQ(response.body, c.body);
            EXPECT_EQ(response.header("content-length"), std::to_string(c.body.size()));
        }
        bool isFolder = c.body == emptyPage;
        const bool webContent = c.path.starts_with("/www");
        EXPECT_EQ(response.header("cache-control"), isFolder ? "" : webContent ? "max-age=3600, public" : "no-cache");
        EXPECT_EQ(response.header("etag").empty(), isFolder);
        EXPECT_EQ(response.header("last-modified").empty(), isFolder);
        EXPECT_EQ(response.header("accept-ranges"), isFolder ? "" : "bytes");
    }
}

TEST_F(LoopbackFileServerTest, SingleByteRanges)
{
    struct Case {
        std::string range;
        long status;
        std::string contentRange;
        std::string body;
    } cases[] = {
        {"0-3", 206, "bytes 0-3/100", "0123"},
        {"95-", 206, "bytes 95-99/100", "56789"},
        {"-4", 206, "bytes 96-99/100", "6789"},
        {"97-5000", 206, "bytes 97-99/100", "789"},
        {"-500", 206, "bytes 0-99/100", digits},
        {"99-99", 206, "bytes 99-99/100", "9"},
        {"100-", 416, "bytes */100", ""},
        {"100-200", 416, "bytes */100", ""},
        {"-0", 416, "bytes */100", ""},
        {"99999999999999999999999-", 416, "bytes */100", ""},
        // Several ranges and malformed ones are answered with the whole file.
        {"0-1,4-5", 200, "", digits},
        {"5-2", 200, "", digits},
        {"x-y", 200, "", digits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        Response response = get("/www/digits.txt", {.range = c.range});
        ASSERT_EQ(response.result, CURLE_OK);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.header("content-range"), c.contentRange);
        EXPECT_EQ(response.body, c.body);
        EXPECT_EQ(response.header("content-length"), std::to_string(c.body.size()));
    }
}

TEST_F(LoopbackFileServerTest, StreamsALargeFileWholeAndInPart)
{
    const std::uint64_t size = 20 * 1024 * 1024 + 123;
    std::string path = m_dir + "/www/movie.mp4";
    {
        std::ofstream out(path, std::ios::binary);
        std::string block(1024 * 1024, '\0');
        for (std::uint64_t offset = 0; offset < size; offset += block.size()) {
            std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - offset));
            for (std::size_t i = 0; i < length; ++i)
                block[i] = patternByte(offset + i);
            out.write(block.data(), static_cast<std::streamsize>(length));
        }
    }
    struct Case {
        std::string range;
        long status;
        std::uint64_t first;
        std::uint64_t length;
    } cases[] = {
        {"", 200, 0, size},
        {"15000000-15999999", 206, 15000000, 1000000},
        {"-300000", 206, size - 300000, 300000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        std::uint64_t offset = c.first;
        std::uint64_t mismatches = 0;
        Response response = fetch(m_server->port(), {.path = path, .range = c.range, .cookie = secretCookie(*m_server)},
                                  [&](std::string_view chunk) {
            for (char byte : chunk)
                mismatches += byte != patternByte(offset++);
        });
        ASSERT_EQ(response.result, CURLE_OK);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.header("content-type"), "video/mp4");
        EXPECT_EQ(response.header("content-length"), std::to_string(c.length));
        EXPECT_EQ(response.bodySize, c.length);
        EXPECT_EQ(mismatches, 0u);
    }
}

TEST_F(LoopbackFileServerTest, FileShrinkingWhileSentFailsTheTransfer)
{
    const std::uint64_t size = 256ull * 1024 * 1024;
    std::string path = m_dir + "/www/growing.bin";
    writeSparseFile(path, size);
    plat::LogCapture logs;
    bool truncated = false;
    Response response = fetch(m_server->port(), {.path = path, .cookie = secretCookie(*m_server)}, [&](std::string_view) {
        if (!truncated)
            std::filesystem::resize_file(path, 1024 * 1024);
        truncated = true;
    });
    EXPECT_NE(response.result, CURLE_OK);
    EXPECT_LT(response.bodySize, size);
    EXPECT_TRUE(logs.contains("LoopbackFileServer: cannot read \"" + path + "\""));
    // The server goes on answering.
    EXPECT_EQ(get("/www/index.html").status, 200);
}

TEST_F(LoopbackFileServerTest, HostHeaderMustNameTheLoopbackOrigin)
{
    const std::string port = std::to_string(m_server->port());
    const std::string otherPort = std::to_string(m_server->port() == 65535 ? 1 : m_server->port() + 1);
    struct Case {
        std::string host;
        long status;
    } cases[] = {
        {"localhost:" + port, 200},
        {"127.0.0.1:" + port, 200},
        {"[::1]:" + port, 200},
        {"LocalHost:" + port, 200},
        {"localhost:" + otherPort, 403},
        {"localhost", 403},
        {"evil.example:" + port, 403},
        {"evil.example", 403},
        {"localhost:" + port + ".evil.example", 403},
        {"127.0.0.1.evil.example:" + port, 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        Response response = get("/www/index.html", {.host = c.host});
        ASSERT_EQ(response.result, CURLE_OK);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.status == 200 ? indexHtml : "");
    }
    // No Host at all.
    EXPECT_EQ(get("/www/index.html", {.host = ""}).status, 400);
    EXPECT_EQ(get("/www/index.html", {.host = "", .http10 = true}).status, 400);
}

TEST_F(LoopbackFileServerTest, ServesOnIpv6LoopbackToo)
{
    if (!ipv6LoopbackAvailable())
        GTEST_SKIP() << "no ::1 on this machine";
    Response response = get("/www/index.html", {.address = "[::1]"});
    ASSERT_EQ(response.result, CURLE_OK);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, indexHtml);
}

TEST_F(LoopbackFileServerTest, RootsMustBeFoldersOtherThanTheFileSystemRoot)
{
    plat::LogCapture logs;
    for (const std::string& root : std::vector<std::string> {"/", "relative/www", m_dir + "/www/index.html", m_dir + "/nothing", m_dir + "/www/../www"})
        EXPECT_FALSE(m_server->addAllowedRoot(root)) << root;
    EXPECT_EQ(logs.count("LoopbackFileServer: not serving from"), 5u);
    EXPECT_EQ(get("/secret.txt").status, 403);
}

TEST_F(LoopbackFileServerTest, StopsAndStartsAgain)
{
    std::uint16_t port = m_server->port();
    m_server->stop();
    EXPECT_FALSE(m_server->isListening());
    EXPECT_EQ(m_server->port(), 0);
    EXPECT_EQ(fetch(port, {.path = m_dir + "/www/index.html"}).result, CURLE_COULDNT_CONNECT);
    m_server->stop();
    ASSERT_TRUE(m_server->start());
    EXPECT_TRUE(m_server->start());
    EXPECT_EQ(get("/www/index.html").status, 200);
}

TEST_F(LoopbackFileServerTest, StopEndsAResponseInProgress)
{
    std::string path = m_dir + "/www/long.bin";
    writeSparseFile(path, 256ull * 1024 * 1024);
    std::promise<void> streaming;
    std::promise<void> stopped;
    std::shared_future<void> stoppedFuture = stopped.get_future().share();
    bool first = true;
    std::thread client([&] {
        Response response = fetch(m_server->port(), {.path = path, .cookie = secretCookie(*m_server)}, [&](std::string_view) {
            if (first) {
                first = false;
                streaming.set_value();
                stoppedFuture.wait();  // keep the server's writes blocked until it has stopped
            }
        });
        EXPECT_NE(response.result, CURLE_OK);
    });
    streaming.get_future().wait();
    std::uint16_t port = m_server->port();
    m_server->stop();
    stopped.set_value();
    client.join();
    EXPECT_FALSE(m_server->isListening());
    // The server closed that connection first; its port is free again at once.
    plat::LoopbackFileServer again({m_dir + "/www"}, port);
    EXPECT_TRUE(again.start());
}

TEST_F(LoopbackFileServerTest, OnlyTheHoldersOfTheSecretGetAnswers)
{
    const std::string name = m_server->accessCookieName();
    ASSERT_EQ(m_server->accessSecret().size(), 64u);
    plat::LoopbackFileServer other({m_dir + "/www"}, 0);
    ASSERT_TRUE(other.start());
    struct Case {
        std::string cookie;
        long status;
    } cases[] = {
        {"", 403},
        {name + "=", 403},
        {name + "=" + std::string(64, '0'), 403},
        {name + "=" + m_server->accessSecret().substr(1), 403},
        {secretCookie(other), 403},  // another server's secret
        {"theme=dark; " + secretCookie(*m_server) + "; lang=en", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cookie);
        for (const char* path : {"/www/index.html", "/www/missing.html", "/secret.txt", "/Library/WebKit/localstorage.sqlite3"}) {
            Request request {.path = m_dir + path, .cookie = c.cookie};
            Response response = fetch(m_server->port(), request);
            if (c.status == 403) {
                EXPECT_EQ(response.status, 403) << path;
            }
            EXPECT_EQ(response.body.find("website data"), std::string::npos);
        }
        EXPECT_EQ(fetch(m_server->port(), {.path = m_dir + "/www/index.html", .cookie = c.cookie}).status, c.status);
    }
    EXPECT_NE(other.accessSecret(), m_server->accessSecret());
    EXPECT_NE(other.accessCookieName(), name);
}

TEST_F(LoopbackFileServerTest, ValidatorsAnswer304AndARewrittenFileIsNew)
{
    Response first = get("/Documents/note.txt");
    const std::string tag = first.header("etag");
    const std::string modified = first.header("last-modified");
    ASSERT_FALSE(tag.empty());
    struct Case {
        std::string header;
        long status;
    } cases[] = {
        {"If-None-Match: " + tag, 304},
        {"If-None-Match: \"other\", W/" + tag, 304},
        {"If-None-Match: *", 304},
        {"If-None-Match: \"other\"", 200},
        {"If-Modified-Since: " + modified, 304},
        {"If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT", 200},
        {"If-Modified-Since: yesterday", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        Response response = get("/Documents/note.txt", {.extraHeaders = {c.header}});
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.status == 304 ? "" : "from documents");
        EXPECT_EQ(response.header("etag"), tag);
        EXPECT_EQ(response.header("cache-control"), "no-cache");
    }
    // If-Range: the range of the same version, the whole file of another.
    EXPECT_EQ(get("/Documents/note.txt", {.range = "0-3", .extraHeaders = {"If-Range: " + tag}}).body, "from");
    EXPECT_EQ(get("/Documents/note.txt", {.range = "0-3", .extraHeaders = {"If-Range: " + modified}}).status, 206);
    EXPECT_EQ(get("/Documents/note.txt", {.range = "0-3", .extraHeaders = {"If-Range: \"old\""}}).body, "from documents");

    // Rewritten by a plugin: another validator, so the page's revalidation reads it fresh.
    writeFile(m_dir + "/Documents/note.txt.new", "rewritten");
    std::filesystem::rename(m_dir + "/Documents/note.txt.new", m_dir + "/Documents/note.txt");
    Response fresh = get("/Documents/note.txt", {.extraHeaders = {"If-None-Match: " + tag}});
    EXPECT_EQ(fresh.status, 200);
    EXPECT_EQ(fresh.body, "rewritten");
    EXPECT_NE(fresh.header("etag"), tag);
}

TEST_F(LoopbackFileServerTest, StrictAtTheEdge)
{
    const std::string port = std::to_string(m_server->port());
    const std::string path = m_dir + "/www/index.html";
    const std::string cookie = "Cookie: " + secretCookie(*m_server) + "\r\n";
    const std::string host = "Host: localhost:" + port + "\r\n";
    struct Case {
        std::string name;
        std::string request;
        std::string statusLine;
    } cases[] = {
        {"plain", "GET " + path + " HTTP/1.1\r\n" + host + cookie + "Connection: close\r\n\r\n", "HTTP/1.1 200 OK"},
        {"repeated Host", "GET " + path + " HTTP/1.1\r\n" + host + host + cookie + "\r\n", "HTTP/1.1 400 "},
        {"repeated Host, other value", "GET " + path + " HTTP/1.1\r\n" + host + "Host: evil.example\r\n" + cookie + "\r\n",
         "HTTP/1.1 400 "},
        {"absolute form, this origin", "GET http://127.0.0.1:" + port + path + " HTTP/1.1\r\n" + host + cookie
             + "Connection: close\r\n\r\n", "HTTP/1.1 200 OK"},
        {"absolute form, another authority", "GET http://evil.example" + path + " HTTP/1.1\r\n" + host + cookie + "\r\n",
         "HTTP/1.1 400 "},
        {"absolute form, another port", "GET http://localhost:1" + path + " HTTP/1.1\r\n" + host + cookie + "\r\n",
         "HTTP/1.1 400 "},
        {"authority form", "CONNECT localhost:" + port + " HTTP/1.1\r\n" + host + cookie + "\r\n", "HTTP/1.1 400 "},
        {"folded header", "GET " + path + " HTTP/1.1\r\n" + host + cookie + "X-A: 1\r\n b\r\n\r\n", "HTTP/1.1 400 "},
        {"a body", "GET " + path + " HTTP/1.1\r\n" + host + cookie + "Content-Length: 3\r\n\r\nabc", "HTTP/1.1 400 "},
        {"chunked body", "GET " + path + " HTTP/1.1\r\n" + host + cookie + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 400 "},
        {"bare line feeds", "GET " + path + " HTTP/1.1\n" + host + cookie + "\n\n", "HTTP/1.1 400 "},
        {"other version", "GET " + path + " HTTP/2.0\r\n" + host + cookie + "\r\n", "HTTP/1.1 400 "},
        {"head too large", "GET " + path + " HTTP/1.1\r\n" + host + cookie + "X-Pad: " + std::string(20000, 'a') + "\r\n\r\n",
         "HTTP/1.1 400 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer = exchange(m_server->port(), c.request);
        EXPECT_EQ(answer.substr(0, c.statusLine.size()), c.statusLine) << answer.substr(0, 200);
    }
    // Two requests in one write are both answered, in order, on one connection.
    std::string twice = exchange(m_server->port(), "GET " + path + " HTTP/1.1\r\n" + host + cookie + "\r\nHEAD " + path
                                                       + " HTTP/1.1\r\n" + host + cookie + "Connection: close\r\n\r\n");
    EXPECT_EQ(twice.find("HTTP/1.1 200 OK"), 0u);
    EXPECT_NE(twice.find("HTTP/1.1 200 OK", 1), std::string::npos);
}

// Reads what the server sends until it closes the connection (or 5 s pass).
std::string readToEnd(int fd)
{
    std::string answer;
    char buffer[4096];
    ssize_t got;
    while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<std::size_t>(got));
    return answer;
}

std::size_t occurrences(std::string_view text, std::string_view part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(LoopbackFileServerTest, ARefusalIsA403ThatEndsTheConnection)
{
    const std::string port = std::to_string(m_server->port());
    const std::string get = "GET " + m_dir + "/www/index.html HTTP/1.1\r\n";
    const std::string host = "Host: localhost:" + port + "\r\n";
    const std::string cookie = "Cookie: " + secretCookie(*m_server) + "\r\n";
    struct Case {
        std::string name;
        std::string refused;  // a whole request
    } cases[] = {
        {"no secret", get + host + "\r\n"},
        {"a wrong secret", get + host + "Cookie: " + m_server->accessCookieName() + "=" + std::string(64, 'a') + "\r\n\r\n"},
        {"another host name", get + "Host: evil.example:" + port + "\r\n" + cookie + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A good request follows in the same write: it is never answered.
        std::string answer = exchange(m_server->port(), c.refused + get + host + cookie + "\r\n");
        EXPECT_EQ(answer.find("HTTP/1.1 403 Forbidden\r\n"), 0u) << answer;
        EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
        EXPECT_EQ(occurrences(answer, "HTTP/1.1 "), 1u) << answer;
    }
    // With the secret, a forbidden path keeps the connection.
    std::string kept = exchange(m_server->port(), "GET " + m_dir + "/secret.txt HTTP/1.1\r\n" + host + cookie + "\r\n" + get
                                                      + host + cookie + "Connection: close\r\n\r\n");
    EXPECT_EQ(kept.find("HTTP/1.1 403 Forbidden\r\n"), 0u) << kept;
    EXPECT_NE(kept.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << kept;
}

// Only the host's own processes are answered, whatever they send: this process and the
// ones it started (as WebKit's network process), not a program of the same user started
// elsewhere (an orphan here), nor another user's.
TEST_F(LoopbackFileServerTest, OnlyTheHostsOwnProcessesAreAnsweredEvenWithTheSecret)
{
    const std::string request = "GET " + m_dir + "/Documents/note.txt HTTP/1.1\r\nHost: localhost:"
        + std::to_string(m_server->port()) + "\r\nCookie: " + secretCookie(*m_server) + "\r\nConnection: close\r\n\r\n";
    const std::uint16_t port = m_server->port();
    using Lineage = hln::test::OtherProcess::Lineage;
    const uid_t sameUser = static_cast<uid_t>(-1);
    struct Case {
        const char* name;
        Lineage lineage;
        uid_t uid;
        bool answered;
    } cases[] = {
        {"a child", Lineage::Child, sameUser, true},
        {"a child's child", Lineage::Grandchild, sameUser, true},
        {"a program of the same user started elsewhere", Lineage::Orphan, sameUser, false},
        {"a child of another user", Lineage::Child, 65534, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.uid != sameUser && ::geteuid() != 0) {
            GTEST_LOG_(INFO) << "becoming another user takes root";
            continue;
        }
        hln::test::OtherProcess client(c.lineage, [&](int, int out) {
            const int fd = connectTo(port);
            if (fd < 0 || ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
                return;
            char buffer[4096];
            ssize_t got;
            while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
                if (::write(out, buffer, static_cast<std::size_t>(got)) != got)
                    return;
            }
        }, c.uid);
        ASSERT_TRUE(client.started());
        const std::string answer = client.readAll();
        EXPECT_EQ(answer.find(c.answered ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 403 Forbidden\r\n"), 0u) << answer;
        EXPECT_EQ(answer.find("from documents"), c.answered ? answer.size() - 14 : std::string::npos) << answer;
    }
}

// Clients that send requests for a large file and never read: each holds one stalled
// answer. At the cap a client with the secret still gets its answer.
TEST_F(LoopbackFileServerTest, ClientsThatNeverReadDoNotLockTheOriginOut)
{
    const std::string path = m_dir + "/www/large.bin";
    writeSparseFile(path, 8 * 1024 * 1024);
    const std::string host = "Host: localhost:" + std::to_string(m_server->port()) + "\r\n";
    const std::string cookie = "Cookie: " + secretCookie(*m_server) + "\r\n";
    std::string pipelined;
    for (int i = 0; i < 8; ++i)
        pipelined += "GET " + path + " HTTP/1.1\r\n" + host + cookie + "\r\n";

    std::vector<int> stalled;
    for (std::size_t i = 0; i < plat::LoopbackFileServer::Limits {}.maxConnections; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);  // the answers stall soon
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_server->port());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::send(fd, pipelined.data(), pipelined.size(), MSG_NOSIGNAL), static_cast<ssize_t>(pipelined.size()));
        stalled.push_back(fd);
    }
    // Every one of them is being answered (its first bytes arrived) before the last client comes.
    for (int fd : stalled) {
        int queued = 0;
        for (int i = 0; i < 1000 && queued == 0; ++i) {
            if (::ioctl(fd, FIONREAD, &queued) != 0 || queued == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GT(queued, 0);
    }
    std::string answer = exchange(m_server->port(), "GET " + m_dir + "/www/index.html HTTP/1.1\r\n" + host + cookie
                                                        + "Connection: close\r\n\r\n");
    EXPECT_EQ(answer.find("HTTP/1.1 200 OK\r\n"), 0u) << answer.substr(0, 200);
    EXPECT_NE(answer.find(indexHtml), std::string::npos);
    for (int fd : stalled)
        ::close(fd);
}

// A head sent one byte at a time is closed a fixed time after its first byte, however
// often bytes come.
TEST(LoopbackFileServer, AHeadTrickledInIsClosedAfterTheHeadTimeOut)
{
    std::string dir = hln::test::makeTempDir();
    writeFile(dir + "/index.html", indexHtml);
    plat::LoopbackFileServer server({dir}, 0);
    server.setLimits({.idleTimeout = std::chrono::seconds(600), .headTimeout = std::chrono::milliseconds(200)});
    ASSERT_TRUE(server.start());
    const int fd = connectTo(server.port());
    ASSERT_GE(fd, 0);
    const std::string head = "GET " + dir + "/index.html HTTP/1.1\r\nHost: localhost:" + std::to_string(server.port())
        + "\r\nX-Pad: " + std::string(4096, 'a');
    bool closed = false;
    std::size_t sent = 0;
    for (; sent < head.size() && !closed; ++sent) {
        if (::send(fd, head.data() + sent, 1, MSG_NOSIGNAL) != 1)
            break;
        char byte;
        const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT);
        closed = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        EXPECT_LE(got, 0) << "an answer to an incomplete head";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The server ended the connection while bytes were still coming.
    EXPECT_LT(sent, head.size());
    EXPECT_EQ(readToEnd(fd), "");
    ::close(fd);
}

// Descriptors: whatever a client does, the server's connection goes away.
TEST(LoopbackFileServer, ReleasesEveryConnection)
{
    std::string dir = hln::test::makeTempDir();
    writeFile(dir + "/index.html", indexHtml);
    plat::LoopbackFileServer server({dir}, 0);
    constexpr std::size_t cap = 16;
    server.setLimits({.idleTimeout = std::chrono::milliseconds(300), .headTimeout = std::chrono::milliseconds(300), .maxConnections = cap});
    ASSERT_TRUE(server.start());
    const std::string request = "GET " + dir + "/index.html HTTP/1.1\r\nHost: localhost:" + std::to_string(server.port())
        + "\r\nCookie: " + secretCookie(server) + "\r\n\r\n";
    auto readSome = [](int fd) {
        char buffer[4096];
        return ::recv(fd, buffer, sizeof buffer, 0);
    };
    struct Case {
        std::string name;
        std::function<void()> client;
    } cases[] = {
        {"close after a full request", [&] {
             for (int i = 0; i < 50; ++i) {
                 int fd = connectTo(server.port());
                 ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
                 EXPECT_GT(readSome(fd), 0);
                 ::close(fd);
             }
         }},
        {"close after a partial head", [&] {
             for (int i = 0; i < 50; ++i) {
                 int fd = connectTo(server.port());
                 ::send(fd, request.data(), 20, MSG_NOSIGNAL);
                 ::close(fd);
             }
         }},
        {"idle past the time-out, kept-alive or stalled mid-head", [&] {
             int idle = connectTo(server.port());
             ::send(idle, request.data(), request.size(), MSG_NOSIGNAL);
             EXPECT_GT(readSome(idle), 0);
             int stalled = connectTo(server.port());
             ::send(stalled, request.data(), 20, MSG_NOSIGNAL);
             // The server closes both by itself: the client reads the end.
             EXPECT_EQ(readSome(idle), 0);
             EXPECT_EQ(readSome(stalled), 0);
             ::close(idle);
             ::close(stalled);
         }},
        {"200 idle connections over the cap", [&] {
             const std::size_t before = openDescriptors();
             std::vector<int> clients;
             for (int i = 0; i < 200; ++i)
                 clients.push_back(connectTo(server.port()));
             // The clients' 200 plus no more than the cap on the server's side, and the
             // one it has accepted and is looking up before it makes room.
             std::this_thread::sleep_for(std::chrono::milliseconds(100));
             EXPECT_LE(openDescriptors(), before + 200 + cap + 1);
             // The newest still get answers.
             ::send(clients.back(), request.data(), request.size(), MSG_NOSIGNAL);
             EXPECT_GT(readSome(clients.back()), 0);
             for (int fd : clients)
                 ::close(fd);
         }},
    };
    // One count taken while the server is idle: a count taken between cases could include
    // connections of the case before that the server has not closed yet.
    const std::size_t atRest = openDescriptors();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.client();
        EXPECT_EQ(descriptorsSettlingAt(atRest), atRest);
    }
}

TEST(LoopbackFileServer, TwoServersStartConcurrentlyOnFreePorts)
{
    std::string dir = hln::test::makeTempDir();
    writeFile(dir + "/index.html", indexHtml);
    plat::LoopbackFileServer first({dir}, 0);
    plat::LoopbackFileServer second({dir}, 0);
    bool firstStarted = false;
    std::thread other([&] { firstStarted = first.start(); });
    bool secondStarted = second.start();
    other.join();
    ASSERT_TRUE(firstStarted);
    ASSERT_TRUE(secondStarted);
    EXPECT_NE(first.port(), second.port());
    for (auto* server : {&first, &second})
        EXPECT_EQ(fetch(server->port(), {.path = dir + "/index.html", .cookie = secretCookie(*server)}).body, indexHtml);
}

TEST(LoopbackFileServer, BusyPortFailsTheStart)
{
    std::string dir = hln::test::makeTempDir();
    struct Case {
        int family;
        std::string address;
        std::string otherFamilyAddress;
    } cases[] = {{AF_INET, "127.0.0.1", "[::1]"}, {AF_INET6, "::1", "127.0.0.1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto [holder, port] = hln::test::bindLoopback(1, c.family);
        if (holder < 0) {
            GTEST_LOG_(INFO) << "no " << c.address << " on this machine";
            continue;
        }
        plat::LogCapture logs;
        plat::LoopbackFileServer server({dir}, port);
        EXPECT_FALSE(server.start());
        EXPECT_FALSE(server.isListening());
        EXPECT_EQ(server.port(), 0);
        EXPECT_TRUE(logs.contains(plat::formatC("LoopbackFileServer: cannot listen on %s port %u", c.address.c_str(),
                                                static_cast<unsigned>(port))));
        // Nothing of the failed start keeps listening on the other family.
        if (c.family == AF_INET6 || ipv6LoopbackAvailable()) {
            EXPECT_EQ(fetch(port, {.path = dir, .address = c.otherFamilyAddress}).result, CURLE_COULDNT_CONNECT);
        }
        ::close(holder);
    }
}

}  // namespace
