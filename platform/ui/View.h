#pragma once
// A rectangle of the user interface in an in-memory tree: frame and bounds, subviews
// (back to front), visibility, opacity, background colour, autoresizing, touch
// handling and gesture recognisers. Pure model; the GTK backend renders it.
//
// Ownership: a view owns its subviews and its gesture recognisers; the superview is a
// weak back-link. Views are always held in a std::shared_ptr (the tree links need it).
// Main thread only.
//
// Geometry: there are no transforms, so frame.size == bounds.size always; bounds.origin
// shifts the coordinates of the subviews (a scroll offset). When a view's size changes
// and it autoresizes its subviews, each subview's frame follows its autoresizing mask:
// along each axis the flexible parts (margins, length) share the change in proportion
// to their current sizes (equally when those are all zero).
//
// Animation: transitionWithView() runs its block at once, so the model holds the end
// values at once; an alpha changed inside the block records an AlphaTransition (from
// where, over how long) that a renderer plays out on screen, and the completion runs on
// the main queue when the time is over.
//
// Observing: every change that a renderer cares about is posted on changeCenter() as
// ViewDidChangeNotification with the view as sender and a ViewChange as object, only
// when a value really changed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Color.h"
#include "platform/ui/EdgeInsets.h"
#include "platform/ui/Rect.h"

namespace plat {

class BarButtonItem;
class GestureRecognizer;
class Image;
class NavigationItem;
class Window;

enum class ViewChange {
    Geometry,     // frame, bounds or centre
    Subviews,     // a subview added, removed or reordered (posted on the superview)
    Appearance,   // hidden, alpha, background colour or pattern, accessibility
    Interaction,  // user interaction flag or gesture recognisers
    Content,      // what a kind of view shows of its own: text, image, value, items
};

using AutoresizingMask = std::uint32_t;
inline constexpr AutoresizingMask kAutoresizingNone = 0;
inline constexpr AutoresizingMask kAutoresizingFlexibleLeftMargin = 1;
inline constexpr AutoresizingMask kAutoresizingFlexibleWidth = 2;
inline constexpr AutoresizingMask kAutoresizingFlexibleRightMargin = 4;
inline constexpr AutoresizingMask kAutoresizingFlexibleTopMargin = 8;
inline constexpr AutoresizingMask kAutoresizingFlexibleHeight = 16;
inline constexpr AutoresizingMask kAutoresizingFlexibleBottomMargin = 32;

// What a view is to assistive technology (bits, combined).
using AccessibilityTraits = std::uint64_t;
inline constexpr AccessibilityTraits kAccessibilityTraitNone = 0;
inline constexpr AccessibilityTraits kAccessibilityTraitButton = 1;
inline constexpr AccessibilityTraits kAccessibilityTraitImage = 4;
inline constexpr AccessibilityTraits kAccessibilityTraitStaticText = 64;
inline constexpr AccessibilityTraits kAccessibilityTraitNotEnabled = 256;
inline constexpr AccessibilityTraits kAccessibilityTraitUpdatesFrequently = 512;
inline constexpr AccessibilityTraits kAccessibilityTraitStartsMediaSession = 1024;

class View : public std::enable_shared_from_this<View> {
public:
    explicit View(const Rect& frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // --- geometry ---
    const Rect& frame() const { return m_frame; }
    void setFrame(const Rect& frame);
    const Rect& bounds() const { return m_bounds; }
    // Keeps the centre; a new size resizes the subviews.
    void setBounds(const Rect& bounds);
    Point center() const { return m_frame.center(); }
    void setCenter(Point center);

    // --- hierarchy ---
    std::shared_ptr<View> superview() const { return m_superview.lock(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    // Adds `view` on top of the subviews, taking it from its old superview first. Adding
    // the view itself or one of its ancestors is fatal.
    void addSubview(std::shared_ptr<View> view);
    // Like addSubview, at `index` in the back-to-front order (clamped to the end).
    void insertSubview(std::shared_ptr<View> view, std::size_t index);
    void removeFromSuperview();
    // Both ignore a view that is not a subview of this one.
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    // True for the view itself and for every view below it.
    bool isDescendantOf(const View& view) const;
    // The window at the top of this view's tree (the view itself for a window), or null.
    std::shared_ptr<Window> window() const;

    // --- coordinates ---
    // A rectangle in `view`'s coordinates (null: the coordinates of the top of the tree,
    // the window's) expressed in this view's coordinates, and back.
    Rect convertRectFromView(const Rect& rect, const View* view) const;
    Rect convertRectToView(const Rect& rect, const View* view) const;
    // The part of the window's safe-area insets that this view overlaps; zero outside a window.
    EdgeInsets safeAreaInsets() const;

    // --- appearance ---
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    double alpha() const { return m_alpha; }
    // Clamped to [0, 1]; NaN is ignored.
    void setAlpha(double alpha);
    // None means no background of its own (transparent).
    const std::optional<Color>& backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(std::optional<Color> color);
    // An image repeated over the whole view from its top-left corner, drawn over the
    // background colour (a colour made of a pattern); none by default.
    const std::shared_ptr<const Image>& backgroundPatternImage() const { return m_backgroundPattern; }
    void setBackgroundPatternImage(std::shared_ptr<const Image> image);

    // --- accessibility ---
    // Whether assistive technology sees the view as one element (labels and buttons do by
    // default), what it reads (label), what it explains (hint) and what the view is
    // (traits). Kept in the model; the GTK backend gives label and hint to GtkAccessible.
    bool isAccessibilityElement() const { return m_accessibilityElement; }
    void setIsAccessibilityElement(bool element);
    const std::string& accessibilityLabel() const { return m_accessibilityLabel; }
    void setAccessibilityLabel(std::string label);
    const std::string& accessibilityHint() const { return m_accessibilityHint; }
    void setAccessibilityHint(std::string hint);
    AccessibilityTraits accessibilityTraits() const { return m_accessibilityTraits; }
    void setAccessibilityTraits(AccessibilityTraits traits);

    // --- animation ---
    // The last alpha change made inside an animation block, until the alpha changes
    // outside one: the alpha it started from and the seconds it takes on screen. The
    // serial tells one transition from the next.
    struct AlphaTransition {
        double from = 1;
        double duration = 0;
        std::uint64_t serial = 0;
    };
    const std::optional<AlphaTransition>& alphaTransition() const { return m_alphaTransition; }
    // Runs `animations` now with every alpha change it makes lasting `duration` seconds
    // (negative counts as 0) on screen, then `completion` (finished: true) on the main
    // queue after that time. `view` is the view the transition is about; it is kept
    // until the completion ran.
    static void transitionWithView(const std::shared_ptr<View>& view, double duration, const std::function<void()>& animations,
                                   std::function<void(bool finished)> completion);

    // --- layout and input ---
    AutoresizingMask autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(AutoresizingMask mask) { m_autoresizingMask = mask; }
    bool autoresizesSubviews() const { return m_autoresizesSubviews; }
    void setAutoresizesSubviews(bool value) { m_autoresizesSubviews = value; }
    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled);
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return m_gestureRecognizers; }
    // Attaches the recogniser (taking it from another view first).
    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);

    // Where ViewDidChangeNotification is posted (not the default centre, so that
    // life-cycle observers never see the stream of view changes).
    static NotificationCenter& changeCenter();

    // The kind of view a renderer draws this one as: each kind of view with content of its
    // own (label, button, text field...) answers its own class, and its subclasses inherit
    // the answer; a plain view answers View.
    virtual std::type_index drawnAs() const { return typeid(View); }

    // After the view was added to a superview or removed from one (superview() tells which).
    virtual void didMoveToSuperview() {}

protected:
    void notifyChanged(ViewChange change);
    // Sets a value of the view's content, posting ViewChange::Content when it changed.
    template<typename T>
    void setContent(T& field, T value, const char* where)
    {
        assertMainThread(where);
        if (field == value)
            return;
        field = std::move(value);
        notifyChanged(ViewChange::Content);
    }
    // Items shown by a bar tell it when they change.
    friend class BarButtonItem;
    friend class NavigationItem;

private:
    void detachSubview(const View& view);
    void resizeSubviews(Size oldSize);
    void autoresize(Size oldSuperSize, Size newSuperSize);
    // Offset that maps this view's coordinates to those of the top of its tree.
    Point offsetInRoot() const;

    Rect m_frame;
    Rect m_bounds;
    std::weak_ptr<View> m_superview;
    std::vector<std::shared_ptr<View>> m_subviews;
    bool m_hidden = false;
    double m_alpha = 1;
    std::optional<Color> m_backgroundColor;
    std::shared_ptr<const Image> m_backgroundPattern;
    bool m_accessibilityElement = false;
    std::string m_accessibilityLabel;
    std::string m_accessibilityHint;
    AccessibilityTraits m_accessibilityTraits = kAccessibilityTraitNone;
    std::optional<AlphaTransition> m_alphaTransition;
    AutoresizingMask m_autoresizingMask = kAutoresizingNone;
    bool m_autoresizesSubviews = true;
    bool m_userInteractionEnabled = true;
    int m_tag = 0;
    std::vector<std::shared_ptr<GestureRecognizer>> m_gestureRecognizers;
};

}  // namespace plat
