/*
 * Wraps one WebKitGTK web view for the WebView base class. The constructor turns the configuration
 * into settings and a user content manager, builds the widget on a network session or as the
 * related view of a process peer, and connects WebKit's signals to Signals, which forwards them to
 * the base's policy, load, dialog and script-message calls. Scripts, style sheets and handlers are
 * rebuilt from the UserContentController on each change it reports. Script results travel in
 * Evaluation objects checked against the view's closed flag; function calls carrying bytes or
 * large values go to the web process extension as user messages.
 */
#include "platform/web/WebViewGtk.h"
#include "platform/web/UrlSchemesGtk.h"

#include <algorithm>
#include <cmath>

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "platform/foundation/GUniquePtr.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/web/DefaultUserAgent.h"
#include "platform/web/PayloadFile.h"
#include "platform/web/ScriptPanelReply.h"
#include "platform/web/ScriptValuesGtk.h"
#include "platform/web/WebProcessExtensionProtocol.h"
#include "platform/web/WebViewFactoryGtk.h"

// Lets GUniquePtr free user scripts and style sheets with their unref functions, and lets GRef
// hold script dialogs by ref and unref.
HOLLIN_DEFINE_GUNIQUE_DELETER(WebKitUserScript, webkit_user_script_unref)
HOLLIN_DEFINE_GUNIQUE_DELETER(WebKitUserStyleSheet, webkit_user_style_sheet_unref)
HOLLIN_DEFINE_GREF_TRAITS(WebKitScriptDialog, webkit_script_dialog_ref, webkit_script_dialog_unref)

namespace plat {

namespace {

// Where the latest gesture of a person happened. A script in a world of its own (the
// page can neither see nor forge it) tells, for each trusted pointer, key or touch
// event of any frame, whether the frame is the top-level one.
constexpr const char* kGestureWorld = "hollin-gestures";
// Must match the handler name the gesture script posts to. The constructor connects the detailed
// signal of this name and registers it in kGestureWorld, so only that world's script reaches it.
constexpr const char* kGestureHandler = "hollinGesture";
// Listeners sit on window in the capture phase, so a page handler that stops propagation cannot
// hide the event. Only events with isTrusted post, and the value is whether the posting frame is
// the top one. gestureNoted keeps it, and decidePolicy counts WebKit's user gesture only when it
// is true: a click inside an iframe followed by a top-level navigation reports no main-frame
// gesture.
constexpr const char* kGestureScript =
    "(function(){var top=window===window.top;"
    "function note(e){if(e.isTrusted)window.webkit.messageHandlers.hollinGesture.postMessage(top);}"
    "['pointerdown','keydown','touchstart'].forEach(function(t){window.addEventListener(t,note,true);});})();";

// The desktop's keyboard source, in the same world: each frame tells, after every focus
// change (once the focus has settled), whether its focused element takes typing (text
// fields of every kind, text areas, editable content), when that changed.
constexpr const char* kEditingHandler = "hollinEditing";
// The check runs after a zero timeout so that document.activeElement already names the new
// element. Each frame starts from false and posts only on a change: tabbing from a text input to a
// checkbox posts false; tabbing on to an email input posts true, since any input type missing from
// the plain list counts as taking text. Read-only and disabled fields count as not editable.
constexpr const char* kEditingScript =
    "(function(){var last=false,plain=['button','checkbox','color','file','hidden','image','radio','range',"
    "'reset','submit'];"
    "function editable(e){if(!e)return false;if(e.isContentEditable)return true;"
    "if(e.localName==='textarea')return !e.readOnly&&!e.disabled;"
    "return e.localName==='input'&&!e.readOnly&&!e.disabled&&plain.indexOf(e.type)<0;}"
    "function check(){var now=editable(document.activeElement);"
    "if(now!==last){last=now;window.webkit.messageHandlers.hollinEditing.postMessage(now);}}"
    "function later(){setTimeout(check,0);}"
    "window.addEventListener('focusin',later,true);window.addEventListener('focusout',later,true);})();";

// Added in syncStyleSheets, top frame only, when the preferences turn scrolling off.
constexpr const char* kScrollDisabledStyle = "html{overflow:hidden !important}";
// Added in syncStyleSheets, top frame only, when the preferences turn bouncing off.
constexpr const char* kNoOverscrollStyle = "html,body{overscroll-behavior:none !important}";

// Turns a WebKit or GLib error into a WebError with the error's domain name, code and message
// (empty when it has none) and the failing URL (empty when null). The error itself must not be
// null, since its fields are read.
WebError webErrorFromGError(const GError* error, const char* failingUrl)
{
    // Starts as Other; only the three errors matched below get a kind of their own.
    WebError result{g_quark_to_string(error->domain), error->code, error->message ? error->message : "",
                    failingUrl ? failingUrl : "", WebErrorKind::Other};
    // A cancelled network load, a load cut short by a policy decision, and a script that threw
    // each get their own kind, so callers can tell them from real failures.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
        result.kind = WebErrorKind::Cancelled;
    else if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        result.kind = WebErrorKind::PolicyInterrupted;
    else if (g_error_matches(error, WEBKIT_JAVASCRIPT_ERROR, WEBKIT_JAVASCRIPT_ERROR_SCRIPT_FAILED))
        result.kind = WebErrorKind::ScriptThrew;
    return result;
}

// Maps WebKit's navigation types onto the base's; any type not listed, such as WebKit's own
// "other", becomes Other.
NavigationType navigationTypeFromWebKit(WebKitNavigationType type)
{
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        return NavigationType::LinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        return NavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
        return NavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
        return NavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
        return NavigationType::FormResubmitted;
    default:
        return NavigationType::Other;
    }
}

// Completes the log line "the web content process …" for the reason WebKit gives; reasons not
// listed read "was ended".
const char* terminationReasonText(WebKitWebProcessTerminationReason reason)
{
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "exceeded its memory limit";
    default:
        return "was ended";
    }
}

// Adds one user-level style sheet, to the top frame or to all frames. No allow or block lists are
// passed, so it applies to every page. The local reference is dropped once the manager has the
// sheet.
void addStyleSheet(WebKitUserContentManager* manager, const std::string& source, bool mainFrameOnly)
{
    GUniquePtr<WebKitUserStyleSheet> sheet(webkit_user_style_sheet_new(
        source.c_str(), mainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr));
    webkit_user_content_manager_add_style_sheet(manager, sheet.get());
}

// One running evaluation; owned by the GLib callback.
struct Evaluation {
    // Called once with the result or error, by deliverEvaluation.
    JavaScriptCompletion completion;
    // Shares the view's m_closed flag: the destructor sets it, so a result that arrives after the
    // view is gone is reported as viewClosed.
    std::shared_ptr<const bool> viewClosed;  // the view's flag
    // How the result is taken: an evaluation's or a function call's.
    JSCValue* (*finish)(WebKitWebView*, GAsyncResult*, GError**) = webkit_web_view_evaluate_javascript_finish;
};

// Declared ahead because evaluationFinished needs it before its definition.
void deliverEvaluation(std::unique_ptr<Evaluation> evaluation, GRef<JSCValue> value, GError* error);

// The GLib callback of both evaluations and function calls. It takes ownership of the Evaluation
// back from the raw pointer, so the object is freed once delivered; the finish function it stored
// picks the right kind of result. The JSC value comes back with a reference, which adoptGRef
// takes.
void evaluationFinished(GObject* source, GAsyncResult* asyncResult, gpointer data)
{
    GUniqueOutPtr<GError> error;
    auto* evaluation = static_cast<Evaluation*>(data);
    GRef<JSCValue> value = adoptGRef(evaluation->finish(WEBKIT_WEB_VIEW(source), asyncResult, error.outPtr()));
    deliverEvaluation(std::unique_ptr<Evaluation>(evaluation), std::move(value), error.get());
}

// An async call's arguments: WebKit takes strings, numbers and dictionaries of those.
// Anything else is left out (logged).
GVariant* argumentsVariant(const Value& arguments)
{
    // An a{sv} dictionary; anything but an object yields an empty one.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    if (arguments.is_object()) {
        // Strings become s, numbers become d (an integer 3 is passed as 3.0), and nested objects
        // recurse into nested dictionaries. Booleans, arrays and null are dropped with one log
        // line each.
        for (const auto& [key, value] : arguments.items()) {
            if (value.is_string())
                g_variant_builder_add(&builder, "{sv}", key.c_str(), g_variant_new_string(value.get<std::string>().c_str()));
            else if (value.is_number())
                g_variant_builder_add(&builder, "{sv}", key.c_str(), g_variant_new_double(value.get<double>()));
            else if (value.is_object())
                g_variant_builder_add(&builder, "{sv}", key.c_str(), argumentsVariant(value));
            else
                log("WebView: an async call's argument '" + key + "' is not a string, number or object; left out");
        }
    }
    // The returned variant is floating; the WebKit call that receives it consumes it.
    return g_variant_builder_end(&builder);
}

// Whether a call argument is large enough for a payload file.
bool fitsPayloadFile(const ScriptArgument& argument)
{
    // Compares the byte count or the text's length against the extension's threshold; a value of
    // exactly that size counts as large.
    return (argument.isBytes ? argument.bytes.size() : argument.text.size()) >= webprocess::kPayloadFileBytes;
}

// A page function call's arguments (a{sv}): texts as strings (s), bytes as (ay). Each
// value is handed over as its own buffer, not copied: a large result is the bulk of the
// call. With `files` (the extension's road), a large one goes in a payload file added there.
GVariant* callArgumentsVariant(std::vector<ScriptArgument>&& arguments, GUnixFDList* files = nullptr)
{
    // Keys are the argument names, in the order given; the arguments' buffers are moved out, so
    // the vector is left with empty values.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    for (auto& argument : arguments) {
        // Without a files list no payload node is tried. With one, payloadFileNode may still give
        // none, and the value is then built in memory below.
        GVariant* value = !files               ? nullptr
                          : argument.isBytes ? webprocess::payloadFileNode(files, argument.bytes.data(),
                                                                           argument.bytes.size(), false)
                                             : webprocess::payloadFileNode(files, argument.text.data(),
                                                                           argument.text.size(), true);
        // The payload node stands as the value as it is.
        if (value) {
        } else if (!argument.isBytes) {
            // The string's own bytes, with its final NUL.
            auto* text = new std::string(std::move(argument.text));
            // The destroy notify deletes the string when the variant is freed, so the buffer lives
            // exactly as long as the variant does.
            value = g_variant_new_from_data(G_VARIANT_TYPE_STRING, text->c_str(), text->size() + 1, TRUE,
                                            [](gpointer data) { delete static_cast<std::string*>(data); }, text);
        } else if (argument.bytes.empty()) {
            // An empty byte argument becomes an empty ay, with no buffer to own.
            value = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1);
        } else {
            // Like texts, the bytes move to the heap and the variant frees them through its
            // destroy notify.
            auto* bytes = new Bytes(std::move(argument.bytes));
            value = g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, bytes->data(), bytes->size(), TRUE,
                                            [](gpointer data) { delete static_cast<Bytes*>(data); }, bytes);
        }
        // Each value is wrapped as a variant under the argument's name.
        g_variant_builder_add(&builder, "{sv}", argument.name.c_str(), value);
    }
    return g_variant_builder_end(&builder);
}

// Completes an evaluation in one of three ways. On a closed view the result is viewClosed whatever
// came back. Without a value, a cancellation also reads as viewClosed and any other error is
// mapped by webErrorFromGError. With a value, valueFromJSC converts it, and a value it cannot read
// becomes error code -2. The completion runs last, once.
void deliverEvaluation(std::unique_ptr<Evaluation> evaluation, GRef<JSCValue> value, GError* error)
{
    JavaScriptResult result;
    if (*evaluation->viewClosed) {
        result.error = WebError::viewClosed();
        // The JSC value is released before the completion runs.
        value.reset();
    } else if (!value) {
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            result.error = WebError::viewClosed();
        else
            result.error = webErrorFromGError(error, nullptr);
    } else {
        std::optional<Value> converted = valueFromJSC(value.get());
        // Released as soon as it is converted, before the completion runs.
        value.reset();
        if (converted)
            result.value = std::move(*converted);
        else
            result.error = WebError{WebError::kDomain, -2, "The script's result cannot be read.", {}, WebErrorKind::Other};
    }
    evaluation->completion(result);
}

}  // namespace

// --- signals ----------------------------------------------------------------------------

struct WebViewGtk::Signals {
    // Response decisions go to decideResponse. Navigation and new-window actions become a
    // NavigationAction for the base's decidePolicy; any other type returns FALSE and is left to
    // WebKit's default handling.
    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 WebViewGtk* self)
    {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        WebKitNavigationAction* webKitAction =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(webKitAction));
        // The URL of the page the view is currently showing, not the target's; empty before the
        // first load.
        const char* mainDocumentUri = webkit_web_view_get_uri(self->m_view.get());
        NavigationAction action{uri ? uri : "", navigationTypeFromWebKit(webkit_navigation_action_get_navigation_type(webKitAction)),
                                type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION, mainDocumentUri ? mainDocumentUri : "",
                                webkit_navigation_action_is_user_gesture(webKitAction) && self->m_lastGestureInMainFrame};
        // The user-gesture flag needs both WebKit's word and the gesture script's: the latest
        // trusted gesture must have come from the top frame.
        NavigationPolicy policy = self->decidePolicy(action);
        // A new-window action is ignored here even when allowed, so WebKit opens no window for it;
        // only an allowed navigation in this view proceeds.
        if (policy == NavigationPolicy::Allow && !action.targetsNewWindow)
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        // TRUE: the decision is taken here, and no other handler sees it.
        return TRUE;
    }

    // No view downloads: a response WebKit would save (an attachment, or a type it cannot
    // show) is refused, and its load ends as a policy failure.
    static gboolean decideResponse(WebKitResponsePolicyDecision* decision)
    {
        // A response is refused when its Content-Disposition type is attachment (in any case, such
        // as "Attachment; filename=a.pdf") or when WebKit cannot show its MIME type. A response
        // without HTTP headers is not an attachment.
        WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
        SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
        GUniqueOutPtr<char> disposition;
        const bool attachment = headers
            && soup_message_headers_get_content_disposition(headers, disposition.outPtr(), nullptr)
            && g_ascii_strcasecmp(disposition.get(), "attachment") == 0;
        if (attachment || !webkit_response_policy_decision_is_mime_type_supported(decision)) {
            const char* uri = webkit_uri_response_get_uri(response);
            log("WebView: refused to download " + urlForLog(uri ? uri : ""));
            // Ignoring the response ends its load as a policy failure, which loadFailed reports.
            webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        } else {
            webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
        }
        // TRUE: the decision is taken here, and no other handler sees it.
        return TRUE;
    }

    // Forwards load events to the base in WebKit's order; other events are not reported.
    static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, WebViewGtk* self)
    {
        switch (event) {
        case WEBKIT_LOAD_STARTED:
            self->loadDidStart();
            break;
        case WEBKIT_LOAD_REDIRECTED:
            self->loadDidRedirect();
            break;
        case WEBKIT_LOAD_COMMITTED:
            // The committed URL goes to setCommittedPage before the base hears of the commit.
            setCommittedPage(view, webkit_web_view_get_uri(view));
            self->loadDidCommit();
            break;
        case WEBKIT_LOAD_FINISHED:
            self->loadDidFinish();
            break;
        default:
            break;
        }
    }

    // TRUE stops further handlers, so WebKit shows no error page of its own; the base is told of
    // the failure with its failing URL.
    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, const char* failingUri, GError* error, WebViewGtk* self)
    {
        self->loadDidFail(webErrorFromGError(error, failingUri));
        return TRUE;
    }

    // Logs why the process ended, then lets the base react.
    static void webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, WebViewGtk* self)
    {
        log(std::string("WebView: the web content process ") + terminationReasonText(reason));
        self->webProcessDidTerminate();
    }

    // A before-unload confirmation is answered yes at once, so leaving a page does not wait on a
    // panel. Without a UI delegate, FALSE leaves the dialog to WebKit's default handler. Otherwise
    // the dialog goes to the base's alert, confirm or prompt panel with a reply, and the panel's
    // return value becomes the signal's.
    static gboolean scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, WebViewGtk* self)
    {
        WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
        if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
            webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
            return TRUE;
        }
        if (!self->uiDelegate())
            return FALSE;
        std::string message = webkit_script_dialog_get_message(dialog);
        // The reply keeps the WebKit view alive: answering a dialog touches its view, and
        // a delegate may answer after this object (and its reference) went away. The
        // dialog goes first, once answered.
        auto reply = std::make_shared<ScriptPanelReply>(
            [held = GRef<WebKitScriptDialog>::adopt(webkit_script_dialog_ref(dialog)), type,
             view = self->m_view](bool confirmed, std::optional<std::string> text) mutable {
                // A confirm takes the answer; a prompt takes the text only when one is given; an
                // alert is just closed.
                if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
                    webkit_script_dialog_confirm_set_confirmed(held.get(), confirmed);
                else if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && text)
                    webkit_script_dialog_prompt_set_text(held.get(), text->c_str());
                webkit_script_dialog_close(held.get());
                // Drops the dialog right after closing it; the view reference in the capture goes
                // later, with the reply.
                held.reset();
            });
        // Any type other than confirm and prompt is shown as an alert.
        switch (type) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            return self->runConfirmPanel(message, std::move(reply));
        case WEBKIT_SCRIPT_DIALOG_PROMPT: {
            const char* defaultText = webkit_script_dialog_prompt_get_default_text(dialog);
            return self->runPromptPanel(message, defaultText ? defaultText : "", std::move(reply));
        }
        default:
            return self->runAlertPanel(message, std::move(reply));
        }
    }

    static void gestureNoted(WebKitUserContentManager*, JSCValue* value, WebViewGtk* self)
    {
        // Overwritten by each trusted gesture; a value that is not a boolean counts as a subframe
        // gesture.
        self->m_lastGestureInMainFrame = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    }

    static void editingNoted(WebKitUserContentManager*, JSCValue* value, WebViewGtk* self)
    {
        // A value that is not a boolean reads as not editable.
        self->editingDidChange(jsc_value_is_boolean(value) && jsc_value_to_boolean(value));
    }

    // The web process extension's relay posts [main, origin, body] to the handler of the
    // name, or a top-level frame's body alone to the handler of the name and its origin.
    static void scriptMessageReceived(WebKitUserContentManager* manager, JSCValue* value, WebViewGtk* self)
    {
        GSignalInvocationHint* hint = g_signal_get_invocation_hint(manager);
        std::string name = hint && hint->detail ? g_quark_to_string(hint->detail) : "";
        FrameInfo frame;
        std::optional<Value> body;
        if (std::size_t separator = name.find(webprocess::kOriginSeparator); separator != std::string::npos) {
            frame.isMainFrame = true;
            frame.securityOrigin = name.substr(separator + 1);
            name.resize(separator);
            body = valueFromJSC(value, StringRead::Whole);
        } else if (jsc_value_is_array(value)) {
            GRef<JSCValue> isMain = adoptGRef(jsc_value_object_get_property_at_index(value, webprocess::kMainFrameIndex));
            GRef<JSCValue> origin = adoptGRef(jsc_value_object_get_property_at_index(value, webprocess::kOriginIndex));
            if (jsc_value_is_boolean(isMain.get()) && jsc_value_is_string(origin.get())) {
                frame.isMainFrame = jsc_value_to_boolean(isMain.get());
                // An origin that cannot be read as text becomes "null".
                frame.securityOrigin = takeGString(jsc_value_to_string(origin.get()), "null");
                GRef<JSCValue> bodyValue = adoptGRef(jsc_value_object_get_property_at_index(value, webprocess::kBodyIndex));
                body = valueFromJSC(bodyValue.get(), StringRead::Whole);
            }
            // A readable message from a top-level frame registers a handler for its name and
            // origin, so later messages from that origin can come as the body alone.
            if (body && frame.isMainFrame)
                self->registerOriginHandler(name, frame.securityOrigin);
        }
        if (!body) {
            log("WebView: dropped a script message to '" + name + "' whose body cannot be read");
            return;
        }
        self->receiveScriptMessage({name, std::move(*body), std::move(frame)});
    }

    // What the web process extension tells: a message whose body carries bytes or a long
    // text, or a file load it refused.
    static gboolean userMessageReceived(WebKitWebView*, WebKitUserMessage* message, WebViewGtk* self)
    {
        // The relayed message carries its payload files in the message's fd list.
        GVariant* parameters = webkit_user_message_get_parameters(message);
        if (g_strcmp0(webkit_user_message_get_name(message), webprocess::kRelayedMessage) == 0) {
            self->relayedMessageReceived(parameters, webkit_user_message_get_fd_list(message));
            return TRUE;
        }
        // Any other message, or a refusal without a string parameter, returns FALSE for the
        // signal's other handlers.
        if (g_strcmp0(webkit_user_message_get_name(message), "file-refused") != 0 || !parameters
            || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING))
            return FALSE;
        log("WebView: refused to read " + urlForLog(g_variant_get_string(parameters, nullptr))
            + ": it is outside the application's folders");
        return TRUE;
    }
};

// --- the view ---------------------------------------------------------------------------

std::shared_ptr<WebViewGtk> WebViewGtk::create(const WebViewConfiguration& configuration, WebKitNetworkSession* session,
                                               GRef<WebKitWebView> processPeer)
{
    // Held by shared_ptr from the start; the signal handlers keep only the raw pointer, which the
    // destructor disconnects.
    return std::make_shared<WebViewGtk>(configuration, session, std::move(processPeer));
}

// The settings and content manager exist before the widget because they are passed to it at
// construction.
WebViewGtk::WebViewGtk(const WebViewConfiguration& configuration, WebKitNetworkSession* session,
                       GRef<WebKitWebView> processPeer)
    : WebView(configuration)
    , m_settings(GRef<WebKitSettings>::adopt(webkit_settings_new()))
    , m_contentManager(GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new()))
    , m_processPeer(std::move(processPeer))
{
    // Without the web process extension nothing would keep file pages to their own files.
    webkit_settings_set_allow_file_access_from_file_urls(
        m_settings.get(), allowsFileAccessFromFileURLs() && WebViewFactoryGtk::hasWebProcessExtension());
    // Preferences, user agent and user content go into the settings and manager before the widget
    // exists, so its first page sees them.
    applyPreferences();
    applyUserAgent();
    syncUserContent();

    // A peer brings its session along with its process.
    GtkWidget* widget = m_processPeer
        ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", m_processPeer.get(), "user-content-manager",
                                  m_contentManager.get(), "settings", m_settings.get(), nullptr))
        : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, "user-content-manager",
                                  m_contentManager.get(), "settings", m_settings.get(), nullptr));
    // The widget's floating reference is sunk and adopted, so this object owns one reference.
    m_view = GRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(widget)));
    // Only for views the configuration names as the host's own.
    if (configuration.servesAppSchemes)
        markAppWebView(m_view.get());

    // Local schemes are the web context's: WebKit refuses them to every page that is not
    // local itself, before any policy question.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(webkit_web_view_get_context(m_view.get()));
    for (const std::string& scheme : configuration.localSchemes)
        webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());

    // Each handler gets this object as data; the destructor disconnects them all by that data.
    g_signal_connect(m_view.get(), "decide-policy", G_CALLBACK(Signals::decidePolicy), this);
    g_signal_connect(m_view.get(), "load-changed", G_CALLBACK(Signals::loadChanged), this);
    g_signal_connect(m_view.get(), "load-failed", G_CALLBACK(Signals::loadFailed), this);
    g_signal_connect(m_view.get(), "web-process-terminated", G_CALLBACK(Signals::webProcessTerminated), this);
    g_signal_connect(m_view.get(), "script-dialog", G_CALLBACK(Signals::scriptDialog), this);
    g_signal_connect(m_view.get(), "user-message-received", G_CALLBACK(Signals::userMessageReceived), this);

    // The handler captures this; the destructor clears it first.
    userContentController()->setChangeHandler([this] { syncUserContent(); });
    std::string gestureSignal = std::string("script-message-received::") + kGestureHandler;
    // Connected before registering, so that no message is missed; both handlers share the isolated
    // world.
    g_signal_connect(m_contentManager.get(), gestureSignal.c_str(), G_CALLBACK(Signals::gestureNoted), this);
    webkit_user_content_manager_register_script_message_handler(m_contentManager.get(), kGestureHandler, kGestureWorld);
    std::string editingSignal = std::string("script-message-received::") + kEditingHandler;
    g_signal_connect(m_contentManager.get(), editingSignal.c_str(), G_CALLBACK(Signals::editingNoted), this);
    webkit_user_content_manager_register_script_message_handler(m_contentManager.get(), kEditingHandler, kGestureWorld);
}

// Clears the change handler first, so no sync runs on a dying object; sets the shared closed flag
// so pending evaluations report viewClosed; then disconnects every handler that carries this. The
// WebKit view itself may live on, held by nativeWidget's callers or a pending dialog reply.
WebViewGtk::~WebViewGtk()
{
    userContentController()->setChangeHandler(nullptr);
    *m_closed = true;
    g_signal_handlers_disconnect_by_data(m_view.get(), this);
    g_signal_handlers_disconnect_by_data(m_contentManager.get(), this);
}

// A borrowed pointer; the view holds the reference.
GtkWidget* WebViewGtk::widget() const { return GTK_WIDGET(m_view.get()); }

std::shared_ptr<void> WebViewGtk::nativeWidget() const
{
    // The shared_ptr owns a new GObject reference and unrefs it when the last copy goes, so the
    // widget can outlive this object.
    return std::shared_ptr<void>(g_object_ref(m_view.get()), g_object_unref);
}

// Empty before any load.
std::string WebViewGtk::url() const
{
    const char* uri = webkit_web_view_get_uri(m_view.get());
    return uri ? uri : "";
}

// No title gives nullopt, kept apart from an empty title.
std::optional<std::string> WebViewGtk::title() const
{
    const char* title = webkit_web_view_get_title(m_view.get());
    return title ? std::optional<std::string>(title) : std::nullopt;
}

// Without a completion the script runs with no callback and its result is dropped. With one, an
// Evaluation holding the completion and the shared closed flag goes to evaluationFinished. The
// script's length is passed explicitly.
void WebViewGtk::evaluateJavaScript(const std::string& script, JavaScriptCompletion completion)
{
    assertMainThread("WebView::evaluateJavaScript");
    if (!completion) {
        webkit_web_view_evaluate_javascript(m_view.get(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
        return;
    }
    webkit_web_view_evaluate_javascript(m_view.get(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, evaluationFinished, new Evaluation{std::move(completion), m_closed});
}

// An empty world runs the body in the page's own world. argumentsVariant can drop unsupported
// values (logged), so the body sees only strings, numbers and objects.
void WebViewGtk::callAsyncJavaScript(const std::string& body, const Value& arguments, const std::string& world,
                                     JavaScriptCompletion completion)
{
    assertMainThread("WebView::callAsyncJavaScript");
    auto* evaluation = completion ? new Evaluation{std::move(completion), m_closed,
                                                   webkit_web_view_call_async_javascript_function_finish}
                                  : nullptr;
    webkit_web_view_call_async_javascript_function(m_view.get(), body.data(), static_cast<gssize>(body.size()),
                                                   argumentsVariant(arguments), world.empty() ? nullptr : world.c_str(),
                                                   nullptr, nullptr, evaluation ? evaluationFinished : nullptr, evaluation);
}

bool WebViewGtk::canGoBack() const { return webkit_web_view_can_go_back(m_view.get()); }

bool WebViewGtk::canGoForward() const { return webkit_web_view_can_go_forward(m_view.get()); }

void WebViewGtk::goBack() { webkit_web_view_go_back(m_view.get()); }

void WebViewGtk::goForward() { webkit_web_view_go_forward(m_view.get()); }

// Returns false only for byte arguments that cannot take the extension's road: with a completion,
// or without the extension. Example: one byte argument and no completion with the extension goes
// by user message; the same call with a completion returns false. A large text with a completion
// takes WebKit's call, built in memory.
bool WebViewGtk::callJavaScriptFunction(const std::string& body, std::vector<ScriptArgument>&& arguments,
                                        JavaScriptCompletion completion)
{
    assertMainThread("WebView::callJavaScriptFunction");
    const bool hasBytes =
        std::any_of(arguments.begin(), arguments.end(), [](const auto& argument) { return argument.isBytes; });
    const bool hasLargeArgument = std::any_of(arguments.begin(), arguments.end(), fitsPayloadFile);
    // A call carrying bytes or a large text, without a completion, goes through the web
    // process extension, which makes the ArrayBuffer itself (WebKit's own call takes no
    // bytes) and maps a large argument from its payload file rather than have WebKit copy
    // it through both processes. Smaller texts keep WebKit's call, which measured no
    // slower for them.
    if ((hasBytes || hasLargeArgument) && !completion && WebViewFactoryGtk::hasWebProcessExtension()) {
        // Collects the descriptors of the payload files that callArgumentsVariant makes for large
        // values.
        GRef<GUnixFDList> files = adoptGRef(g_unix_fd_list_new());
        GVariant* parameters =
            g_variant_new("(s@a{sv})", body.c_str(), callArgumentsVariant(std::move(arguments), files.get()));
        // The fd list is attached only when a payload file was made.
        WebKitUserMessage* message =
            g_unix_fd_list_get_length(files.get())
                ? webkit_user_message_new_with_fd_list(webprocess::kCallFunctionMessage, parameters, files.get())
                : webkit_user_message_new(webprocess::kCallFunctionMessage, parameters);
        // No reply callback: the call's result is not seen here.
        webkit_web_view_send_message_to_page(m_view.get(), message, nullptr, nullptr, nullptr);
        return true;
    }
    if (hasBytes)
        return false;  // WebKit's own call takes no bytes
    // Only texts reach this point, as bytes returned above.
    GVariant* variant = callArgumentsVariant(std::move(arguments));
    if (!completion) {
        webkit_web_view_call_async_javascript_function(m_view.get(), body.data(), static_cast<gssize>(body.size()),
                                                       variant, nullptr, nullptr, nullptr, nullptr, nullptr);
        return true;
    }
    webkit_web_view_call_async_javascript_function(
        m_view.get(), body.data(), static_cast<gssize>(body.size()), variant, nullptr, nullptr, nullptr, evaluationFinished,
        new Evaluation{std::move(completion), m_closed, webkit_web_view_call_async_javascript_function_finish});
    return true;
}

// Reads back what applyUserAgent set; WebKit's default when no custom agent is set.
std::string WebViewGtk::userAgent() const
{
    const char* userAgent = webkit_settings_get_user_agent(m_settings.get());
    return userAgent ? userAgent : "";
}

void WebViewGtk::startLoadingRequest(const std::string& url) { webkit_web_view_load_uri(m_view.get(), url.c_str()); }

void WebViewGtk::startLoadingHTML(const std::string& html, const std::string& baseUrl)
{
    webkit_web_view_load_html(m_view.get(), html.c_str(), baseUrl.empty() ? nullptr : baseUrl.c_str());
}

void WebViewGtk::startReload() { webkit_web_view_reload(m_view.get()); }

void WebViewGtk::stopLoadingNow() { webkit_web_view_stop_loading(m_view.get()); }

// Copies the preferences into WebKitSettings, then rebuilds the style sheets, since scrolling and
// bouncing are applied as sheets.
void WebViewGtk::applyPreferences()
{
    const WebViewPreferences& preferences = this->preferences();
    WebKitSettings* settings = m_settings.get();
    webkit_settings_set_media_playback_requires_user_gesture(settings, preferences.mediaPlaybackRequiresUserAction);
    webkit_settings_set_media_playback_allows_inline(settings, preferences.allowsInlineMediaPlayback);
    // A non-finite size becomes 0; others are rounded and clamped to 0…1000 before the unsigned
    // cast: 12.6 gives 13, -5 gives 0, 5000 gives 1000.
    double fontSize = std::isfinite(preferences.minimumFontSize) ? std::round(preferences.minimumFontSize) : 0;
    webkit_settings_set_minimum_font_size(settings, static_cast<guint32>(std::clamp(fontSize, 0.0, 1000.0)));
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, preferences.allowsBackForwardNavigationGestures);
    syncStyleSheets();
}

// An empty custom agent, or one that is not a list of products and comments (logged), leaves
// WebKit's own user agent in place.
void WebViewGtk::applyUserAgent()
{
    const std::string& custom = customUserAgent();
    if (!custom.empty() && !isProductList(custom)) {
        log("WebView: the user agent \"" + custom + "\" is no list of products and comments; the engine's own is used");
        webkit_settings_set_user_agent(m_settings.get(), nullptr);
        return;
    }
    webkit_settings_set_user_agent(m_settings.get(), custom.empty() ? nullptr : custom.c_str());
}

// Clears every script from the manager and adds the controller's scripts back, then the two
// isolated-world scripts, which the clearing also removed, then the style sheets and handlers.
// Handlers already registered are skipped by registerHandler; none is unregistered here.
void WebViewGtk::syncUserContent()
{
    WebKitUserContentManager* manager = m_contentManager.get();
    webkit_user_content_manager_remove_all_scripts(manager);
    for (const UserScript& script : userContentController()->userScripts()) {
        GUniquePtr<WebKitUserScript> webKitScript(webkit_user_script_new(
            script.source.c_str(),
            script.forMainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            script.injectionTime == UserScriptInjectionTime::AtDocumentStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                                                                               : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
            nullptr, nullptr));
        webkit_user_content_manager_add_script(manager, webKitScript.get());
    }
    // The gesture and editing scripts, in the isolated world no page script reaches.
    for (const char* source : {kGestureScript, kEditingScript}) {
        GUniquePtr<WebKitUserScript> worldScript(
            webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kGestureWorld, nullptr, nullptr));
        webkit_user_content_manager_add_script(manager, worldScript.get());
    }
    syncStyleSheets();
    for (const std::string& name : userContentController()->scriptMessageHandlerNames()) {
        // The separator marks origin handlers, so a plain name holding it is refused.
        if (name.find(webprocess::kOriginSeparator) != std::string::npos) {
            log("WebView: a script message handler's name cannot hold U+001F: '" + name + "'");
            continue;
        }
        registerHandler(name);
    }
}

// The relay's message of a body carrying bytes or a long text: read into the message the
// script-message road makes, for the same handler, with the facts the web process read.
void WebViewGtk::relayedMessageReceived(GVariant* parameters, GUnixFDList* files)
{
    // A message of the wrong type is dropped before its name can be read.
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(webprocess::kRelayedMessageType))) {
        log("WebView: dropped a script message to '' whose body cannot be read");
        return;
    }
    // The facts are checked one by one, and the body node by node (see valueFromNode()).
    GUniquePtr<GVariant> facts[3];
    bool factsRead = true;
    for (gsize index = 0; index < std::size(facts); ++index) {
        facts[index].reset(g_variant_get_child_value(parameters, index));
        factsRead = factsRead && g_variant_is_normal_form(facts[index].get());
    }
    std::string name = g_variant_get_string(facts[0].get(), nullptr);
    FrameInfo frame{static_cast<bool>(g_variant_get_boolean(facts[1].get())), g_variant_get_string(facts[2].get(), nullptr)};
    GUniquePtr<GVariant> node;
    {
        // The fourth child wraps the body node in a variant.
        GUniquePtr<GVariant> wrapped(g_variant_get_child_value(parameters, 3));
        node.reset(g_variant_get_variant(wrapped.get()));
    }
    // Gives valueFromNode access to the payload files the message carried.
    webprocess::ReceivedPayloadFiles payloadFiles(files);
    std::optional<Value> body;
    // Unreadable facts skip the body altogether; a body this process cannot allocate is dropped
    // like an unreadable one.
    try {
        body = factsRead ? valueFromNode(node.get(), payloadFiles) : std::nullopt;
    } catch (const std::bad_alloc&) {
        // More than this process can hold: dropped like any body it cannot read.
    }
    // The node is released before delivery.
    node.reset();
    // Only a handler this view registered, never one of an origin's.
    if (!body || name.find(webprocess::kOriginSeparator) != std::string::npos || !m_registeredHandlerNames.count(name)) {
        log("WebView: dropped a script message to '" + name + "' whose body cannot be read");
        return;
    }
    // As on the script-message road, a top-level frame's message registers its origin handler.
    if (frame.isMainFrame)
        registerOriginHandler(name, frame.securityOrigin);
    receiveScriptMessage({std::move(name), std::move(*body), std::move(frame)});
}

// Each name is registered once: a duplicate returns at the set insertion. The set holds plain and
// origin names alike.
void WebViewGtk::registerHandler(const std::string& name)
{
    if (!m_registeredHandlerNames.insert(name).second)
        return;
    WebKitUserContentManager* manager = m_contentManager.get();
    // Connected before registering, so that no message can come unheard.
    std::string signal = "script-message-received::" + name;
    // The signal is connected before registering, so a message that arrives at once is heard.
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(Signals::scriptMessageReceived), this);
    // In the extension's isolated world: pages reach it only through the extension's
    // relay, which adds the frame's facts.
    if (!webkit_user_content_manager_register_script_message_handler(manager, name.c_str(), webprocess::kBridgeWorld))
        log("WebView: WebKit refused the script message handler '" + name + "'");
}

// Registers a handler named name, separator, origin, so a top-level frame of that origin can post
// its body alone.
void WebViewGtk::registerOriginHandler(const std::string& name, const std::string& origin)
{
    std::string originName = name + webprocess::kOriginSeparator + origin;
    // Already registered: nothing to count.
    if (m_registeredHandlerNames.count(originName))
        return;
    // A top-level frame sent from origin to origin stops adding handlers here; its
    // messages keep coming as arrays.
    if (m_originHandlerCount >= kMaxOriginHandlers)
        return;
    // The count only grows here; once it reaches kMaxOriginHandlers, new origins register nothing
    // and their messages keep the array form.
    ++m_originHandlerCount;
    registerHandler(originName);
}

// Clears every sheet and adds back the controller's sheets, then the scroll and overscroll sheets
// the preferences call for. Called from both applyPreferences and syncUserContent, since either
// change clears the whole set.
void WebViewGtk::syncStyleSheets()
{
    WebKitUserContentManager* manager = m_contentManager.get();
    webkit_user_content_manager_remove_all_style_sheets(manager);
    for (const UserStyleSheet& sheet : userContentController()->userStyleSheets())
        addStyleSheet(manager, sheet.source, sheet.forMainFrameOnly);
    // Scrolling off hides overflow on the top frame's html element only.
    if (!preferences().scrollEnabled)
        addStyleSheet(manager, kScrollDisabledStyle, true);
    if (!preferences().bounces)
        addStyleSheet(manager, kNoOverscrollStyle, true);
}

}  // namespace plat
