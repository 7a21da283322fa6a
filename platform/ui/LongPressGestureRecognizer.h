#pragma once
// Recognises a press held in place: it begins once the finger stayed down for
// minimumPressDuration without moving farther than allowableMovement. Ownership and
// threading as GestureRecognizer.
//
// Desktop backend (plat::gtk::LongPressGesture, placed by the view renderer): a
// recogniser attached to a web view's content view becomes a GtkGestureLongPress on
// the web widget, propagation phase GTK_PHASE_CAPTURE, "delay-factor" =
// minimumPressDuration / the "gtk-long-press-time" setting (500 ms by default), which
// GTK keeps between 0.5 and 2 (shorter or longer durations are clamped). Its
// "pressed" handler claims the sequence (gtk_gesture_set_state(...,
// GTK_EVENT_SEQUENCE_CLAIMED)), so the widget's own touch long-press and its context
// menu do not start, and calls simulate(State::Began); "cancelled" maps to Cancelled.
// The movement limit is the toolkit's drag threshold, which cannot be set, so
// allowableMovement is approximate there. A recognised press that ends maps to Ended.
// The backend learns of the recogniser from the view's ViewChange::Interaction change.
#include "platform/ui/GestureRecognizer.h"

namespace plat {

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    explicit LongPressGestureRecognizer(Action action = {});

    double minimumPressDuration() const { return m_minimumPressDuration; }  // seconds
    void setMinimumPressDuration(double seconds) { m_minimumPressDuration = seconds; }
    double allowableMovement() const { return m_allowableMovement; }  // points
    void setAllowableMovement(double points) { m_allowableMovement = points; }

private:
    double m_minimumPressDuration = 0.5;
    double m_allowableMovement = 10;
};

}  // namespace plat
