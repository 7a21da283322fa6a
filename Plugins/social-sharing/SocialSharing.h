#pragma once
// SocialSharing: the page shares text, a link, pictures and files through the share sheet
// (plat::ShareSheet), mail (plat::MailComposer), text messages (plat::MessageComposer),
// the social services' compose sheets (plat::ComposeSheet; none on a desktop), the "Open
// With" list of the applications that take a picture (Instagram and WhatsApp hand-offs),
// a WhatsApp URL, and the photo library.
//
// Actions (arguments by position; a missing position reads as null, a value of another
// kind than expected as null, a non-array where an array is expected as empty):
//   available                        OK 1
//   setIPadPopupCoordinates [x,y,w,h text]   stored; never answers
//   share [message, subject, files, url]     OK with whether a share completed
//   shareWithOptions [{message, subject, files, url}]   OK {"completed", "app"}
//   shareViaTwitter / shareViaFacebook [message, -, files, url]
//   shareViaFacebookWithPasteMessageHint [message, -, files, url, hint]
//   shareVia [message, -, files, url, service type]
//       Error "cancelled", OK with whether it was posted, or Error "not available"
//   canShareVia [-, -, -, -, target]  canShareViaEmail []   OK or Error "not available"
//   shareViaEmail [body, subject, to[], cc[], bcc[], attachments[]]
//       OK true only when sent (the desktop's mail hand-off answers false); Error "not
//       available"; Error "invalid attachment"
//   shareViaSMS [{message, subject, image}, "n1,n2"]   OK true only when sent
//   shareViaInstagram [caption, -, files]   OK once the "Open With" list closes
//   shareViaWhatsApp [message, -, files, url, address-book id, phone]
//       with a picture as for Instagram; otherwise a "whatsapp://send?…" URL, OK at once
//   saveToPhotoAlbum [files]   one answer per picture; Error "no valid image was passed"
//
// Attachments are loaded on the background queue (SharingAttachments.h); the flows then
// go on on the main thread. Copies a share sheet made are removed when it completes,
// except those handed to another program (mail, "Open With"), which stay in the
// application's tmp until it ends.
//
// The pending slot: mail, messages and the "Open With" hand-offs answer through one slot,
// taken in the order their actions arrived; a flow that a later one replaced still shows
// what it was asked to, but is not answered. The album answers its own call.
//
// Owned by the host; work that outlives an action holds the plugin weakly. Main thread,
// but for the loaders on the background queue.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HollinLib/HLNCallbackId.h"
#include "HollinLib/HLNPlugin.h"
#include "platform/ui/Rect.h"

class HLNPluginResult;

namespace plat {
class HttpClient;
class MailComposer;
class View;
class ViewController;
}  // namespace plat

namespace sharing {
class AttachmentLoader;
}

class SocialSharing : public HLNPlugin {
public:
    static constexpr const char* kClassName = "SocialSharing";
    // The service types of the named social services.
    static constexpr const char* kTwitterService = "com.apple.social.twitter";
    static constexpr const char* kFacebookService = "com.apple.social.facebook";
    static constexpr const char* kTencentWeiboService = "com.apple.social.tencentweibo";
    static constexpr const char* kSinaWeiboService = "com.apple.social.sinaweibo";

    SocialSharing();
    ~SocialSharing() override;

    std::string className() const override { return kClassName; }
    void pluginInitialize() override;

    void available(const HLNInvokedUrlCommand& command);
    void setIPadPopupCoordinates(const HLNInvokedUrlCommand& command);
    void share(const HLNInvokedUrlCommand& command);
    void shareWithOptions(const HLNInvokedUrlCommand& command);
    void shareViaTwitter(const HLNInvokedUrlCommand& command);
    void shareViaFacebook(const HLNInvokedUrlCommand& command);
    void shareViaFacebookWithPasteMessageHint(const HLNInvokedUrlCommand& command);
    void shareVia(const HLNInvokedUrlCommand& command);
    void canShareVia(const HLNInvokedUrlCommand& command);
    void canShareViaEmail(const HLNInvokedUrlCommand& command);
    void shareViaEmail(const HLNInvokedUrlCommand& command);
    void shareViaSMS(const HLNInvokedUrlCommand& command);
    void shareViaInstagram(const HLNInvokedUrlCommand& command);
    void shareViaWhatsApp(const HLNInvokedUrlCommand& command);
    void saveToPhotoAlbum(const HLNInvokedUrlCommand& command);

    // The popover rectangle of four integer texts; any other count gives the zero one.
    static plat::Rect popupRectFromCoordinates(const std::vector<std::string>& pieces);
    // Where a tablet's popover points: the page's coordinates, else centred below the
    // host view's bottom edge, 400 × 400.
    plat::Rect popupRect();
    // The page's popover coordinates: the stored ones, else what a synchronously
    // evaluating engine answers; none otherwise.
    std::optional<std::string> popupCoordinates();
    // The key window's root view controller, then down its presented chain.
    static std::shared_ptr<plat::ViewController> topMostViewController();
    // Whether a body holds an element tag ("<", then one or more characters but ">", then ">").
    static bool looksLikeHtml(const std::string& body);
    // The WhatsApp send URL of a message, a link, an address-book id and a phone number.
    static std::string whatsAppURL(const std::optional<std::string>& message, const std::optional<std::string>& link,
                                   const std::optional<std::string>& addressBookId,
                                   const std::optional<std::string>& phone);
    // Availability of a service type: whether the desktop offers a compose sheet for it
    // (plat::ComposeSheet; the default desktop offers none); below platform version 11
    // for the named services only. shareVia and the other compose flows ask it before
    // they load anything, and again when the sheet is done.
    static bool isAvailableForSharing(const std::string& serviceType);
    // What canShareVia answers: whether a share through `target` would go ahead now. The
    // name, in any case, is tried as "sms" (a program takes "sms:" URLs), "email" (one
    // takes "mailto:" URLs), "whatsapp" and "instagram" (one opens their URLs), in that
    // order; a name whose own test fails, and every other name, is a service type and
    // answers as isAvailableForSharing, the decision of shareVia with that name.
    static bool canShareViaTarget(const std::string& target);

private:
    struct Flow;
    void shareInternal(const HLNInvokedUrlCommand& command, const HLNValue& options, bool booleanResponse);
    void shareViaInternal(const HLNInvokedUrlCommand& command, const std::string& serviceType);
    void showPasteHint(const std::string& text, const std::string& hint);
    void handOffPicture(const HLNInvokedUrlCommand& command, std::uint64_t arrival, const std::string& file,
                        const std::shared_ptr<plat::View>& view);

    std::shared_ptr<sharing::AttachmentLoader> makeLoader() const;
    void send(const HLNPluginResult& result, const HLNCallbackId& callbackId);
    // The pending slot.
    std::uint64_t arrive() { return ++m_arrivals; }
    bool takeSlot(std::uint64_t arrival, const HLNCallbackId& callbackId);
    void answerSlot(std::uint64_t arrival, const HLNPluginResult& result);
    void cycleTheGlobalMailComposer();

    std::optional<std::string> m_popupCoordinates;
    std::shared_ptr<plat::HttpClient> m_http;
    std::uint64_t m_arrivals = 0;
    struct Pending {
        std::uint64_t arrival;
        HLNCallbackId callbackId;
    };
    std::optional<Pending> m_pending;
    std::shared_ptr<plat::MailComposer> m_mailComposer;
};
