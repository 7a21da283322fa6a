/*
 * Checks how a four-element JSON array (callback id, class name, method name, arguments) becomes
 * an HLNInvokedUrlCommand, and how its argument accessors answer. A non-array, a short array or
 * arguments that are not an array are refused with one "Malformed command" log line, while an id
 * or names of the wrong type are tolerated. Top-level ArrayBuffer objects with valid base64 become
 * binary values, and every other argument stays as parsed. The accessors return a fallback when an
 * index is out of range, the argument is null or its kind does not match.
 */
#include "HollinLib/HLNInvokedUrlCommand.h"

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"

namespace {

// Wraps the given argument JSON in a command with the fixed id "Abc.1", class "Service" and method
// "action". It uses EXPECT_TRUE because gtest's ASSERT macros only work in functions that return
// void.
HLNInvokedUrlCommand commandWithArguments(const char* argumentsJSON)
{
    auto command = HLNInvokedUrlCommand::commandFromJson(
        HLNValue::array({ "Abc.1", "Service", "action", HLNValue::parse(argumentsJSON) }));
    EXPECT_TRUE(command.has_value());
    return *command;
}

TEST(HLNInvokedUrlCommandTest, ReadsTheFourFields)
{
    // The id holds a quote, a space and a slash, and it comes back exactly as written.
    auto command = HLNInvokedUrlCommand::commandFromJson(HLNValue::parse(R"(["a'b /1","Device","getInfo",[1,"x"]])"));
    ASSERT_TRUE(command);
    EXPECT_EQ(command->callbackId(), "a'b /1");  // taken as it is; checked only when answering
    EXPECT_EQ(command->className(), "Device");
    EXPECT_EQ(command->methodName(), "getInfo");
    EXPECT_EQ(command->arguments(), HLNValue::parse(R"([1,"x"])"));

    // A null id still gives a command, with an id that holds no value.
    auto noId = HLNInvokedUrlCommand::commandFromJson(HLNValue::parse(R"([null,"Device","getInfo",[]])"));
    ASSERT_TRUE(noId);
    EXPECT_FALSE(noId->callbackId().has_value());
}

TEST(HLNInvokedUrlCommandTest, RejectsMalformedCommandArrays)
{
    // In order: an object, a string, an empty array, three elements, arguments given as an object,
    // and arguments given as a string. Each must be refused and logged exactly once.
    const char* malformed[] = {
        R"({"0":"id"})", R"("text")", R"([])", R"(["id","S","a"])", R"(["id","S","a",{}])", R"(["id","S","a","args"])",
    };
    for (const char* text : malformed) {
        SCOPED_TRACE(text);
        // A fresh capture for each case, so every case's single log line is counted on its own.
        plat::LogCapture log;
        EXPECT_FALSE(HLNInvokedUrlCommand::commandFromJson(HLNValue::parse(text)));
        EXPECT_EQ(log.lines(), std::vector<std::string> { "ERROR: Malformed command" });
    }
    // Names of the wrong type count as missing; an id of the wrong type as none.
    auto odd = HLNInvokedUrlCommand::commandFromJson(HLNValue::parse(R"([5,7,null,[],"extra"])"));
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->callbackId());
    EXPECT_EQ(odd->className(), "");
    EXPECT_EQ(odd->methodName(), "");
}

TEST(HLNInvokedUrlCommandTest, ConvertsTopLevelArrayBuffersOnly)
{
    plat::LogCapture log;
    // By index: 0 is a plain number; 1 is a valid buffer; 2 is a buffer nested inside an array; 3
    // has no data; 4 has another HLNType; 5 has data that is not text; 6 has bad base64; 7 carries
    // an extra key.
    auto command = commandWithArguments(R"([
        1,
        {"HLNType":"ArrayBuffer","data":"AAEC"},
        [{"HLNType":"ArrayBuffer","data":"AAEC"}],
        {"HLNType":"ArrayBuffer"},
        {"HLNType":"Other","data":"AAEC"},
        {"HLNType":"ArrayBuffer","data":5},
        {"HLNType":"ArrayBuffer","data":"AA E"},
        {"HLNType":"ArrayBuffer","data":"YQ==","extra":true}
    ])");
    const HLNValue& args = command.arguments();
    EXPECT_EQ(args[0], 1);
    ASSERT_TRUE(args[1].is_binary());
    EXPECT_EQ(args[1].get_binary(), (HLNBytes { 0, 1, 2 }));
    EXPECT_TRUE(args[2][0].is_object());  // nested: unchanged
    for (int i : { 3, 4, 5, 6 })
        EXPECT_TRUE(args[i].is_object()) << i;  // kept whole, never half-converted
    EXPECT_EQ(args[5]["data"], 5);
    ASSERT_TRUE(args[7].is_binary());  // other keys are ignored
    EXPECT_EQ(args[7].get_binary(), (HLNBytes { 'a' }));
    // Only 5 and 6 are logged, each by its position in the arguments. A missing data field (3) and
    // a different HLNType (4) are left alone without a log line.
    EXPECT_EQ(log.lines(), (std::vector<std::string> { "ERROR: invalid base64 in ArrayBuffer argument 5",
                                                       "ERROR: invalid base64 in ArrayBuffer argument 6" }));
}

TEST(HLNInvokedUrlCommandTest, ArgumentAtIndexFallsBackToTheDefault)
{
    // The kinds by index: 0 string, 1 number, 2 null, 3 bool, 4 array, 5 object, 6 ArrayBuffer
    // (bytes after conversion), 7 the number 2.5. Index 8 is one past the end.
    auto command = commandWithArguments(R"(["s", 3, null, true, [1], {"k":1}, {"HLNType":"ArrayBuffer","data":"YQ=="}, 2.5])");
    const HLNValue fallback = "default";
    struct Case {
        std::size_t index;
        std::optional<HLNValueKind> kind;
        bool expectArgument;
    };
    // Traced rules: a null falls back even with no kind asked for. A bool is accepted as Number
    // (3), while a number is not accepted as Bool (1). Bytes do not count as Object (6), 2.5
    // counts as Number, and 8 and 99 are out of range.
    const Case cases[] = {
        { 0, std::nullopt, true },           { 0, HLNValueKind::String, true },  { 0, HLNValueKind::Number, false },
        { 1, HLNValueKind::Number, true },   { 1, HLNValueKind::String, false }, { 1, HLNValueKind::Bool, false },
        { 2, std::nullopt, false },          { 2, HLNValueKind::Object, false }, { 3, HLNValueKind::Bool, true },
        { 3, HLNValueKind::Number, true },   { 4, HLNValueKind::Array, true },   { 4, HLNValueKind::Object, false },
        { 5, HLNValueKind::Object, true },   { 6, HLNValueKind::Bytes, true },   { 6, HLNValueKind::Object, false },
        { 7, HLNValueKind::Number, true },   { 8, std::nullopt, false },         { 99, HLNValueKind::String, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        HLNValue got = command.argumentAtIndexWithDefaultAndClass(c.index, fallback, c.kind);
        EXPECT_EQ(got, c.expectArgument ? command.arguments()[c.index] : fallback);
    }
    // The default itself is not checked against the kind.
    EXPECT_EQ(command.argumentAtIndexWithDefaultAndClass(99, 42, HLNValueKind::String), 42);
    // The variant without a kind also treats the null at index 2 as missing, so it gives 7.
    EXPECT_EQ(command.argumentAtIndexWithDefault(2, 7), 7);
    // Past the end, argumentAtIndex gives null rather than failing.
    EXPECT_TRUE(command.argumentAtIndex(5 + 10).is_null());
}

TEST(HLNInvokedUrlCommandTest, StringArgumentsAreTextsOnly)
{
    // Only a string argument yields text, and that includes an empty one. A number, null, bool or
    // an index past the end (5) all give nullopt.
    auto command = commandWithArguments(R"(["s", 3, null, true, ""])");
    EXPECT_EQ(command.stringArgumentAtIndex(0), "s");
    EXPECT_EQ(command.stringArgumentAtIndex(4), "");
    for (std::size_t index : {1, 2, 3, 5}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(command.stringArgumentAtIndex(index), std::nullopt);
    }
}

}  // namespace
