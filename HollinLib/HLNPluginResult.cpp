/*
 * Builds plugin results. Every named factory turns its payload into an HLNValue and passes it,
 * with the status, to the two-argument constructor. argumentsAsJSON later turns that stored
 * message into the JSON text of the result script. Byte payloads are wrapped by
 * HLNArrayBuffer::objectFromBytes. The verbose flag is one process-wide value shared by all
 * results rather than a field of each.
 */
#include "HollinLib/HLNPluginResult.h"

#include <atomic>

#include "HollinLib/HLNArrayBuffer.h"
#include "HollinLib/HLNJSONWriter.h"
#include "platform/foundation/Log.h"

namespace {
// Atomic so that setting and reading the one shared flag from different threads does not race; it
// starts off.
std::atomic<bool> g_verbose { false };
}

HLNPluginResult::HLNPluginResult() = default;

HLNPluginResult::HLNPluginResult(HLNResultStatus status, HLNValue message)
    : m_status(status)
    , m_message(std::move(message))
{
}

// The message is null, which argumentsAsJSON writes as the literal null.
HLNPluginResult HLNPluginResult::resultWithStatus(HLNResultStatus status) { return { status, nullptr }; }

HLNPluginResult HLNPluginResult::resultWithStatusMessageAsString(HLNResultStatus status, std::string message)
{
    return { status, HLNValue(std::move(message)) };
}

HLNPluginResult HLNPluginResult::resultWithStatusMessageAsArray(HLNResultStatus status, HLNValue array)
{
    return { status, std::move(array) };
}

HLNPluginResult HLNPluginResult::resultWithStatusMessageAsDictionary(HLNResultStatus status, HLNValue dictionary)
{
    return { status, std::move(dictionary) };
}

HLNPluginResult HLNPluginResult::resultWithStatusMessageAsInt(HLNResultStatus status, std::int32_t message)
{
    return { status, HLNValue(message) };
}

HLNPluginResult HLNPluginResult::resultWithStatusMessageAsNSInteger(HLNResultStatus status, std::int64_t message)
{
    return { status, HLNValue(message) };
}

HLNPluginResult HLNPluginResult::resultWithStatusMessageAsNSUInteger(HLNResultStatus status, std::uint64_t message)
{
    return { status, HLNValue(message) };
}

HLNPluginResult HLNPluginResult::resultWithStatusMessageAsDouble(HLNResultStatus status, double message)
{
    return { status, HLNValue(message) };
}

HLNPluginResult HLNPluginResult::resultWithStatusMessageAsBool(HLNResultStatus status, bool message)
{
    return { status, HLNValue(message) };
}

HLNPluginResult HLNPluginResult::resultWithStatusMessageAsArrayBuffer(HLNResultStatus status, const HLNBytes& bytes)
{
    return { status, HLNArrayBuffer::objectFromBytes(bytes) };
}

HLNPluginResult HLNPluginResult::resultWithStatusMessageAsMultipart(HLNResultStatus status, const HLNValue& messages)
{
    HLNValue parts = HLNValue::array();
    // Input that is not an array gives an empty parts list rather than an error; for example, a
    // plain string yields {"HLNType":"MultiPart","messages":[]}.
    if (messages.is_array()) {
        // Only top-level binary elements become array-buffer objects; a binary value nested inside
        // an object or array element is copied unchanged.
        for (const auto& message : messages)
            parts.push_back(message.is_binary() ? HLNArrayBuffer::objectFromBytes(message.get_binary()) : message);
    }
    return { status, HLNValue { { "HLNType", "MultiPart" }, { "messages", std::move(parts) } } };
}

HLNPluginResult HLNPluginResult::resultWithStatusMessageToErrorObject(HLNResultStatus status, std::int32_t code)
{
    return { status, HLNValue { { "code", code } } };
}

std::string HLNPluginResult::argumentsAsJSON() const
{
    // The writer takes bare scalars, so the message needs no enclosing array.
    if (auto text = HLNJSONWriter::write(m_message))
        return std::move(*text);
    // Falls back to the literal null so that the result script still receives a valid JSON
    // argument.
    plat::log("ERROR: plugin result message could not be serialised");
    return "null";
}

void HLNPluginResult::setVerbose(bool verbose) { g_verbose = verbose; }

bool HLNPluginResult::isVerbose() { return g_verbose; }
