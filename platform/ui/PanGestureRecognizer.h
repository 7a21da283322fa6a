#pragma once
// Recognises a drag on its view: Began when the pointer starts moving with the button
// held, Changed as it moves, Ended when it is let go; translation() is how far it has
// moved since it began (in the view's points). Ownership and threading as
// GestureRecognizer.
//
// Desktop backend (plat::gtk::DragGesture, placed by the view renderer): a GtkGestureDrag
// on the view's widget, for the primary button.
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Point.h"

namespace plat {

class PanGestureRecognizer : public GestureRecognizer {
public:
    explicit PanGestureRecognizer(Action action = {});

    Point translation() const { return m_translation; }

    // A drag as the platform reports it: the state and the distance moved since it began.
    void simulatePan(State state, Point translation)
    {
        m_translation = translation;
        simulate(state);
    }

private:
    Point m_translation;
};

}  // namespace plat
