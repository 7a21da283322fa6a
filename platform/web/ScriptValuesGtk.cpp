#include "platform/web/ScriptValuesGtk.h"

#include <cmath>
#include <string>

#include <jsc/jsc.h>

#include "platform/foundation/GRef.h"
#include "platform/foundation/GUniquePtr.h"
#include "platform/foundation/Text.h"
#include "platform/web/PayloadFile.h"
#include "platform/web/WebProcessExtensionProtocol.h"

namespace plat {

namespace {

// JSON.stringify's text as a value; none when it cannot be read.
std::optional<Value> valueFromJSONText(const char* json)
{
    // JSON.stringify writes a lone surrogate as its \u escape, which JSON readers refuse.
    const std::optional<std::string> repaired = replaceLoneSurrogateEscapes(json);
    Value parsed = repaired ? Value::parse(*repaired, nullptr, false) : Value::parse(json, nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

// A JavaScript value as JSON: strings stay strings, undefined and null are null, a lone
// surrogate inside an array or object becomes U+FFFD. None when the value cannot be
// carried over (a function, a cycle).
std::optional<Value> valueThroughJSON(JSCValue* value)
{
    GUniquePtr<char> json(jsc_value_to_json(value, 0));
    jsc_context_clear_exception(jsc_value_get_context(value));
    if (!json)
        return std::nullopt;
    return valueFromJSONText(json.get());
}

// Strings (keys included) of this many UTF-16 units in all make a message small.
constexpr int kSmallMessageUnits = 4096;

// A small array or object through its JSON form: one call into JavaScript, where reading
// it directly costs a call per element and per check. None when the value is not small
// (longer strings, deeper or longer containers) or has no JSON form; `small` tells which.
std::optional<Value> smallValueThroughJSON(JSCValue* value, bool& small)
{
    JSCContext* context = jsc_value_get_context(value);
    auto* stringifySmall = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(context), "hollin-stringify-small"));
    if (!stringifySmall) {
        const std::string source =
            "(function () {"
            "  var budget = " + std::to_string(kSmallMessageUnits) + ";"
            "  function units(v, depth) {"
            "    if (typeof v === 'string') return v.length;"
            "    if (typeof v !== 'object' || v === null) return 0;"
            "    if (depth > 16) return Infinity;"
            "    var total = 0, i;"
            "    if (Array.isArray(v)) {"
            "      if (v.length > budget) return Infinity;"
            "      for (i = 0; i < v.length && total <= budget; i++) total += units(v[i], depth + 1);"
            "      return total;"
            "    }"
            "    var keys = Object.keys(v);"
            "    if (keys.length > budget) return Infinity;"
            "    for (i = 0; i < keys.length && total <= budget; i++) total += keys[i].length + units(v[keys[i]], depth + 1);"
            "    return total;"
            "  }"
            "  return function (v) { return units(v, 0) <= budget ? JSON.stringify(v) : null; };"
            "})()";
        stringifySmall = jsc_context_evaluate(context, source.c_str(), -1);
        jsc_context_clear_exception(context);
        g_object_set_data_full(G_OBJECT(context), "hollin-stringify-small", stringifySmall, g_object_unref);
    }
    small = false;
    if (!stringifySmall || !jsc_value_is_function(stringifySmall))
        return std::nullopt;
    GRef<JSCValue> json = adoptGRef(jsc_value_function_call(stringifySmall, JSC_TYPE_VALUE, value, G_TYPE_NONE));
    const bool threw = jsc_context_get_exception(context) != nullptr;
    jsc_context_clear_exception(context);
    small = !threw && json && jsc_value_is_string(json.get());
    if (!small)
        return std::nullopt;
    GUniquePtr<char> text(jsc_value_to_string(json.get()));
    return text ? valueFromJSONText(text.get()) : std::nullopt;
}

// A number as its JSON text would read back: integers as integers, the rest as doubles,
// NaN and the infinities as null.
Value numberValue(double number)
{
    if (!std::isfinite(number))
        return Value(nullptr);
    if (number == std::trunc(number) && std::fabs(number) < 1e21) {
        if (number >= 0 && number < 18446744073709551616.0)
            return Value(static_cast<std::uint64_t>(number));
        if (number < 0 && number >= -9223372036854775808.0)
            return Value(static_cast<std::int64_t>(number));
    }
    return Value(number);
}

// The number an array's (or a string's) "length" holds; -1 when it holds none.
double lengthOf(JSCValue* value)
{
    GRef<JSCValue> length = adoptGRef(jsc_value_object_get_property(value, "length"));
    return jsc_value_is_number(length.get()) ? jsc_value_to_double(length.get()) : -1;
}

// A string's text, NUL characters included; none when it holds a lone surrogate (JSC's
// UTF-8 text of such a string is cut short there).
std::optional<std::string> stringText(JSCValue* value)
{
    std::optional<std::string> text;
    {
        GUniquePtr<GBytes> bytes(jsc_value_to_string_as_bytes(value));
        if (!bytes)
            return std::nullopt;
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
        if (!data || g_utf8_validate_len(data, size, nullptr))
            text.emplace(data ? data : "", size);
    }
    if (!text || lengthOf(value) != static_cast<double>(utf16Length(*text)))
        return std::nullopt;
    return text;
}

// Arrays and objects nested deeper, or longer, than this go through their JSON form
// (which also refuses cycles).
constexpr int kDirectDepth = 16;
constexpr double kDirectLength = 65536;

std::optional<Value> valueFromJSCDirect(JSCValue* value, int depth);

// The own enumerable keys of a plain object (its prototype Object.prototype or null, no
// toJSON), in the order JSON.stringify visits them; null for any other object.
GRef<JSCValue> plainObjectKeys(JSCValue* object)
{
    JSCContext* context = jsc_value_get_context(object);
    auto* keysOf = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(context), "hollin-plain-keys"));
    if (!keysOf) {
        keysOf = jsc_context_evaluate(context,
                                      "(function (o) { var p = Object.getPrototypeOf(o);"
                                      " return (p === Object.prototype || p === null) && typeof o.toJSON !== 'function'"
                                      " ? Object.keys(o) : null; })",
                                      -1);
        g_object_set_data_full(G_OBJECT(context), "hollin-plain-keys", keysOf, g_object_unref);
    }
    GRef<JSCValue> keys = adoptGRef(jsc_value_function_call(keysOf, JSC_TYPE_VALUE, object, G_TYPE_NONE));
    jsc_context_clear_exception(context);
    if (keys && jsc_value_is_array(keys.get()))
        return keys;
    return {};
}

// An element or property: its value, or left out where JSON leaves out a function or
// undefined (null in an array, no property in an object). Not plain for a symbol or a big
// integer: then the container goes through its JSON form, which has its own say.
struct Child {
    bool plain = true;
    bool leftOut = false;
    std::optional<Value> value;
};

Child readChild(GRef<JSCValue> item, int depth)
{
    Child child;
    if (!jsc_value_is_object(item.get()) && !jsc_value_is_string(item.get()) && !jsc_value_is_number(item.get())
        && !jsc_value_is_boolean(item.get()) && !jsc_value_is_null(item.get()) && !jsc_value_is_undefined(item.get()))
        child.plain = false;
    else if (jsc_value_is_function(item.get()) || jsc_value_is_undefined(item.get()))
        child.leftOut = true;
    else
        child.value = valueFromJSCDirect(item.get(), depth + 1);
    return child;
}

// What the bridge's messages are made of (arrays, plain objects, strings, numbers) is
// read directly, so a long string is copied once instead of being quoted by
// JSON.stringify and lexed back; anything else goes through its JSON form. For plain data
// the result is the one of reading the whole value through its JSON form.
std::optional<Value> valueFromJSCDirect(JSCValue* value, int depth)
{
    if (jsc_value_is_undefined(value) || jsc_value_is_null(value))
        return Value(nullptr);
    if (jsc_value_is_boolean(value))
        return Value(static_cast<bool>(jsc_value_to_boolean(value)));
    if (jsc_value_is_number(value))
        return numberValue(jsc_value_to_double(value));
    if (jsc_value_is_string(value)) {
        if (std::optional<std::string> text = stringText(value))
            return Value(std::move(*text));
        return valueThroughJSON(value);
    }
    if (!jsc_value_is_object(value) || depth >= kDirectDepth)
        return valueThroughJSON(value);
    JSCContext* context = jsc_value_get_context(value);

    if (jsc_value_is_array(value)) {
        const double length = lengthOf(value);
        if (length < 0 || length > kDirectLength)
            return valueThroughJSON(value);
        Value array = Value::array();
        for (unsigned index = 0; index < static_cast<unsigned>(length); ++index) {
            Child child = readChild(adoptGRef(jsc_value_object_get_property_at_index(value, index)), depth);
            jsc_context_clear_exception(context);
            if (!child.plain)
                return valueThroughJSON(value);
            if (child.leftOut)
                array.push_back(nullptr);
            else if (!child.value)
                return std::nullopt;
            else
                array.push_back(std::move(*child.value));
        }
        return array;
    }

    GRef<JSCValue> keys = plainObjectKeys(value);
    const double count = keys ? lengthOf(keys.get()) : -1;
    if (count < 0 || count > kDirectLength)
        return valueThroughJSON(value);
    Value object = Value::object();
    for (unsigned index = 0; index < static_cast<unsigned>(count); ++index) {
        GRef<JSCValue> keyValue = adoptGRef(jsc_value_object_get_property_at_index(keys.get(), index));
        std::optional<std::string> key = jsc_value_is_string(keyValue.get()) ? stringText(keyValue.get()) : std::nullopt;
        // A key with a lone surrogate or a NUL character cannot be asked for by its text.
        if (!key || key->find('\0') != std::string::npos)
            return valueThroughJSON(value);
        Child child = readChild(adoptGRef(jsc_value_object_get_property(value, key->c_str())), depth);
        jsc_context_clear_exception(context);
        if (!child.plain)
            return valueThroughJSON(value);
        if (child.value)
            object[*key] = std::move(*child.value);
        else if (!child.leftOut)
            return std::nullopt;
    }
    return object;
}

}  // namespace

std::optional<Value> valueFromJSC(JSCValue* value, StringRead stringRead)
{
    if (jsc_value_is_undefined(value) || jsc_value_is_null(value))
        return Value(nullptr);
    if (jsc_value_is_string(value) && stringRead == StringRead::Text) {
        GUniquePtr<char> text(jsc_value_to_string(value));
        if (text && g_utf8_validate(text.get(), -1, nullptr))
            return Value(text.get());
        return std::nullopt;
    }
    if (jsc_value_is_function(value))
        return std::nullopt;
    if (jsc_value_is_object(value)) {
        bool small = false;
        std::optional<Value> parsed = smallValueThroughJSON(value, small);
        if (small)
            return parsed;
    }
    return valueFromJSCDirect(value, 0);
}

std::optional<Value> valueFromNode(GVariant* node, webprocess::ReceivedPayloadFiles& files, unsigned depth)
{
    if (g_variant_is_of_type(node, G_VARIANT_TYPE(webprocess::kFileNode))) {
        bool isText = false;
        auto payload = files.map(node, isText);
        if (!payload)
            return std::nullopt;
        if (!isText)
            return Value::binary(Bytes(payload->data(), payload->data() + payload->size()));
        // Valid UTF-8 without NUL, as a long text in the message would be.
        if (!g_utf8_validate_len(payload->data(), payload->size(), nullptr))
            return std::nullopt;
        return Value(std::string(payload->data(), payload->size()));
    }
    if (g_variant_is_of_type(node, G_VARIANT_TYPE(webprocess::kBytesNode))) {
        gsize size = 0;
        const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(node, &size, 1));
        return Value::binary(Bytes(data, data + size));
    }
    if (g_variant_is_of_type(node, G_VARIANT_TYPE(webprocess::kTextNode))) {
        if (!g_variant_is_normal_form(node))
            return std::nullopt;
        gsize size = 0;
        const char* text = g_variant_get_string(node, &size);
        return Value(std::string(text, size));
    }
    if (g_variant_is_of_type(node, G_VARIANT_TYPE(webprocess::kJSONNode))) {
        if (!g_variant_is_normal_form(node))
            return std::nullopt;
        GUniquePtr<GVariant> json(g_variant_get_child_value(node, 0));
        return valueFromJSONText(g_variant_get_string(json.get(), nullptr));
    }
    if (depth >= 2 || !g_variant_is_of_type(node, G_VARIANT_TYPE(webprocess::kArrayNode)))
        return std::nullopt;
    Value array = Value::array();
    const gsize count = g_variant_n_children(node);
    if (count > webprocess::kMaxArrayNodeLength)
        return std::nullopt;
    for (gsize index = 0; index < count; ++index) {
        GUniquePtr<GVariant> child(g_variant_get_child_value(node, index));
        GUniquePtr<GVariant> item(g_variant_get_variant(child.get()));
        std::optional<Value> value = valueFromNode(item.get(), files, depth + 1);
        if (!value)
            return std::nullopt;
        array.push_back(std::move(*value));
    }
    return array;
}

}  // namespace plat
