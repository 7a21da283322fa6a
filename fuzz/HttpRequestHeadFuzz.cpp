// Feeds arbitrary bytes to the loopback server's reading of request heads, as the server
// reads them: where the head ends, then the head itself, the checks of its Host, target
// and secret cookie, its range against a few file sizes, its validators and dates. Any
// crash or sanitizer report is a bug; so is a selected range outside the file, a path
// that is not an origin-form path, or a date that does not read back as written.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/HttpRequestHead.h"

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace plat::http;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const HeadScan scan = scanHead(input);
    check(scan.length <= maxHeadBytes && scan.length <= input.size());
    // The whole input is parsed too: the server only parses what scanHead delimits, but
    // the parser must hold on anything.
    for (std::string_view text : {input.substr(0, scan.length), input}) {
        const RequestHead head = parseRequestHead(text);
        keepsAlive(head);
        for (std::uint16_t port : {std::uint16_t(8080), std::uint16_t(0)}) {
            hostNamesOrigin(head.host, port);
            if (const auto path = requestPath(head.target, port))
                check(!path->empty() && path->front() == '/' && path->find_first_of("?#") == std::string_view::npos);
        }
        carriesSecret(head.cookies, "hollin-origin-8080", std::string(64, 'a'));
        for (std::uint64_t total : {std::uint64_t(0), std::uint64_t(1), std::uint64_t(100), UINT64_MAX}) {
            const RangeSelection range = selectRange(head.range, total);
            if (range.kind == RangeSelection::Kind::Partial)
                check(range.first <= range.last && range.last < total);
        }
        struct stat info {};
        info.st_size = 100;
        const std::string tag = entityTag(info);
        notModified(head, tag, 784111777);
        rangeApplies(head, tag, 784111777);
        if (const auto time = parseHttpDate(head.ifModifiedSince); time && *time >= 0 && *time < 253402300800)
            check(parseHttpDate(httpDate(*time)) == time);
    }
    return 0;
}
