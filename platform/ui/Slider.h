#pragma once
// A horizontal slider: a value between a minimum and a maximum, enabled, and the action
// run when a person moves it (not when code sets the value). Every change of what it
// shows posts ViewChange::Content; the GTK backend draws it as a GtkScale whose moves by a
// person come back through slide(). Ownership and threading as View.
#include <functional>

#include "platform/ui/View.h"

namespace plat {

class Slider : public View {
public:
    explicit Slider(const Rect& frame = {});
    ~Slider() override;

    double value() const { return m_value; }
    // Clamped to the range; runs no action.
    void setValue(double value);
    double minimumValue() const { return m_minimum; }
    double maximumValue() const { return m_maximum; }
    // A maximum below the minimum is taken as the minimum; the value is clamped again.
    void setRange(double minimum, double maximum);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { setContent(m_enabled, enabled, "Slider::setEnabled"); }

    // Runs with the new value each time a person moves the slider.
    void setAction(std::function<void(double)> action) { m_action = std::move(action); }
    // A person's move to `value` (the backend's drag, or a test): sets the clamped value
    // and runs the action, unless the slider is disabled, hidden or takes no touches.
    // True when it moved.
    bool slide(double value);

    std::type_index drawnAs() const override { return typeid(Slider); }

private:
    double clamped(double value) const;

    double m_value = 0;
    double m_minimum = 0;
    double m_maximum = 1;
    bool m_enabled = true;
    std::function<void(double)> m_action;
};

}  // namespace plat
