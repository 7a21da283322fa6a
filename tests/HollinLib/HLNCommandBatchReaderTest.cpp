/*
 * Tests HLNCommandBatchReader and HLNJSONWriter against the general JSON reader and writer.
 * readValue must either produce the same value as HLNValue::parse, down to the kind of each
 * number, or return nothing and leave the text to the general reader. read accepts only arrays of
 * four-element commands of the page's own shape. HLNJSONWriter::write must match the general
 * writer's dump, with invalid UTF-8 replaced and U+2028 and U+2029 escaped.
 */
#include "HollinLib/HLNCommandBatchReader.h"

#include <cmath>

#include <gtest/gtest.h>

#include "HollinLib/HLNJSONWriter.h"

namespace {

// Equal values of equal kinds all the way down (== alone takes 1 and 1u, or 1 and 1.0, as equal).
void expectSameKinds(const HLNValue& a, const HLNValue& b)
{
    // Checking type first catches a signed, unsigned or floating number that equals the expected
    // value under ==. The dumps are printed on failure.
    ASSERT_EQ(a.type(), b.type()) << a.dump() << " vs " << b.dump();
    if (a.is_array() || a.is_object()) {
        ASSERT_EQ(a.size(), b.size());
        // Both containers are walked in step; the size check above keeps y from running past b's
        // end. Object keys are compared pairwise in iteration order.
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
            if (a.is_object()) {
                EXPECT_EQ(x.key(), y.key());
            }
            expectSameKinds(*x, *y);
        }
    } else {
        EXPECT_EQ(a, b);
    }
}

TEST(HLNCommandBatchReaderTest, ReadsValuesAsTheGeneralReaderDoesOrLeavesThemToIt)
{
    const char* const read[] = {
        R"([])", R"({})", R"("")", R"(" \"\\\/\b\f\n\r\t ")", R"("\u0041\u00e9\u20ac\ud83d\ude00\u0000")",
        "\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \x7F\"", R"(0)", R"(-0)", R"(42)", R"(-42)",
        R"(18446744073709551615)", R"(18446744073709551616)", R"(-9223372036854775808)", R"(-9223372036854775809)",
        R"(1.5)", R"(-1e-5)", R"(1E+2)", R"(0.1)", R"(123456789012345678901234567890)",
        " [ true , false , null , { \"b\" : [ ] , \"a\" : { } } ]\r\n\t", R"({"a":1,"a":"last"})",
        R"([[[["deep"]]]])",
    };
    for (const char* text : read) {
        SCOPED_TRACE(text);
        auto quick = HLNCommandBatchReader::readValue(text);
        // A value must be produced here; declining is only allowed for the inputs listed below.
        ASSERT_TRUE(quick);
        expectSameKinds(*quick, HLNValue::parse(text));
    }
    // readValue must decline these: lone or unpaired surrogates, overlong or surrogate-encoded
    // UTF-8, code points above U+10FFFF and truncated sequences. It must also decline a raw
    // newline inside a string, malformed numbers including 1e400, trailing commas, trailing text,
    // bad escapes, empty input, and nesting 600 levels deep.
    const std::string left[] = {
        R"("\ud800")", R"("\udc00 x")", R"("\ud800\u0041")", "\"\xC0\x80\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"",
        "\"\xE2\x82\"", "\"a\nb\"", R"(01)", R"(1.)", R"(-)", R"(.5)", R"(1e)", R"(1e400)", R"([1,])", R"({"a"})",
        R"([1] x)", R"(tru)", R"("\x")", "", std::string(600, '[') + std::string(600, ']'),
    };
    for (const std::string& text : left) {
        // Only the first 20 characters go into the trace, so the 1200-character nesting case stays
        // readable.
        SCOPED_TRACE(text.substr(0, 20));
        EXPECT_FALSE(HLNCommandBatchReader::readValue(text));
    }
}

TEST(HLNCommandBatchReaderTest, ReadsOnlyBatchesOfThePagesOwnShape)
{
    // The second command has a null callback id and an empty argument list; the reader accepts
    // both.
    auto batch = HLNCommandBatchReader::read(R"([["Echo1","Echo","echo",["hi",{"n":2}]], [null, "S", "a", []]])");
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->size(), 2u);
    EXPECT_EQ((*batch)[0].callbackId, "Echo1");
    EXPECT_EQ((*batch)[0].service, "Echo");
    EXPECT_EQ((*batch)[0].action, "echo");
    expectSameKinds((*batch)[0].arguments, HLNValue::parse(R"(["hi",{"n":2}])"));
    // A null id comes out as an empty callbackId rather than as a refused batch.
    EXPECT_FALSE((*batch)[1].callbackId);
    EXPECT_EQ((*batch)[1].arguments, HLNValue::array());

    // Everything else goes to the general reader, which logs and drops what it must.
    const char* const left[] = {
        R"([])", R"({})", R"([[1,"S","a",[]]])", R"([["id",2,"a",[]]])", R"([["id","S","a",{}]])",
        R"([["id","S","a"]])", R"([["id","S","a",[],5]])", R"(["x"])", R"([["id","S","a",[]]] [])",
        R"([["\ud800","S","a",[]]])",
    };
    // Refused shapes include an empty batch, an object, a non-string id or service, object
    // arguments, three or five elements, a bare string entry, trailing text and a lone surrogate
    // in the id.
    for (const char* text : left) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(HLNCommandBatchReader::read(text));
    }
}

TEST(HLNCommandBatchReaderTest, CompactWriterMatchesTheGeneralWriter)
{
    // The general writer: replacement of invalid UTF-8, then the two line separators escaped.
    auto general = [](const HLNValue& value) {
        // The general dump has no indentation, does not force ASCII and replaces invalid UTF-8
        // instead of throwing.
        std::string text = value.dump(-1, ' ', false, HLNValue::error_handler_t::replace);
        // Each three-byte UTF-8 form of U+2028 and U+2029 is replaced by its escape; the third
        // byte tells which one was found.
        for (const char* separator : { "\xE2\x80\xA8", "\xE2\x80\xA9" })
            for (auto at = text.find(separator); at != std::string::npos; at = text.find(separator, at))
                text.replace(at, 3, separator[2] == '\xA8' ? "\\u2028" : "\\u2029");
        return text;
    };
    // The values include integer extremes, -0.0, NaN and infinity, control characters, the
    // neighbouring U+2027 that must stay unescaped, and invalid UTF-8. Each must give exactly the
    // general writer's text.
    const HLNValue values[] = {
        nullptr, true, false, 0, -7, std::uint64_t(18446744073709551615ull), INT64_MIN, 1.5, 0.1, 1e300, -0.0,
        std::nan(""), INFINITY, "", "plain", "q\"b\\s/ \b\f\n\r\t \x01\x1F\x7F",
        "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \xE2\x80\xA8 \xE2\x80\xA9 \xE2\x80\xA7", "bad \xC0\x80 \xFF utf-8",
        HLNValue::parse(R"({"z":[1,{"\n":"\u2028"}],"a":{},"m":[]})"), HLNValue::array({1, "two", nullptr}),
    };
    for (const HLNValue& value : values) {
        // The trace uses the replace handler too, since a strict dump would throw on the invalid
        // UTF-8 value.
        SCOPED_TRACE(value.dump(-1, ' ', false, HLNValue::error_handler_t::replace));
        EXPECT_EQ(HLNJSONWriter::write(value), general(value));
    }
}

}  // namespace
