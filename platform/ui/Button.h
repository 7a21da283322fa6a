#pragma once
// A push button: a title and an image for each control state (normal, highlighted,
// disabled, selected; a state without its own shows the normal one), enabled, selected,
// a tint colour, and the action it runs when tapped. A tap does nothing while the button
// is disabled, hidden or takes no touches. Every change of what it shows posts
// ViewChange::Content; the GTK backend draws it as a GtkButton whose primary click is the
// tap. Ownership and threading as View.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace plat {

enum class ControlState { Normal = 0, Highlighted = 1, Disabled = 2, Selected = 3 };

class Button : public View {
public:
    explicit Button(const Rect& frame = {});
    ~Button() override;

    // The title set for `state` itself (none: it shows the normal one).
    const std::optional<std::string>& title(ControlState state) const { return m_titles[index(state)]; }
    void setTitle(std::optional<std::string> title, ControlState state = ControlState::Normal);
    const std::shared_ptr<const Image>& image(ControlState state) const { return m_images[index(state)]; }
    void setImage(std::shared_ptr<const Image> image, ControlState state = ControlState::Normal);

    // The state shown now: disabled, else selected, else highlighted, else normal.
    ControlState state() const;
    // What the button shows in its state now.
    std::string currentTitle() const;
    std::shared_ptr<const Image> currentImage() const;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { setContent(m_enabled, enabled, "Button::setEnabled"); }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected) { setContent(m_selected, selected, "Button::setSelected"); }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { setContent(m_highlighted, highlighted, "Button::setHighlighted"); }
    const std::optional<Color>& tintColor() const { return m_tintColor; }
    void setTintColor(std::optional<Color> color) { setContent(m_tintColor, color, "Button::setTintColor"); }

    // A key that taps the button wherever the focus is on its screen (GTK's accelerator
    // form, e.g. "Escape"; ViewController::performKeyEquivalent); empty: none.
    const std::string& keyEquivalent() const { return m_keyEquivalent; }
    void setKeyEquivalent(std::string key) { m_keyEquivalent = std::move(key); }

    // The target action: runs on every tap.
    void setAction(std::function<void()> action) { m_action = std::move(action); }
    // A person's tap (the backend's click, or a test): runs the action unless the button
    // is disabled, hidden or takes no touches. True when the action ran.
    bool tap();

    std::type_index drawnAs() const override { return typeid(Button); }

private:
    static std::size_t index(ControlState state) { return static_cast<std::size_t>(state); }

    std::array<std::optional<std::string>, 4> m_titles;
    std::array<std::shared_ptr<const Image>, 4> m_images;
    bool m_enabled = true;
    bool m_selected = false;
    bool m_highlighted = false;
    std::optional<Color> m_tintColor;
    std::function<void()> m_action;
    std::string m_keyEquivalent;
};

}  // namespace plat
