/*
 * Checks how HLNPluginResult turns each kind of message into the JSON text for the callback
 * script, and that it keeps its status, keep-callback flag and associated object. The main table
 * pairs each factory with its expected argumentsAsJSON output. A missing message and non-finite
 * doubles give null. Integers keep their full 64-bit range. Byte buffers become an ArrayBuffer
 * object with base64 data, also inside nested arrays and multipart messages. Invalid UTF-8 is
 * replaced. A last test requires HLNJSONWriter::scriptLiteral to give parseable JSON with no raw
 * U+2028.
 */
#include "HollinLib/HLNPluginResult.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "HollinLib/HLNJSONWriter.h"

namespace {

using S = HLNResultStatus;

// One table row: a trace label, a result built by one factory, and the exact JSON it must produce.
struct JSONCase {
    const char* name;
    HLNPluginResult result;
    std::string json;
};

TEST(HLNPluginResultTest, MessagesAsTheyGoIntoTheResultScript)
{
    // U+2028 and U+2029 written as UTF-8 bytes. The literal is split because a hex escape takes
    // every hex digit that follows it, and \xA8b would swallow the "b".
    const std::string lineSeparator = "a\xE2\x80\xA8" "b\xE2\x80\xA9";
    // Worked values: bytes "abc" encode to "YWJj" and a single zero byte to "AA=="; the stray 0xFF
    // byte in "x\xFFy" comes out as the three-byte replacement character; NaN and infinity both
    // become null.
    const JSONCase cases[] = {
        { "none", HLNPluginResult::resultWithStatus(S::OK), "null" },
        { "default", HLNPluginResult(), "null" },
        { "string", HLNPluginResult::resultWithStatusMessageAsString(S::OK, "say \"hi\" \\ /"), R"("say \"hi\" \\ /")" },
        { "bool", HLNPluginResult::resultWithStatusMessageAsBool(S::OK, true), "true" },
        { "int", HLNPluginResult::resultWithStatusMessageAsInt(S::OK, 5), "5" },
        { "int32 min", HLNPluginResult::resultWithStatusMessageAsInt(S::OK, std::numeric_limits<std::int32_t>::min()),
          "-2147483648" },
        { "int64 min",
          HLNPluginResult::resultWithStatusMessageAsNSInteger(S::OK, std::numeric_limits<std::int64_t>::min()),
          "-9223372036854775808" },
        { "uint64 max",
          HLNPluginResult::resultWithStatusMessageAsNSUInteger(S::OK, std::numeric_limits<std::uint64_t>::max()),
          "18446744073709551615" },
        { "double", HLNPluginResult::resultWithStatusMessageAsDouble(S::OK, 2.5), "2.5" },
        { "NaN", HLNPluginResult::resultWithStatusMessageAsDouble(S::OK, std::nan("")), "null" },
        { "infinity", HLNPluginResult::resultWithStatusMessageAsDouble(S::OK, INFINITY), "null" },
        { "error object", HLNPluginResult::resultWithStatusMessageToErrorObject(S::Error, 3), R"({"code":3})" },
        { "array", HLNPluginResult::resultWithStatusMessageAsArray(S::OK, HLNValue::parse(R"([1,"a",null])")),
          R"([1,"a",null])" },
        { "dictionary", HLNPluginResult::resultWithStatusMessageAsDictionary(S::OK, HLNValue::parse(R"({"k":[true]})")),
          R"({"k":[true]})" },
        { "array buffer", HLNPluginResult::resultWithStatusMessageAsArrayBuffer(S::OK, HLNBytes { 'a', 'b', 'c' }),
          R"({"HLNType":"ArrayBuffer","data":"YWJj"})" },
        { "multipart",
          HLNPluginResult::resultWithStatusMessageAsMultipart(
              S::OK, HLNValue::array({ HLNValue::binary(HLNBytes { 'a', 'b', 'c' }), "s", 2 })),
          R"({"HLNType":"MultiPart","messages":[{"HLNType":"ArrayBuffer","data":"YWJj"},"s",2]})" },
        { "line separators", HLNPluginResult::resultWithStatusMessageAsString(S::OK, lineSeparator),
          R"("a\u2028b\u2029")" },
        { "invalid UTF-8", HLNPluginResult::resultWithStatusMessageAsString(S::OK, "x\xFFy"), "\"x\xEF\xBF\xBDy\"" },
        { "nested bytes", HLNPluginResult::resultWithStatusMessageAsArray(S::OK, HLNValue::array({ HLNValue::array({ HLNValue::binary(HLNBytes { 0 }) }) })),
          R"([[{"HLNType":"ArrayBuffer","data":"AA=="}]])" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.argumentsAsJSON(), c.json);
        // No factory here sets the flag, so every result starts out not keeping its callback.
        EXPECT_FALSE(c.result.keepCallback());
    }
}

TEST(HLNPluginResultTest, KeepsStatusFlagAndAssociatedObject)
{
    auto result = HLNPluginResult::resultWithStatusMessageAsString(S::IOError, "x");
    EXPECT_EQ(result.status(), S::IOError);
    result.setKeepCallbackAsBool(true);
    EXPECT_TRUE(result.keepCallback());
    // Stored as std::any, so reading it back needs an any_cast to exactly the stored type,
    // std::shared_ptr<int>.
    result.setAssociatedObject(std::make_shared<int>(7));
    EXPECT_EQ(*std::any_cast<std::shared_ptr<int>>(result.associatedObject()), 7);
    EXPECT_EQ(result.argumentsAsJSON(), R"("x")");  // never written to the page

    EXPECT_EQ(HLNResultStatusText(S::NoResult), "No result");
    EXPECT_EQ(HLNResultStatusText(S::MalformedUrl), "Malformed url");
    EXPECT_EQ(HLNResultStatusText(S::Error), "Error");
    // A status with no matching text yields an empty string instead of failing.
    EXPECT_EQ(HLNResultStatusText(static_cast<S>(10)), "");
}

TEST(HLNPluginResultTest, ScriptLiteralIsAlwaysValidJSON)
{
    // Inputs meant to stress the writer: text containing a closing script tag and raw U+2028, raw
    // bytes, null, and a nested object holding a NUL character.
    const HLNValue values[] = { "</script>\xE2\x80\xA8", HLNValue::binary(HLNBytes { 1, 2 }), nullptr,
                                HLNValue::parse(R"({"a":[1,2.5,"\u0000"]})") };
    for (const auto& value : values) {
        std::string literal = HLNJSONWriter::scriptLiteral(value);
        // accept parses the literal as JSON, so any bad escaping fails here.
        EXPECT_TRUE(HLNValue::accept(literal)) << literal;
        // U+2028 must be escaped, not emitted raw, because JavaScript can read it as a line
        // terminator inside script text.
        EXPECT_EQ(literal.find("\xE2\x80\xA8"), std::string::npos);
    }
}

}  // namespace
