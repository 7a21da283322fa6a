/*
 * Builds commands from the page's command arrays and answers typed questions about their
 * arguments. commandFromJson checks the array's shape and moves its parts into the constructor.
 * The constructor forces the arguments into an array, converts top-level array-buffer objects to
 * byte buffers, and stores the result behind a shared pointer. Every accessor goes through
 * argumentAtIndexWithDefaultAndClass, and the integer, boolean and string readers interpret its
 * result. integerValue and boolValueOf are static so the same readings apply to values taken from
 * elsewhere.
 */
#include "HollinLib/HLNInvokedUrlCommand.h"

#include "HollinLib/HLNArrayBuffer.h"
#include "HollinLib/HollinPreferences.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"

namespace {

std::string takeStringOrEmpty(HLNValue& value)
{
    // Moves the text out of the value and leaves it hollow; it is used only on the entry being
    // taken apart.
    return value.is_string() ? std::move(value.get_ref<std::string&>()) : std::string();
}

bool isOfKind(const HLNValue& value, HLNValueKind kind)
{
    switch (kind) {
    case HLNValueKind::String:
        return value.is_string();
    case HLNValueKind::Number:
        // Booleans pass as numbers, in step with HLNValueKind's comment.
        return value.is_number() || value.is_boolean();
    case HLNValueKind::Bool:
        return value.is_boolean();
    case HLNValueKind::Array:
        return value.is_array();
    case HLNValueKind::Object:
        return value.is_object();
    case HLNValueKind::Bytes:
        return value.is_binary();
    }
    // Reached only for a kind value outside the enumerators.
    return false;
}

}  // namespace

// jsonEntry is taken by value so its elements can be moved out rather than copied.
std::optional<HLNInvokedUrlCommand> HLNInvokedUrlCommand::commandFromJson(HLNValue jsonEntry, std::uint64_t pageLoad)
{
    if (!jsonEntry.is_array() || jsonEntry.size() < 4 || !jsonEntry[3].is_array()) {
        plat::log("ERROR: Malformed command");
        return std::nullopt;
    }
    std::optional<std::string> callbackId;
    // A non-string id such as null leaves callbackId with no value at all, which is distinct from
    // an empty text.
    if (jsonEntry[0].is_string())
        callbackId = takeStringOrEmpty(jsonEntry[0]);
    return HLNInvokedUrlCommand(std::move(jsonEntry[3]), HLNCallbackId(std::move(callbackId), pageLoad),
                                takeStringOrEmpty(jsonEntry[1]),
                                takeStringOrEmpty(jsonEntry[2]));
}

HLNInvokedUrlCommand::HLNInvokedUrlCommand(HLNValue arguments, HLNCallbackId callbackId,
                                           std::string className, std::string methodName)
    : m_callbackId(std::move(callbackId))
    , m_className(std::move(className))
    , m_methodName(std::move(methodName))
{
    // For example, arguments that arrived as an object become an empty array, which keeps
    // arguments() always an array.
    if (!arguments.is_array())
        arguments = HLNValue::array();
    massageArguments(arguments);
    m_arguments = std::make_shared<const HLNValue>(std::move(arguments));
}

void HLNInvokedUrlCommand::massageArguments(HLNValue& arguments)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        HLNValue& argument = arguments[i];
        if (!HLNArrayBuffer::isArrayBufferObject(argument))
            continue;
        // Decoded into a temporary: a bad "data" leaves the object as it came.
        if (auto bytes = HLNArrayBuffer::bytesFromObject(argument))
            argument = HLNValue::binary(std::move(*bytes));
        else
            plat::log(plat::formatC("ERROR: invalid base64 in ArrayBuffer argument %zu", i));
    }
}

const HLNValue& HLNInvokedUrlCommand::arguments() const
{
    // Returned only for a command that was moved from, where m_arguments is null.
    static const HLNValue kNone = HLNValue::array();
    return m_arguments ? *m_arguments : kNone;
}

HLNValue HLNInvokedUrlCommand::argumentAtIndex(std::size_t index) const
{
    // nullptr builds a null HLNValue, so a missing argument comes back as null.
    return argumentAtIndexWithDefaultAndClass(index, nullptr, std::nullopt);
}

HLNValue HLNInvokedUrlCommand::argumentAtIndexWithDefault(std::size_t index, const HLNValue& defaultValue) const
{
    return argumentAtIndexWithDefaultAndClass(index, defaultValue, std::nullopt);
}

HLNValue HLNInvokedUrlCommand::argumentAtIndexWithDefaultAndClass(std::size_t index, const HLNValue& defaultValue,
                                                                  std::optional<HLNValueKind> kind) const
{
    const HLNValue& all = arguments();
    if (index >= all.size())
        return defaultValue;
    const HLNValue& argument = all[index];
    if (argument.is_null() || (kind && !isOfKind(argument, *kind)))
        return defaultValue;
    return argument;
}

std::int64_t HLNInvokedUrlCommand::integerArgumentAtIndex(std::size_t index) const
{
    return integerValue(argumentAtIndex(index));
}

std::int64_t HLNInvokedUrlCommand::integerValue(const HLNValue& value)
{
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // NaN is the only value unequal to itself, and it reads as 0.
        if (number != number)
            return 0;
        // The bounds sit just inside the int64 range so the cast never overflows. For example,
        // 1e19 gives INT64_MAX, 3.9 gives 3 and -3.9 gives -3 (truncation toward zero).
        if (number >= 9.2e18 || number <= -9.2e18)
            return number > 0 ? INT64_MAX : INT64_MIN;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_string())
        return plat::parseLeadingInteger(value.get<std::string>()).value_or(0);
    return 0;
}

std::optional<bool> HLNInvokedUrlCommand::boolArgumentAtIndex(std::size_t index) const
{
    return boolValueOf(argumentAtIndex(index));
}

std::optional<bool> HLNInvokedUrlCommand::boolValueOf(const HLNValue& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    // Integers are also read through double, so 0 and 0.0 give false and 5 gives true.
    if (value.is_number())
        return value.get<double>() != 0;
    if (value.is_string())
        return HollinPreferences::boolValue(value.get<std::string>());
    return std::nullopt;
}

std::optional<std::string> HLNInvokedUrlCommand::stringArgumentAtIndex(std::size_t index) const
{
    const HLNValue value = argumentAtIndex(index);
    if (value.is_string())
        return value.get<std::string>();
    return std::nullopt;
}
