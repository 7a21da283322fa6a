#pragma once
// FakeEngine: a web-view engine for headless tests, registered with the host like the
// real engines. Scripts go to a FakePage. In Synchronous mode the completion runs
// inside evaluateJavaScript (like an engine that evaluates synchronously); in
// Asynchronous mode the whole evaluation is posted to the main queue and runs on a
// later pass (like WebKit). Main thread only; an evaluation from another thread is a
// test failure (a real web view may only be used on the main thread).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HollinLib/HLNPlugin.h"
#include "HollinLib/HLNWebViewEngineProtocol.h"
#include "tests/support/FakePage.h"

namespace hln::test {

class FakeEngine : public HLNPlugin, public HLNWebViewEngineProtocol {
public:
    enum class Mode { Synchronous, Asynchronous };

    explicit FakeEngine(Mode mode = Mode::Synchronous);

    std::string className() const override { return "FakeEngine"; }

    std::any loadRequest(const plat::UrlRequest& request) override;
    std::any loadHTMLString(const std::string& html, const plat::Url* baseURL) override;
    void evaluateJavaScript(const std::string& script, HLNJavaScriptCompletion completion) override;
    // Only when callsFunctions is set: records the call and completes with null, in the
    // engine's mode; the page sees nothing of it.
    bool callJavaScriptFunction(const std::string& body, std::vector<plat::ScriptArgument>&& arguments,
                                HLNJavaScriptCompletion completion) override;
    std::optional<plat::Url> URL() const override { return m_url; }
    bool canLoadRequest(const plat::UrlRequest& request) override;
    void updateWithInfo(const std::map<std::string, std::any>& info) override;
    std::shared_ptr<plat::View> engineWebView() const override { return m_webView; }
    std::uint64_t pageLoad() const override { return m_pageLoad; }
    bool showsApplicationPage() const override { return applicationPage; }
    bool takesCommandBatchesFromScripts() const override { return takesBatches; }
    std::optional<std::string> localFileForURL(const plat::Url& url) const override
    {
        return localFiles ? localFiles(url) : std::nullopt;
    }

    // A new page replaces the shown one: the page load changes, and the reset
    // notification goes out as the engines post it.
    void simulateNewPage();
    // Whether the page shown is of the application's origin.
    bool applicationPage = true;
    // Whether batches in script answers are run (the "hlb" road's engines) or not.
    bool takesBatches = true;
    // The files behind URLs of the engine's origin (none: it has no origin).
    std::function<std::optional<std::string>(const plat::Url&)> localFiles;
    // Whether the engine has function calls (as the WKWebView engine).
    bool callsFunctions = false;
    struct FunctionCall {
        std::string body;
        std::vector<plat::ScriptArgument> arguments;
    };
    // Every function call made, in order.
    std::vector<FunctionCall> functionCalls;

    FakePage& page() { return m_page; }
    const FakePage& page() const { return m_page; }
    Mode mode() const { return m_mode; }
    void setMode(Mode mode) { m_mode = mode; }
    // Every script handed to evaluateJavaScript, in order.
    const std::vector<std::string>& scripts() const { return m_scripts; }
    std::vector<std::string> loadedHTML;

private:
    Mode m_mode;
    FakePage m_page;
    std::vector<std::string> m_scripts;
    std::optional<plat::Url> m_url;
    std::shared_ptr<plat::View> m_webView;
    std::uint64_t m_pageLoad = 1;
};

}  // namespace hln::test
