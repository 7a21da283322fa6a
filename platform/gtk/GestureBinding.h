#pragma once
// One model gesture recogniser realised as a GTK gesture controller on a widget (see
// LongPressGesture, ClickGesture). The view renderer owns the bindings of the views it
// renders and tells them apart by their recogniser. Main thread only.
namespace plat {
class GestureRecognizer;
}

namespace plat::gtk {

class GestureBinding {
public:
    virtual ~GestureBinding() = default;
    // The recogniser it realises (identity only; it may be gone).
    virtual const GestureRecognizer* recognizer() const = 0;
};

}  // namespace plat::gtk
