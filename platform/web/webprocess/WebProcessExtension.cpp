// The web process extension of WebViewGtk: a shared module that WebKit loads into every
// web content process (WebViewFactoryGtk names its folder). It knows what the UI process
// cannot (see WebProcessExtensionProtocol.h for what the two agree on):
//
// - Which frame a script message comes from. The UI process registers its script
//   message handlers in the isolated world kBridgeWorld, so no page script reaches them.
//   Every frame whose page has such handlers gets window.webkit.messageHandlers in its
//   page world, whose <name> properties (exactly the isolated world's handler names) are
//   relays: postMessage(value) posts the value unchanged, with the facts of the frame
//   (main frame or not, its document's origin as the isolated world reads it), to the
//   isolated world's handler of that name (or, from a top-level frame, the body alone
//   to the handler of that name and its origin, once the UI process has one).
//   frameFacts() is the one place these facts are read, once per relay. A body carrying
//   bytes or a long text goes to the view as a user message instead, with the same
//   facts (sendRelayed()): WebKit's script messages carry no ArrayBuffer, and copy and
//   clone what they carry more than once.
// - Every request a page sends. With file folders named in the initialisation data, a
//   file: request outside them (a page, a frame, a subresource, XHR or fetch) is
//   cancelled before it is sent, and the view is told ("file-refused", the URL).
// - The view's page function calls without completion (kCallFunctionMessage): each body
//   is compiled once per document, and every call gets its arguments as JS values made
//   here (a string, or a new ArrayBuffer holding a copy of the bytes), never as script
//   text or through WebKit's conversion of a call's arguments. A call that cannot be
//   made or that throws is logged here, in the web process.
//
// Built apart from the rest of the platform (WebKit and GLib only; of the platform's own
// code only PayloadFile.cpp and header-only owners, GRef.h and GUniquePtr.h, which call
// nothing outside them) and without sanitizers: it runs inside WebKit's process. Main thread of the web process; frames
// are held weakly.
#include <cstring>
#include <gio/gunixfdlist.h>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <webkit/webkit-web-process-extension.h>

#include "platform/foundation/GRef.h"
#include "platform/foundation/GUniquePtr.h"
#include "platform/web/PayloadFile.h"
#include "platform/web/WebProcessExtensionProtocol.h"

namespace {

using namespace plat::webprocess;
using plat::adoptGRef;
using plat::adoptGVariant;
using plat::GRef;
using plat::GUniquePtr;
using plat::GWeakPtr;

WebKitScriptWorld* g_bridgeWorld = nullptr;
// Null: file loads are not limited.
std::vector<std::string>* g_fileRoots = nullptr;

// What the web process knows of a frame, out of the page's reach.
struct FrameFacts {
    bool isMainFrame = false;
    std::string origin;
};

// The isolated world's context of `frame`.
GRef<JSCContext> bridgeContext(WebKitFrame* frame)
{
    return adoptGRef(webkit_frame_get_js_context_for_script_world(frame, g_bridgeWorld));
}

FrameFacts frameFacts(WebKitFrame* frame, JSCContext* bridge)
{
    GRef<JSCValue> global = adoptGRef(jsc_context_get_global_object(bridge));
    GRef<JSCValue> origin = adoptGRef(jsc_value_object_get_property(global.get(), "origin"));
    FrameFacts facts{static_cast<bool>(webkit_frame_is_main_frame(frame)), "null"};
    if (jsc_value_is_string(origin.get()))
        facts.origin = plat::takeGString(jsc_value_to_string(origin.get()), "null");
    return facts;
}

// `value`'s property `name` when it is an object, else null.
GRef<JSCValue> objectProperty(JSCValue* value, const char* name)
{
    if (!jsc_value_is_object(value))
        return {};
    GRef<JSCValue> property = adoptGRef(jsc_value_object_get_property(value, name));
    if (jsc_value_is_object(property.get()))
        return property;
    return {};
}

// The isolated world's window.webkit.messageHandlers, or null.
GRef<JSCValue> bridgeHandlers(JSCContext* bridge)
{
    GRef<JSCValue> global = adoptGRef(jsc_context_get_global_object(bridge));
    GRef<JSCValue> webkit = objectProperty(global.get(), "webkit");
    return webkit ? objectProperty(webkit.get(), "messageHandlers") : GRef<JSCValue>();
}

// The isolated world's handler `name`, or null. What the namespace inherits (toString,
// __proto__ ...) is no handler.
GRef<JSCValue> bridgeHandler(JSCContext* bridge, const char* name)
{
    GRef<JSCValue> handlers = bridgeHandlers(bridge);
    if (!handlers)
        return {};
    GRef<JSCValue> lookUp =
        adoptGRef(jsc_context_evaluate(bridge,
                                       "(function (handlers, name) { var handler = handlers[name];"
                                       " return handler && typeof handler === 'object' && !(name in Object.prototype)"
                                       " && typeof handler.postMessage === 'function' ? handler : null; })",
                                       -1));
    GRef<JSCValue> handler = adoptGRef(
        jsc_value_function_call(lookUp.get(), JSC_TYPE_VALUE, handlers.get(), G_TYPE_STRING, name, G_TYPE_NONE));
    jsc_context_clear_exception(bridge);
    if (handler && jsc_value_is_object(handler.get()))
        return handler;
    return {};
}

// --- the relays -------------------------------------------------------------------------

// One handler's relay in one frame document. The frame's facts do not change while the
// document lives (a frame stays main or not; a document keeps its origin), so they are
// read once, when the page first reaches the relay, and the isolated world holds a
// poster that wraps every body with them in script: one call into that world per
// message, nothing allocated here.
struct Relay {
    GWeakPtr<WebKitFrame> frame;
    GWeakPtr<WebKitWebPage> page;
    std::string name;
    FrameFacts facts;
    // function (body, always): posts [main, origin, body], or body to its origin's handler,
    // and answers true; answers false, posting nothing, for a body that may carry a
    // payload, unless `always`.
    GRef<JSCValue> poster;
    // function (text): whether a string is a whole text without NUL (see longText()).
    GRef<JSCValue> wholeText;
};

void destroyRelay(gpointer data)
{
    delete static_cast<Relay*>(data);
}

// The isolated world's poster for `handler` (named `name`) in a frame of `facts`. A
// top-level frame's poster takes the handler of its own origin as soon as the UI process
// has registered one, and keeps it. Its look for a payload is the cheap half of the rule
// (see WebProcessExtensionProtocol.h): any typed view, anything that calls itself an
// ArrayBuffer, a string long enough to be a long text; sendRelayed() decides.
GRef<JSCValue> makePoster(JSCContext* bridge, const FrameFacts& facts, const char* name, JSCValue* handler)
{
    const std::string ownName = facts.isMainFrame ? std::string(name) + kOriginSeparator + facts.origin : "";
    GRef<JSCValue> handlers = bridgeHandlers(bridge);
    const std::string source =
        "(function (handlers, handler, ownName, main, origin) {"
        "  var own = null, isView = ArrayBuffer.isView, tag = Object.prototype.toString, isArray = Array.isArray,"
        "      wellFormed = String.prototype.isWellFormed, indexOf = String.prototype.indexOf;"
        "  function payload(v) {"
        "    if (typeof v === 'string')"
        "      return v.length >= " + std::to_string((kLongTextBytes + 2) / 3) + " && !!wellFormed && wellFormed.call(v);"
        "    return typeof v === 'object' && v !== null && (isView(v) || tag.call(v) === '[object ArrayBuffer]');"
        "  }"
        "  function carries(body) {"
        "    if (payload(body)) return true;"
        "    if (!isArray(body)) return false;"
        "    for (var i = 0; i < body.length; i++) {"
        "      var v = body[i];"
        "      if (payload(v)) return true;"
        "      if (isArray(v)) for (var j = 0; j < v.length; j++) if (payload(v[j])) return true;"
        "    }"
        "    return false;"
        "  }"
        "  function post(body, always) {"
        "    if (!always && carries(body)) return false;"
        "    if (own || (ownName && (own = handlers[ownName] || null))) own.postMessage(body);"
        "    else handler.postMessage([main, origin, body]);"
        "    return true;"
        "  }"
        "  post.wholeText = function (v) { return !!wellFormed && wellFormed.call(v) && indexOf.call(v, '\\0') < 0; };"
        "  return post;"
        "})";
    GRef<JSCValue> maker = adoptGRef(jsc_context_evaluate(bridge, source.c_str(), -1));
    GRef<JSCValue> poster =
        handlers ? adoptGRef(jsc_value_function_call(maker.get(), JSC_TYPE_VALUE, handlers.get(), JSC_TYPE_VALUE, handler,
                                                     G_TYPE_STRING, ownName.c_str(), G_TYPE_BOOLEAN, facts.isMainFrame,
                                                     G_TYPE_STRING, facts.origin.c_str(), G_TYPE_NONE))
                 : GRef<JSCValue>();
    jsc_context_clear_exception(bridge);
    if (poster && jsc_value_is_function(poster.get()))
        return poster;
    return {};
}

// --- messages carrying bytes or a long text ----------------------------------------------

// A body's node (see WebProcessExtensionProtocol.h); `payload` tells whether it holds bytes
// or a long text. Null when the page's value has no JSON form (a cycle, a big integer).
struct Node {
    GUniquePtr<GVariant> variant;
    bool payload = false;
};

// A new floating node.
GVariant* bytesNode(GUnixFDList* files, const void* data, gsize size)
{
    // Copied: the page may change its buffer once it runs again.
    if (GVariant* node = payloadFileNode(files, data, size, false))
        return node;
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, size ? data : nullptr, size, 1);
}

// A string's node (new, floating) when it is a long text: whole (JSC's UTF-8 of a string
// ends at a lone surrogate) and without NUL, as the isolated world's `wholeText` tells far
// faster than reading the UTF-8 back, and at least kLongTextBytes of UTF-8. JSC's UTF-8 of
// such a string is valid and NUL-terminated, so it is the string's serialised form as it
// stands.
GVariant* longText(JSCValue* value, JSCValue* wholeText, GUnixFDList* files)
{
    GRef<JSCValue> length = adoptGRef(jsc_value_object_get_property(value, "length"));
    const double units = jsc_value_is_number(length.get()) ? jsc_value_to_double(length.get()) : 0;
    if (units * 3 < kLongTextBytes)
        return nullptr;
    GRef<JSCValue> whole = adoptGRef(jsc_value_function_call(wholeText, JSC_TYPE_VALUE, value, G_TYPE_NONE));
    const bool isWhole = whole && jsc_value_is_boolean(whole.get()) && jsc_value_to_boolean(whole.get());
    whole.reset();
    jsc_context_clear_exception(jsc_value_get_context(wholeText));
    GUniquePtr<char> text(isWhole ? jsc_value_to_string(value) : nullptr);
    const std::size_t size = text ? std::strlen(text.get()) : 0;
    if (size < kLongTextBytes)
        return nullptr;
    if (GVariant* node = payloadFileNode(files, text.get(), size, true))
        return node;
    // The variant takes the text over.
    char* data = text.release();
    return g_variant_new_from_data(G_VARIANT_TYPE_STRING, data, size + 1, TRUE, g_free, data);
}

Node readNode(JSCValue* value, JSCValue* wholeText, GUnixFDList* files, unsigned depth)
{
    Node node;
    if (jsc_value_is_array_buffer(value)) {
        gsize size = 0;
        const void* data = jsc_value_array_buffer_get_data(value, &size);
        return {adoptGVariant(bytesNode(files, data, data ? size : 0)), true};
    }
    if (jsc_value_is_typed_array(value)) {
        const void* data = jsc_value_typed_array_get_data(value, nullptr);
        return {adoptGVariant(bytesNode(files, data, data ? jsc_value_typed_array_get_size(value) : 0)), true};
    }
    if (jsc_value_is_string(value)) {
        if (GVariant* text = longText(value, wholeText, files))
            return {adoptGVariant(text), true};
    }
    JSCContext* context = jsc_value_get_context(value);
    if (depth < 2 && jsc_value_is_array(value)) {
        GRef<JSCValue> lengthValue = adoptGRef(jsc_value_object_get_property(value, "length"));
        const double length = jsc_value_is_number(lengthValue.get()) ? jsc_value_to_double(lengthValue.get()) : -1;
        lengthValue.reset();
        // As long as the view reads an array at most: a longer one (a sparse one, say) is
        // no message for this road.
        if (length < 0 || length > kMaxArrayNodeLength || jsc_context_get_exception(context)) {
            jsc_context_clear_exception(context);
            return node;
        }
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE(kArrayNode));
        for (unsigned index = 0; index < static_cast<unsigned>(length); ++index) {
            GRef<JSCValue> item = adoptGRef(jsc_value_object_get_property_at_index(value, index));
            Node child = jsc_context_get_exception(context) ? Node{} : readNode(item.get(), wholeText, files, depth + 1);
            if (!child.variant) {
                jsc_context_clear_exception(context);
                g_variant_builder_clear(&builder);
                return node;
            }
            node.payload = node.payload || child.payload;
            g_variant_builder_add(&builder, "v", child.variant.get());
        }
        node.variant = adoptGVariant(g_variant_builder_end(&builder));
        return node;
    }
    GUniquePtr<char> json(jsc_value_to_json(value, 0));
    if (jsc_context_get_exception(context)) {
        jsc_context_clear_exception(context);
        return node;
    }
    node.variant = adoptGVariant(g_variant_new(kJSONNode, json ? json.get() : "null"));
    return node;
}

enum class Relayed { Sent, NoPayload, Unreadable };

// Payload files sent the view in messages it has not let go yet (main thread only).
unsigned payloadFilesInFlight = 0;

void payloadFilesReleased(GObject* page, GAsyncResult* result, gpointer count)
{
    payloadFilesInFlight -= GPOINTER_TO_UINT(count);
    // The view does not answer: the message's end is all this waits for.
    GRef<WebKitUserMessage> reply =
        adoptGRef(webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, nullptr));
}

// Sends `body` to the view as kRelayedMessage when it carries a payload. NoPayload
// (nothing sent) when it does not, and the script message is to carry it; Unreadable
// when it has no form this road carries (an element with no JSON form, an array too long).
Relayed sendRelayed(Relay& relay, JSCValue* body)
{
    GRef<WebKitWebPage> page = relay.page.lock();
    if (!page)
        return Relayed::NoPayload;
    // Payload files only while the view holds few enough of them.
    GRef<GUnixFDList> files = payloadFilesInFlight + kMaxPayloadFiles <= kMaxPayloadFilesInFlight
        ? adoptGRef(g_unix_fd_list_new())
        : GRef<GUnixFDList>();
    Node node = readNode(body, relay.wholeText.get(), files.get(), 0);
    const unsigned fileCount = files ? static_cast<unsigned>(g_unix_fd_list_get_length(files.get())) : 0;
    if (node.variant && node.payload) {
        GVariant* parameters = g_variant_new(kRelayedMessageType, relay.name.c_str(), relay.facts.isMainFrame,
                                             relay.facts.origin.c_str(), node.variant.get());
        if (fileCount) {
            payloadFilesInFlight += fileCount;
            webkit_web_page_send_message_to_view(
                page.get(), webkit_user_message_new_with_fd_list(kRelayedMessage, parameters, files.get()), nullptr,
                payloadFilesReleased, GUINT_TO_POINTER(fileCount));
        } else {
            webkit_web_page_send_message_to_view(page.get(), webkit_user_message_new(kRelayedMessage, parameters),
                                                 nullptr, nullptr, nullptr);
        }
    }
    return !node.variant ? Relayed::Unreadable : node.payload ? Relayed::Sent : Relayed::NoPayload;
}

void relayPostMessage(JSCValue* body, gpointer data)
{
    auto* relay = static_cast<Relay*>(data);
    GRef<WebKitFrame> frame = relay->frame.lock();
    if (!frame)
        return;
    JSCValue* poster = relay->poster.get();
    JSCContext* bridge = jsc_value_get_context(poster);
    GRef<JSCValue> posted =
        adoptGRef(jsc_value_function_call(poster, JSC_TYPE_VALUE, body, G_TYPE_BOOLEAN, FALSE, G_TYPE_NONE));
    if (!jsc_context_get_exception(bridge) && posted && jsc_value_is_boolean(posted.get())
        && !jsc_value_to_boolean(posted.get())) {
        switch (sendRelayed(*relay, body)) {
        case Relayed::Sent:
            break;
        case Relayed::NoPayload:
            posted.reset();
            posted = adoptGRef(jsc_value_function_call(poster, JSC_TYPE_VALUE, body, G_TYPE_BOOLEAN, TRUE, G_TYPE_NONE));
            break;
        case Relayed::Unreadable:
            // Its bytes would reach the view as no bytes through the script message: refused.
            jsc_context_throw_with_name(jsc_value_get_context(body), "TypeError",
                                        "the message carries bytes or a long text beside a value that cannot be sent");
            break;
        }
    }
    if (JSCException* exception = jsc_context_get_exception(bridge)) {
        // A value the handler cannot send: the page hears it as from the handler itself.
        jsc_context_throw(jsc_value_get_context(body), jsc_exception_get_message(exception));
        jsc_context_clear_exception(bridge);
    }
}

// --- window.webkit.messageHandlers in the page world ------------------------------------

// One per frame document: the relays made so far, by name.
struct Namespace {
    GWeakPtr<WebKitFrame> frame;
    GWeakPtr<WebKitWebPage> page;
    std::map<std::string, GRef<JSCValue>> relays;
};

void destroyNamespace(gpointer data)
{
    delete static_cast<Namespace*>(data);
}

// The relay object for `name`, or null when the isolated world has no handler of that name.
GRef<JSCValue> relayFor(Namespace& space, JSCContext* page, const char* name)
{
    if (auto found = space.relays.find(name); found != space.relays.end())
        return found->second;
    // The handlers of an origin are the relay's to choose, never the page's.
    if (std::strchr(name, kOriginSeparator))
        return {};
    GRef<WebKitFrame> frame = space.frame.lock();
    if (!frame)
        return {};
    GRef<JSCContext> bridge = bridgeContext(frame.get());
    GRef<JSCValue> handler = bridgeHandler(bridge.get(), name);
    FrameFacts facts = handler ? frameFacts(frame.get(), bridge.get()) : FrameFacts{};
    GRef<JSCValue> poster = handler ? makePoster(bridge.get(), facts, name, handler.get()) : GRef<JSCValue>();
    handler.reset();
    GRef<JSCValue> wholeText =
        poster ? adoptGRef(jsc_value_object_get_property(poster.get(), "wholeText")) : GRef<JSCValue>();
    if (wholeText && !jsc_value_is_function(wholeText.get())) {
        wholeText.reset();
        poster.reset();
    }
    if (!poster)
        return {};
    auto* relay = new Relay{GWeakPtr<WebKitFrame>(frame.get()), GWeakPtr<WebKitWebPage>(space.page.lock().get()), name,
                            std::move(facts), std::move(poster), std::move(wholeText)};
    GRef<JSCValue> postMessage = adoptGRef(jsc_value_new_function(
        page, "postMessage", G_CALLBACK(relayPostMessage), relay, destroyRelay, G_TYPE_NONE, 1, JSC_TYPE_VALUE));
    GRef<JSCValue> relayObject = adoptGRef(jsc_value_new_object(page, nullptr, nullptr));
    jsc_value_object_set_property(relayObject.get(), "postMessage", postMessage.get());
    space.relays.emplace(name, relayObject);
    return relayObject;
}

JSCValue* namespaceGetProperty(JSCClass*, JSCContext* page, gpointer instance, const char* name)
{
    return relayFor(*static_cast<Namespace*>(instance), page, name).release();
}

gboolean namespaceHasProperty(JSCClass*, JSCContext* page, gpointer instance, const char* name)
{
    return relayFor(*static_cast<Namespace*>(instance), page, name) ? TRUE : FALSE;
}

const JSCClassVTable kNamespaceVTable = {namespaceGetProperty, nullptr, namespaceHasProperty, nullptr, nullptr,
                                         nullptr,              nullptr, nullptr,              nullptr, nullptr,
                                         nullptr,              nullptr, nullptr};

void windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* webPage, WebKitFrame* frame, gpointer)
{
    if (!bridgeHandlers(bridgeContext(frame).get()))
        return;  // the page has no script message handlers

    GRef<JSCContext> page = adoptGRef(webkit_frame_get_js_context_for_script_world(frame, world));
    auto* namespaceClass = static_cast<JSCClass*>(g_object_get_data(G_OBJECT(page.get()), "hollin-namespace-class"));
    if (!namespaceClass) {
        namespaceClass = jsc_context_register_class(page.get(), "UserMessageHandlersNamespace", nullptr,
                                                    const_cast<JSCClassVTable*>(&kNamespaceVTable), destroyNamespace);
        g_object_set_data(G_OBJECT(page.get()), "hollin-namespace-class", namespaceClass);
    }
    auto* space = new Namespace{GWeakPtr<WebKitFrame>(frame), GWeakPtr<WebKitWebPage>(webPage), {}};
    GRef<JSCValue> messageHandlers = adoptGRef(jsc_value_new_object(page.get(), space, namespaceClass));
    GRef<JSCValue> webkit = adoptGRef(jsc_value_new_object(page.get(), nullptr, nullptr));
    jsc_value_object_define_property_data(webkit.get(), "messageHandlers", JSC_VALUE_PROPERTY_ENUMERABLE,
                                          messageHandlers.get());
    GRef<JSCValue> global = adoptGRef(jsc_context_get_global_object(page.get()));
    jsc_value_object_define_property_data(global.get(), "webkit", JSC_VALUE_PROPERTY_CONFIGURABLE, webkit.get());
}

// --- page function calls ----------------------------------------------------------------

// One page's top-level document as the calls see it: its frame, the context of its
// document's page world as last seen (currentContext()), and the functions compiled in
// it, by their source text. The
// view sends few distinct bodies (a result's body differs only by its status and keep
// flag), so a small cache serves every call after the first few.
struct CompiledFunctions {
    GWeakPtr<WebKitFrame> mainFrame;
    GRef<JSCContext> context;
    std::map<std::string, GRef<JSCValue>> bySource;

    void clear()
    {
        bySource.clear();
        context.reset();
    }
};
constexpr std::size_t kMaxCompiledFunctions = 16;
constexpr const char* kCompiledFunctionsKey = "hollin-compiled-functions";

void destroyCompiledFunctions(gpointer data)
{
    delete static_cast<CompiledFunctions*>(data);
}

CompiledFunctions& compiledFunctions(WebKitWebPage* page)
{
    auto* functions = static_cast<CompiledFunctions*>(g_object_get_data(G_OBJECT(page), kCompiledFunctionsKey));
    if (!functions) {
        functions = new CompiledFunctions;
        g_object_set_data_full(G_OBJECT(page), kCompiledFunctionsKey, functions, destroyCompiledFunctions);
    }
    return *functions;
}

// The top-level frame, known once its first window object is made (the page that asks
// for a result has run script, so it has one).
void pageWorldCleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer)
{
    if (!webkit_frame_is_main_frame(frame))
        return;
    compiledFunctions(page).mainFrame.set(frame);
}

// The context of the top-level frame's document as it is now, dropping the functions
// of another one. Asked at every call: a document restored from the back/forward cache
// makes no new window object, yet the calls must go to it.
JSCContext* currentContext(CompiledFunctions& functions)
{
    GRef<WebKitFrame> frame = functions.mainFrame.lock();
    GRef<JSCContext> context = frame ? adoptGRef(webkit_frame_get_js_context(frame.get())) : GRef<JSCContext>();
    if (context.get() != functions.context.get()) {
        functions.clear();
        functions.context = std::move(context);
    }
    return functions.context.get();
}

bool isParameterName(std::string_view name)
{
    if (name.empty() || (name.front() >= '0' && name.front() <= '9'))
        return false;
    for (char c : name)
        if (!g_ascii_isalnum(c) && c != '_' && c != '$')
            return false;
    return true;
}

// A new ArrayBuffer holding a copy of `size` bytes at `bytes`, or null.
GRef<JSCValue> bytesValue(JSCContext* context, const void* bytes, std::size_t size)
{
    // The page may write into its buffer: it gets a copy of its own, never the message's
    // memory. Made by JSC itself: a buffer around memory of ours would need JSC's
    // protection of its own buffers (the gigacage) turned off, which the web process forbids.
    GRef<JSCValue> array = adoptGRef(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size));
    void* data = array ? jsc_value_typed_array_get_data(array.get(), nullptr) : nullptr;
    if (!array || jsc_context_get_exception(context) || (size && !data)) {
        jsc_context_clear_exception(context);  // no memory for the buffer
        return {};
    }
    if (size)
        std::memcpy(data, bytes, size);
    return adoptGRef(jsc_value_typed_array_get_buffer(array.get()));
}

// The page-world value of one argument, or null for a type the protocol does not carry.
GRef<JSCValue> argumentValue(JSCContext* context, GVariant* value, ReceivedPayloadFiles& files)
{
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
        return adoptGRef(jsc_value_new_string(context, g_variant_get_string(value, nullptr)));
    if (g_variant_is_of_type(value, G_VARIANT_TYPE(kFileNode))) {
        bool isText = false;
        auto payload = files.map(value, isText);
        if (!payload)
            return {};
        if (!isText)
            return bytesValue(context, payload->data(), payload->size());
        GUniquePtr<GBytes> text(g_bytes_new_static(payload->data(), payload->size()));
        return adoptGRef(jsc_value_new_string_from_bytes(context, text.get()));
    }
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_BYTESTRING))
        return {};
    gsize size = 0;
    const void* bytes = g_variant_get_fixed_array(value, &size, 1);
    return bytesValue(context, bytes, size);
}

void logCallFailure(const std::string& why)
{
    g_message("HollinWebProcess: a page function call failed: %s", why.c_str());
}

// The function of `source`, compiled in `context` once and kept in `functions`; null
// (logged) when it does not compile to a function.
GRef<JSCValue> compiledFunction(CompiledFunctions& functions, JSCContext* context, std::string source)
{
    if (auto found = functions.bySource.find(source); found != functions.bySource.end())
        return found->second;
    GRef<JSCValue> function = adoptGRef(jsc_context_evaluate(context, source.data(), static_cast<gssize>(source.size())));
    if (JSCException* exception = jsc_context_get_exception(context)) {
        logCallFailure(std::string("the function does not compile: ") + jsc_exception_get_message(exception));
        jsc_context_clear_exception(context);
        return {};
    }
    if (!function || !jsc_value_is_function(function.get())) {
        logCallFailure("the body makes no function");
        return {};
    }
    if (functions.bySource.size() >= kMaxCompiledFunctions)
        functions.bySource.clear();
    functions.bySource.emplace(std::move(source), function);
    return function;
}

// Runs the message's function in the top-level frame's page world.
void callFunction(WebKitWebPage* page, GVariant* parameters, ReceivedPayloadFiles files)
{
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})")))
        return logCallFailure("the message's parameters are not (sa{sv})");
    const char* body = nullptr;
    GVariantIter* iterator = nullptr;
    g_variant_get(parameters, "(&sa{sv})", &body, &iterator);
    GUniquePtr<GVariantIter> arguments(iterator);
    std::string names;
    std::vector<GUniquePtr<GVariant>> values;
    const char* name = nullptr;
    GVariant* value = nullptr;
    bool namesValid = true;
    while (g_variant_iter_next(arguments.get(), "{&sv}", &name, &value)) {
        namesValid = namesValid && isParameterName(name);
        names += names.empty() ? "" : ",";
        names += name;
        values.emplace_back(value);
    }
    arguments.reset();
    if (!namesValid)
        return logCallFailure("an argument's name is not a parameter name");

    CompiledFunctions& functions = compiledFunctions(page);
    JSCContext* context = currentContext(functions);
    if (!context)
        return logCallFailure("the page has no document that runs script");
    GRef<JSCValue> function = compiledFunction(functions, context, "(function(" + names + "){" + body + "\n})");

    std::vector<GRef<JSCValue>> jsArguments;
    for (const auto& item : values) {
        GRef<JSCValue> argument = function ? argumentValue(context, item.get(), files) : GRef<JSCValue>();
        if (function && !argument) {
            logCallFailure(std::string("an argument of type ") + g_variant_get_type_string(item.get()) + " is not carried");
            function.reset();
        }
        if (argument)
            jsArguments.push_back(std::move(argument));
    }
    values.clear();
    if (!function)
        return;
    std::vector<JSCValue*> callArguments;
    for (const auto& argument : jsArguments)
        callArguments.push_back(argument.get());
    GRef<JSCValue> result = adoptGRef(
        jsc_value_function_callv(function.get(), static_cast<guint>(callArguments.size()), callArguments.data()));
    if (JSCException* exception = jsc_context_get_exception(context)) {
        logCallFailure(std::string("the function threw: ") + jsc_exception_get_message(exception));
        jsc_context_clear_exception(context);
    }
}

gboolean pageMessageReceived(WebKitWebPage* page, WebKitUserMessage* message, gpointer)
{
    if (g_strcmp0(webkit_user_message_get_name(message), kCallFunctionMessage) != 0)
        return FALSE;
    if (GVariant* parameters = webkit_user_message_get_parameters(message))
        callFunction(page, parameters, ReceivedPayloadFiles(webkit_user_message_get_fd_list(message)));
    else
        logCallFailure("the message has no parameters");
    return TRUE;
}

// --- file loads -------------------------------------------------------------------------

bool hasDotSegment(std::string_view path)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view segment = path.substr(start, end - start);
        if (segment == "." || segment == "..")
            return true;
        start = end + 1;
    }
    return false;
}

// Whether the file: URL names a file inside one of the folders.
bool isReadableFileURL(const char* uri)
{
    GUniquePtr<GUri> parsed(g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr));
    if (!parsed)
        return false;
    const char* host = g_uri_get_host(parsed.get());
    const std::string path = g_uri_get_path(parsed.get());
    const bool localHost = !host || !*host || g_ascii_strcasecmp(host, "localhost") == 0;
    if (!localHost || path.empty() || path.front() != '/' || path.find('\0') != std::string::npos || hasDotSegment(path))
        return false;
    for (const std::string& root : *g_fileRoots) {
        if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/')
            return true;
        if (path == root)
            return true;
    }
    return false;
}

gboolean sendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer)
{
    if (!g_fileRoots)
        return FALSE;
    const char* uri = webkit_uri_request_get_uri(request);
    if (!uri || g_ascii_strncasecmp(uri, "file:", 5) != 0 || isReadableFileURL(uri))
        return FALSE;
    webkit_web_page_send_message_to_view(page, webkit_user_message_new("file-refused", g_variant_new_string(uri)),
                                         nullptr, nullptr, nullptr);
    return TRUE;
}

void pageCreated(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer)
{
    g_signal_connect(page, "send-request", G_CALLBACK(sendRequest), nullptr);
    g_signal_connect(page, "user-message-received", G_CALLBACK(pageMessageReceived), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, GVariant* data)
{
    g_bridgeWorld = webkit_script_world_new_with_name(kBridgeWorld);
    if (data && g_variant_is_of_type(data, G_VARIANT_TYPE_VARDICT)) {
        GUniquePtr<GVariant> roots(g_variant_lookup_value(data, kFileRootsKey, G_VARIANT_TYPE_STRING_ARRAY));
        if (roots) {
            g_fileRoots = new std::vector<std::string>;
            const gsize count = g_variant_n_children(roots.get());
            for (gsize i = 0; i < count; ++i) {
                const char* root = nullptr;
                g_variant_get_child(roots.get(), i, "&s", &root);
                g_fileRoots->emplace_back(root);
            }
        }
    }
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(windowObjectCleared),
                     nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(pageWorldCleared),
                     nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), nullptr);
}
