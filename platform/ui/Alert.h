#pragma once
// What an alert shows: a title, a message, its buttons in order and, for alerts that
// ask for a text, one text field with its preset text. The first button is the one a
// person picks by pressing Enter. An action sheet is the same question put as a list
// of choices: its buttons are stacked one under the other. Plain value type; no thread
// affinity.
#include <optional>
#include <string>
#include <vector>

namespace plat {

enum class AlertStyle { Alert, ActionSheet };

struct Alert {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    // The text field's preset text; none for an alert without a text field.
    std::optional<std::string> textField;
    AlertStyle style = AlertStyle::Alert;
};

}  // namespace plat
