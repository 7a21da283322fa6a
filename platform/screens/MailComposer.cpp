/*
 * Turns a MailMessage into a "mailto:" URL and hands it to the application. Addresses are
 * percent-encoded one byte at a time, joined by commas, and each later field is appended as a
 * query parameter. The shared instance comes from SharedInstance. Both present() versions post the
 * completion to the main queue instead of calling it directly; the scripted one also records each
 * message and answers with its set result.
 */
#include "platform/screens/MailComposer.h"

#include <string_view>

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Url.h"
#include "platform/ui/Application.h"
#include "platform/ui/SharedInstance.h"

namespace plat {

namespace {

std::string encodeValue(std::string_view text) { return Url::percentEncode(text, Url::CharacterSet::Unreserved); }

// An address as the URL holds it, "@" kept; none (logged) for one with a line break.
std::optional<std::string> encodeAddress(std::string_view address)
{
    // An address holding CR or LF is dropped whole, before any encoding.
    if (address.find_first_of("\r\n") != std::string_view::npos) {
        log("MailComposer: an address with a line break is left out");
        return std::nullopt;
    }
    std::string encoded;
    for (const char c : address)
        encoded += c == '@' ? std::string("@") : encodeValue(std::string_view(&c, 1));
    return encoded;
}

std::string joinAddresses(const std::vector<std::string>& addresses)
{
    std::string joined;
    for (const auto& address : addresses) {
        if (auto encoded = encodeAddress(address))
            joined += (joined.empty() ? "" : ",") + *encoded;
    }
    return joined;
}

void addParameter(std::string& url, std::string_view name, const std::string& encodedValue)
{
    // The first parameter gets "?" and later ones "&". Encoded addresses can never hold a literal
    // "?".
    url += url.find('?') == std::string::npos ? '?' : '&';
    url += name;
    url += '=';
    url += encodedValue;
}

}  // namespace

std::shared_ptr<MailComposer> MailComposer::shared() { return SharedInstance<MailComposer>::get(); }

void MailComposer::setShared(std::shared_ptr<MailComposer> composer)
{
    SharedInstance<MailComposer>::set(std::move(composer));
}

bool MailComposer::canSendMail() const { return Application::shared()->canOpenURL(*Url::parse("mailto:")); }

std::string MailComposer::mailtoURL(const MailMessage& message)
{
    std::string url = "mailto:" + joinAddresses(message.to);
    if (message.subject) {
        std::string subject = *message.subject;
        for (char& c : subject) {
            if (c == '\r' || c == '\n')
                c = ' ';
        }
        addParameter(url, "subject", encodeValue(subject));
    }
    if (!message.body.empty())
        addParameter(url, "body", encodeValue(message.body));
    // cc and bcc are left out when empty or when every address was dropped.
    if (const auto cc = joinAddresses(message.cc); !cc.empty())
        addParameter(url, "cc", cc);
    if (const auto bcc = joinAddresses(message.bcc); !bcc.empty())
        addParameter(url, "bcc", bcc);
    for (const auto& attachment : message.attachments) {
        // Attachments with no file URL are skipped; the URL text is itself percent-encoded.
        if (const auto file = Url::fileUrl(attachment.path))
            addParameter(url, "attach", encodeValue(file->absoluteString()));
    }
    return url;
}

void MailComposer::present(const MailMessage& message, Completion completion)
{
    const auto url = Url::parse(mailtoURL(message));
    // The result is Failed both when the text does not parse and when openURL refuses it.
    const bool handedOver = url && Application::shared()->openURL(*url);
    if (!handedOver)
        log("MailComposer: no program took the mail");
    mainQueue().post([completion = std::move(completion), handedOver] {
        if (completion)
            completion(handedOver ? MailComposeResult::HandedOver : MailComposeResult::Failed);
    });
}

void ScriptedMailComposer::present(const MailMessage& message, Completion completion)
{
    m_messages.push_back(message);
    // The result is captured now, so a later setResult does not change pending completions.
    mainQueue().post([completion = std::move(completion), result = m_result] {
        if (completion)
            completion(result);
    });
}

}  // namespace plat
