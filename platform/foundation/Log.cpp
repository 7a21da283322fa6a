/*
 * Writes log lines to stderr or, while a LogCapture exists, into the newest capture, strips
 * credentials and queries from URLs in log text, and runs the fatal path. Captures form a stack
 * through m_previous under logMutex(). fatal() logs, runs the handler set by setFatalHandler(),
 * then aborts.
 */
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/Text.h"

namespace plat {

namespace {
std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}
LogCapture* g_capture = nullptr;  // guarded by logMutex()

std::mutex& fatalMutex()
{
    static std::mutex mutex;
    return mutex;
}
FatalHandler& fatalHandler()
{
    static FatalHandler handler;
    return handler;
}
}  // namespace

void log(std::string_view message)
{
    // One message is one line, whatever text it carries (page text, file names, URLs).
    std::string text = escapeControlCharacters(message);
    std::lock_guard lock(logMutex());
    // A capture takes the line without its newline, and nothing reaches stderr.
    if (g_capture) {
        g_capture->append(text);
        return;
    }
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::string urlForLog(std::string_view url)
{
    std::string shown(url.substr(0, url.find_first_of("?#")));
    const auto scheme = shown.find("://");
    if (scheme != std::string::npos) {
        const auto authorityStart = scheme + 3;
        const auto authorityEnd = std::min(shown.find('/', authorityStart), shown.size());
        // Searching back from the authority's last character finds its last "@"; an "@" before the
        // authority is ignored.
        const auto at = shown.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
        if (at != std::string::npos && at >= authorityStart && at < authorityEnd)
            shown.erase(authorityStart, at + 1 - authorityStart);
    }
    return shown;
}

std::string textForLog(std::string_view text)
{
    const auto isSchemeCharacter = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    };
    std::string shown;
    std::size_t copied = 0;
    std::size_t from = 0;
    for (auto mark = text.find("://"); mark != std::string_view::npos; mark = text.find("://", from)) {
        std::size_t start = mark;
        // The scheme is the run of scheme characters just before "://", never reaching back into
        // text already copied.
        while (start > copied && isSchemeCharacter(text[start - 1]))
            --start;
        from = mark + 3;
        // A bare "://" stays as ordinary text.
        if (start == mark)
            continue;  // no scheme before it
        const auto end = std::min(text.find_first_of(" \t\n\"'<>", from), text.size());
        shown.append(text.substr(copied, start - copied));
        shown += urlForLog(text.substr(start, end - start));
        copied = from = end;
    }
    shown.append(text.substr(copied));
    return shown;
}

LogCapture::LogCapture()
{
    std::lock_guard lock(logMutex());
    m_previous = g_capture;
    g_capture = this;
}

LogCapture::~LogCapture()
{
    std::lock_guard lock(logMutex());
    // Only the current capture hands back to its predecessor.
    if (g_capture == this)
        g_capture = m_previous;
}

void LogCapture::append(std::string_view line)
{
    std::lock_guard lock(m_mutex);
    m_lines.emplace_back(line);
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool LogCapture::contains(std::string_view fragment) const { return count(fragment) > 0; }

std::size_t LogCapture::count(std::string_view fragment) const
{
    std::lock_guard lock(m_mutex);
    std::size_t n = 0;
    for (const auto& line : m_lines) {
        if (line.find(fragment) != std::string::npos)
            ++n;
    }
    return n;
}

void LogCapture::clear()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

void fatal(const std::string& message)
{
    log(message);
    // The handler is copied under the lock and called outside it, so a handler may itself call
    // setFatalHandler.
    FatalHandler handler;
    {
        std::lock_guard lock(fatalMutex());
        handler = fatalHandler();
    }
    if (handler)
        handler(message);
    // Reached when no handler is set or the handler returns; a throwing handler leaves before this
    // line.
    std::abort();
}

FatalHandler setFatalHandler(FatalHandler handler)
{
    std::lock_guard lock(fatalMutex());
    FatalHandler previous = std::move(fatalHandler());
    fatalHandler() = std::move(handler);
    return previous;
}

// While it is in scope, fatal() throws FatalError instead of aborting, and the destructor restores
// the previous handler.
ScopedThrowingFatalHandler::ScopedThrowingFatalHandler()
    : m_previous(setFatalHandler([](const std::string& message) { throw FatalError(message); }))
{
}

ScopedThrowingFatalHandler::~ScopedThrowingFatalHandler() { setFatalHandler(std::move(m_previous)); }

}  // namespace plat
