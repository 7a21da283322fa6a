#pragma once
// Recognises a tap (press and release in place) on its view: the state goes straight to
// Ended and the action runs once per tap. Ownership and threading as GestureRecognizer.
//
// Desktop backend (plat::gtk::ClickGesture, placed by the view renderer): a
// GtkGestureClick on the view's widget; a release of the primary button within the
// widget is the tap.
#include "platform/ui/GestureRecognizer.h"

namespace plat {

class TapGestureRecognizer : public GestureRecognizer {
public:
    explicit TapGestureRecognizer(Action action = {});

    // A tap as the platform reports it (State::Ended).
    void simulateTap() { simulate(State::Ended); }
};

}  // namespace plat
