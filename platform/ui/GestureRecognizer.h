#pragma once
// A gesture recogniser attached to a view: it turns touches on that view into a
// gesture and calls its action at each state change. The model has no touches: the
// backend or a test drives it with simulate(). Subclasses carry the settings of one
// kind of gesture (LongPressGestureRecognizer).
//
// Ownership: the view it is attached to owns it (a creator may keep a second
// reference); the view is a weak back-link. The action should capture its target
// weakly. Main thread only.
#include <functional>
#include <memory>

namespace plat {

class View;

class GestureRecognizer {
public:
    enum class State { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    State state() const { return m_state; }
    bool isEnabled() const { return m_enabled; }
    // Disabling ends a gesture in progress (state back to Possible, no action call).
    void setEnabled(bool enabled);
    std::shared_ptr<View> view() const { return m_view.lock(); }

    // Moves to `state` and calls the action. Ignored while disabled or not attached to a view.
    void simulate(State state);

private:
    friend class View;
    Action m_action;
    State m_state = State::Possible;
    bool m_enabled = true;
    std::weak_ptr<View> m_view;
};

}  // namespace plat
