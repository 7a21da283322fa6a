#pragma once
// HLNInvokedUrlCommand: one call from the page, built from the command array
// [callbackId|null, service, action, [arguments...]]. Immutable once built, so it may
// be copied to and read from any thread; copies share the arguments (a background task
// that captures the command copies no data). At construction every top-level argument that
// is an array-buffer object with strict base64 "data" becomes a byte buffer (HLNValue's
// binary kind); nothing nested is converted.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "HollinLib/HLNCallbackId.h"
#include "HollinLib/HLNValue.h"

// The "class" asked of an argument. Number accepts integers, unsigned integers, floats
// and booleans (a boolean is a number on the page's side of the bridge too).
enum class HLNValueKind { String, Number, Bool, Array, Object, Bytes };

class HLNInvokedUrlCommand {
public:
    // The boolean reading of a value as boolArgumentAtIndex() reads an argument.
    static std::optional<bool> boolValueOf(const HLNValue& value);
    // A command from a command array, or nullopt (and a log line) when the value is
    // not an array of at least four elements whose fourth is an array. A callback id
    // that is not a string gives none; a service or action name that is not a string
    // gives an empty name (execute: reports it). `pageLoad` is the engine's page load
    // the command came from (0: none), carried by the callback id.
    static std::optional<HLNInvokedUrlCommand> commandFromJson(HLNValue jsonEntry, std::uint64_t pageLoad = 0);

    HLNInvokedUrlCommand(HLNValue arguments, HLNCallbackId callbackId, std::string className,
                         std::string methodName);

    // The id results are sent with, and the page load they belong to.
    const HLNCallbackId& callbackId() const { return m_callbackId; }
    // The service name as the page wrote it; empty when the command had none.
    const std::string& className() const { return m_className; }
    // The action name, without a colon; empty when the command had none.
    const std::string& methodName() const { return m_methodName; }
    // Always an array.
    const HLNValue& arguments() const;

    // The argument at `index`, or `defaultValue` when the index is past the end, the
    // argument is null, or a kind is given and the argument is not of it. The default
    // is returned unchecked.
    HLNValue argumentAtIndex(std::size_t index) const;
    HLNValue argumentAtIndexWithDefault(std::size_t index, const HLNValue& defaultValue) const;
    HLNValue argumentAtIndexWithDefaultAndClass(std::size_t index, const HLNValue& defaultValue,
                                                std::optional<HLNValueKind> kind) const;
    // The argument read as the platform's integerValue: a number truncated (saturating),
    // a boolean 1 or 0, a text by its leading integer (0 without one); 0 for anything
    // else or nothing.
    std::int64_t integerArgumentAtIndex(std::size_t index) const;
    // The same reading of any value (a dictionary's entry, say).
    static std::int64_t integerValue(const HLNValue& value);
    // The argument read as a flag: a boolean as it is, a number when not zero, a text by
    // the preferences' boolean reading (HollinPreferences::boolValue); none when the
    // argument is missing, null or of another kind.
    std::optional<bool> boolArgumentAtIndex(std::size_t index) const;
    // The argument when it is a text; none when it is missing or of another kind.
    std::optional<std::string> stringArgumentAtIndex(std::size_t index) const;

private:
    static void massageArguments(HLNValue& arguments);

    HLNCallbackId m_callbackId;
    std::string m_className;
    std::string m_methodName;
    std::shared_ptr<const HLNValue> m_arguments;  // null only in a command moved from
};
