/*
 * Implements the base view: a frame and bounds kept in step, a tree of subviews owned by their
 * superview with weak back links, coordinate conversion by summing offsets up to the root, and
 * appearance and input properties. Public setters check for the main thread, return early when the
 * value is unchanged, and otherwise post ViewDidChangeNotification with the kind of change to one
 * process-wide centre. A size change cascades down: each subview's frame is recomputed from its
 * autoresizing mask and set through setFrame, which carries the cascade to the next level. A
 * file-scope duration, set only inside an animation block, lets setAlpha record a transition from
 * the old alpha.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/Window.h"

namespace plat {

namespace {

// One axis of autoresizing: the leading margin (position), the length and the trailing
// margin share the change of the superview's length among the flexible ones, in
// proportion to their current sizes, or equally when those are all zero.
void autoresizeAxis(double oldSuper, double newSuper, double& position, double& length, bool flexibleLead,
                    bool flexibleLength, bool flexibleTrail)
{
    const double delta = newSuper - oldSuper;
    // The trailing margin is whatever the superview's length leaves after position and length.
    const double parts[3] = {position, length, oldSuper - position - length};
    const bool flexible[3] = {flexibleLead, flexibleLength, flexibleTrail};
    double total = 0;
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        if (flexible[i]) {
            total += parts[i];
            ++count;
        }
    }
    // Nothing flexible, or no change of the superview's length: the frame stays.
    if (count == 0 || delta == 0)
        return;
    // Width 100 to 200 with position 10, length 80 and trailing 10, all flexible: total 100, delta
    // 100, so position becomes 20 and length 160, leaving trailing 20. With flexible parts summing
    // to 0, each takes delta / count.
    auto share = [&](int i) { return total != 0 ? delta * parts[i] / total : delta / count; };
    const double leadShare = flexibleLead ? share(0) : 0;
    const double lengthShare = flexibleLength ? share(1) : 0;
    // Only position and length are stored; the trailing margin follows from them.
    position += leadShare;
    length += lengthShare;
}

// The duration of the animation block running now (main thread only), or none.
std::optional<double> g_animationDuration;
// Each alpha transition started inside an animation block takes the next value of this counter.
std::uint64_t g_transitionSerial = 0;

}  // namespace

View::View(const Rect& frame)
    : m_frame(frame)
    , m_bounds(Point{}, frame.size)
{
}

View::~View() = default;

NotificationCenter& View::changeCenter()
{
    // A function-local static, created on first use and never replaced; every view posts to it.
    static const std::shared_ptr<NotificationCenter> center = NotificationCenter::create();
    return *center;
}

void View::notifyChanged(ViewChange change)
{
    // The view is the notification's object, so an observer can pick out one view.
    changeCenter().post(ViewDidChangeNotification, this, change);
}

// --- geometry ---

void View::setFrame(const Rect& frame)
{
    assertMainThread("View::setFrame");
    if (frame == m_frame)
        return;
    // Compared with the old size: a move alone never resizes subviews.
    const Size oldSize = m_bounds.size;
    m_frame = frame;
    m_bounds.size = frame.size;
    notifyChanged(ViewChange::Geometry);
    if (oldSize != frame.size)
        resizeSubviews(oldSize);
}

void View::setBounds(const Rect& bounds)
{
    assertMainThread("View::setBounds");
    if (bounds == m_bounds)
        return;
    const Size oldSize = m_bounds.size;
    const Point oldCenter = center();
    m_bounds = bounds;
    // The frame is recentred on the old centre at the new size: centre (50, 50) with bounds 40 by
    // 20 gives frame (30, 40, 40, 20).
    m_frame = Rect(oldCenter.x - bounds.size.width / 2, oldCenter.y - bounds.size.height / 2, bounds.size.width,
                   bounds.size.height);
    notifyChanged(ViewChange::Geometry);
    if (oldSize != bounds.size)
        resizeSubviews(oldSize);
}

void View::setCenter(Point newCenter)
{
    assertMainThread("View::setCenter");
    const Point oldCenter = center();
    if (newCenter == oldCenter)
        return;
    // Only the origin shifts; sizes and subviews stay as they are.
    m_frame.origin.x += newCenter.x - oldCenter.x;
    m_frame.origin.y += newCenter.y - oldCenter.y;
    notifyChanged(ViewChange::Geometry);
}

void View::resizeSubviews(Size oldSize)
{
    if (!m_autoresizesSubviews)
        return;
    const auto subviews = m_subviews;  // a subview may rearrange the tree while it resizes
    for (const auto& subview : subviews)
        subview->autoresize(oldSize, m_bounds.size);
}

void View::autoresize(Size oldSuperSize, Size newSuperSize)
{
    // Mask bits are tested per axis below; a mask with none set leaves the frame untouched.
    const AutoresizingMask mask = m_autoresizingMask;
    if (mask == kAutoresizingNone)
        return;
    Rect frame = m_frame;
    autoresizeAxis(oldSuperSize.width, newSuperSize.width, frame.origin.x, frame.size.width,
                   mask & kAutoresizingFlexibleLeftMargin, mask & kAutoresizingFlexibleWidth,
                   mask & kAutoresizingFlexibleRightMargin);
    autoresizeAxis(oldSuperSize.height, newSuperSize.height, frame.origin.y, frame.size.height,
                   mask & kAutoresizingFlexibleTopMargin, mask & kAutoresizingFlexibleHeight,
                   mask & kAutoresizingFlexibleBottomMargin);
    // Posts the change and, on a size change, resizes this view's own subviews in turn.
    setFrame(frame);
}

// --- hierarchy ---

bool View::isDescendantOf(const View& view) const
{
    // A view counts as its own descendant, so adding a view to itself is caught as well.
    if (this == &view)
        return true;
    for (auto ancestor = superview(); ancestor; ancestor = ancestor->superview()) {
        if (ancestor.get() == &view)
            return true;
    }
    return false;
}

void View::detachSubview(const View& view)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(),
                           [&](const std::shared_ptr<View>& subview) { return subview.get() == &view; });
    if (it == m_subviews.end())
        return;
    auto keep = *it;  // the caller may hold the only other reference
    m_subviews.erase(it);
    // The back link is cleared, but didMoveToSuperview is left to the callers.
    keep->m_superview.reset();
    notifyChanged(ViewChange::Subviews);
}

void View::addSubview(std::shared_ptr<View> view)
{
    // Any index past the end is clamped by insertSubview, so this appends.
    insertSubview(std::move(view), m_subviews.size() + 1);
}

void View::insertSubview(std::shared_ptr<View> view, std::size_t index)
{
    assertMainThread("View::insertSubview");
    if (!view)
        return;
    if (isDescendantOf(*view))
        fatal("View: a view cannot become a subview of itself or of one of its own subviews.");
    // The detach happens even when the old superview is this view, so re-adding moves the view to
    // the new index instead of listing it twice.
    if (auto oldSuperview = view->superview())
        oldSuperview->detachSubview(*view);
    // Clamped after the detach, against the list as it is now.
    index = std::min(index, m_subviews.size());
    view->m_superview = weak_from_this();
    // A second reference, since view moves into the list but is still needed for
    // didMoveToSuperview.
    auto added = view;
    m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(index), std::move(view));
    notifyChanged(ViewChange::Subviews);
    added->didMoveToSuperview();
}

void View::removeFromSuperview()
{
    assertMainThread("View::removeFromSuperview");
    if (auto parent = superview()) {
        auto self = shared_from_this();  // the superview may hold the only other reference
        parent->detachSubview(*this);
        didMoveToSuperview();
    }
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view)
{
    assertMainThread("View::bringSubviewToFront");
    auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
    // Not a subview, or already frontmost: nothing posts.
    if (it == m_subviews.end() || it + 1 == m_subviews.end())
        return;
    // The view goes to the end (frontmost) and the others keep their order: [A, B, C] with A gives
    // [B, C, A].
    std::rotate(it, it + 1, m_subviews.end());
    notifyChanged(ViewChange::Subviews);
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view)
{
    assertMainThread("View::sendSubviewToBack");
    auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
    if (it == m_subviews.end() || it == m_subviews.begin())
        return;
    // [A, B, C] with C gives [C, A, B].
    std::rotate(m_subviews.begin(), it, it + 1);
    notifyChanged(ViewChange::Subviews);
}

std::shared_ptr<Window> View::window() const
{
    // A view not owned by a shared_ptr has no weak self and so no window.
    auto top = std::const_pointer_cast<View>(weak_from_this().lock());
    if (!top)
        return nullptr;
    while (auto parent = top->superview())
        top = std::move(parent);
    // Null when the root of the tree is not a Window.
    return std::dynamic_pointer_cast<Window>(top);
}

// --- coordinates ---

Point View::offsetInRoot() const
{
    // Each level adds its frame origin minus its bounds origin, frame (10, 20) with bounds origin
    // (0, 5) adding (10, 15); the root's own frame is not added, so the result is in the root's
    // space.
    Point offset;
    const View* view = this;
    std::shared_ptr<View> parent;
    while ((parent = view->superview())) {
        offset.x += view->m_frame.origin.x - view->m_bounds.origin.x;
        offset.y += view->m_frame.origin.y - view->m_bounds.origin.y;
        view = parent.get();
    }
    return offset;
}

Rect View::convertRectFromView(const Rect& rect, const View* view) const
{
    // A null view stands for the root's coordinate space.
    const Point from = view ? view->offsetInRoot() : Point{};
    const Point to = offsetInRoot();
    return Rect(rect.origin.x + from.x - to.x, rect.origin.y + from.y - to.y, rect.size.width, rect.size.height);
}

Rect View::convertRectToView(const Rect& rect, const View* view) const
{
    const Point from = offsetInRoot();
    const Point to = view ? view->offsetInRoot() : Point{};
    return Rect(rect.origin.x + from.x - to.x, rect.origin.y + from.y - to.y, rect.size.width, rect.size.height);
}

EdgeInsets View::safeAreaInsets() const
{
    const auto owner = window();
    if (!owner)
        return {};
    const EdgeInsets insets = owner->windowSafeAreaInsets();
    const Size windowSize = owner->bounds().size;
    // In the root's space, which is the window's, since the owner is the root.
    const Rect area = convertRectToView(m_bounds, nullptr);
    // Each inset is how far the view reaches into the window's band, never negative: top inset 20
    // with the view at y 5 gives 15, at y 30 gives 0.
    return EdgeInsets{
        std::max(0.0, insets.top - area.origin.y),
        std::max(0.0, insets.left - area.origin.x),
        std::max(0.0, area.maxY() - (windowSize.height - insets.bottom)),
        std::max(0.0, area.maxX() - (windowSize.width - insets.right)),
    };
}

// --- appearance and input ---

void View::setHidden(bool hidden)
{
    assertMainThread("View::setHidden");
    if (hidden == m_hidden)
        return;
    m_hidden = hidden;
    notifyChanged(ViewChange::Appearance);
}

void View::setAlpha(double alpha)
{
    assertMainThread("View::setAlpha");
    // NaN is ignored; other values clamp to 0 through 1, so 1.5 sets 1.
    if (std::isnan(alpha))
        return;
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == m_alpha)
        return;
    // Inside an animation block, the transition keeps the old alpha, the block's duration and a
    // new serial; outside one, any earlier transition is dropped.
    if (g_animationDuration)
        m_alphaTransition = AlphaTransition{m_alpha, *g_animationDuration, ++g_transitionSerial};
    else
        m_alphaTransition.reset();
    m_alpha = alpha;
    notifyChanged(ViewChange::Appearance);
}

void View::transitionWithView(const std::shared_ptr<View>& view, double duration, const std::function<void()>& animations,
                              std::function<void(bool finished)> completion)
{
    // NaN or negative durations become 0.
    duration = std::isnan(duration) ? 0 : std::max(0.0, duration);
    if (animations) {
        // The enclosing block's duration is saved and restored, so nested blocks give it back.
        const std::optional<double> outer = g_animationDuration;
        g_animationDuration = duration;
        animations();
        g_animationDuration = outer;
    }
    // Capturing the view keeps it alive until the completion, which always gets true, duration
    // seconds later on the main queue.
    mainQueue().postAfter(Duration(duration), [view, completion = std::move(completion)] {
        if (completion)
            completion(true);
    });
}

void View::setBackgroundColor(std::optional<Color> color)
{
    assertMainThread("View::setBackgroundColor");
    if (color == m_backgroundColor)
        return;
    m_backgroundColor = color;
    notifyChanged(ViewChange::Appearance);
}

void View::setBackgroundPatternImage(std::shared_ptr<const Image> image)
{
    assertMainThread("View::setBackgroundPatternImage");
    // Compared by pointer, so a different image object with the same pixels still posts.
    if (image == m_backgroundPattern)
        return;
    m_backgroundPattern = std::move(image);
    notifyChanged(ViewChange::Appearance);
}

namespace {

template<typename T>
bool changeField(T& field, T value)
{
    // The returned flag tells the caller whether to post a change.
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

}  // namespace

void View::setIsAccessibilityElement(bool element)
{
    assertMainThread("View::setIsAccessibilityElement");
    if (changeField(m_accessibilityElement, element))
        notifyChanged(ViewChange::Appearance);
}

void View::setAccessibilityLabel(std::string label)
{
    assertMainThread("View::setAccessibilityLabel");
    if (changeField(m_accessibilityLabel, std::move(label)))
        notifyChanged(ViewChange::Appearance);
}

void View::setAccessibilityHint(std::string hint)
{
    assertMainThread("View::setAccessibilityHint");
    if (changeField(m_accessibilityHint, std::move(hint)))
        notifyChanged(ViewChange::Appearance);
}

void View::setAccessibilityTraits(AccessibilityTraits traits)
{
    assertMainThread("View::setAccessibilityTraits");
    if (changeField(m_accessibilityTraits, traits))
        notifyChanged(ViewChange::Appearance);
}

void View::setUserInteractionEnabled(bool enabled)
{
    assertMainThread("View::setUserInteractionEnabled");
    if (enabled == m_userInteractionEnabled)
        return;
    m_userInteractionEnabled = enabled;
    notifyChanged(ViewChange::Interaction);
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer)
{
    assertMainThread("View::addGestureRecognizer");
    if (!recognizer)
        return;
    // A recognizer belongs to one view: already on this one, nothing changes; on another, it is
    // removed there first.
    if (auto oldView = recognizer->view()) {
        if (oldView.get() == this)
            return;
        oldView->removeGestureRecognizer(recognizer);
    }
    recognizer->m_view = weak_from_this();
    m_gestureRecognizers.push_back(std::move(recognizer));
    notifyChanged(ViewChange::Interaction);
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer)
{
    assertMainThread("View::removeGestureRecognizer");
    auto it = std::find(m_gestureRecognizers.begin(), m_gestureRecognizers.end(), recognizer);
    if (it == m_gestureRecognizers.end())
        return;
    (*it)->m_view.reset();
    (*it)->m_state = GestureRecognizer::State::Possible;
    // Before this erase, the back link was cleared and the state put back to Possible, so a
    // recognizer added elsewhere later starts fresh.
    m_gestureRecognizers.erase(it);
    notifyChanged(ViewChange::Interaction);
}

}  // namespace plat
