#pragma once
// The general pasteboard on the desktop: the model Pasteboard, mirrored onto a
// GdkClipboard both ways.
// - A write goes to the clipboard: the first string as text, else the first URL as
//   text, else the first image (encoded bytes) as a texture; empty content gives up the
//   clipboard. Writing a single string that the clipboard already holds as its text
//   leaves the clipboard alone (the model still records the write), so re-setting the
//   text on resume keeps richer content that another program offers with it.
// - When another program (or anything but this pasteboard) changes the clipboard, its
//   text is read and becomes the model's content (no string when it offers no text).
//
// Ownership: installed with Pasteboard::setGeneral() by the desktop application; it
// holds a reference to the clipboard. Main thread only.
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/GRef.h"
#include "platform/ui/Pasteboard.h"

namespace plat::gtk {

class ClipboardPasteboard final : public Pasteboard {
public:
    explicit ClipboardPasteboard(GdkClipboard* clipboard);
    ~ClipboardPasteboard() override;

    GdkClipboard* clipboard() const { return m_clipboard.get(); }

protected:
    void contentDidChange() override;

private:
    static void onClipboardChanged(GdkClipboard* clipboard, gpointer self);
    void offer(GdkContentProvider* content, std::optional<std::string> text);
    void adoptSystemText(std::optional<std::string> text);

    GRef<GdkClipboard> m_clipboard;
    GdkContentProvider* m_offered = nullptr;    // identity only: what this pasteboard put there last
    std::optional<std::string> m_clipboardText;  // the clipboard's text, when known
    std::uint64_t m_generation = 0;              // bumped by every change; a text read answers only the latest
    bool m_writing = false;
    bool m_adopting = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace plat::gtk
