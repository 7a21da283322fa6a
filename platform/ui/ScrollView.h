#pragma once
// A view whose content can be scrolled: the content offset is the bounds origin, the
// content size how far the content reaches. The model does no scrolling of its own;
// code sets the offset, and the application's status-bar tap rule (see
// Application::simulateStatusBarTap) scrolls the one scroll view of the key window whose
// scrollsToTop flag is set, after asking its delegate.
//
// Web views report this shape: web view -> scroll view -> content view (the view
// that takes the touches). The desktop backend maps the content view to the toolkit's
// web widget. A web view's scroll view is a subclass whose scroll switch and offset are
// the web view's own (WebScrollView, platform/web).
//
// Every change of the content offset tells the delegate (scrollViewDidScroll).
//
// Ownership and threading as View; the delegate is a weak link.
#include <memory>

#include "platform/ui/View.h"

namespace plat {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    // Asked before a status-bar tap scrolls the view to the top; yes by default.
    virtual bool scrollViewShouldScrollToTop(ScrollView&) { return true; }
    virtual void scrollViewDidScrollToTop(ScrollView&) {}
    // The content offset changed.
    virtual void scrollViewDidScroll(ScrollView&) {}
};

class ScrollView : public View {
public:
    explicit ScrollView(const Rect& frame = {});
    ~ScrollView() override;

    Size contentSize() const { return m_contentSize; }
    void setContentSize(Size size) { m_contentSize = size; }
    // The bounds origin.
    Point contentOffset() const { return bounds().origin; }
    virtual void setContentOffset(Point offset);

    // Whether a person can scroll the content; yes by default.
    virtual bool isScrollEnabled() const { return m_scrollEnabled; }
    virtual void setScrollEnabled(bool enabled) { m_scrollEnabled = enabled; }

    bool scrollsToTop() const { return m_scrollsToTop; }
    void setScrollsToTop(bool value) { m_scrollsToTop = value; }

    std::shared_ptr<ScrollViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { m_delegate = std::move(delegate); }

    // A status-bar tap: asks the delegate, then scrolls to offset (0, 0) when it agrees.
    // Answers whether it scrolled.
    bool scrollToTopForStatusBarTap();

private:
    Size m_contentSize;
    bool m_scrollsToTop = true;
    bool m_scrollEnabled = true;
    std::weak_ptr<ScrollViewDelegate> m_delegate;
};

}  // namespace plat
