/*
 * Offers the share items to the activities that can take them and runs the one the user picks.
 * activityTypes() walks a fixed order, drops excluded types and keeps those the items or services
 * allow; present() turns them into action-sheet buttons followed by Cancel. A button's index maps
 * back into that same vector for perform(). Every outcome ends in finish(), either directly or
 * from a mail, document-interaction or background-save callback. Those callbacks capture
 * shared_from_this(), so the sheet must be owned by a shared_ptr and stays alive until they run.
 */
#include "platform/screens/ShareSheet.h"

#include <algorithm>

#include "platform/foundation/BackgroundQueue.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/MimeType.h"
#include "platform/foundation/Url.h"
#include "platform/media/AssetStore.h"
#include "platform/media/PictureFiles.h"
#include "platform/screens/MailComposer.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/DocumentInteraction.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace plat {

namespace {

// The order of the sheet's buttons; activityTypes() keeps this order after filtering.
constexpr const char* kActivityOrder[] = {kCopyActivity, kMailActivity, kSaveImageActivity, kOpenWithActivity};

std::optional<std::string> typeOfFile(const std::string& path)
{
    // Returns nullopt when the path has no extension; otherwise it returns whatever
    // mimeTypeForExtension gives.
    const auto extension = pathExtension(path);
    return extension.empty() ? std::nullopt : mimeTypeForExtension(extension);
}

}  // namespace

ShareSheet::ShareSheet(ShareItems items)
    : m_items(std::move(items))
{
}

void ShareSheet::setPopoverAnchor(const std::shared_ptr<View>& view, Rect rect)
{
    m_anchorView = view;
    m_anchorRect = rect;
}

std::string ShareSheet::titleForActivity(const std::string& type)
{
    if (type == kCopyActivity)
        return "Copy";
    if (type == kMailActivity)
        return "Mail";
    if (type == kSaveImageActivity)
        return "Save Image";
    if (type == kOpenWithActivity)
        return "Open With…";
    // Types the sheet does not know come back unchanged as their own title.
    return type;
}

std::optional<std::pair<std::string, std::string>> ShareSheet::openWithTarget() const
{
    // Needs exactly one item in total: one file plus one picture makes 2, which gives no target. A
    // picture's type comes from its path first, then from its bytes' header.
    if (m_items.files.size() + m_items.pictures.size() != 1)
        return std::nullopt;
    std::string path;
    std::optional<std::string> type;
    if (!m_items.files.empty()) {
        path = m_items.files[0];
        type = typeOfFile(path);
    } else {
        const auto& picture = m_items.pictures[0];
        path = picture.path;
        type = typeOfFile(path);
        if (!type) {
            if (const auto header = pictureHeader(picture.bytes))
                type = mimeTypeOfPicture(header->type);
        }
    }
    // A picture with no path gives no target even when its type is known. There is also no target
    // when no catalogued application takes the type, so Open With… is offered only when it can do
    // something.
    if (path.empty() || !type || DocumentInteraction::shared()->catalog().applicationsForType(*type).empty())
        return std::nullopt;
    return std::make_pair(path, *type);
}

std::vector<std::string> ShareSheet::activityTypes() const
{
    std::vector<std::string> types;
    for (const char* type : kActivityOrder) {
        if (std::find(m_excluded.begin(), m_excluded.end(), type) != m_excluded.end())
            continue;
        bool offered = false;
        // Files alone do not offer Copy. Open With… re-queries the catalog on each call.
        if (type == std::string_view(kCopyActivity))
            offered = !m_items.texts.empty() || m_items.link || !m_items.pictures.empty();
        else if (type == std::string_view(kMailActivity))
            offered = MailComposer::shared()->canSendMail();
        else if (type == std::string_view(kSaveImageActivity))
            offered = !m_items.pictures.empty();
        else
            offered = openWithTarget().has_value();
        if (offered)
            types.emplace_back(type);
    }
    return types;
}

void ShareSheet::present(const std::shared_ptr<ViewController>& from)
{
    m_presentedFrom = from;
    const auto types = activityTypes();
    Alert sheet {"Share", m_subject.value_or(""), {}, std::nullopt, AlertStyle::ActionSheet};
    for (const auto& type : types)
        sheet.buttons.emplace_back(titleForActivity(type));
    sheet.buttons.push_back({"Cancel", AlertButtonStyle::Cancel});
    auto self = shared_from_this();
    // types is captured by value, so a button index maps to exactly the list that was shown. Index
    // types.size() is Cancel; a missing index (Escape or close) also finishes as not completed.
    const AlertId id = AlertPresenter::shared()->present(sheet, [self, types](std::optional<std::size_t> button,
                                                                              std::optional<std::string>) {
        if (button && *button < types.size())
            self->perform(types[*button]);
        else
            self->finish(std::nullopt, false);
    });
    // A zero id means the presenter is busy; the completion runs at once.
    if (!id) {
        log("ShareSheet: another dialog is showing; the share sheet was not shown");
        finish(std::nullopt, false);
    }
}

void ShareSheet::perform(const std::string& type)
{
    if (type == kCopyActivity) {
        // Texts and the link are joined with "\n": texts "a" and "b" with link L give "a\nb\nL".
        // Only when both are absent is the first picture copied; activityTypes() offered Copy in
        // that case only because a picture exists.
        std::vector<std::string> lines = m_items.texts;
        if (m_items.link)
            lines.push_back(*m_items.link);
        std::string text;
        for (const auto& line : lines)
            text += (text.empty() ? "" : "\n") + line;
        if (!lines.empty())
            Pasteboard::general()->setString(text);
        else
            Pasteboard::general()->setImage(m_items.pictures.front().bytes);
        finish(type, true);
    } else if (type == kMailActivity) {
        MailMessage message;
        message.subject = m_subject;
        for (const auto& text : m_items.texts)
            message.body += (message.body.empty() ? "" : "\n") + text;
        if (m_items.link)
            message.body += (message.body.empty() ? "" : "\n") + *m_items.link;
        for (const auto& file : m_items.files)
            message.attachments.push_back({file, typeOfFile(file), lastPathComponent(file)});
        // Pictures without a local path are not attached, since attachments are given by file.
        for (const auto& picture : m_items.pictures) {
            if (!picture.path.empty())
                message.attachments.push_back({picture.path, typeOfFile(picture.path),
                                               picture.name.empty() ? lastPathComponent(picture.path) : picture.name});
        }
        auto self = shared_from_this();
        MailComposer::shared()->present(message, [self, type](MailComposeResult result) {
            self->finish(type, result == MailComposeResult::Sent || result == MailComposeResult::Saved
                                   || result == MailComposeResult::HandedOver);
        });
    } else if (type == kSaveImageActivity) {
        performSaveImage();
    } else if (type == kOpenWithActivity) {
        const auto target = openWithTarget();
        auto self = shared_from_this();
        const auto file = target ? Url::fileUrl(target->first) : std::nullopt;
        // If there is no file URL or openIn() returns false, the chooser never shows, so the
        // activity finishes at once as not completed.
        const bool shown = file
            && DocumentInteraction::shared()->openIn(*file, target->second, {}, nullptr,
                                                     [self, type](std::optional<DesktopApplicationInfo> picked) {
                                                         self->finish(type, picked.has_value());
                                                     });
        if (!shown)
            finish(type, false);
    }
}

void ShareSheet::performSaveImage()
{
    // The bytes are copied out so the background task does not touch m_items. all turns false if
    // any single picture fails.
    std::vector<Bytes> pictures;
    for (const auto& picture : m_items.pictures)
        pictures.push_back(picture.bytes);
    auto self = shared_from_this();
    backgroundQueue().submit([self, pictures = std::move(pictures)] {
        bool all = true;
        for (const auto& picture : pictures) {
            std::string error;
            if (!AssetStore::savePicture(picture, &error)) {
                log("ShareSheet: a picture was not saved: " + error);
                all = false;
            }
        }
        // The result is posted back to the main queue, because the completion must run there.
        mainQueue().post([self, all] { self->finish(kSaveImageActivity, all); });
    });
}

void ShareSheet::finish(std::optional<std::string> activityType, bool completed)
{
    // The completion is moved out and explicitly cleared before it is called. A second finish()
    // then does nothing, so the completion runs at most once.
    auto completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        completion(std::move(activityType), completed);
}

}  // namespace plat
