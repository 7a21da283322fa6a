/*
 * Implements the scroll view. The content offset lives in the bounds origin, and each change of it
 * is reported to the delegate. The status-bar tap asks the delegate, resets the offset and then
 * reports the scroll to the top.
 */
#include "platform/ui/ScrollView.h"

namespace plat {

ScrollView::ScrollView(const Rect& frame)
    : View(frame)
{
}

ScrollView::~ScrollView() = default;

void ScrollView::setContentOffset(Point offset)
{
    // Setting the same offset changes nothing and sends no scrollViewDidScroll.
    if (offset == bounds().origin)
        return;
    setBounds(Rect(offset, bounds().size));
    if (auto delegate = this->delegate())
        delegate->scrollViewDidScroll(*this);
}

bool ScrollView::scrollToTopForStatusBarTap()
{
    auto delegate = this->delegate();
    // With no delegate, the answer counts as yes.
    if (delegate && !delegate->scrollViewShouldScrollToTop(*this))
        return false;
    setContentOffset(Point{});
    // This fires even when the offset was already (0, 0), in which case no scrollViewDidScroll
    // came before it.
    if (delegate)
        delegate->scrollViewDidScrollToTop(*this);
    return true;
}

}  // namespace plat
