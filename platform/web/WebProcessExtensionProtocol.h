#pragma once
// What WebViewGtk (UI process) and the web process extension
// (platform/web/webprocess/WebProcessExtension.cpp) agree on. Header only, no
// dependencies: the extension is built apart from every other target.
//
// - Script message handlers live in the isolated script world kBridgeWorld, out of the
//   page's reach. The extension gives every frame's page world a relay at
//   window.webkit.messageHandlers.<name> that posts to that world the array
//   [main: bool, origin: string, body: <the page's value>]: the frame facts come from the
//   web process, never from the page. (An array: WebKit carries it across the processes
//   for less than an object holding the same.)
// - Once a top-level frame's wrapped message has shown the UI process a (name, origin)
//   pair, it registers in kBridgeWorld the handler "<name>" kOriginSeparator "<origin>"
//   as well. A top-level frame of that origin then posts its bodies there as they are:
//   the handler's name carries the facts (main frame, that origin), and WebKit carries a
//   bare body for less than the array. Sub-frames always post the array. The page world
//   never reaches a name holding the separator.
// - A message whose body carries bytes or a long text (an ArrayBuffer, a typed array, or a
//   well-formed string of kLongTextBytes of UTF-8 or more, as the body itself, an element
//   of it, or an element of an array inside it) leaves the script messages aside: the
//   relay sends the view the user message kRelayedMessage, kRelayedMessageType
//   (handler name, main frame, origin, body), the facts again the web process's own. The
//   body is a node: bytes as kBytesNode (copied once from the page's buffer), a long text
//   as kTextNode, an array holding such a payload (the body, or an array in it) as
//   kArrayNode of nodes, and any other value as kJSONNode, its JSON text (an element
//   JSON leaves out, undefined or a function, as "null"). Bytes or a long text of
//   kPayloadFileBytes or more go as kFileNode instead: a sealed payload file the message
//   carries among its descriptors (PayloadFile.h), which neither side copies into the
//   message, and WebKit does not copy between the processes. For example the command
//   ["File3", "File", "write", [path, <bytes>, 0]] goes as
//   av [("\"File3\""), ("\"File\""), ("\"write\""), av [("\"<path>\""), ay <bytes>, ("0")]].
//   The view delivers it as it would the script message, to a handler it registered.
// - The initialisation data (a{sv}) holds kFileRootsKey (as): absent, file: loads are
//   not limited; present, every file: request outside those folders (absolute,
//   symlink-free paths) is cancelled before it is sent.
// - A page function call carrying bytes, or a text of kPayloadFileBytes or more, without
//   completion, goes to the extension as the user message kCallFunctionMessage,
//   parameters (sa{sv}): the function's body and its named arguments, each a string (s),
//   handed to the function as a JS string, or bytes (ay), handed to it as a new
//   ArrayBuffer holding a copy, or either of kPayloadFileBytes or more as kFileNode, its
//   payload file among the message's descriptors. The extension runs the body as a
//   function in the top-level frame's page world, in the order of the view's messages
//   and script evaluations (one connection carries both). Only the UI process sends a
//   page user messages: a page cannot reach this road, so it opens no new way in.
namespace plat::webprocess {

constexpr const char* kBridgeWorld = "hollin-bridge";
constexpr const char* kCallFunctionMessage = "call-function";
// Where the facts and the body stand in a relayed message.
constexpr unsigned kMainFrameIndex = 0;
constexpr unsigned kOriginIndex = 1;
constexpr unsigned kBodyIndex = 2;
constexpr char kOriginSeparator = '\x1f';
// A message carrying bytes or a long text, and its body's nodes.
constexpr const char* kRelayedMessage = "script-message";
constexpr const char* kRelayedMessageType = "(sbsv)";
constexpr const char* kBytesNode = "ay";
constexpr const char* kTextNode = "s";
constexpr const char* kArrayNode = "av";
constexpr const char* kJSONNode = "(s)";
// A payload of kPayloadFileBytes or more in a payload file (PayloadFile.h): its place in
// the message's descriptors, and whether it is text (UTF-8 without NUL) or bytes.
constexpr const char* kFileNode = "(hb)";
constexpr unsigned kPayloadFileBytes = 1u << 20;
// The most payload files one message carries, and the most the extension has sent the
// view while the view has not finished with their messages (each message is sent with a
// reply callback, which WebKit calls once the view has let the message go): further
// payloads go in the message, so a page posting faster than the view reads holds no more
// of the view's descriptors.
constexpr unsigned kMaxPayloadFiles = 8;
constexpr unsigned kMaxPayloadFilesInFlight = 64;
constexpr unsigned kLongTextBytes = 65536;
// The longest array node (the view reads no longer array).
constexpr unsigned kMaxArrayNodeLength = 65536;
constexpr const char* kFileRootsKey = "file-roots";

}  // namespace plat::webprocess
