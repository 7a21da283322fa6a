#include "HollinLib/HLNCommandDelegateImpl.h"

#include <cstring>
#include <filesystem>

#include <glib.h>

#include "HollinLib/HLNArrayBuffer.h"
#include "HollinLib/HLNBase64.h"
#include "HollinLib/HLNCommandQueue.h"
#include "HollinLib/HLNJSONWriter.h"
#include "HollinLib/HLNPluginHost.h"
#include "HollinLib/HLNPluginResult.h"
#include "HollinLib/HLNWebViewEngineProtocol.h"
#include "platform/foundation/BackgroundQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Text.h"

namespace {

bool isCallbackIdCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
           || c == '-';
}

// scheme://host[:port] of a URL, for log lines that must not carry its path or query.
std::string originText(const plat::Url& url)
{
    std::string text = url.scheme() + "://";
    text += url.host().find(':') != std::string::npos ? "[" + url.host() + "]" : url.host();
    if (url.port())
        text += ":" + std::to_string(*url.port());
    return text;
}

}  // namespace

HLNCommandDelegateImpl::HLNCommandDelegateImpl(const std::shared_ptr<HLNPluginHost>& viewController)
    : m_viewController(viewController)
    , m_commandQueue(viewController ? viewController->commandQueue() : nullptr)
{
}

std::optional<std::string> HLNCommandDelegateImpl::pathForResource(std::string_view resourcePath) const
{
    auto host = m_viewController.lock();
    if (!host)
        return std::nullopt;
    std::vector<std::string_view> pieces;
    for (std::size_t from = 0;;) {
        std::size_t slash = resourcePath.find('/', from);
        pieces.push_back(resourcePath.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from));
        if (slash == std::string_view::npos)
            break;
        from = slash + 1;
    }
    for (std::string_view piece : pieces)
        if (piece == "..")
            return std::nullopt;  // never leave the web content folder
    std::string name(pieces.back());
    if (name.empty())
        return std::nullopt;
    std::string folder = host->wwwFolderName();
    if (pieces.size() > 1) {
        std::string subfolder;
        for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
            subfolder += (i ? "/" : "") + std::string(pieces[i]);
        folder += "/" + subfolder;
    }
    auto bundle = host->bundle();
    std::string path = bundle ? bundle->pathForResource(name, "", folder) : std::string();
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    return path;
}

std::shared_ptr<HLNPlugin> HLNCommandDelegateImpl::getCommandInstance(std::string_view pluginName) const
{
    auto host = m_viewController.lock();
    return host ? host->getCommandInstance(pluginName) : nullptr;
}

bool HLNCommandDelegateImpl::isValidCallbackId(const std::optional<std::string>& callbackId) const
{
    // Every character allowed is ASCII, one byte and one UTF-16 unit: the byte count is
    // the length wherever the characters pass.
    if (!callbackId || callbackId->size() > kMaxCallbackIdLength)
        return false;
    for (char c : *callbackId)
        if (!isCallbackIdCharacter(c))
            return false;
    return true;
}

template<typename Work>
void HLNCommandDelegateImpl::runAtOnceOrPosted(Work work)
{
    // isMainThread first: the other two are main-thread state.
    if (plat::isMainThread() && !m_delayResponses) {
        auto queue = m_commandQueue.lock();
        if (queue && queue->currentlyExecuting()) {
            work(*this);
            return;
        }
    }
    plat::mainQueue().post([weakSelf = weak_from_this(), work = std::move(work)]() mutable {
        if (auto self = weakSelf.lock())
            work(*self);
    });
}

void HLNCommandDelegateImpl::sendPluginResult(const HLNPluginResult& result, const HLNCallbackId& callbackId)
{
    if (callbackId && *callbackId == "INVALID")
        return;
    if (!isValidCallbackId(callbackId.id())) {
        plat::log("Invalid callback id received by sendPluginResult");
        return;
    }
    runAtOnceOrPosted([call = resultCall(result, callbackId)](HLNCommandDelegateImpl& self) mutable {
        self.deliverResult(std::move(call));
    });
}

HLNCommandDelegateImpl::ResultCall HLNCommandDelegateImpl::resultCall(const HLNPluginResult& result,
                                                                      const HLNCallbackId& callbackId) const
{
    ResultCall call{callbackId, static_cast<std::int32_t>(result.status()), result.keepCallback(), {}};
    // A payload a function call's string argument carries as it is: valid UTF-8 without
    // NUL characters (a GVariant string's own rules).
    const auto carried = [threshold = m_functionCallThreshold.load(std::memory_order_relaxed)](const HLNValue& value) {
        if (!value.is_string())
            return false;
        const std::string& text = value.get_ref<const std::string&>();
        return text.size() >= threshold && std::memchr(text.data(), 0, text.size()) == nullptr
            && g_utf8_validate_len(text.data(), text.size(), nullptr);
    };
    const HLNValue& message = result.message();
    if (carried(message)) {
        call.message = message.get_ref<const std::string&>();
        call.form = ResultCall::Form::Text;
    } else if (message.is_binary() && message.get_binary().size() >= m_functionCallThreshold) {
        call.bytes = message.get_binary();
        call.form = ResultCall::Form::Bytes;
    } else if (HLNArrayBuffer::isArrayBufferObject(message) && message.size() == 2 && carried(message["data"])) {
        // Decoded here, off the main thread where the result comes from elsewhere; text
        // that is no strict base64 goes as it is, for the page to read as before.
        const std::string& base64 = message["data"].get_ref<const std::string&>();
        if (auto bytes = HLNBase64::decode(base64)) {
            call.bytes = std::move(*bytes);
            call.form = ResultCall::Form::Bytes;
        } else {
            call.message = base64;
            call.form = ResultCall::Form::Base64;
        }
    } else {
        call.message = result.argumentsAsJSON();
    }
    return call;
}

void HLNCommandDelegateImpl::evalJs(const std::string& js) { evalJsScheduledOnRunLoop(js, true); }

void HLNCommandDelegateImpl::evalJsScheduledOnRunLoop(const std::string& js, bool scheduledOnRunLoop)
{
    std::string wrapped = "try{hollin.require('hollin/exec').nativeEvalAndFetch(function(){" + js
                          + "})}catch(e){console.log('exception nativeEvalAndFetch : '+e);};";
    // The web view may only be used on the main thread: from elsewhere, post even when
    // an immediate evaluation was asked for.
    if (scheduledOnRunLoop || !plat::isMainThread())
        evalJsHelper(std::move(wrapped));
    else
        evalJsHelper2(wrapped);
}

void HLNCommandDelegateImpl::evalJsHelper(std::string js)
{
    runAtOnceOrPosted([js = std::move(js)](HLNCommandDelegateImpl& self) { self.evalJsHelper2(js); });
}

void HLNCommandDelegateImpl::evalJsHelper2(const std::string& js)
{
    plat::assertMainThread("HLNCommandDelegateImpl::evalJsHelper2");
    auto host = m_viewController.lock();
    auto engine = host ? host->webViewEngine() : nullptr;
    if (!engine)
        return;
    auto queue = m_commandQueue.lock();
    engine->evaluateJavaScript(js, queue ? queue->commandBatchTaker(*engine, false) : HLNJavaScriptCompletion());
}

void HLNCommandDelegateImpl::deliverResult(ResultCall call)
{
    plat::assertMainThread("HLNCommandDelegateImpl::deliverResult");
    auto host = m_viewController.lock();
    auto engine = host ? host->webViewEngine() : nullptr;
    if (!engine || !pageAskedFor(*engine, call.callbackId))
        return;
    // What the page returns (the calls it queued) is read only where the engine takes
    // batches from scripts: elsewhere the page posts every call, and WebKit need not
    // hand back the value of every result.
    auto queue = engine->takesCommandBatchesFromScripts() ? m_commandQueue.lock() : nullptr;
    auto completion = [&] { return queue ? queue->commandBatchTaker(*engine, false) : HLNJavaScriptCompletion(); };
    const std::string status = std::to_string(call.status);
    const char* keep = call.keepCallback ? "1" : "0";
    if (call.form == ResultCall::Form::Bytes && queue) {
        // A call with a completion takes no bytes.
        call.message = HLNBase64::encode(call.bytes);
        call.bytes = {};
        call.form = ResultCall::Form::Base64;
    }
    // A large message goes as the argument of a function call: WebKit hands the page
    // its text as a string, which JSON.parse reads far faster than the script parser
    // reads the same text as a literal. Both forms give the page the same values.
    // A string or array-buffer message carried as itself skips JSON on both sides; bytes
    // reach the page as the ArrayBuffer itself.
    const char* messageCode = call.form == ResultCall::Form::Text || call.form == ResultCall::Form::Bytes ? "m"
                              : call.form == ResultCall::Form::Base64 ? "{HLNType:'ArrayBuffer',data:m}"
                                                                      : "JSON.parse(m)";
    if (call.form != ResultCall::Form::JSON || call.message.size() >= m_functionCallThreshold) {
        // Pushed, not listed: a list's elements are copied, and the message can be large.
        std::vector<plat::ScriptArgument> arguments;
        arguments.reserve(2);
        arguments.push_back({"i", *call.callbackId});
        arguments.push_back(call.form == ResultCall::Form::Bytes
                                ? plat::ScriptArgument::bytesArgument("m", std::move(call.bytes))
                                : plat::ScriptArgument{"m", std::move(call.message)});
        const std::string body = "return hollin.require('hollin/exec').nativeCallback(i," + status + ","
                                 + messageCode + "," + keep + ",0)";
        if (engine->callJavaScriptFunction(body, std::move(arguments), completion()))
            return;
        // Untouched: this engine evaluates texts only.
        call.message = std::move(arguments[1].text);
        call.bytes = std::move(arguments[1].bytes);
    }
    if (call.form == ResultCall::Form::Bytes)
        call.message = HLNJSONWriter::scriptLiteral(HLNValue::binary(std::move(call.bytes)));
    else if (call.form == ResultCall::Form::Text)
        call.message = HLNJSONWriter::scriptLiteral(HLNValue(std::move(call.message)));
    else if (call.form == ResultCall::Form::Base64)
        call.message = HLNJSONWriter::scriptLiteral(HLNValue{{"HLNType", "ArrayBuffer"}, {"data", std::move(call.message)}});
    // The text is built in the buffer the previous result left (one allocation less per
    // result); a result delivered from inside this evaluation finds none and makes its own.
    std::string js = std::move(m_resultScriptBuffer);
    js.clear();
    // The id is checked to hold only letters, digits, '.', '_' and '-', so it can stand
    // inside the quotes as it is; the message is the JSON writer's literal.
    js.reserve(64 + call.callbackId->size() + call.message.size());
    js += "hollin.require('hollin/exec').nativeCallback('";
    js += *call.callbackId;
    js += "',";
    js += status;
    js += ',';
    js += call.message;
    js += ',';
    js += keep;
    js += ", 0)";
    if (!queue) {
        engine->evaluateResultScript(std::move(js));
        return;
    }
    engine->evaluateJavaScript(js, completion());
    if (js.capacity() <= kDefaultFunctionCallThreshold + 1024)
        m_resultScriptBuffer = std::move(js);
}

bool HLNCommandDelegateImpl::pageAskedFor(const HLNWebViewEngineProtocol& engine, const HLNCallbackId& callbackId)
{
    // The id holds only letters, digits, '.', '_' and '-' (checked when it was sent).
    if (!engine.showsApplicationPage()) {
        const auto url = engine.URL();
        plat::log("Result for callback '" + callbackId.value_or("") + "' dropped: the page shown is not of the "
                  "application's origin (" + (url ? originText(*url) : std::string("none")) + ")");
        return false;
    }
    if (callbackId.pageLoad() != 0 && callbackId.pageLoad() != engine.pageLoad()) {
        plat::log("Result for callback '" + callbackId.value_or("") + "' dropped: it was asked by an earlier page");
        return false;
    }
    return true;
}

void HLNCommandDelegateImpl::flushCommandQueueWithDelayedJs()
{
    m_delayResponses = true;
    struct Restore {
        bool& delayResponses;
        ~Restore() { delayResponses = false; }
    } restore { m_delayResponses };
    if (auto queue = m_commandQueue.lock())
        queue->executePending();
}

void HLNCommandDelegateImpl::runInBackground(std::function<void()> block) { plat::backgroundQueue().submit(std::move(block)); }

std::string HLNCommandDelegateImpl::userAgent() const
{
    auto host = m_viewController.lock();
    return host ? host->userAgent() : std::string();
}

HLNValue HLNCommandDelegateImpl::settings() const
{
    auto host = m_viewController.lock();
    return host ? host->settings() : HLNValue::object();
}
