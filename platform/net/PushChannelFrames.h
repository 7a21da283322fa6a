#pragma once
// The frames between the host's push client (MqttPushClient) and its push channel, the
// process that speaks MQTT for it (hollin-push-channel, app/push-channel). One frame per
// record of their SOCK_SEQPACKET socket pair: a type byte, the body's length (4 bytes,
// big-endian) and the body. No body is longer than kMaxFrameBody on either side: the
// writer refuses to make one, and the reader refuses a record whose size or header says
// otherwise (a truncated, oversized or padded record, an unknown type) before it keeps
// any of it. Inside a body: texts with a 2-byte length, numbers of 1 or 4 bytes; a body
// with bytes missing or left over is refused whole.
//
// What the host sends: Open (first, once), then Subscribe and Unsubscribe once the
// channel is connected; it ends the channel by shutting its side for writing (the
// channel says goodbye to the broker and exits). What the channel sends: Connected or
// Refused (the broker's answer), Message and Dropped while connected, Ended when the
// connection ended (then it exits). A channel that exits without Ended stopped.
//
// Pure functions and blocking-or-not socket calls; any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat::pushchannel {

inline constexpr std::size_t kHeaderBytes = 5;
inline constexpr std::size_t kMaxFrameBody = 8192;
inline constexpr std::size_t kMaxFrameBytes = kHeaderBytes + kMaxFrameBody;
// The largest message payload handed on to the host.
inline constexpr std::size_t kMaxPayloadBytes = 4096;
// The largest MQTT packet the channel takes: its Maximum Packet Size in CONNECT.
inline constexpr std::uint32_t kMaxPacketBytes = 8192;
// The channel process's data limit (heap and private mappings, RLIMIT_DATA), above what
// it holds at its start: a packet that does not fit makes its allocation fail, in the
// channel and never in the host.
inline constexpr std::uint64_t kDataLimitBytes = 64ull << 20;
// The channel's exit status when a packet from the broker did not fit in that limit.
inline constexpr int kExitPacketTooLarge = 3;
// The channel's exit status when the host sent something it does not take.
inline constexpr int kExitBadFrame = 4;
// The broker's reason code for a client id it does not take (MQTT 5).
inline constexpr std::uint8_t kClientIdNotValid = 0x85;
// The descriptor of the channel's end of the socket pair in the channel process.
inline constexpr int kChannelDescriptor = 3;

enum class FrameType : std::uint8_t {
    // host → channel
    Open = 1,
    Subscribe = 2,    // body: the topic
    Unsubscribe = 3,  // body: the topic
    // channel → host
    Connected = 16,  // empty body
    Refused = 17,    // Refusal
    Ended = 18,      // body: the reason, as text
    Message = 19,    // Message
    Dropped = 20,    // Dropped
};

struct Frame {
    FrameType type {};
    std::string body;
};

// The record of a frame; none when the body is longer than kMaxFrameBody.
std::optional<std::string> encodeFrame(FrameType type, std::string_view body);
// The frame in one whole record; none when it is not exactly one valid frame.
std::optional<Frame> decodeFrame(std::string_view record);

// How to reach the broker, and as whom.
struct OpenRequest {
    std::string host;
    std::uint32_t port = 0;
    bool tls = true;
    std::string caFile;  // empty: the system's store
    std::uint32_t keepalive = 60;
    std::uint8_t qos = 1;
    std::string clientId;
    bool cleanStart = false;  // the broker drops what it kept of this client's session
};
std::string encodeOpen(const OpenRequest& request);
std::optional<OpenRequest> decodeOpen(std::string_view body);

// The broker refused the connection: its reason code and the code's text.
struct Refusal {
    std::uint8_t code = 0;
    std::string reason;
};
std::string encodeRefusal(const Refusal& refusal);
std::optional<Refusal> decodeRefusal(std::string_view body);

// A message within the limits (payload at most kMaxPayloadBytes).
struct Message {
    std::uint32_t id = 0;
    std::string topic;
    std::string payload;
};
// None when the message does not fit in a frame.
std::optional<std::string> encodeMessage(const Message& message);
std::optional<Message> decodeMessage(std::string_view body);

// A message the channel did not hand on: its payload's size and its topic (the first
// kMaxDroppedTopicBytes bytes).
struct Dropped {
    std::uint32_t size = 0;
    std::string topic;
};
inline constexpr std::size_t kMaxDroppedTopicBytes = 256;
std::string encodeDropped(const Dropped& dropped);
std::optional<Dropped> decodeDropped(std::string_view body);

// One frame from the socket `fd`. Reads at most one record into a buffer of its own size
// limit; `wait` blocks until a record comes, otherwise an empty socket is WouldBlock.
enum class Received { Frame, WouldBlock, Closed, Invalid };
Received receiveFrame(int fd, Frame& frame, bool wait);
// Sends one record; false (errno set) when the socket did not take it (EAGAIN on a
// socket that does not wait). Never raises SIGPIPE.
bool sendRecord(int fd, const std::string& record, bool wait);

}  // namespace plat::pushchannel
