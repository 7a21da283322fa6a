#include "platform/ui/ScrollView.h"

namespace plat {

ScrollView::ScrollView(const Rect& frame)
    : View(frame)
{
}

ScrollView::~ScrollView() = default;

}  // namespace plat
