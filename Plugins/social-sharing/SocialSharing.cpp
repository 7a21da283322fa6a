/*
 * Carries a page's sharing commands to the platform's share sheet, its social compose sheets, the
 * mail and message composers, other applications and the photo library. Each command reads its
 * arguments on the calling thread, loads its attachments through a fresh AttachmentLoader on the
 * background queue, then posts to the main queue to present the screen. Closures hold the plugin
 * weakly, so a flow that outlives it only removes its copies or stops. Mail, message and hand-off
 * flows share one pending slot keyed by arrival number, so a flow whose slot was taken by a later
 * arrival never answers. Copies are removed once the flow ends, or kept when a composer or another
 * application reads them later.
 */
#include "Plugins/social-sharing/SocialSharing.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNPluginResult.h"
#include "HollinLib/HLNViewController.h"
#include "HollinLib/HLNWebViewEngineProtocol.h"
#include "Plugins/file/HLNFile.h"
#include "Plugins/social-sharing/SharingAttachments.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NewFile.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/foundation/Url.h"
#include "platform/media/AssetStore.h"
#include "platform/media/PictureFiles.h"
#include "platform/net/HttpClient.h"
#include "platform/screens/ComposeSheet.h"
#include "platform/screens/MailComposer.h"
#include "platform/screens/MessageComposer.h"
#include "platform/screens/ShareSheet.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/DocumentInteraction.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace {

using plat::Url;

// The error text the page gets whenever a service, composer or hand-off cannot be used.
constexpr const char* kNotAvailable = "not available";
// The answer for Instagram and photo-album flows when no reference gave a picture.
constexpr const char* kNoValidImage = "no valid image was passed";
// Script evaluated in the page to ask for the popover anchor when none was set by
// setIPadPopupCoordinates.
constexpr const char* kPopupScript = "window.plugins.socialsharing.iPadPopupCoordinates();";
// Pasteboard type under which captions and paste hints are placed as plain text.
constexpr const char* kPlainTextType = "public.utf8-plain-text";
// The paste hint waits this long after the Facebook sheet is requested, so it shows over that
// sheet.
constexpr auto kHintDelay = std::chrono::seconds(1);
// How long the paste hint stays before it is dismissed.
constexpr auto kHintDuration = std::chrono::milliseconds(2800);

// An error answer carrying `message` as its text.
HLNPluginResult error(const char* message)
{
    return HLNPluginResult::resultWithStatusMessageAsString(HLNResultStatus::Error, message);
}

// A plain OK answer with no message.
HLNPluginResult ok() { return HLNPluginResult::resultWithStatus(HLNResultStatus::OK); }

// A text value, or none for anything else.
std::optional<std::string> text(const HLNValue& value)
{
    // Numbers, nulls, arrays and objects all give none; only a JSON string passes.
    return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
}

// An id or a number the page gives as a text or a number.
std::optional<std::string> textOrNumber(const HLNValue& value)
{
    // Integers are written with dump(), so 42 becomes "42"; a floating-point number is neither
    // integer nor text and gives none.
    if (value.is_number_integer() || value.is_number_unsigned())
        return value.dump();
    return text(value);
}

// An array's entries as optional texts (non-texts read as null); a non-array is empty.
std::vector<std::optional<std::string>> references(const HLNValue& value)
{
    // Positions are kept: ["a", 3, null] gives "a", none, none, and the loader answers none for
    // each empty entry.
    std::vector<std::optional<std::string>> result;
    if (value.is_array()) {
        for (const auto& entry : value)
            result.push_back(text(entry));
    }
    return result;
}

// An array's texts (others left out); a non-array is empty.
std::vector<std::string> texts(const HLNValue& value)
{
    std::vector<std::string> result;
    // Unlike references(), the non-text entries are dropped, so [ "a", 3 ] gives just "a".
    for (auto& entry : references(value)) {
        if (entry)
            result.push_back(std::move(*entry));
    }
    return result;
}

// The pieces of `text` between the `separator`s, empty ones included.
std::vector<std::string> split(const std::string& text, char separator)
{
    // Example: "a,,b" gives "a", "", "b"; "" gives one empty piece; "1,2," gives "1", "2", "".
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (auto at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    // The text after the last separator is always added, so the result is never empty.
    pieces.push_back(text.substr(start));
    return pieces;
}

// A key's value, or null when `object` is not an object or lacks the key; the caller's text() then
// gives none.
HLNValue member(const HLNValue& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? HLNValue(nullptr) : *found;
}

// One folder of the application's container; empty without a container.
std::string folderOf(std::string (plat::AppDirs::*folder)() const)
{
    // `folder` is a member pointer such as &plat::AppDirs::temporaryDirectory, applied to the
    // current container.
    const auto dirs = plat::AppDirs::current();
    return dirs ? ((*dirs).*folder)() : std::string();
}

// Writes the picture's JPEG (quality 1) as `name` in `folder`, replacing the plugin's own
// earlier file of that name; its path, or none.
std::optional<std::string> writeJpeg(const plat::Bytes& picture, const std::string& folder, const std::string& name)
{
    // No container gives an empty folder, so no picture file is written.
    if (folder.empty())
        return std::nullopt;
    const auto jpeg = plat::pictureAsJpeg(picture, 1.0);
    if (!jpeg)
        return std::nullopt;
    std::error_code ignored;
    // The folder may not exist yet; a failure here shows up when it is opened below.
    std::filesystem::create_directories(folder, ignored);
    // O_PATH opens the folder only as an anchor for the relative create, unlink and commit calls.
    plat::UniqueFd folderFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd)
        return std::nullopt;
    // The JPEG bytes are written fully before commit gives the file its name.
    auto file = plat::NewFile::create(folderFd.get());
    if (!file || !file->write(jpeg->data(), jpeg->size()))
        return std::nullopt;
    ::unlinkat(folderFd.get(), name.c_str(), 0);
    if (!file->commit(name)) {
        plat::log("SocialSharing: cannot write " + folder + "/" + name + ": " + std::strerror(file->error()));
        return std::nullopt;
    }
    return folder + "/" + name;
}

}  // namespace

SocialSharing::SocialSharing()
{
    // Each page action name is bound to its handler.
    addAction("available", &SocialSharing::available);
    addAction("setIPadPopupCoordinates", &SocialSharing::setIPadPopupCoordinates);
    addAction("share", &SocialSharing::share);
    addAction("shareWithOptions", &SocialSharing::shareWithOptions);
    addAction("shareViaTwitter", &SocialSharing::shareViaTwitter);
    addAction("shareViaFacebook", &SocialSharing::shareViaFacebook);
    addAction("shareViaFacebookWithPasteMessageHint", &SocialSharing::shareViaFacebookWithPasteMessageHint);
    addAction("shareVia", &SocialSharing::shareVia);
    addAction("canShareVia", &SocialSharing::canShareVia);
    addAction("canShareViaEmail", &SocialSharing::canShareViaEmail);
    addAction("shareViaEmail", &SocialSharing::shareViaEmail);
    addAction("shareViaSMS", &SocialSharing::shareViaSMS);
    addAction("shareViaInstagram", &SocialSharing::shareViaInstagram);
    addAction("shareViaWhatsApp", &SocialSharing::shareViaWhatsApp);
    addAction("saveToPhotoAlbum", &SocialSharing::saveToPhotoAlbum);
}

SocialSharing::~SocialSharing() = default;

void SocialSharing::pluginInitialize()
{
    // The mail composer is first checked on the main queue, after initialization.
    plat::mainQueue().post(weakCall<&SocialSharing::cycleTheGlobalMailComposer>());
}

void SocialSharing::cycleTheGlobalMailComposer()
{
    // The shared composer is held only while it can send mail; otherwise the member is cleared.
    auto composer = plat::MailComposer::shared();
    m_mailComposer = composer->canSendMail() ? composer : nullptr;
}

std::shared_ptr<sharing::AttachmentLoader> SocialSharing::makeLoader() const
{
    // Lazily creates the one HTTP client that every loader of this plugin shares.
    auto* self = const_cast<SocialSharing*>(this);
    if (!self->m_http)
        self->m_http = std::make_shared<plat::HttpClient>();
    const auto dirs = plat::AppDirs::current();
    // Copies go under <temporary directory>/SocialSharing; without a container the folder text is
    // empty.
    return std::make_shared<sharing::AttachmentLoader>(
        m_http, dirs ? dirs->temporaryDirectory() + "/SocialSharing" : "", HLNFile::pageFileSystems(*this));
}

void SocialSharing::send(const HLNPluginResult& result, const HLNCallbackId& callbackId)
{
    // Without a command delegate the result is dropped.
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, callbackId);
}

bool SocialSharing::takeSlot(std::uint64_t arrival, const HLNCallbackId& callbackId)
{
    // A pending flow with a larger arrival number keeps the slot and this one is refused;
    // otherwise this flow replaces it.
    if (m_pending && m_pending->arrival > arrival)
        return false;
    m_pending = Pending {arrival, callbackId};
    return true;
}

void SocialSharing::answerSlot(std::uint64_t arrival, const HLNPluginResult& result)
{
    // Only the flow that holds the slot answers; a replaced flow's result is dropped, and the slot
    // is cleared before the send.
    if (!m_pending || m_pending->arrival != arrival)
        return;
    const HLNCallbackId callbackId = m_pending->callbackId;
    m_pending.reset();
    send(result, callbackId);
}

// --- the share sheet ---

void SocialSharing::available(const HLNInvokedUrlCommand& command)
{
    // Answers OK with the number 1, so the page can tell the plugin is there.
    send(HLNPluginResult::resultWithStatusMessageAsInt(HLNResultStatus::OK, 1), command.callbackId());
}

void SocialSharing::setIPadPopupCoordinates(const HLNInvokedUrlCommand& command)
{
    // Stored text such as "10,20,300,400" is used by popupCoordinates before asking the page; a
    // non-text argument clears it.
    m_popupCoordinates = command.stringArgumentAtIndex(0);
}

void SocialSharing::share(const HLNInvokedUrlCommand& command)
{
    HLNValue options = HLNValue::object();
    // The positional arguments 0 to 3 become the option keys that shareWithOptions reads from its
    // one object.
    const char* keys[] = {"message", "subject", "files", "url"};
    for (std::size_t i = 0; i < 4; ++i)
        options[keys[i]] = command.argumentAtIndex(i);
    // True: share answers with a bare completed flag, while shareWithOptions answers with a
    // dictionary.
    shareInternal(command, options, true);
}

void SocialSharing::shareWithOptions(const HLNInvokedUrlCommand& command)
{
    shareInternal(command, command.argumentAtIndex(0), false);
}

void SocialSharing::shareInternal(const HLNInvokedUrlCommand& command, const HLNValue& options, bool booleanResponse)
{
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    // Missing or non-text options become none and are left out of the sheet.
    const auto message = text(member(options, "message"));
    const auto subject = text(member(options, "subject"));
    const auto files = references(member(options, "files"));
    const auto link = text(member(options, "url"));
    const HLNCallbackId callbackId = command.callbackId();
    auto loader = makeLoader();
    auto weakSelf = weakFromThis(this);
    // Attachments may be downloads or file reads, so they are loaded off the main queue.
    delegate->runInBackground([weakSelf, loader, message, subject, files, link, callbackId, booleanResponse] {
        plat::ShareItems items;
        if (message)
            items.texts.push_back(*message);
        // Each reference is tried as a picture first, then as a file; one that is neither is left
        // out without an error.
        for (const auto& reference : files) {
            if (auto picture = loader->picture(reference))
                items.pictures.push_back({std::move(picture->bytes), std::move(picture->name), std::move(picture->path)});
            else if (auto file = loader->file(reference))
                items.files.push_back(std::move(*file));
        }
        if (link)
            items.link = Url::escapeLinkText(*link);
        // The sheet is built and shown on the main queue; the loader rides along so its copies can
        // be settled at completion.
        plat::mainQueue().post([weakSelf, loader, items = std::move(items), subject, callbackId, booleanResponse] {
            auto self = weakSelf.lock();
            if (!self) {
                // With the plugin gone nothing is presented, so the copies are removed at once.
                loader->removeCopies();
                return;
            }
            auto sheet = std::make_shared<plat::ShareSheet>(items);
            sheet->setSubject(subject);
            // An application can list activity types to hide in its Info dictionary; an empty or
            // non-array value hides none.
            if (const auto excluded = plat::Bundle::main()->objectForInfoDictionaryKey("SocialSharingExcludeActivities");
                excluded && excluded->is_array() && !excluded->empty())
                sheet->setExcludedActivityTypes(texts(*excluded));
            // On a tablet the sheet is a popover anchored to the web view at popupRect().
            if (plat::Application::shared()->userInterfaceIdiom() == plat::UserInterfaceIdiom::Pad)
                sheet->setPopoverAnchor(self->webView(), self->popupRect());
            sheet->setCompletion([weakSelf, loader, callbackId, booleanResponse](std::optional<std::string> activity,
                                                                                 bool completed) {
                // What another program was handed reads the copies after this.
                if (activity == plat::kMailActivity || activity == plat::kOpenWithActivity)
                    loader->keepCopies();
                else
                    loader->removeCopies();
                auto self = weakSelf.lock();
                if (!self)
                    return;
                // Example: shareWithOptions completed through mail answers {"completed": true,
                // "app": the mail activity}; no activity gives "app": "".
                if (booleanResponse)
                    self->send(HLNPluginResult::resultWithStatusMessageAsBool(HLNResultStatus::OK, completed), callbackId);
                else
                    self->send(HLNPluginResult::resultWithStatusMessageAsDictionary(
                                   HLNResultStatus::OK, {{"completed", completed}, {"app", activity.value_or("")}}),
                               callbackId);
            });
            // Presented over the top-most screen, so it also shows when another screen is up.
            sheet->present(topMostViewController());
        });
    });
}

plat::Rect SocialSharing::popupRectFromCoordinates(const std::vector<std::string>& pieces)
{
    // Anything other than exactly four pieces gives an empty rectangle.
    if (pieces.size() != 4)
        return {};
    double values[4];
    for (std::size_t i = 0; i < 4; ++i)
        values[i] = static_cast<double>(plat::parseLeadingInteger(pieces[i]).value_or(0));
    return plat::Rect {values[0], values[1], values[2], values[3]};
}

std::optional<std::string> SocialSharing::popupCoordinates()
{
    // A value set by setIPadPopupCoordinates is used without asking the page.
    if (m_popupCoordinates)
        return m_popupCoordinates;
    std::optional<std::string> answer;
    if (auto engine = webViewEngine()) {
        // Only an answer the engine delivers while evaluateJavaScript is still running is taken;
        // otherwise the result is none.
        bool inside = true;
        engine->evaluateJavaScript(kPopupScript, [&answer, &inside](const HLNValue& result, const std::optional<std::string>&) {
            if (inside && result.is_string())
                answer = result.get<std::string>();
        });
        inside = false;
    }
    return answer;
}

plat::Rect SocialSharing::popupRect()
{
    const auto coordinates = popupCoordinates();
    // No answer, or the page's "-1,-1,-1,-1", falls back to a 400 by 400 box centred across the
    // host view's width at its bottom edge.
    if (!coordinates || *coordinates == "-1,-1,-1,-1") {
        auto view = hostView();
        const plat::Size size = view ? view->bounds().size : plat::Size {};
        // Example: a host view 1024 wide and 768 high gives x 312, y 768, width 400, height 400.
        return popupRectFromCoordinates({std::to_string(static_cast<long long>(size.width / 2 - 200)),
                                         std::to_string(static_cast<long long>(size.height)), "400", "400"});
    }
    return popupRectFromCoordinates(split(*coordinates, ','));
}

std::shared_ptr<plat::ViewController> SocialSharing::topMostViewController()
{
    // Follows the chain of presented screens from the key window's root to the last one.
    auto window = plat::Application::shared()->keyWindow();
    auto top = window ? window->rootViewController() : nullptr;
    while (top && top->presentedViewController())
        top = top->presentedViewController();
    return top;
}

// --- the social services ---

bool SocialSharing::isAvailableForSharing(const std::string& serviceType)
{
    // Below platform version 11.0 only the four named services are considered; any other type is
    // unavailable there.
    if (plat::compareVersions(plat::Device::current().platformVersion(), "11.0") < 0) {
        const char* named[] = {kFacebookService, kTwitterService, kTencentWeiboService, kSinaWeiboService};
        if (std::find(std::begin(named), std::end(named), serviceType) == std::end(named))
            return false;
    }
    return plat::ComposeSheet::shared()->isAvailable(serviceType);
}

bool SocialSharing::canShareViaTarget(const std::string& target)
{
    // Special targets match in any case ("SMS" counts as "sms"); other targets go on to the
    // service check as given.
    const std::string name = plat::lowercase(target);
    auto& application = *plat::Application::shared();
    if (name == "sms" && plat::MessageComposer::shared()->canSendText())
        return true;
    if (name == "email" && plat::MailComposer::shared()->canSendMail())
        return true;
    // WhatsApp and Instagram count as available when their URL schemes can be opened.
    if (name == "whatsapp" && application.canOpenURL(*Url::parse("whatsapp://app")))
        return true;
    if (name == "instagram" && application.canOpenURL(*Url::parse("instagram://app")))
        return true;
    return isAvailableForSharing(target);
}

void SocialSharing::shareViaTwitter(const HLNInvokedUrlCommand& command) { shareViaInternal(command, kTwitterService); }

void SocialSharing::shareViaFacebook(const HLNInvokedUrlCommand& command) { shareViaInternal(command, kFacebookService); }

void SocialSharing::shareViaFacebookWithPasteMessageHint(const HLNInvokedUrlCommand& command)
{
    // The hint is scheduled only when a message text is given; argument 4 is its hint text, empty
    // when missing.
    if (const auto message = command.stringArgumentAtIndex(0)) {
        const std::string hint = command.stringArgumentAtIndex(4).value_or("");
        auto weakSelf = weakFromThis(this);
        // The sheet is requested at once below; the hint follows after kHintDelay, and only while
        // the plugin lives.
        plat::mainQueue().postAfter(kHintDelay, [weakSelf, message = *message, hint] {
            if (auto self = weakSelf.lock())
                self->showPasteHint(message, hint);
        });
    }
    shareViaInternal(command, kFacebookService);
}

void SocialSharing::showPasteHint(const std::string& message, const std::string& hint)
{
    // On old platforms the hint is skipped unless the Facebook application's scheme can be opened.
    if (plat::compareVersions(plat::Device::current().platformVersion(), "11.0") < 0
        && !plat::Application::shared()->canOpenURL(*Url::parse("fb://")))
        return;
    // The message goes to the general pasteboard so the user can paste it into the sheet.
    plat::Pasteboard::general()->setValue(message, kPlainTextType);
    auto presenter = plat::AlertPresenter::shared();
    // A zero id means the presenter refused because another dialog is showing.
    const plat::AlertId id = presenter->present(plat::Alert {"", hint, {}}, [](auto, auto) {});
    if (!id) {
        plat::log("SocialSharing: another dialog is showing; the paste hint was not shown");
        return;
    }
    std::weak_ptr<plat::AlertPresenter> weakPresenter = presenter;
    // The alert is dismissed after kHintDuration; the presenter is held weakly so this does not
    // keep it alive.
    plat::mainQueue().postAfter(kHintDuration, [weakPresenter, id] {
        if (auto live = weakPresenter.lock())
            live->dismiss(id);
    });
}

void SocialSharing::shareVia(const HLNInvokedUrlCommand& command)
{
    // Argument 4 names the service type; a missing one gives "", which is then checked like any
    // other type.
    shareViaInternal(command, command.stringArgumentAtIndex(4).value_or(""));
}

void SocialSharing::shareViaInternal(const HLNInvokedUrlCommand& command, const std::string& serviceType)
{
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    // Unavailable services are refused before any attachment is loaded.
    if (!isAvailableForSharing(serviceType)) {
        send(error(kNotAvailable), command.callbackId());
        return;
    }
    plat::ComposeContent content;
    content.serviceType = serviceType;
    content.initialText = command.stringArgumentAtIndex(0);
    if (const auto link = command.stringArgumentAtIndex(3))
        content.urls.push_back(Url::escapeLinkText(*link));
    // Argument 2 holds the file references; only those that give pictures reach the compose sheet.
    const auto files = references(command.argumentAtIndex(2));
    const HLNCallbackId callbackId = command.callbackId();
    auto loader = makeLoader();
    auto weakSelf = weakFromThis(this);
    delegate->runInBackground([weakSelf, loader, content, files, callbackId]() mutable {
        for (const auto& reference : files) {
            if (auto picture = loader->picture(reference))
                content.images.push_back(std::move(picture->bytes));
        }
        // The compose sheet takes the picture bytes themselves, so the loader's copies are removed
        // before it is shown.
        loader->removeCopies();
        plat::mainQueue().post([weakSelf, content = std::move(content), callbackId] {
            auto self = weakSelf.lock();
            if (!self)
                return;
            const std::string type = content.serviceType;
            const bool shown = plat::ComposeSheet::shared()->present(content, [weakSelf, type, callbackId](bool done) {
                auto self = weakSelf.lock();
                if (!self)
                    return;
                // Cancelling answers "cancelled"; a finished sheet answers true only while the
                // service is still available.
                if (!done)
                    self->send(error("cancelled"), callbackId);
                else if (isAvailableForSharing(type))
                    self->send(HLNPluginResult::resultWithStatusMessageAsBool(HLNResultStatus::OK, true), callbackId);
                else
                    self->send(error(kNotAvailable), callbackId);
                // Dismisses whatever the host has presented, once the sheet's result is answered.
                if (auto host = self->hostViewController(); host && host->presentedViewController())
                    host->dismissViewControllerAnimated(true);
            });
            // A sheet that could not be shown answers "not available" right away.
            if (!shown)
                self->send(error(kNotAvailable), callbackId);
        });
    });
}

void SocialSharing::canShareVia(const HLNInvokedUrlCommand& command)
{
    // Argument 4 is the target name; "sms", "email", "whatsapp" and "instagram" are checked
    // specially.
    const bool available = canShareViaTarget(command.stringArgumentAtIndex(4).value_or(""));
    send(available ? ok() : error(kNotAvailable), command.callbackId());
}

void SocialSharing::canShareViaEmail(const HLNInvokedUrlCommand& command)
{
    send(plat::MailComposer::shared()->canSendMail() ? ok() : error(kNotAvailable), command.callbackId());
}

// --- mail and messages ---

bool SocialSharing::looksLikeHtml(const std::string& body)
{
    // A '<' counts only when the next '<' or '>' after it is a '>' with at least one character
    // between: "<b>" counts, "a < b" and "<>" do not, and in "<<p>" the second '<' counts.
    for (auto open = body.find('<'); open != std::string::npos; open = body.find('<', open + 1)) {
        const auto close = body.find_first_of("<>", open + 1);
        if (close != std::string::npos && body[close] == '>' && close > open + 1)
            return true;
    }
    return false;
}

void SocialSharing::shareViaEmail(const HLNInvokedUrlCommand& command)
{
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    // Refused before any attachment is read when mail cannot be sent.
    if (!plat::MailComposer::shared()->canSendMail()) {
        send(error(kNotAvailable), command.callbackId());
        return;
    }
    // Refreshes the held composer before the message is built.
    cycleTheGlobalMailComposer();
    plat::MailMessage message;
    if (const auto body = command.stringArgumentAtIndex(0)) {
        message.body = *body;
        message.isHTML = looksLikeHtml(*body);
    }
    message.subject = command.stringArgumentAtIndex(1);
    message.to = texts(command.argumentAtIndex(2));
    message.cc = texts(command.argumentAtIndex(3));
    message.bcc = texts(command.argumentAtIndex(4));
    // The arrival number taken here orders this flow against other composer and hand-off flows for
    // the pending slot.
    const auto arrival = arrive();
    const HLNCallbackId callbackId = command.callbackId();
    auto loader = makeLoader();
    auto weakSelf = weakFromThis(this);
    // The attachments are read where the command holds them (a data URL may be large):
    // the command's copies share its arguments.
    delegate->runInBackground([weakSelf, loader, message, command, arrival, callbackId]() mutable {
        // Used when argument 5 is missing or not an array, so a mail without attachments is valid.
        static const HLNValue none = HLNValue::array();
        const HLNValue& arguments = command.arguments();
        const HLNValue& attachments = arguments.size() > 5 && arguments[5].is_array() ? arguments[5] : none;
        bool valid = true;
        // The first entry that gives no file stops the loop and fails the whole mail.
        for (const auto& entry : attachments) {
            const auto reference =
                entry.is_string() ? std::optional<std::string_view>(entry.get_ref<const std::string&>()) : std::nullopt;
            const auto path = loader->file(reference);
            // A non-text entry gives no file, so the loop stops before its reference is read
            // below.
            if (!path) {
                valid = false;
                break;
            }
            // The name and MIME type come from the reference text before any "?".
            const std::string_view base = sharing::basenameFromAttachmentPath(*reference);
            if (const auto header = base.find("data:") != std::string_view::npos ? sharing::parseDataUrlHeader(base)
                                                                                 : std::nullopt) {
                // A data URL attaches under its own MIME type and its df: name, else
                // "attachment.<subtype>".
                message.attachments.push_back({*path, header->mimeType, sharing::dataUrlFileName(*header)});
            } else {
                // Example: "www/img/a.png?v=2" gives the name "a.png" and the MIME type of "png",
                // none when the extension is unknown.
                const std::string name(base);
                message.attachments.push_back({*path, sharing::mimeTypeFromFileExtension(plat::pathExtension(name)),
                                               plat::lastPathComponent(name)});
            }
        }
        // A failed mail removes what was already copied; a valid one keeps the copies for the
        // composer.
        if (!valid)
            loader->removeCopies();
        else
            loader->keepCopies();  // the mail program reads them later
        plat::mainQueue().post([weakSelf, message = std::move(message), valid, arrival, callbackId] {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (!valid) {
                self->send(error("invalid attachment"), callbackId);
                return;
            }
            // The slot is taken before the composer shows, so its result answers this flow unless
            // a later one replaced it.
            self->takeSlot(arrival, callbackId);
            plat::MailComposer::shared()->present(message, [weakSelf, arrival](plat::MailComposeResult result) {
                auto self = weakSelf.lock();
                if (!self)
                    return;
                self->cycleTheGlobalMailComposer();
                // Only a sent mail answers true; saved, cancelled or failed mails answer false.
                self->answerSlot(arrival, HLNPluginResult::resultWithStatusMessageAsBool(
                                              HLNResultStatus::OK, result == plat::MailComposeResult::Sent));
            });
        });
    });
}

void SocialSharing::shareViaSMS(const HLNInvokedUrlCommand& command)
{
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    // Refused before any attachment is read when texts cannot be sent.
    if (!plat::MessageComposer::shared()->canSendText()) {
        send(error(kNotAvailable), command.callbackId());
        return;
    }
    const HLNValue options = command.argumentAtIndex(0);
    plat::TextMessage message;
    // The options are argument 0; a missing message becomes an empty body.
    message.body = text(member(options, "message")).value_or("");
    message.subject = text(member(options, "subject"));
    const auto image = text(member(options, "image"));
    if (const auto numbers = command.stringArgumentAtIndex(1))
        message.recipients = split(*numbers, ',');
    const auto arrival = arrive();
    const HLNCallbackId callbackId = command.callbackId();
    auto loader = makeLoader();
    auto weakSelf = weakFromThis(this);
    delegate->runInBackground([weakSelf, loader, message, image, arrival, callbackId]() mutable {
        // A reference that gives no file leaves the message without an attachment; the message is
        // still shown.
        if (image)
            message.attachmentPath = loader->file(image);
        loader->keepCopies();  // the messages program reads them later
        plat::mainQueue().post([weakSelf, message = std::move(message), arrival, callbackId] {
            auto self = weakSelf.lock();
            if (!self)
                return;
            // The slot is taken on the main queue just before the composer shows.
            self->takeSlot(arrival, callbackId);
            plat::MessageComposer::shared()->present(message, [weakSelf, arrival](plat::MessageComposeResult result) {
                if (auto self = weakSelf.lock())
                    self->answerSlot(arrival, HLNPluginResult::resultWithStatusMessageAsBool(
                                                  HLNResultStatus::OK, result == plat::MessageComposeResult::Sent));
            });
        });
    });
}

// --- hand-offs to other applications ---

void SocialSharing::handOffPicture(const HLNInvokedUrlCommand& command, std::uint64_t arrival, const std::string& file,
                                   const std::shared_ptr<plat::View>& view)
{
    // The file is handed over as a file URL; a path that gives none counts as not shown.
    const auto url = Url::fileUrl(file);
    takeSlot(arrival, command.callbackId());
    auto weakSelf = weakFromThis(this);
    const bool shown = url
        && plat::DocumentInteraction::shared()->openIn(
            *url, "image/jpeg", {}, view, [weakSelf, arrival](std::optional<plat::DesktopApplicationInfo> picked) {
                if (picked)
                    plat::log("SocialSharing app selected: " + picked->id);
                if (auto self = weakSelf.lock())
                    self->answerSlot(arrival, ok());
            });
    // Without an open-in menu, the slot answers "not available" at once.
    if (!shown)
        answerSlot(arrival, error(kNotAvailable));
}

void SocialSharing::shareViaInstagram(const HLNInvokedUrlCommand& command)
{
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    const auto caption = command.stringArgumentAtIndex(0);
    const auto files = references(command.argumentAtIndex(2));
    // Only the first reference is used; an empty list gives none and so no picture.
    const std::optional<std::string> first = files.empty() ? std::nullopt : files.front();
    const auto arrival = arrive();
    auto loader = makeLoader();
    auto weakSelf = weakFromThis(this);
    delegate->runInBackground([weakSelf, loader, caption, first, arrival, command] {
        std::optional<std::string> file;
        if (const auto picture = loader->picture(first))
            file = writeJpeg(picture->bytes, folderOf(&plat::AppDirs::temporaryDirectory), "instagram.igo");
        // The JPEG is a separate file, so the loader's copies can all go now.
        loader->removeCopies();
        plat::mainQueue().post([weakSelf, caption, file, arrival, command] {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (!file) {
                self->send(error(kNoValidImage), command.callbackId());
                return;
            }
            // The caption is placed on the pasteboard before the hand-off, so it can be pasted
            // there.
            if (caption)
                plat::Pasteboard::general()->setValue(*caption, kPlainTextType);
            // The menu is anchored to the web view.
            self->handOffPicture(command, arrival, *file, self->webView());
        });
    });
}

std::string SocialSharing::whatsAppURL(const std::optional<std::string>& message, const std::optional<std::string>& link,
                                       const std::optional<std::string>& addressBookId,
                                       const std::optional<std::string>& phone)
{
    std::string body = message.value_or("");
    // A link alone becomes the whole body unchanged; after a message it is escaped and joined with
    // a space.
    if (link)
        body = body.empty() ? *link : body + " " + Url::escapeLinkText(*link);
    const auto encode = [](const std::string& value) {
        return Url::percentEncode(value, Url::CharacterSet::QueryValueAllowed);
    };
    std::string url = "whatsapp://send?";
    if (addressBookId)
        url += "abid=" + encode(*addressBookId) + "&";
    if (phone)
        url += "phone=" + encode(*phone) + "&";
    return url + "text=" + encode(body);
}

void SocialSharing::shareViaWhatsApp(const HLNInvokedUrlCommand& command)
{
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    const auto files = references(command.argumentAtIndex(2));
    // As for Instagram, only the first reference is tried as a picture.
    const std::optional<std::string> first = files.empty() ? std::nullopt : files.front();
    const auto arrival = arrive();
    auto loader = makeLoader();
    auto weakSelf = weakFromThis(this);
    delegate->runInBackground([weakSelf, loader, first, arrival, command] {
        std::optional<std::string> file;
        if (const auto picture = loader->picture(first))
            file = writeJpeg(picture->bytes, folderOf(&plat::AppDirs::documentsDirectory), "whatsAppTmp.jpg");
        loader->removeCopies();
        plat::mainQueue().post([weakSelf, file, arrival, command] {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (file) {
                // With a picture the flow hands off the file and ignores the text arguments.
                self->handOffPicture(command, arrival, *file, self->hostView());
                return;
            }
            // Without a picture the text goes by URL: message is argument 0, link argument 3,
            // address book id argument 4 and phone argument 5, ids as text or integers.
            const auto url = Url::parse(whatsAppURL(command.stringArgumentAtIndex(0), command.stringArgumentAtIndex(3),
                                                    textOrNumber(command.argumentAtIndex(4)),
                                                    textOrNumber(command.argumentAtIndex(5))));
            if (url)
                plat::Application::shared()->openURL(*url);
            // Answers OK even when the URL does not parse or does not open.
            self->send(ok(), command.callbackId());
        });
    });
}

// --- the photo library ---

void SocialSharing::saveToPhotoAlbum(const HLNInvokedUrlCommand& command)
{
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    // Argument 0 lists the pictures to save; entries that name no picture are skipped.
    const auto files = references(command.argumentAtIndex(0));
    const HLNCallbackId callbackId = command.callbackId();
    auto loader = makeLoader();
    auto weakSelf = weakFromThis(this);
    delegate->runInBackground([weakSelf, loader, files, callbackId] {
        std::vector<HLNPluginResult> results;
        for (const auto& reference : files) {
            const auto picture = loader->picture(reference);
            if (!picture)
                continue;
            std::string failure;
            // Each picture gives its own answer: OK, or an error carrying the store's failure
            // text.
            if (plat::AssetStore::savePicture(picture->bytes, &failure))
                results.push_back(ok());
            else
                results.push_back(HLNPluginResult::resultWithStatusMessageAsString(HLNResultStatus::Error, failure));
        }
        loader->removeCopies();
        // When no entry gave a picture the page gets a single "no valid image" error.
        if (results.empty())
            results.push_back(error(kNoValidImage));
        if (auto self = weakSelf.lock()) {
            // One answer is sent per saved picture, in order, to the same callback.
            for (const auto& result : results)
                self->send(result, callbackId);
        }
    });
}
