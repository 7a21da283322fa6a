#pragma once
// A failed load or evaluation as the web view reports it, normalised across backends:
// the backend's own error domain and code (kept for log lines), a readable description,
// the URL that failed (empty when none), and a kind that callers test instead of
// comparing backend codes: a cancelled load (another navigation replaced it, or
// stopLoading) and a load interrupted by a policy decision are not real failures; an
// evaluation's error says whether the script threw.
// A plain value; any thread.
#include <string>

namespace plat {

enum class WebErrorKind {
    Other,
    Cancelled,
    PolicyInterrupted,
    TimedOut,
    ViewClosed,  // the web view went away before the operation ended
    ScriptThrew,  // an evaluated script threw (or an async call's promise rejected)
};

struct WebError {
    std::string domain;
    long code = 0;
    std::string description;
    std::string failingUrl;
    WebErrorKind kind = WebErrorKind::Other;

    bool isCancellation() const { return kind == WebErrorKind::Cancelled; }
    bool isPolicyInterruption() const { return kind == WebErrorKind::PolicyInterrupted; }
    bool isScriptException() const { return kind == WebErrorKind::ScriptThrew; }

    // The domain of the errors this layer makes itself (time-outs, closed views).
    static constexpr const char* kDomain = "plat.web.WebView";

    static WebError cancelled(std::string failingUrl);
    static WebError timedOut(std::string failingUrl);
    static WebError viewClosed();
};

}  // namespace plat
