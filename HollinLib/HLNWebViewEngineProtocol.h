#pragma once
// HLNWebViewEngineProtocol: what the host and the plugins need of a web-view engine.
// Both engines implement it and are plugins as well (HLNPlugin). All operations run
// on the main thread; an evaluation completion runs on the main thread too, either
// inside evaluateJavaScript (engines that evaluate synchronously) or on a later pass.
//
// Engines are created with a frame through HLNPluginFactoryRegistry's engine factories
// (none when the engine cannot run here), and get no base-class subscriptions.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HollinLib/HLNValue.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/UrlRequest.h"
#include "platform/ui/View.h"
#include "platform/web/ScriptArgument.h"

// Called with the value of the script's last expression (a string when that value is
// a string, null when it has no JSON form) and an error description or none.
using HLNJavaScriptCompletion = std::function<void(const HLNValue& result, const std::optional<std::string>& error)>;

class HLNWebViewEngineProtocol {
public:
    virtual ~HLNWebViewEngineProtocol() = default;

    // Starts loading; returns a navigation handle or nothing (callers ignore it).
    virtual std::any loadRequest(const plat::UrlRequest& request) = 0;
    virtual std::any loadHTMLString(const std::string& html, const plat::Url* baseURL) = 0;
    virtual void evaluateJavaScript(const std::string& script, HLNJavaScriptCompletion completion) = 0;
    // Calls a function of the page with `body` as its body and the named arguments
    // (strings, or bytes the page gets as an ArrayBuffer) passed as data, never parsed as
    // script; completes as evaluateJavaScript does, in order with the evaluations. False,
    // and nothing done, on an engine that has no such call, or none for bytes with a
    // completion (`arguments` left as they were): the caller evaluates a script text
    // instead.
    virtual bool callJavaScriptFunction(const std::string& body, std::vector<plat::ScriptArgument>&& arguments,
                                        HLNJavaScriptCompletion completion)
    {
        (void)body, (void)arguments, (void)completion;
        return false;
    }
    // Evaluates a result script of the command delegate (a call of the page's bridge
    // whose value nobody reads), in order with every other script of this engine. An
    // engine may keep the result scripts of one main-loop pass and evaluate them together
    // at its end, in one evaluation, each call on its own (one that throws stops none of
    // the others); it drops them, logged, when another page load is shown by then.
    virtual void evaluateResultScript(std::string script) { evaluateJavaScript(script, {}); }
    // Whether result scripts wait for the end of the pass, their flush posted to the main
    // queue (then that task is the engine's own, no script posted earlier).
    virtual bool holdsResultScripts() const { return false; }
    // The URL of the page currently loaded or loading.
    virtual std::optional<plat::Url> URL() const = 0;
    // Whether this engine can load the start page.
    virtual bool canLoadRequest(const plat::UrlRequest& request) = 0;
    // Applies new settings, keyed by the kHLNWebViewEngine* names below.
    virtual void updateWithInfo(const std::map<std::string, std::any>& info) = 0;
    // The web view the host shows and plugins lay out against.
    virtual std::shared_ptr<plat::View> engineWebView() const = 0;
    // The page load now shown: a number that changes whenever a new page replaces the
    // shown one (at its commit; a navigation that fails before that changes nothing).
    // Commands are stamped with it; results for another page load are dropped.
    virtual std::uint64_t pageLoad() const = 0;
    // Whether the top-level page now shown is of the application's own origin (results
    // and callbacks are evaluated only then, and command batches are taken from script
    // answers only then).
    virtual bool showsApplicationPage() const = 0;
    // Whether the page's calls may come back as command batches in the answers of the
    // scripts the host evaluates (the "hlb" road's fetch, nativeEvalAndFetch and result
    // scripts). An engine whose page posts every call as a checked script message answers
    // false: it has no use for batches in answers, so none is run.
    virtual bool takesCommandBatchesFromScripts() const { return true; }
    // Lets the page read the files of `folder` (a plugin's folder in the app container)
    // at the URLs this engine gives them. An engine with an HTTP origin adds the folder
    // to what it serves (the host's private folders inside it stay refused) and answers
    // true; an engine that loads file URLs answers false (its pages read the folders the
    // web session's file read roots name, fixed before its first page).
    virtual bool serveFolder(const std::string& folder)
    {
        (void)folder;
        return false;
    }
    // The local file behind a URL of this engine's own origin that it would serve (the
    // file need not exist), for readers that cannot carry the page's credentials (a media
    // player); none for any other URL, and for an engine without an origin of its own.
    virtual std::optional<std::string> localFileForURL(const plat::Url& url) const
    {
        (void)url;
        return std::nullopt;
    }
};

inline constexpr const char* kHLNWebViewEngineUIWebViewDelegate = "kHLNWebViewEngineUIWebViewDelegate";
inline constexpr const char* kHLNWebViewEngineWebViewPreferences = "kHLNWebViewEngineWebViewPreferences";
inline constexpr const char* kHLNWebViewEngineScriptMessageHandlers = "kHLNWebViewEngineScriptMessageHandlers";
inline constexpr const char* kHLNWebViewEngineWKNavigationDelegate = "kHLNWebViewEngineWKNavigationDelegate";
inline constexpr const char* kHLNWebViewEngineWKUIDelegate = "kHLNWebViewEngineWKUIDelegate";
