/*
 * Builds a view that holds a toolkit widget handle, moved in and kept for the view's life.
 */
#include "platform/ui/NativeView.h"

namespace plat {

NativeView::NativeView(std::shared_ptr<void> nativeWidget, const Rect& frame)
    : View(frame)
    , m_nativeWidget(std::move(nativeWidget))
{
}

NativeView::~NativeView() = default;

}  // namespace plat
