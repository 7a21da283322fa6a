#pragma once
// The on-screen keyboard as the platform announces it: before and after it shows
// (KeyboardWillShowNotification, KeyboardDidShowNotification) and before and after it
// hides (KeyboardWillHideNotification, KeyboardDidHideNotification), each posted on
// NotificationCenter::defaultCenter() with the Keyboard as sender and a
// KeyboardNotificationInfo as object: the keyboard's frame before and after, in window
// coordinates.
//
// The model is scripted: tests call simulateShow() / simulateHide(). A desktop has no
// on-screen keyboard; its sources are what takes text there (editingFocusChanged): the web
// views' editable elements (see WebView::editingDidChange) and native text fields (see
// TextField). The first of them taking the focus shows a keyboard of height 0 at the
// bottom of the key window; when none of them edits any more, it hides.
//
// Ownership: one shared instance (shared()), replaceable for tests. Main thread only.
#include <memory>
#include <set>

#include "platform/foundation/Service.h"
#include "platform/ui/Rect.h"

namespace plat {

struct KeyboardNotificationInfo {
    Rect frameBegin;
    Rect frameEnd;
};

class Keyboard {
public:
    static Service<Keyboard>& service();
    static std::shared_ptr<Keyboard> shared();
    // Replaces it; null makes a fresh one on next use (tests).
    static void setShared(std::shared_ptr<Keyboard> keyboard);

    bool isVisible() const { return m_visible; }
    // Where the keyboard stands, in window coordinates; the zero rectangle while hidden.
    const Rect& frame() const { return m_frame; }

    // The keyboard shows with this end frame: will-show, then did-show. A keyboard already
    // shown that changes its frame announces the change the same way.
    void simulateShow(const Rect& endFrame);
    // The keyboard hides: will-hide, then did-hide. Nothing while it is hidden.
    void simulateHide();

    // A desktop source of text input (`source` identifies it; only compared) starts or stops
    // editing: the keyboard shows when the first source edits, hides when the last stops.
    void editingFocusChanged(const void* source, bool editing);

    // The frame a desktop's keyboard stands for: height 0 along the key window's bottom
    // edge (the main screen's when there is no key window).
    static Rect desktopFrame();

private:
    bool m_visible = false;
    Rect m_frame;
    std::set<const void*> m_editingSources;
};

}  // namespace plat
