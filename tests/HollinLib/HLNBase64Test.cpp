/*
 * Tests HLNBase64. decode accepts only padded text in the standard alphabet with zero trailing
 * bits and no white space. encode always pads. Encoding and then decoding returns every byte value
 * unchanged. decodeDataUrl is lenient with base64 payloads and percent-decodes any other payload.
 */
#include "HollinLib/HLNBase64.h"

#include <gtest/gtest.h>

namespace {

// A nullopt in bytes means decode must return no value at all, which is not the same as an empty
// result.
struct DecodeCase {
    const char* text;
    std::optional<std::string> bytes;  // nullopt: must be refused
};

TEST(HLNBase64Test, DecodesOnlyStrictText)
{
    // Strictness is checked per group. "YW*jYWJj" is refused although its last group is valid, and
    // "YWJjYWJj" shows that several full groups are accepted. "+/" belongs to the accepted
    // alphabet; "-_" does not.
    const DecodeCase cases[] = {
        { "", std::string() },
        { "YQ==", std::string("a") },
        { "YWI=", std::string("ab") },
        { "YWJj", std::string("abc") },
        { "AAEC", std::string("\x00\x01\x02", 3) },
        { "+/+/", std::string("\xFB\xFF\xBF", 3) },
        { "YQ", std::nullopt },        // missing padding
        { "YQ=", std::nullopt },       // short padding
        { "YQ===", std::nullopt },     // too long
        { "Y===", std::nullopt },      // three pad characters
        { "YR==", std::nullopt },      // non-zero trailing bits
        { "YWI=YWJj", std::nullopt },  // padding inside
        { "YW Jj", std::nullopt },     // white space
        { "YWJj\n", std::nullopt },    // line break
        { "-_-_", std::nullopt },      // URL-safe alphabet
        { "YW*j", std::nullopt },
        { "YW*jYWJj", std::nullopt },  // a bad letter before the last group
        { "YWJjYWJj", std::string("abcabc") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto decoded = HLNBase64::decode(c.text);
        // ASSERT stops the case before a refused result would be dereferenced below.
        ASSERT_EQ(decoded.has_value(), c.bytes.has_value());
        if (c.bytes) {
            // The decoded bytes are compared as a std::string so failures print readably.
            EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes);
        }
    }
}

TEST(HLNBase64Test, EncodesWithPaddingAndRoundTripsEveryByte)
{
    EXPECT_EQ(HLNBase64::encode(std::string_view("")), "");
    EXPECT_EQ(HLNBase64::encode(std::string_view("a")), "YQ==");
    EXPECT_EQ(HLNBase64::encode(std::string_view("ab")), "YWI=");
    EXPECT_EQ(HLNBase64::encode(std::string_view("abc")), "YWJj");
    HLNBytes all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<std::uint8_t>(i));
    // Lengths 254, 255 and 256 leave remainders of 2, 0 and 1 when divided by 3. That covers one
    // "=", no padding and "==", and the 256 case includes every byte value from 0 to 255.
    for (std::size_t length : { 254u, 255u, 256u }) {
        HLNBytes bytes(all.begin(), all.begin() + length);
        EXPECT_EQ(HLNBase64::decode(HLNBase64::encode(bytes)), bytes);
    }
}

}  // namespace

TEST(HLNBase64Test, DataUrlPayloads)
{
    struct Case {
        const char* url;
        std::optional<std::string> bytes;
    };
    // The base64 marker is matched in any case, and a charset parameter alone does not make a
    // payload base64. A base64 payload skips characters outside the alphabet, yet a single
    // leftover character is refused. Text payloads are percent-decoded, and a bad escape such as
    // %zz is refused. Nothing after the comma gives empty bytes, while a missing comma gives
    // nullopt.
    const Case cases[] = {
        {"data:image/png;base64,aGk=", "hi"},
        {"data:;BASE64,aG\nk=", "hi"},  // lenient: characters outside the alphabet skipped
        {"data:text/plain,a%20b%2C", "a b,"},
        {"data:text/plain;charset=utf-8,plain", "plain"},
        {"data:,", ""},
        {"data:image/png;base64", std::nullopt},  // no ","
        {"data:text/plain,%zz", std::nullopt},
        {"data:;base64,a", std::nullopt},  // a character left over
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // The optionals are compared whole, so an empty result and a refusal stay distinct.
        EXPECT_EQ(HLNBase64::decodeDataUrl(c.url), c.bytes);
    }
}
