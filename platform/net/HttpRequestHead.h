#pragma once
// The loopback file server's reading of an HTTP/1.1 request head, apart from its
// sockets: where a head ends, the request line and the headers the server acts on, the
// Host and target checks, the secret cookie, byte ranges, validators and HTTP dates.
// Strict on purpose (CRLF lines only, no folded lines, no control bytes, no body), since
// whatever reaches the loopback port may be hostile.
//
// Pure functions on text: no state, callable from any thread. Views in a RequestHead
// point into the text it was parsed from.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::http {

// Heads longer than this (without the final empty line) are refused.
constexpr std::size_t maxHeadBytes = 16 * 1024;

// How far the bytes received on a connection hold a complete head.
struct HeadScan {
    enum class Status {
        Incomplete,  // no empty line yet, nothing wrong so far
        Complete,    // `length` bytes of head, then "\r\n\r\n"
        Malformed,   // a line ending in a bare line feed, or a head past maxHeadBytes
    };
    Status status = Status::Incomplete;
    std::size_t length = 0;
};
HeadScan scanHead(std::string_view input);

struct RequestHead {
    bool valid = false;  // else the request is answered 400 and the connection closes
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
    std::vector<std::string_view> cookies;  // every Cookie header, in order
};
// Parses a head as scanHead() delimits it (without its final empty line).
RequestHead parseRequestHead(std::string_view head);

// Whether the connection stays open after the answer (HTTP/1.0 only when asked).
bool keepsAlive(const RequestHead& head);

// Whether a Host value names the loopback origin on `port`: "localhost", "127.0.0.1" or
// "[::1]" (any case) with exactly that port.
bool hostNamesOrigin(std::string_view host, std::uint16_t port);

// The percent-encoded path a target asks for, without query and fragment: the origin
// form as it stands, the absolute form only when its authority is this origin's. None
// for anything else (answered 400).
std::optional<std::string_view> requestPath(std::string_view target, std::uint16_t port);

// Whether one of the Cookie headers holds the cookie `name` with the value `secret`
// (compared in constant time).
bool carriesSecret(const std::vector<std::string_view>& cookieHeaders, std::string_view name, std::string_view secret);

// One "bytes=a-b", "bytes=a-" or "bytes=-n" range of a file of `total` bytes. No header,
// a malformed one and several ranges select the whole file, which HTTP allows.
struct RangeSelection {
    enum class Kind { Whole, Partial, Unsatisfiable };
    Kind kind = Kind::Whole;
    std::uint64_t first = 0;  // Partial: the bytes first..last, both included
    std::uint64_t last = 0;
};
RangeSelection selectRange(std::string_view rangeHeader, std::uint64_t total);

// The validator of a file's present content: changes with its inode, size and
// modification time (in nanoseconds).
std::string entityTag(const struct stat& info);
// Whether an If-None-Match list ("*", weak or strong tags) names `tag`.
bool entityTagListMatches(std::string_view list, std::string_view tag);
// Whether the client's copy is current: If-None-Match when present, else
// If-Modified-Since against the file's modification time (whole seconds).
bool notModified(const RequestHead& head, std::string_view tag, std::time_t modified);
// Whether a Range applies to this version of the file: no If-Range, or one naming its
// tag or its exact modification date.
bool rangeApplies(const RequestHead& head, std::string_view tag, std::time_t modified);

// The HTTP date form ("Sun, 06 Nov 1994 08:49:37 GMT"), independent of the locale.
std::string httpDate(std::time_t time);
// Reads the HTTP date form; the older forms (allowed, but no client sends them) read as none.
std::optional<std::time_t> parseHttpDate(std::string_view text);

}  // namespace plat::http
