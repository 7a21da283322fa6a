/*
 * Encodes and decodes the push channel's frames and their bodies, and moves one record at a time
 * over a socket. A frame is a type byte, a 4-byte big-endian length and the body. Bodies are built
 * with putNumber and putText and read back with FieldReader, whose every read first checks how
 * many bytes remain, so a short body fails instead of reading past its end. Decoders also check
 * field ranges and, except decodeMessage, that no bytes are left over. receiveFrame passes each
 * received record through decodeFrame, so callers only ever see a frame whose header and size were
 * checked.
 */
#include "platform/net/PushChannelFrames.h"

#include <sys/socket.h>

#include <cerrno>

namespace plat::pushchannel {

namespace {

// Casting any byte to FrameType is defined because the enum has a fixed underlying type. The
// switch accepts only the eight named values, so a byte such as 4 or 21 returns false.
bool isKnown(std::uint8_t type)
{
    switch (static_cast<FrameType>(type)) {
    case FrameType::Open:
    case FrameType::Subscribe:
    case FrameType::Unsubscribe:
    case FrameType::Connected:
    case FrameType::Refused:
    case FrameType::Ended:
    case FrameType::Message:
    case FrameType::Dropped:
        return true;
    }
    return false;
}

void putNumber(std::string& out, std::uint32_t value, int bytes)
{
    // Writes the low `bytes` bytes, most significant first. 0x1234 with bytes 2 appends 0x12 then
    // 0x34; with bytes 1 it appends only 0x34, dropping the higher bits.
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Texts longer than 65535 bytes never reach a writer: each caller bounds its own.
void putText(std::string& out, std::string_view text)
{
    putNumber(out, static_cast<std::uint32_t>(text.size()), 2);
    out.append(text);
}

// Reads the fields of a body in order; any read past its end fails the whole body.
class FieldReader {
public:
    explicit FieldReader(std::string_view body)
        : m_rest(body)
    {
    }

    // On too few bytes it returns false before touching value or consuming anything.
    bool number(std::uint32_t& value, int bytes)
    {
        if (m_rest.size() < static_cast<std::size_t>(bytes))
            return false;
        value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | static_cast<unsigned char>(m_rest[i]);
        m_rest.remove_prefix(bytes);
        return true;
    }
    bool byte(std::uint8_t& value)
    {
        std::uint32_t wide = 0;
        if (!number(wide, 1))
            return false;
        value = static_cast<std::uint8_t>(wide);
        return true;
    }
    bool flag(bool& value)
    {
        std::uint8_t raw = 0;
        // Only 0 and 1 are flags; any other byte fails the read.
        if (!byte(raw) || raw > 1)
            return false;
        value = raw == 1;
        return true;
    }
    bool text(std::string& value)
    {
        std::uint32_t size = 0;
        // The length is consumed even when the text then runs short. Callers drop the whole body
        // on false, so that partial consumption is never seen.
        if (!number(size, 2) || m_rest.size() < size)
            return false;
        value.assign(m_rest.substr(0, size));
        m_rest.remove_prefix(size);
        return true;
    }
    // Hands back everything left and empties the reader, so done() is true afterwards.
    std::string_view rest()
    {
        std::string_view all = m_rest;
        m_rest = {};
        return all;
    }
    bool done() const { return m_rest.empty(); }

private:
    std::string_view m_rest;
};

}  // namespace

std::optional<std::string> encodeFrame(FrameType type, std::string_view body)
{
    // An 8192-byte body gives an 8197-byte record; an 8193-byte body gives none.
    if (body.size() > kMaxFrameBody)
        return std::nullopt;
    std::string record;
    record.reserve(kHeaderBytes + body.size());
    record.push_back(static_cast<char>(type));
    putNumber(record, static_cast<std::uint32_t>(body.size()), 4);
    record.append(body);
    return record;
}

std::optional<Frame> decodeFrame(std::string_view record)
{
    // The size is bounded before the header is read. The length must then match the record
    // exactly, so a record padded after its body or cut short is refused even when its header is
    // valid.
    if (record.size() < kHeaderBytes || record.size() > kMaxFrameBytes)
        return std::nullopt;
    FieldReader header(record.substr(0, kHeaderBytes));
    std::uint8_t type = 0;
    std::uint32_t length = 0;
    if (!header.byte(type) || !header.number(length, 4) || !isKnown(type) || length > kMaxFrameBody
        || length != record.size() - kHeaderBytes)
        return std::nullopt;
    return Frame { static_cast<FrameType>(type), std::string(record.substr(kHeaderBytes)) };
}

std::string encodeOpen(const OpenRequest& request)
{
    std::string body;
    // Each text is cut to 65535 bytes so its 2-byte length can hold it. The bools go out as 0 or
    // 1, which is what flag() requires on decode.
    putText(body, request.host.substr(0, 0xFFFF));
    putNumber(body, request.port, 4);
    putNumber(body, request.tls, 1);
    putText(body, request.caFile.substr(0, 0xFFFF));
    putNumber(body, request.keepalive, 4);
    putNumber(body, request.qos, 1);
    putText(body, request.clientId.substr(0, 0xFFFF));
    putNumber(body, request.cleanStart, 1);
    return body;
}

std::optional<OpenRequest> decodeOpen(std::string_view body)
{
    FieldReader fields(body);
    OpenRequest request;
    if (!fields.text(request.host) || !fields.number(request.port, 4) || !fields.flag(request.tls)
        || !fields.text(request.caFile) || !fields.number(request.keepalive, 4) || !fields.byte(request.qos)
        || !fields.text(request.clientId) || !fields.flag(request.cleanStart) || !fields.done())
        return std::nullopt;
    // The wire carries any 4-byte port and any qos byte, but only ports 1 to 65535 and qos 0 to 2
    // are accepted. An empty host or client id is refused.
    if (request.host.empty() || request.clientId.empty() || request.port < 1 || request.port > 65535
        || request.qos > 2)
        return std::nullopt;
    return request;
}

std::string encodeRefusal(const Refusal& refusal)
{
    std::string body;
    putNumber(body, refusal.code, 1);
    putText(body, refusal.reason.substr(0, 1024));
    return body;
}

std::optional<Refusal> decodeRefusal(std::string_view body)
{
    FieldReader fields(body);
    Refusal refusal;
    if (!fields.byte(refusal.code) || !fields.text(refusal.reason) || !fields.done())
        return std::nullopt;
    return refusal;
}

std::optional<std::string> encodeMessage(const Message& message)
{
    // Both parts are checked before the body is built. The later check covers the total of 4 + 2 +
    // topic + payload: with a 4096-byte payload, the topic can be at most 2090 bytes.
    if (message.payload.size() > kMaxPayloadBytes || message.topic.size() > 0xFFFF)
        return std::nullopt;
    std::string body;
    putNumber(body, message.id, 4);
    putText(body, message.topic);
    body.append(message.payload);
    if (body.size() > kMaxFrameBody)
        return std::nullopt;
    return body;
}

std::optional<Message> decodeMessage(std::string_view body)
{
    FieldReader fields(body);
    Message message;
    if (!fields.number(message.id, 4) || !fields.text(message.topic))
        return std::nullopt;
    // The payload carries no length of its own; it is whatever follows the topic. An empty payload
    // is therefore valid, and nothing can be left over.
    const std::string_view payload = fields.rest();
    if (payload.size() > kMaxPayloadBytes)
        return std::nullopt;
    message.payload.assign(payload);
    return message;
}

std::string encodeDropped(const Dropped& dropped)
{
    std::string body;
    putNumber(body, dropped.size, 4);
    // The topic is cut here to kMaxDroppedTopicBytes, and decodeDropped refuses any longer topic.
    putText(body, std::string_view(dropped.topic).substr(0, kMaxDroppedTopicBytes));
    return body;
}

std::optional<Dropped> decodeDropped(std::string_view body)
{
    FieldReader fields(body);
    Dropped dropped;
    if (!fields.number(dropped.size, 4) || !fields.text(dropped.topic) || !fields.done()
        || dropped.topic.size() > kMaxDroppedTopicBytes)
        return std::nullopt;
    return dropped;
}

Received receiveFrame(int fd, Frame& frame, bool wait)
{
    // One byte more than the largest frame: a longer record shows as truncated.
    char buffer[kMaxFrameBytes + 1];
    // recvmsg is used rather than recv so that msg_flags reports MSG_TRUNC when a record did not
    // fit in the buffer.
    iovec part { buffer, sizeof buffer };
    msghdr header {};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    ssize_t size = 0;
    // Only EINTR is retried.
    do
        size = ::recvmsg(fd, &header, wait ? 0 : MSG_DONTWAIT);
    while (size < 0 && errno == EINTR);
    // EAGAIN and EWOULDBLOCK mean no record is waiting; any other error is reported as Closed.
    if (size < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? Received::WouldBlock : Received::Closed;
    // A return of 0 is taken as the peer having closed. A record that short could not hold the
    // 5-byte header anyway.
    if (size == 0)
        return Received::Closed;
    if (header.msg_flags & MSG_TRUNC)
        return Received::Invalid;
    auto decoded = decodeFrame(std::string_view(buffer, static_cast<std::size_t>(size)));
    if (!decoded)
        return Received::Invalid;
    // frame is written only here; on every other result it keeps its previous contents.
    frame = std::move(*decoded);
    return Received::Frame;
}

bool sendRecord(int fd, const std::string& record, bool wait)
{
    ssize_t sent = 0;
    do
        sent = ::send(fd, record.data(), record.size(), MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT));
    while (sent < 0 && errno == EINTR);
    // Success only when the whole record went in one call; the loop retries EINTR, never a partial
    // send.
    return sent == static_cast<ssize_t>(record.size());
}

}  // namespace plat::pushchannel
