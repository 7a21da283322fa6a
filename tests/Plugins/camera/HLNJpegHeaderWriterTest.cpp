/*
 * Checks HLNJpegHeaderWriter through four entry points. createExifAPP1 builds an APP1 segment as
 * hex text from named dictionaries of name/value pairs. valueText and rationalText render single
 * values. spliceExifBlockIntoJpeg puts that segment text into a JPEG byte buffer. The two helpers
 * convert between byte vectors and lowercase hex so every expectation can be written as hex, and
 * SCOPED_TRACE labels each table row so a failure names its case.
 */
#include "Plugins/camera/HLNJpegHeaderWriter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Format = HLNJpegHeaderWriter::Format;

// Takes two hex digits per byte, so a trailing odd digit is ignored; std::stoul throws on non-hex
// text, so only valid pairs are passed in here.
Bytes bytesOfHex(const std::string& hex)
{
    Bytes out;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(at, 2), nullptr, 16)));
    return out;
}

// Writes each byte as two lowercase digits, high nibble first, so 0xE1 becomes "e1", matching the
// case used in every expected string.
std::string hexOf(const Bytes& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

TEST(HLNJpegHeaderWriterTest, BuildsTheWorkedExampleByteForByte)
{
    const HLNJpegHeaderWriter writer;
    const auto segment = writer.createExifAPP1({
        {"{TIFF}", {{"Make", std::string("ACME")}, {"XResolution", 72.0}}},
        {"{Exif}", {{"PixelXDimension", 640.0}}},
    });
    ASSERT_TRUE(segment);
    // Offsets count from the start of the TIFF header. IFD0 at 8 takes 2 + 3*12 + 4 = 42 bytes and
    // ends at 50, where the 72/1 rational sits; the sub-IFD follows at 58 and its 18 bytes end the
    // TIFF data at 76. Adding the 6-byte header and the 2-byte length field gives 84, which is
    // 0x54.
    const std::string expected = std::string("ffe1") + "0054" + "457869660000" + "4d4d002a" + "00000008"
        // IFD0: three entries, Make inline, XResolution at 50, the sub-IFD at 58.
        + "0003" + "010f" + "0002" + "00000004" + "41434d45"  //
        + "011a" + "0005" + "00000001" + "00000032"           //
        + "8769" + "0004" + "00000001" + "0000003a"           //
        + "00000000" + "0000004800000001"
        // The sub-IFD: PixelXDimension inline.
        + "0001" + "a002" + "0004" + "00000001" + "00000280" + "00000000";
    EXPECT_EQ(*segment, expected);
    // The length field counts itself but not the two marker bytes, and each byte is two hex
    // characters.
    EXPECT_EQ(segment->size() / 2, 0x54u + 2);
}

TEST(HLNJpegHeaderWriterTest, WritesEachValueByItsType)
{
    struct Case {
        const char* name;
        Format format;
        HLNJpegHeaderWriter::Value value;
        const char* expected;
    };
    // Text shorter than four bytes is zero-padded, a count of 20 keeps the terminating zero, and a
    // non-ASCII sequence becomes one 3f byte. Shorts fill two bytes and are then padded, negatives
    // wrap in two's complement, 72.5 becomes 145/2, zero becomes 0/1, and type 7 yields empty
    // text.
    const Case cases[] = {
        {"short text padded", {0x010f, 2, 0}, std::string("AB"), "41420000"},
        {"text with its zero", {0x0132, 2, 20, "00"}, std::string("2018:05:01 10:00:00"),
         "323031383a30353a30312031303a30303a303000"},
        {"outside ASCII", {0x010f, 2, 0}, std::string("A\xc3\xa9Z"), "413f5a00"},
        {"short", {0x9209, 3, 1}, 16.0, "00100000"},
        {"short from text", {0x9209, 3, 1}, std::string("16"), "00100000"},
        {"negative short", {0x9209, 3, 1}, -1.0, "ffff0000"},
        {"long", {0xa002, 4, 1}, 640.0, "00000280"},
        {"negative long", {0xa002, 4, 1}, -2.0, "fffffffe"},
        {"rational", {0x011a, 5, 1}, 72.5, "0000009100000002"},
        {"zero rational", {0x011a, 5, 1}, 0.0, "0000000000000001"},
        {"other type", {0x011a, 7, 1}, 1.0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HLNJpegHeaderWriter::valueText(c.format, c.value), c.expected);
    }
}

TEST(HLNJpegHeaderWriterTest, RationalsAreSmallExactFractions)
{
    struct Case {
        double value;
        std::uint32_t numerator;
        std::uint32_t denominator;
    };
    // Each value becomes a reduced exact fraction where one exists, such as 2.8 as 14/5. 1e12
    // clamps the numerator to the 32-bit maximum over 1.
    const Case cases[] = {
        {72.0, 72, 1}, {72.5, 145, 2}, {72.1, 721, 10}, {0.3, 3, 10}, {2.8, 14, 5}, {0.0, 0, 1},
        {-3.0, 0, 1},  // unsigned: nothing below zero
        {1e12, 4294967295u, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::uint32_t numerator = 0, denominator = 0;
        HLNJpegHeaderWriter::rationalText(c.value, &numerator, &denominator);
        EXPECT_EQ(numerator, c.numerator);
        EXPECT_EQ(denominator, c.denominator);
    }
    // An irrational number stops before a term overflows, close to the value.
    std::uint32_t numerator = 0, denominator = 0;
    HLNJpegHeaderWriter::rationalText(3.14159265358979, &numerator, &denominator);
    // Pi has no exact fraction, so only closeness is checked.
    EXPECT_NEAR(static_cast<double>(numerator) / denominator, 3.14159265358979, 1e-9);
}

TEST(HLNJpegHeaderWriterTest, LeavesOutUnknownNamesAndRefusesOversizedSegments)
{
    const HLNJpegHeaderWriter writer;
    // ISOSpeedRatings is left out without failing the build, while IFD0 still points to the now
    // empty sub-IFD.
    const auto segment = writer.createExifAPP1({{"{TIFF}", {}}, {"{Exif}", {{"ISOSpeedRatings", 100.0}}}});
    ASSERT_TRUE(segment);
    // IFD0 with only the link (18 bytes) and an empty sub-IFD of 6 bytes.
    EXPECT_EQ(segment->substr(4, 4), "0028");
    // 0x28 = 40 is 2 for the length, 6 for the header, 8 for the TIFF header, 18 for IFD0 and 6
    // for the sub-IFD; those last six bytes are a zero entry count and a zero link.
    EXPECT_EQ(segment->substr(segment->size() - 12), "000000000000");

    const std::string longText(0xFFF0, 'x');
    // 0xFFF0 bytes of text plus the rest of the segment overflow the 16-bit length field, so
    // nothing is returned, while 0xFF00 bytes still fit.
    EXPECT_FALSE(writer.createExifAPP1({{"{TIFF}", {{"Make", longText}}}}));
    EXPECT_TRUE(writer.createExifAPP1({{"{TIFF}", {{"Make", longText.substr(0, 0xFF00)}}}}));
}

TEST(HLNJpegHeaderWriterTest, SplicesOverTheFirstRunOfApp1Segments)
{
    const std::string segment = "ffe10006cafebabe";
    const std::string dqt = "ffdb0007" "00ffe10004";  // FF E1 inside a table is data
    const std::string sos = "ffda000201" "123456ffd9";
    struct Case {
        const char* name;
        std::string input;
        std::string expected;  // empty: unchanged, not replaced
    };
    // Segments are walked by their length fields from the FFD8 start, so FF E1 inside table data
    // is never taken as a marker. Each APP1 in the first consecutive run becomes one copy of the
    // segment. A length past the end, a missing start marker or empty input leaves the buffer
    // unchanged.
    const Case cases[] = {
        {"worked example", "ffd8" "ffe10004aabb" + dqt + sos, "ffd8" + segment + dqt + sos},
        {"no APP1", "ffd8" "ffe000040102" + dqt + sos, ""},
        {"after an odd-length APP0", "ffd8" "ffe0000501" "0203" "ffe1000399" + sos,
         "ffd8" "ffe0000501" "0203" + segment + sos},
        {"a run of two", "ffd8" "ffe10003aa" "ffe10002" + dqt + sos, "ffd8" + segment + segment + dqt + sos},
        {"only the first run", "ffd8" "ffe10002" + dqt + "ffe10002" + sos, "ffd8" + segment + dqt + "ffe10002" + sos},
        {"FF E1 inside a DQT", "ffd8" + dqt + sos, ""},
        {"truncated length", "ffd8" "ffe10010aabb", ""},
        {"FF E1 at the end", "ffd8" "ffe1", ""},
        {"one byte of length", "ffd8" "ffe100", ""},
        {"not a JPEG", "0011ffe10004aabb", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes input = bytesOfHex(c.input);
        const auto result = HLNJpegHeaderWriter::spliceExifBlockIntoJpeg(input, segment);
        // replaced must be true exactly when a replacement is expected, and an unreplaced result
        // must equal the input byte for byte.
        EXPECT_EQ(result.replaced, !c.expected.empty());
        EXPECT_EQ(hexOf(result.jpeg), c.expected.empty() ? c.input : c.expected);
    }
    const Bytes jpeg = bytesOfHex("ffd8" "ffe10004aabb" + sos);
    // Segment text that is not hex is not spliced.
    EXPECT_FALSE(HLNJpegHeaderWriter::spliceExifBlockIntoJpeg(jpeg, "ffe1zz").replaced);
    // An odd last character of the segment text is dropped.
    EXPECT_EQ(hexOf(HLNJpegHeaderWriter::spliceExifBlockIntoJpeg(jpeg, segment + "f").jpeg), "ffd8" + segment + sos);
}

}  // namespace
