#pragma once
// Recognises a press held in place: it begins once the finger stayed down for
// minimumPressDuration without moving farther than allowableMovement. Ownership and
// threading as GestureRecognizer.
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
