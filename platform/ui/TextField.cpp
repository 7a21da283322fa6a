/*
 * Implements a focusable one-line text field whose focus is tracked process-wide by one weak
 * pointer to the holder, so taking the focus makes the previous holder resign first. Focus changes
 * post a content change, tell the shared Keyboard, then fire the begin or end handler, in that
 * order. Edits and typed characters funnel through userEdited, which takes the focus on demand
 * before firing the changed handler. Handlers sit in a three-slot array indexed by the event's
 * value.
 */
#include "platform/ui/TextField.h"

#include "platform/ui/Keyboard.h"

namespace plat {

namespace {

// The field holding the focus.
std::weak_ptr<View> g_firstResponder;

}  // namespace

TextField::TextField(const Rect& frame)
    : View(frame)
{
}

TextField::~TextField()
{
    // The keyboard told of the editing, if it is still there (not at the process's end).
    if (auto keyboard = m_keyboard.lock(); keyboard && m_firstResponder)
        keyboard->editingFocusChanged(this, false);
}

void TextField::setEnabled(bool enabled)
{
    // Resigning before the change means editing-ended fires while the field still reads as
    // enabled.
    if (!enabled)
        resignFirstResponder();
    setContent(m_enabled, enabled, "TextField::setEnabled");
}

void TextField::setHandler(TextFieldEvent event, std::function<void()> handler)
{
    // The event's value, 0 to 2, indexes the three handler slots.
    m_handlers[static_cast<int>(event)] = std::move(handler);
}

void TextField::fire(TextFieldEvent event)
{
    if (auto handler = m_handlers[static_cast<int>(event)])  // a copy: the handler may replace itself
        handler();
}

bool TextField::becomeFirstResponder()
{
    assertMainThread("TextField::becomeFirstResponder");
    // Already holding the focus: nothing fires again.
    if (m_firstResponder)
        return true;
    if (!m_enabled || isHidden())
        return false;
    // Only becomeFirstResponder stores into the global, always a TextField, so the cast matches
    // what is stored.
    if (auto holder = std::static_pointer_cast<TextField>(g_firstResponder.lock()); holder && holder.get() != this)
        holder->resignFirstResponder();
    g_firstResponder = weak_from_this();
    // Recorded before the notification, keyboard and handler, so each of them sees
    // isFirstResponder() true.
    m_firstResponder = true;
    notifyChanged(ViewChange::Content);
    auto keyboard = Keyboard::shared();
    // Kept so the destructor tells this same keyboard, not whatever shared one exists then.
    m_keyboard = keyboard;
    keyboard->editingFocusChanged(this, true);
    fire(TextFieldEvent::EditingDidBegin);
    return true;
}

bool TextField::resignFirstResponder()
{
    assertMainThread("TextField::resignFirstResponder");
    if (!m_firstResponder)
        return true;
    m_firstResponder = false;
    // Cleared only when this field is the recorded holder, so resigning never drops another
    // field's focus.
    if (g_firstResponder.lock().get() == this)
        g_firstResponder.reset();
    notifyChanged(ViewChange::Content);
    Keyboard::shared()->editingFocusChanged(this, false);
    fire(TextFieldEvent::EditingDidEnd);
    return true;
}

void TextField::userEdited(std::string text)
{
    assertMainThread("TextField::userEdited");
    // An edit that leaves the text unchanged fires nothing.
    if (!m_enabled || text == m_text)
        return;
    // Taking the focus here means editing-began fires before editing-changed.
    if (!m_firstResponder && !becomeFirstResponder())
        return;
    m_text = std::move(text);
    notifyChanged(ViewChange::Content);
    fire(TextFieldEvent::EditingChanged);
}

void TextField::type(const std::string& text)
{
    // Steps over UTF-8 sequences, a lead byte plus bytes of the form 10xxxxxx: typing "aé" on an
    // empty field passes "a", then "aé" with é's two bytes together.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 1;
        while (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
            ++length;
        userEdited(m_text + text.substr(at, length));
        at += length;
    }
}

void TextField::pressReturn()
{
    assertMainThread("TextField::pressReturn");
    if (!m_firstResponder || !m_enabled)
        return;
    // A copy, so the action may replace the return action while it runs.
    if (auto action = m_returnAction)
        action();
}

}  // namespace plat
