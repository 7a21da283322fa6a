#pragma once
// Composes an e-mail for the person to send. Two backends:
// - the mailto road (this class, the default): the message becomes an RFC 6068 "mailto:"
//   URL handed to Application::openURL, which on the desktop is the default handler of
//   the scheme (GIO, never a shell). The outcome lies with that program, so the answer is
//   HandedOver, or Failed when no program took the URL. Mail can be sent when some
//   program takes "mailto:" URLs.
// - ScriptedMailComposer (tests): a can-send switch, every message recorded, a scripted
//   result.
//
// The URL: the to-addresses joined by ",", then "subject", "body", "cc", "bcc" and one
// "attach" per file (its file:// URL, for the clients that read it). Every address and
// value is percent-encoded, keeping the unreserved characters and, in addresses, "@".
// An address holding a line break is left out (logged); line breaks in the subject
// become blanks. An HTML body goes as it is (the URL has no HTML flag).
//
// One shared instance (shared()), replaceable. Main thread only; the completion comes
// later, on the main queue, never inside present().
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

struct MailAttachment {
    std::string path;  // a local file
    std::optional<std::string> mimeType;
    std::string fileName;  // the name the recipient sees
};

struct MailMessage {
    std::string body;
    bool isHTML = false;
    std::optional<std::string> subject;
    std::vector<std::string> to;
    std::vector<std::string> cc;
    std::vector<std::string> bcc;
    std::vector<MailAttachment> attachments;
};

enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3, HandedOver = 4 };

class MailComposer {
public:
    using Completion = std::function<void(MailComposeResult)>;

    static std::shared_ptr<MailComposer> shared();
    // Replaces it; null puts the mailto road back.
    static void setShared(std::shared_ptr<MailComposer> composer);

    MailComposer() = default;
    virtual ~MailComposer() = default;
    MailComposer(const MailComposer&) = delete;
    MailComposer& operator=(const MailComposer&) = delete;

    virtual bool canSendMail() const;
    virtual void present(const MailMessage& message, Completion completion);

    // The "mailto:" URL text of `message` (see above).
    static std::string mailtoURL(const MailMessage& message);
};

class ScriptedMailComposer final : public MailComposer {
public:
    bool canSendMail() const override { return m_canSend; }
    void present(const MailMessage& message, Completion completion) override;

    void setCanSendMail(bool canSend) { m_canSend = canSend; }
    void setResult(MailComposeResult result) { m_result = result; }
    const std::vector<MailMessage>& messages() const { return m_messages; }

private:
    bool m_canSend = true;
    MailComposeResult m_result = MailComposeResult::Sent;
    std::vector<MailMessage> m_messages;
};

}  // namespace plat
