#pragma once
// The system log: one formatted line per message, no levels. Control characters in a
// message are written as escapes (escapeControlCharacters), so a message never spans
// or forges lines and sends nothing to the terminal. Lines go to stderr,
// or to a LogCapture while one is installed (tests). Thread-safe.
//
// fatal() stands for an assertion that stops the application: it logs the text and
// aborts. Tests install a throwing handler (ScopedThrowingFatalHandler) so that an
// assertion becomes a FatalError they can expect.
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

void log(std::string_view line);

// A URL as log lines show it: without its query and fragment (where tokens and other
// secrets travel) and without user info ("user:password@"). Any text goes: it is cut at
// the first "?" or "#". Every log line that holds a URL takes it through here.
std::string urlForLog(std::string_view url);

// A message that may carry URLs among its words (an error text that names what failed):
// each "scheme://..." in it, up to the next space or quote, goes through urlForLog.
std::string textForLog(std::string_view text);

// Captures every log line written while it lives (from any thread). Nests: the
// innermost capture receives the lines.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view fragment) const;
    std::size_t count(std::string_view fragment) const;
    void clear();

private:
    friend void log(std::string_view line);

    void append(std::string_view line);
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    LogCapture* m_previous = nullptr;
};

class FatalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using FatalHandler = std::function<void(const std::string&)>;

// Logs the message and calls the fatal handler; the default handler aborts.
[[noreturn]] void fatal(const std::string& message);

// Replaces the handler; returns the previous one. A handler that returns makes fatal() abort.
FatalHandler setFatalHandler(FatalHandler handler);

class ScopedThrowingFatalHandler {
public:
    ScopedThrowingFatalHandler();
    ~ScopedThrowingFatalHandler();

private:
    FatalHandler m_previous;
};

}  // namespace plat
