#pragma once
// The share sheet: what a page shares (texts, a link, pictures, files) offered to the
// activities that can take it, as an action sheet through AlertPresenter::shared():
// title "Share", the subject as its message, one button per activity, then "Cancel".
//
// The desktop's activities, each known by a stable type an application may exclude:
//   Copy (kCopyActivity): offered for a text, a link or a picture. The texts and the
//     link, joined by line breaks, go to the general pasteboard; without them, the first
//     picture. Completed.
//   Mail (kMailActivity): offered when MailComposer::shared() can send mail. The subject;
//     the texts and the link as the body; the files and pictures as attachments.
//     Completed once handed over (or sent); not when the hand-off failed.
//   Save Image (kSaveImageActivity): offered for at least one picture. Every picture is
//     saved to the photo library, off the main thread: JPEG and PNG as they came (with
//     their EXIF orientation), any other picture encoded as JPEG first. Completed when
//     every picture was saved.
//   Open With… (kOpenWithActivity): offered for exactly one file or picture whose type
//     some application takes. DocumentInteraction's chooser; completed when an
//     application was started on it.
// Escape, the close button or "Cancel" complete with no activity and not completed; so
// does a sheet the presenter cannot show now (busy; logged), at once.
//
// The popover anchor (a view and a rectangle in it) is recorded for the tablet idiom; a
// desktop dialog stands over the window whatever it says.
//
// Made with std::make_shared (it keeps itself alive while it shows). Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Rect.h"

namespace plat {

class View;
class ViewController;

inline constexpr const char* kCopyActivity = "hollin.activity.copy";
inline constexpr const char* kMailActivity = "hollin.activity.mail";
inline constexpr const char* kSaveImageActivity = "hollin.activity.save-image";
inline constexpr const char* kOpenWithActivity = "hollin.activity.open-with";

struct SharePicture {
    Bytes bytes;       // encoded
    std::string name;  // what a recipient sees ("photo.jpg"); may be empty
    std::string path;  // a local file holding the same bytes, for mail and other programs
};

struct ShareItems {
    std::vector<std::string> texts;
    std::optional<std::string> link;
    std::vector<SharePicture> pictures;
    std::vector<std::string> files;  // local paths
};

class ShareSheet : public std::enable_shared_from_this<ShareSheet> {
public:
    // The activity picked (none when cancelled) and whether it completed.
    using Completion = std::function<void(std::optional<std::string> activityType, bool completed)>;

    explicit ShareSheet(ShareItems items);

    const ShareItems& items() const { return m_items; }
    void setSubject(std::optional<std::string> subject) { m_subject = std::move(subject); }
    const std::optional<std::string>& subject() const { return m_subject; }
    void setExcludedActivityTypes(std::vector<std::string> types) { m_excluded = std::move(types); }
    void setPopoverAnchor(const std::shared_ptr<View>& view, Rect rect);
    std::shared_ptr<View> popoverSourceView() const { return m_anchorView.lock(); }
    const std::optional<Rect>& popoverSourceRect() const { return m_anchorRect; }
    void setCompletion(Completion completion) { m_completion = std::move(completion); }

    // The activity types the items allow, minus the excluded ones, in the sheet's order.
    std::vector<std::string> activityTypes() const;

    // Shows the sheet over `from` (recorded); the completion comes once, later (at once
    // when the presenter is busy).
    void present(const std::shared_ptr<ViewController>& from);
    std::shared_ptr<ViewController> presentedFrom() const { return m_presentedFrom.lock(); }

    static std::string titleForActivity(const std::string& type);

private:
    void perform(const std::string& type);
    void performSaveImage();
    void finish(std::optional<std::string> activityType, bool completed);
    // The one file or picture "Open With…" would open, with its type, when there is one.
    std::optional<std::pair<std::string, std::string>> openWithTarget() const;

    ShareItems m_items;
    std::optional<std::string> m_subject;
    std::vector<std::string> m_excluded;
    std::weak_ptr<View> m_anchorView;
    std::optional<Rect> m_anchorRect;
    std::weak_ptr<ViewController> m_presentedFrom;
    Completion m_completion;
};

}  // namespace plat
