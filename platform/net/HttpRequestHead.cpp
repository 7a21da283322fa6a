/*
 * Parses HTTP/1.x request heads and answers the questions a file server asks of them. scanHead
 * finds where the head ends in buffered bytes, and parseRequestHead reads the text before that
 * point into a RequestHead, keeping only the fields the other functions use. From that head they
 * decide whether the connection stays open, which path was asked for, whether a cookie carries a
 * given secret, which byte range to send and whether a conditional request gets a not-modified
 * answer. Entity tags come from stat data, and dates use the fixed 29-character GMT format in both
 * directions.
 */
#include "platform/net/HttpRequestHead.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

#include "platform/foundation/Text.h"

namespace plat::http {

namespace {

// Only spaces and tabs are stripped, the whitespace allowed around field values and list items.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Calls `each` with every `separator`-separated item, trimmed, empty ones skipped.
template<typename Each>
void forEachItem(std::string_view list, char separator, Each&& each)
{
    while (true) {
        // When no separator is left, `end` is npos and the whole rest is the last item: "a, ,b"
        // gives "a" and "b".
        std::size_t end = list.find(separator);
        std::string_view item = trimmed(list.substr(0, end));
        if (!item.empty())
            each(item);
        if (end == std::string_view::npos)
            return;
        list.remove_prefix(end + 1);
    }
}

bool isTokenChar(char c)
{
    // Characters allowed in a method or a field name; the NUL test keeps strchr from matching the
    // string's terminator.
    return std::isalnum(static_cast<unsigned char>(c)) || (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// Every byte is compared without stopping at the first difference; only a length difference
// returns early.
bool equalInConstantTime(std::string_view given, std::string_view secret)
{
    if (given.size() != secret.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < secret.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return difference == 0;
}

// A decimal number of the Range header; a value too large for 64 bits reads as the maximum.
std::optional<std::uint64_t> rangeNumber(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    // "abc" and "12x" fail because parsing must consume the whole text; an out-of-range value
    // saturates instead of failing.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size())
        return std::nullopt;
    return error == std::errc::result_out_of_range ? UINT64_MAX : value;
}

// Takes the next CRLF-ended line off `text` (the rest when no CRLF is left).
std::string_view nextLine(std::string_view& text)
{
    // Without a CRLF the whole rest is the line and `text` becomes empty, ending the caller's
    // loop.
    const std::size_t end = text.find("\r\n");
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
    return line;
}

constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

HeadScan scanHead(std::string_view input)
{
    // The bare-LF and size checks look only at the text before the blank line, or at all the input
    // while none has arrived, so an endless head is Malformed once it exceeds maxHeadBytes,
    // without waiting for its end.
    const std::size_t end = input.find("\r\n\r\n");
    const std::string_view seen = input.substr(0, end);
    std::size_t bareLineFeed = seen.find('\n');
    // Skips each LF that follows a CR. An LF at offset 0 stops the loop and counts as bare, so
    // "GET / HTTP/1.1\nHost: x" is Malformed.
    while (bareLineFeed != std::string_view::npos && bareLineFeed > 0 && seen[bareLineFeed - 1] == '\r')
        bareLineFeed = seen.find('\n', bareLineFeed + 1);
    if (bareLineFeed != std::string_view::npos || seen.size() > maxHeadBytes)
        return {HeadScan::Status::Malformed, 0};
    if (end == std::string_view::npos)
        return {HeadScan::Status::Incomplete, 0};
    // The offset is where "\r\n\r\n" begins: the head without its terminator, which is the text
    // parseRequestHead expects.
    return {HeadScan::Status::Complete, end};
}

// Any rule broken returns the head with `valid` false. An empty line has no colon and fails too,
// so the text must stop before the blank line.
RequestHead parseRequestHead(std::string_view text)
{
    RequestHead head;
    std::string_view line = nextLine(text);
    const std::size_t firstSpace = line.find(' ');
    // The request line needs two spaces: method, target, then version.
    const std::size_t secondSpace = firstSpace == std::string_view::npos ? firstSpace : line.find(' ', firstSpace + 1);
    if (secondSpace == std::string_view::npos)
        return head;
    head.method = line.substr(0, firstSpace);
    head.target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    const std::string_view version = line.substr(secondSpace + 1);
    // The target may contain no space, control character or DEL; only the versions 1.1 and 1.0 are
    // accepted.
    if (head.method.empty() || !std::all_of(head.method.begin(), head.method.end(), isTokenChar) || head.target.empty()
        || std::any_of(head.target.begin(), head.target.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; })
        || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return head;
    head.http10 = version == "HTTP/1.0";

    while (!text.empty()) {
        line = nextLine(text);
        const std::size_t colon = line.find(':');
        // A line starting with a space (old header folding) puts that space into the name, which
        // is then no token, so the head fails.
        if (colon == 0 || colon == std::string_view::npos)
            return head;
        const std::string_view name = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        if (!std::all_of(name.begin(), name.end(), isTokenChar) || std::any_of(value.begin(), value.end(), [](char c) {
                return (static_cast<unsigned char>(c) < ' ' && c != '\t') || c == 0x7f;
            }))
            return head;
        value = trimmed(value);
        const std::string lower = lowercase(name);
        if (lower == "host") {
            // Every Host counts, and the last value wins; hostCount lets a caller refuse
            // duplicates.
            ++head.hostCount;
            head.host = value;
        } else if (lower == "connection") {
            forEachItem(value, ',', [&](std::string_view option) {
                const std::string token = lowercase(option);
                head.connectionClose = head.connectionClose || token == "close";
                head.connectionKeepAlive = head.connectionKeepAlive || token == "keep-alive";
            });
        } else if (lower == "range") {
            head.range = value;
        } else if (lower == "if-range") {
            head.ifRange = value;
        } else if (lower == "if-none-match") {
            head.ifNoneMatch = value;
        } else if (lower == "if-modified-since") {
            head.ifModifiedSince = value;
        } else if (lower == "cookie") {
            head.cookies.push_back(value);
        } else if (lower == "transfer-encoding" || (lower == "content-length" && value != "0")) {
            return head;  // a body the server would not read
        }
    }
    head.valid = true;
    return head;
}

bool keepsAlive(const RequestHead& head)
{
    // HTTP/1.0 stays open only when it asks for keep-alive and not for close; HTTP/1.1 stays open
    // unless it asks for close.
    return head.http10 ? head.connectionKeepAlive && !head.connectionClose : !head.connectionClose;
}

// The host must name the port exactly: for 8080, "LOCALHOST:8080" and "[::1]:8080" match, while
// "localhost" alone does not.
bool hostNamesOrigin(std::string_view host, std::uint16_t port)
{
    const std::string given = lowercase(host);
    const std::string suffix = formatC(":%u", static_cast<unsigned>(port));
    static constexpr const char* names[] = {"localhost", "127.0.0.1", "[::1]"};
    return std::any_of(std::begin(names), std::end(names), [&](const char* name) { return given == name + suffix; });
}

std::optional<std::string_view> requestPath(std::string_view target, std::uint16_t port)
{
    if (target.empty())
        return std::nullopt;
    if (target.front() != '/') {
        constexpr std::string_view scheme = "http://";
        if (lowercase(target.substr(0, scheme.size())) != scheme)
            return std::nullopt;
        target.remove_prefix(scheme.size());
        const std::size_t pathStart = target.find_first_of("/?#");
        if (!hostNamesOrigin(target.substr(0, pathStart), port))
            return std::nullopt;
        target = pathStart == std::string_view::npos ? std::string_view("/") : target.substr(pathStart);
    }
    // The query and fragment are dropped, and "/?q" gives "/".
    target = target.substr(0, target.find_first_of("?#"));
    return target.empty() ? std::string_view("/") : target;
}

bool carriesSecret(const std::vector<std::string_view>& cookieHeaders, std::string_view name, std::string_view secret)
{
    bool found = false;
    for (std::string_view header : cookieHeaders) {
        // Every pair named `name`, in every Cookie header, is compared in full, and the result is
        // true if any of them matches.
        forEachItem(header, ';', [&](std::string_view pair) {
            const std::size_t equals = pair.find('=');
            if (equals != std::string_view::npos && trimmed(pair.substr(0, equals)) == name)
                found = equalInConstantTime(trimmed(pair.substr(equals + 1)), secret) || found;
        });
    }
    return found;
}

RangeSelection selectRange(std::string_view text, std::uint64_t total)
{
    using Kind = RangeSelection::Kind;
    constexpr std::string_view unit = "bytes=";
    // Only one "bytes=" range is handled; a list with a comma or any unreadable form returns the
    // default selection.
    if (text.empty() || lowercase(text.substr(0, unit.size())) != unit)
        return {};
    text.remove_prefix(unit.size());
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos || text.find(',') != std::string_view::npos)
        return {};
    const std::string_view firstText = text.substr(0, dash);
    const std::string_view lastText = text.substr(dash + 1);

    // Suffix form, for a total of 1000: "-200" gives 800 through 999, "-5000" gives 0 through 999,
    // and "-0" is Unsatisfiable.
    if (firstText.empty()) {
        const std::optional<std::uint64_t> suffix = rangeNumber(lastText);
        if (!suffix)
            return {};
        if (*suffix == 0)
            return {Kind::Unsatisfiable};
        if (total == 0)
            return {};
        return {Kind::Partial, total - std::min(*suffix, total), total - 1};
    }
    const std::optional<std::uint64_t> first = rangeNumber(firstText);
    // An open end reads as the maximum, so "500-" of 1000 gives 500 through 999, and "5-2" returns
    // the default selection.
    const std::optional<std::uint64_t> last = lastText.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : rangeNumber(lastText);
    if (!first || !last || *last < *first)
        return {};
    // A start at or past the end, such as "1000-" of 1000, is Unsatisfiable.
    if (*first >= total)
        return {Kind::Unsatisfiable};
    return {Kind::Partial, *first, std::min(*last, total - 1)};
}

std::string entityTag(const struct stat& info)
{
    // Nanoseconds since the epoch, so a change within the same second still changes the tag.
    const auto modified = static_cast<unsigned long long>(info.st_mtim.tv_sec) * 1000000000ull
        + static_cast<unsigned long long>(info.st_mtim.tv_nsec);
    // Quoted hex of inode, size and time, joined by dashes: inode 0x1a and size 0x400 give a tag
    // beginning with "1a-400-".
    return formatC("\"%llx-%llx-%llx\"", static_cast<unsigned long long>(info.st_ino),
                   static_cast<unsigned long long>(info.st_size), modified);
}

bool entityTagListMatches(std::string_view list, std::string_view tag)
{
    bool matches = false;
    forEachItem(list, ',', [&](std::string_view item) {
        // A weak prefix is dropped, so "W/" + tag matches too, and "*" matches any tag.
        if (item.substr(0, 2) == "W/")
            item.remove_prefix(2);
        matches = matches || item == "*" || item == tag;
    });
    return matches;
}

bool notModified(const RequestHead& head, std::string_view tag, std::time_t modified)
{
    // If-None-Match, when present, decides alone and If-Modified-Since is ignored; an unreadable
    // date never counts as not modified.
    if (!head.ifNoneMatch.empty())
        return entityTagListMatches(head.ifNoneMatch, tag);
    if (head.ifModifiedSince.empty())
        return false;
    const std::optional<std::time_t> since = parseHttpDate(head.ifModifiedSince);
    return since && modified <= *since;
}

bool rangeApplies(const RequestHead& head, std::string_view tag, std::time_t modified)
{
    // A range of an older version is no range of this one: If-Range names the version.
    if (head.ifRange.empty())
        return true;
    // A quoted value must equal the tag exactly; anything else, including a weak tag, is read as a
    // date, which must match the modification time to the second.
    if (head.ifRange.front() == '"')
        return head.ifRange == tag;
    return parseHttpDate(head.ifRange) == std::optional<std::time_t>(modified);
}

std::string httpDate(std::time_t time)
{
    std::tm parts {};
    ::gmtime_r(&time, &parts);
    // Weekday and month names come from the tables above; the fields come from gmtime_r in GMT.
    return formatC("%s, %02d %s %04d %02d:%02d:%02d GMT", weekdays[parts.tm_wday], parts.tm_mday, months[parts.tm_mon],
                   parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

std::optional<std::time_t> parseHttpDate(std::string_view text)
{
    // Only the fixed form is read: day at offset 5, month name at 8, year at 12, the time at 17,
    // 20 and 23. The weekday name is not checked.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT")
        return std::nullopt;
    auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
        int value = 0;
        auto [end, error] = std::from_chars(text.data() + at, text.data() + at + length, value);
        if (error != std::errc() || end != text.data() + at + length)
            return std::nullopt;
        return value;
    };
    const auto day = number(5, 2), year = number(12, 4), hour = number(17, 2), minute = number(20, 2),
               second = number(23, 2);
    const auto month = std::find_if(std::begin(months), std::end(months), [&](const char* m) { return text.substr(8, 3) == m; });
    if (!day || !year || !hour || !minute || !second || month == std::end(months) || text[11] != ' '
        || text[16] != ' ' || text[19] != ':' || text[22] != ':')
        return std::nullopt;
    std::tm parts {};
    parts.tm_mday = *day;
    parts.tm_mon = static_cast<int>(month - std::begin(months));
    parts.tm_year = *year - 1900;
    parts.tm_hour = *hour;
    parts.tm_min = *minute;
    parts.tm_sec = *second;
    // timegm treats the fields as UTC.
    return ::timegm(&parts);
}

}  // namespace plat::http
