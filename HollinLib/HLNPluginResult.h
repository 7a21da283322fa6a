#pragma once
// HLNPluginResult: the answer to one call: a status, a message and a keep-callback
// flag (false when built). The command delegate turns it into one script call in the
// page. A value type built by the plugin on whatever thread it answers from; it must
// not be changed once handed to sendPluginResult.
#include <any>
#include <cstdint>
#include <string>

#include "HollinLib/HLNResultStatus.h"
#include "HollinLib/HLNValue.h"

class HLNPluginResult {
public:
    // Status NoResult, no message.
    HLNPluginResult();
    // No message is written as null; the message is kept as given.
    HLNPluginResult(HLNResultStatus status, HLNValue message);

    static HLNPluginResult resultWithStatus(HLNResultStatus status);
    static HLNPluginResult resultWithStatusMessageAsString(HLNResultStatus status, std::string message);
    static HLNPluginResult resultWithStatusMessageAsArray(HLNResultStatus status, HLNValue array);
    static HLNPluginResult resultWithStatusMessageAsDictionary(HLNResultStatus status, HLNValue dictionary);
    static HLNPluginResult resultWithStatusMessageAsInt(HLNResultStatus status, std::int32_t message);
    static HLNPluginResult resultWithStatusMessageAsNSInteger(HLNResultStatus status, std::int64_t message);
    static HLNPluginResult resultWithStatusMessageAsNSUInteger(HLNResultStatus status, std::uint64_t message);
    static HLNPluginResult resultWithStatusMessageAsDouble(HLNResultStatus status, double message);
    static HLNPluginResult resultWithStatusMessageAsBool(HLNResultStatus status, bool message);
    // {"HLNType":"ArrayBuffer","data":<base64>}
    static HLNPluginResult resultWithStatusMessageAsArrayBuffer(HLNResultStatus status, const HLNBytes& bytes);
    // {"HLNType":"MultiPart","messages":[...]}, top-level byte buffers as array-buffer objects.
    static HLNPluginResult resultWithStatusMessageAsMultipart(HLNResultStatus status, const HLNValue& messages);
    // {"code": code}
    static HLNPluginResult resultWithStatusMessageToErrorObject(HLNResultStatus status, std::int32_t code);

    HLNResultStatus status() const { return m_status; }
    const HLNValue& message() const { return m_message; }
    bool keepCallback() const { return m_keepCallback; }
    void setKeepCallbackAsBool(bool keepCallback) { m_keepCallback = keepCallback; }
    // Lives as long as the result; never written to the page.
    const std::any& associatedObject() const { return m_associatedObject; }
    void setAssociatedObject(std::any object) { m_associatedObject = std::move(object); }

    // The message as compact JSON text, as it goes into the result script: none gives
    // null, a string a quoted literal, a boolean true or false. Never fails.
    std::string argumentsAsJSON() const;

    static void setVerbose(bool verbose);
    static bool isVerbose();

private:
    HLNResultStatus m_status = HLNResultStatus::NoResult;
    HLNValue m_message;
    bool m_keepCallback = false;
    std::any m_associatedObject;
};
