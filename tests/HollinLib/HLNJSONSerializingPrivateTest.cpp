/*
 * Checks the JSON helpers and the queue helpers. hln_JSONString writes arrays compactly and
 * objects across several lines. hln_JSONObject accepts only an array or object at the top, while
 * hln_JSONFragment also accepts a lone scalar. On failure both log one error line, but only
 * hln_JSONObject appends the input, cut by abbreviatedForLog to a short prefix plus its length in
 * characters. The queue helpers treat the front of a vector or deque as the head.
 */
#include "HollinLib/HLNJSONSerializingPrivate.h"

#include <deque>

#include <gtest/gtest.h>

#include "HollinLib/HLNQueueAdditions.h"
#include "platform/foundation/Log.h"

namespace {

TEST(HLNJSONSerializingPrivateTest, WritesArraysCompactAndDictionariesPretty)
{
    // Arrays, including the object nested in one, come out with no spaces.
    EXPECT_EQ(HLNJSONSerializingPrivate::hln_JSONString(HLNValue::parse(R"([1, "a", {"b": null}])")),
              R"([1,"a",{"b":null}])");
    auto pretty = HLNJSONSerializingPrivate::hln_JSONString(HLNValue::parse(R"({"a": [1], "b": "c"})"));
    ASSERT_TRUE(pretty);
    // An object is written with line breaks but reparses to the same value, so the exact layout is
    // left open.
    EXPECT_NE(pretty->find('\n'), std::string::npos);
    EXPECT_EQ(HLNValue::parse(*pretty), HLNValue::parse(R"({"a": [1], "b": "c"})"));
}

TEST(HLNJSONSerializingPrivateTest, ReadsAndLogsFailuresWithoutTheirText)
{
    struct Case {
        std::string text;
        bool object;    // hln_JSONObject succeeds
        bool fragment;  // hln_JSONFragment succeeds
    };
    // Scalars pass only as fragments. Trailing text after valid JSON and 600 nested arrays are
    // refused by both.
    const Case cases[] = {
        { R"([1,{"a":true}])", true, true },
        { R"({"a":1})", true, true },
        { "\"text\"", false, true },
        { "42", false, true },
        { "null", false, true },
        { "[1,", false, false },
        { "", false, false },
        { "[1] x", false, false },
        { std::string(600, '[') + std::string(600, ']'), false, false },  // nesting too deep
    };
    for (const auto& c : cases) {
        // Only the first 20 characters go into the trace, so the 1200-character case stays
        // readable.
        SCOPED_TRACE(c.text.substr(0, 20));
        plat::LogCapture log;
        EXPECT_EQ(HLNJSONSerializingPrivate::hln_JSONObject(c.text).has_value(), c.object);
        // A failed object read logs the error line with the malformed text appended to it.
        EXPECT_EQ(log.count("NSString JSONObject error: "), c.object ? 0u : 1u);
        EXPECT_EQ(log.count(", Malformed Data: "), c.object ? 0u : 1u);
        log.clear();
        EXPECT_EQ(HLNJSONSerializingPrivate::hln_JSONFragment(c.text).has_value(), c.fragment);
        EXPECT_EQ(log.count("NSString JSONObject error: "), c.fragment ? 0u : 1u);
        // The fragment reader logs its error but never the input itself.
        EXPECT_EQ(log.count("Malformed Data"), 0u);
    }
}

TEST(HLNJSONSerializingPrivateTest, MalformedDataShowsOnlyAPrefixAndTheLength)
{
    // Unclosed JSON, over 5000 characters long, that begins like a command array and ends in a
    // long run of 'S'.
    std::string secret = "[[\"cb\",\"Transfer\",\"upload\",[\"Authorization: Bearer " + std::string(5000, 'S') + "\"";
    plat::LogCapture log;
    EXPECT_FALSE(HLNJSONSerializingPrivate::hln_JSONObject(secret));
    ASSERT_EQ(log.lines().size(), 1u);
    const std::string line = log.lines()[0];
    // The logged line stays under 200 characters although the input is far longer.
    EXPECT_LT(line.size(), 200u);
    EXPECT_NE(line.find(secret.substr(0, 40)), std::string::npos);
    // The length is given as the full input's size, in parentheses, followed by "chars)".
    EXPECT_NE(line.find("(" + std::to_string(secret.size()) + " chars)"), std::string::npos);
    EXPECT_EQ(line.find(std::string(100, 'S')), std::string::npos);
    // A cut never splits a character.
    std::string accented;
    // 40 two-byte characters make 80 bytes. The cut keeps 64 bytes, which is 32 whole characters,
    // then adds a three-byte marker and the count. That count is 40 characters, not 80 bytes.
    for (int i = 0; i < 40; ++i)
        accented += "\xC3\xA9";
    EXPECT_EQ(HLNJSONSerializingPrivate::abbreviatedForLog(accented), std::string(accented, 0, 64) + "\xE2\x80\xA6(40 chars)");
    // Short input is not cut: no marker, just a space and "(3 chars)".
    EXPECT_EQ(HLNJSONSerializingPrivate::abbreviatedForLog("[1,"), "[1, (3 chars)");
}

TEST(HLNQueueAdditionsTest, HeadDequeuePopAndEnqueue)
{
    std::vector<std::string> queue { "a", "b" };
    EXPECT_EQ(hln_queueHead(queue), "a");
    EXPECT_EQ(queue.size(), 2u);
    // hln_pop removes from the front, just like hln_dequeue.
    EXPECT_EQ(hln_pop(queue), "a");  // the first element, not the last
    EXPECT_EQ(queue, std::vector<std::string> { "b" });
    hln_enqueue(queue, "c");
    EXPECT_EQ(hln_dequeue(queue), "b");
    EXPECT_EQ(hln_dequeue(queue), "c");
    // Reading or removing from an empty queue gives no value instead of failing.
    EXPECT_FALSE(hln_dequeue(queue));
    EXPECT_FALSE(hln_queueHead(queue));
    std::deque<int> numbers;
    // The same helpers work on a std::deque.
    EXPECT_FALSE(hln_pop(numbers));
}

}  // namespace
