#pragma once
// The values the web content process hands the view, read into plat::Value: a JavaScript
// value (a script message's body, an evaluation's or a function call's result) and a
// relayed message's body node (see WebProcessExtensionProtocol.h). Each answers none for
// what it cannot carry over; none of them trusts what the page made.
// Used by WebViewGtk; main thread only (JavaScriptCore's values are the main loop's).
#include <optional>

#include "platform/foundation/Value.h"

typedef struct _GVariant GVariant;
typedef struct _JSCValue JSCValue;

namespace plat {

namespace webprocess {
class ReceivedPayloadFiles;
}

// How a string value is read: as text (fast; JSC's UTF-8 text of a string ends at a lone
// surrogate, which JSON.stringify output, the bridge's batch texts, never holds) or
// through its JSON form (whole, a lone surrogate becoming U+FFFD).
enum class StringRead { Text, Whole };

// A JavaScript value as JSON would carry it: strings stay strings, undefined and null are
// null, a lone surrogate inside an array or object becomes U+FFFD. None for a function, a
// cycle, or a string that is no valid text when read as StringRead::Text.
std::optional<Value> valueFromJSC(JSCValue* value, StringRead stringRead = StringRead::Text);

// A relayed message's body node as a value: bytes as the binary kind, a long text as a
// string, an array of nodes as an array, the rest through its JSON text. None for any
// other form. The message comes from the web process: GLib reads a variant of any bytes
// safely, and the texts are checked here, each where it is read (a check of the whole
// message would look at every byte of its bytes one call each).
std::optional<Value> valueFromNode(GVariant* node, webprocess::ReceivedPayloadFiles& files, unsigned depth = 0);

}  // namespace plat
