#pragma once
// Composes a text message for the person to send. Two backends, as for mail:
// - the sms road (this class, the default): an RFC 5724 "sms:" URL (the recipients joined
//   by ",", the body percent-encoded; a subject and an attachment cannot go in it, and an
//   attachment is logged as not handed over) handed to Application::openURL. The answer is
//   HandedOver, or Failed when no program took the URL. Messages can be sent when some
//   program takes "sms:" URLs.
// - ScriptedMessageComposer (tests): a can-send switch, every message recorded, a
//   scripted result.
//
// One shared instance (shared()), replaceable. Main thread only; the completion comes
// later, on the main queue, never inside present().
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

struct TextMessage {
    std::string body;
    std::optional<std::string> subject;
    std::optional<std::string> attachmentPath;  // a local file
    std::vector<std::string> recipients;
};

enum class MessageComposeResult { Cancelled = 0, Sent = 1, Failed = 2, HandedOver = 3 };

class MessageComposer {
public:
    using Completion = std::function<void(MessageComposeResult)>;

    static std::shared_ptr<MessageComposer> shared();
    // Replaces it; null puts the sms road back.
    static void setShared(std::shared_ptr<MessageComposer> composer);

    MessageComposer() = default;
    virtual ~MessageComposer() = default;
    MessageComposer(const MessageComposer&) = delete;
    MessageComposer& operator=(const MessageComposer&) = delete;

    virtual bool canSendText() const;
    virtual void present(const TextMessage& message, Completion completion);

    // The "sms:" URL text of `message` (see above).
    static std::string smsURL(const TextMessage& message);
};

class ScriptedMessageComposer final : public MessageComposer {
public:
    bool canSendText() const override { return m_canSend; }
    void present(const TextMessage& message, Completion completion) override;

    void setCanSendText(bool canSend) { m_canSend = canSend; }
    void setResult(MessageComposeResult result) { m_result = result; }
    const std::vector<TextMessage>& messages() const { return m_messages; }

private:
    bool m_canSend = true;
    MessageComposeResult m_result = MessageComposeResult::Sent;
    std::vector<TextMessage> m_messages;
};

}  // namespace plat
