/*
 * Checks the push channel's framing. A record is a one-byte type, a four-byte big-endian length
 * and a body, and decodeFrame takes it only when it is exactly one such frame, of a known type,
 * within kMaxFrameBody. The open, message, dropped and refusal body codecs are round-tripped and
 * then fed cut, padded or out-of-range bodies. The last test sends records over a SOCK_SEQPACKET
 * pair, whose record boundaries let receiveFrame refuse one bad record and still read the next.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/net/PushChannelFrames.h"

namespace {

using namespace plat::pushchannel;

// A record made by hand: type, announced length, body.
std::string record(std::uint8_t type, std::uint32_t length, const std::string& body)
{
    // Built by hand rather than by encodeFrame, so the announced length can disagree with the
    // body: record(18, 3, "bye") gives 0x12, 0x00, 0x00, 0x00, 0x03 and the three letters, eight
    // bytes.
    std::string bytes(1, static_cast<char>(type));
    // Shifts of 24, 16, 8 and 0 write the length's bytes most significant first.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<char>((length >> shift) & 0xFF));
    return bytes + body;
}

TEST(PushChannelFrames, ARecordIsOneWholeFrameWithinTheCapOrNothing)
{
    // Exactly kMaxFrameBody bytes, the largest body a frame may carry; the cases add one byte to
    // go over the cap.
    const std::string full(kMaxFrameBody, 'b');
    // substr(0, 4) keeps four of the five header bytes, and lengths 4 and 2 announce one byte more
    // and one less than "bye". The 4 GiB case announces 0xFFFFFFFF with an empty body; in 32-bit
    // arithmetic, five header bytes plus that length wrap to 4.
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    } cases[] = {
        { "empty body", record(16, 0, ""), true },
        { "body as announced", record(18, 3, "bye"), true },
        { "the largest body", record(19, kMaxFrameBody, full), true },
        { "no record", "", false },
        { "header cut short", record(18, 3, "bye").substr(0, 4), false },
        { "body cut short", record(18, 4, "bye"), false },
        { "bytes past the body", record(18, 2, "bye"), false },
        { "body above the cap", record(19, kMaxFrameBody + 1, full + "b"), false },
        { "length above the cap, body within", record(19, 0x7FFFFFFF, "abc"), false },
        { "length of 4 GiB", record(19, 0xFFFFFFFF, ""), false },
        { "unknown type", record(99, 0, ""), false },
        { "type zero", record(0, 0, ""), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = decodeFrame(c.bytes);
        ASSERT_EQ(frame.has_value(), c.valid);
        if (c.valid) {
            // The valid bytes came from record(), not encodeFrame, so this ties the encoder to the
            // layout the decoder reads.
            EXPECT_EQ(encodeFrame(frame->type, frame->body), c.bytes);  // read back as written
        }
    }
    // encodeFrame refuses a body one byte over the cap instead of writing a frame that decodeFrame
    // would refuse.
    EXPECT_FALSE(encodeFrame(FrameType::Message, full + "b"));
}

TEST(PushChannelFrames, BodiesRoundTripAndRefuseMissingOrExtraBytes)
{
    OpenRequest open;
    open.host = "broker.example";
    open.port = 8883;
    open.caFile = "/etc/ssl/ca.pem";
    open.keepalive = 30;
    open.qos = 2;
    open.clientId = "0123456789abcdef0123456789abcdef";
    open.cleanStart = true;
    const std::string openBody = encodeOpen(open);
    auto decoded = decodeOpen(openBody);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->host, open.host);
    EXPECT_EQ(decoded->port, 8883u);
    EXPECT_TRUE(decoded->tls);
    EXPECT_EQ(decoded->caFile, open.caFile);
    EXPECT_EQ(decoded->keepalive, 30u);
    EXPECT_EQ(decoded->qos, 2);
    EXPECT_EQ(decoded->clientId, open.clientId);
    EXPECT_TRUE(decoded->cleanStart);

    // Encodes a changed copy of open, so each case differs from the accepted body in one field
    // only.
    auto withOpen = [&](auto change) {
        OpenRequest copy = open;
        change(copy);
        return encodeOpen(copy);
    };
    // The flag case puts 0x02 in the body's last byte. The port, QoS, host and client id cases
    // encode without complaint but must fail in decodeOpen, while port 8883 and QoS 2 pass above.
    struct Case {
        const char* name;
        std::string body;
    } refused[] = {
        { "cut by one byte", openBody.substr(0, openBody.size() - 1) },
        { "one byte more", openBody + "x" },
        { "a flag that is no flag", openBody.substr(0, openBody.size() - 1) + "\x02" },
        { "port 0", withOpen([](OpenRequest& r) { r.port = 0; }) },
        { "port 65536", withOpen([](OpenRequest& r) { r.port = 65536; }) },
        { "QoS 3", withOpen([](OpenRequest& r) { r.qos = 3; }) },
        { "no host", withOpen([](OpenRequest& r) { r.host.clear(); }) },
        { "no client id", withOpen([](OpenRequest& r) { r.clientId.clear(); }) },
        { "a text longer than the body", std::string("\xFF\xFF", 2) + "abc" },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decodeOpen(c.body));
    }

    // A payload of exactly kMaxPayloadBytes is accepted; one byte more is refused when encoding
    // and when appended to an encoded message.
    const std::string payload(kMaxPayloadBytes, 'p');
    auto message = encodeMessage({ 7, "/topics/all", payload });
    ASSERT_TRUE(message);
    auto readMessage = decodeMessage(*message);
    ASSERT_TRUE(readMessage);
    EXPECT_EQ(readMessage->id, 7u);
    EXPECT_EQ(readMessage->topic, "/topics/all");
    EXPECT_EQ(readMessage->payload, payload);
    EXPECT_FALSE(encodeMessage({ 7, "/topics/all", payload + "p" }));
    EXPECT_FALSE(encodeMessage({ 7, std::string(kMaxFrameBody, 't'), "{}" }));  // no frame holds it
    EXPECT_FALSE(decodeMessage(*message + "p"));  // a payload above the limit
    EXPECT_FALSE(decodeMessage(message->substr(0, 5)));

    // A 1000-byte topic comes back as kMaxDroppedTopicBytes bytes, so encodeDropped shortens the
    // topic instead of refusing it; the size round-trips unchanged.
    auto dropped = decodeDropped(encodeDropped({ 268435441, std::string(1000, 't') }));
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->size, 268435441u);
    EXPECT_EQ(dropped->topic, std::string(kMaxDroppedTopicBytes, 't'));
    EXPECT_FALSE(decodeDropped(encodeDropped({ 1, "t" }) + "x"));

    auto refusal = decodeRefusal(encodeRefusal({ kClientIdNotValid, "Client Identifier not valid" }));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code, kClientIdNotValid);
    EXPECT_EQ(refusal->reason, "Client Identifier not valid");
    // A single byte is refused as a refusal body.
    EXPECT_FALSE(decodeRefusal(std::string(1, '\x85')));
}

TEST(PushChannelFrames, TheSocketHandsOverWholeFramesAndRefusesLongerRecords)
{
    int pair[2];
    // SOCK_SEQPACKET keeps each sendRecord a separate record, so skipping one bad record cannot
    // shift the next.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    Frame frame;
    // Nothing is queued yet, and with false as the last argument the call returns WouldBlock.
    EXPECT_EQ(receiveFrame(pair[0], frame, false), Received::WouldBlock);

    ASSERT_TRUE(sendRecord(pair[1], *encodeFrame(FrameType::Subscribe, "/topics/news"), true));
    // Announced length and body are both one byte over kMaxFrameBody.
    ASSERT_TRUE(sendRecord(pair[1], record(19, kMaxFrameBody + 1, std::string(kMaxFrameBody + 1, 'b')), true));
    // Announces ten bytes but carries five.
    ASSERT_TRUE(sendRecord(pair[1], record(18, 10, "short"), true));
    ASSERT_TRUE(sendRecord(pair[1], *encodeFrame(FrameType::Ended, "bye"), true));
    ::close(pair[1]);

    // The sender is already closed, yet the four queued records are still read in order.
    ASSERT_EQ(receiveFrame(pair[0], frame, false), Received::Frame);
    EXPECT_EQ(frame.type, FrameType::Subscribe);
    EXPECT_EQ(frame.body, "/topics/news");
    EXPECT_EQ(receiveFrame(pair[0], frame, false), Received::Invalid);  // longer than any frame
    EXPECT_EQ(receiveFrame(pair[0], frame, false), Received::Invalid);  // shorter than it says
    ASSERT_EQ(receiveFrame(pair[0], frame, false), Received::Frame);  // the next record is whole again
    EXPECT_EQ(frame.body, "bye");
    // The queue is drained and the peer closed, so the read reports Closed.
    EXPECT_EQ(receiveFrame(pair[0], frame, true), Received::Closed);
    ::close(pair[0]);
}

}  // namespace
