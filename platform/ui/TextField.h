#pragma once
// A one-line text a person types: its text, a placeholder shown while it is empty,
// enabled, secure entry (the characters are masked), the action that Return runs, and
// the editing events (began when it takes the focus, changed on every edit a person
// makes, ended when it gives the focus up). Setting the text from code fires no event.
//
// First responder: at most one text field at a time holds the focus; taking it (a
// person's click, typing, or becomeFirstResponder) makes the one holding it give it up.
// A field that holds the focus counts as the keyboard showing (Keyboard::
// editingFocusChanged), as a web view's editable element does.
//
// Secure text is a secret: nothing here logs a field's text, and the GTK backend draws a
// secure field as a GtkPasswordEntry (masked, never copied to the clipboard), a plain one
// as a GtkEntry, whose edits come back as userEdited(). Every change of what it shows,
// and the focus, post ViewChange::Content. Ownership and threading as View.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace plat {

class Keyboard;

enum class TextFieldEvent { EditingDidBegin = 0, EditingChanged = 1, EditingDidEnd = 2 };

class TextField : public View {
public:
    explicit TextField(const Rect& frame = {});
    ~TextField() override;

    const std::string& text() const { return m_text; }
    void setText(std::string text) { setContent(m_text, std::move(text), "TextField::setText"); }
    const std::string& placeholder() const { return m_placeholder; }
    void setPlaceholder(std::string text) { setContent(m_placeholder, std::move(text), "TextField::setPlaceholder"); }
    bool isEnabled() const { return m_enabled; }
    // Disabling a field that holds the focus makes it give the focus up.
    void setEnabled(bool enabled);
    bool isSecureTextEntry() const { return m_secure; }
    void setSecureTextEntry(bool secure) { setContent(m_secure, secure, "TextField::setSecureTextEntry"); }

    // One handler per event (the last set wins).
    void setHandler(TextFieldEvent event, std::function<void()> handler);
    void setReturnAction(std::function<void()> action) { m_returnAction = std::move(action); }

    bool isFirstResponder() const { return m_firstResponder; }
    // Takes the focus: false while disabled or hidden. Editing-began fires.
    bool becomeFirstResponder();
    // Gives the focus up; editing-ended fires. True also when it did not hold it.
    bool resignFirstResponder();

    // A person's edit, the field's whole text after it (the backend's entry, or a test):
    // the field takes the focus if it did not hold it, then editing-changed fires.
    // Ignored while disabled.
    void userEdited(std::string text);
    // A person types `text` at the end, one character (UTF-8 sequence) at a time.
    void type(const std::string& text);
    // A person presses Return: the return action runs. Ignored unless the field holds the focus.
    void pressReturn();

    std::type_index drawnAs() const override { return typeid(TextField); }

private:
    void fire(TextFieldEvent event);

    std::string m_text;
    std::string m_placeholder;
    bool m_enabled = true;
    bool m_secure = false;
    bool m_firstResponder = false;
    std::function<void()> m_handlers[3];
    std::function<void()> m_returnAction;
    std::weak_ptr<Keyboard> m_keyboard;  // the keyboard told of the editing
};

}  // namespace plat
