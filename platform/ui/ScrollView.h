#pragma once
// A view whose content can be scrolled. The model keeps no scrolling state of its own
// (the content offset is View::bounds().origin); the class exists so that code can ask
// whether a view is a scroll view, as the gesture handler does when it looks for the
// web view's content view.
//
// Web views report this shape: web view -> scroll view -> content view (the view
// that takes the touches). The desktop backend maps the content view to the toolkit's
// web widget.
//
// Ownership and threading as View.
#include "platform/ui/View.h"

namespace plat {

class ScrollView : public View {
public:
    explicit ScrollView(const Rect& frame = {});
    ~ScrollView() override;
};

}  // namespace plat
