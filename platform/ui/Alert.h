#pragma once
// What an alert shows: a title, a message, its buttons in order and, for alerts that
// ask for a text, one text field with its preset text (masked when secure). The first
// button is the one a person picks by pressing Enter. A button is a default one, the
// cancel button (Escape is not it: Escape dismisses without a button) or destructive
// (drawn as a warning). An action sheet is the same question put as a list of choices:
// its buttons are stacked one under the other. Plain value type; no thread affinity.
#include <optional>
#include <string>
#include <vector>

namespace plat {

enum class AlertStyle { Alert, ActionSheet };
enum class AlertButtonStyle { Default, Cancel, Destructive };

struct AlertButton {
    AlertButton(std::string title, AlertButtonStyle style = AlertButtonStyle::Default)
        : title(std::move(title))
        , style(style)
    {
    }
    AlertButton(const char* title)
        : title(title)
    {
    }

    std::string title;
    AlertButtonStyle style = AlertButtonStyle::Default;

    friend bool operator==(const AlertButton&, const AlertButton&) = default;
};

struct Alert {
    std::string title;
    std::string message;
    std::vector<AlertButton> buttons;
    // The text field's preset text; none for an alert without a text field.
    std::optional<std::string> textField {};
    AlertStyle style = AlertStyle::Alert;
    std::string textFieldPlaceholder {};
    bool secureTextField = false;

    // The buttons' titles, in order.
    std::vector<std::string> buttonTitles() const
    {
        std::vector<std::string> titles;
        for (const auto& button : buttons)
            titles.push_back(button.title);
        return titles;
    }
};

}  // namespace plat
