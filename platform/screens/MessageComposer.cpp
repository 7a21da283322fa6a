/*
 * Builds an "sms:" URL from a message's recipients and body and hands it to the application to
 * open, reporting the outcome on the main queue. A scripted subclass records each message and
 * answers with a preset result instead. Both present() paths post the completion rather than
 * calling it directly, so callers always receive it after present() has returned.
 */
#include "platform/screens/MessageComposer.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Url.h"
#include "platform/ui/Application.h"
#include "platform/ui/SharedInstance.h"

namespace plat {

std::shared_ptr<MessageComposer> MessageComposer::shared() { return SharedInstance<MessageComposer>::get(); }

void MessageComposer::setShared(std::shared_ptr<MessageComposer> composer)
{
    SharedInstance<MessageComposer>::set(std::move(composer));
}

// Asks only whether some program handles the sms scheme, not whether a particular message could be
// sent.
bool MessageComposer::canSendText() const { return Application::shared()->canOpenURL(*Url::parse("sms:")); }

std::string MessageComposer::smsURL(const TextMessage& message)
{
    std::string url = "sms:";
    bool first = true;
    for (const auto& recipient : message.recipients) {
        // Empty recipients are skipped without using up the first flag, so the URL gets no leading
        // or doubled comma.
        if (recipient.empty())
            continue;
        // A number's leading "+" stays as it is.
        std::string encoded;
        for (const char c : recipient)
            encoded += c == '+' ? std::string("+") : Url::percentEncode(std::string_view(&c, 1), Url::CharacterSet::Unreserved);
        url += (first ? "" : ",") + encoded;
        first = false;
    }
    if (!message.body.empty())
        url += "?body=" + Url::percentEncode(message.body, Url::CharacterSet::Unreserved);
    return url;
}

void MessageComposer::present(const TextMessage& message, Completion completion)
{
    if (message.attachmentPath)
        log("MessageComposer: the attachment cannot go with a text message and is not handed over");
    // If parsing fails, url is empty and the message counts as not handed over, which gives
    // Failed.
    const auto url = Url::parse(smsURL(message));
    const bool handedOver = url && Application::shared()->openURL(*url);
    if (!handedOver)
        log("MessageComposer: no program took the message");
    // A null completion is allowed and is simply skipped when the posted task runs.
    mainQueue().post([completion = std::move(completion), handedOver] {
        if (completion)
            completion(handedOver ? MessageComposeResult::HandedOver : MessageComposeResult::Failed);
    });
}

void ScriptedMessageComposer::present(const TextMessage& message, Completion completion)
{
    // The message is recorded before the result is posted, so a test sees it in messages() as soon
    // as present() returns. The result is captured at call time, so a later setResult() does not
    // change it.
    m_messages.push_back(message);
    mainQueue().post([completion = std::move(completion), result = m_result] {
        if (completion)
            completion(result);
    });
}

}  // namespace plat
