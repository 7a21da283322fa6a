/*
 * Renders a model view tree into GTK widgets and keeps them updated from change notifications. A
 * process-wide registry maps each view kind to its content-widget maker and updater, and a fixed
 * table maps recognizer classes to gesture bindings. build() makes one Node per view, holding the
 * view widget, an optional content widget and the gesture bindings, then recurses into the
 * subviews. drop() tears a subtree down. Nodes are keyed by raw view address and checked against
 * their weak view pointer before use, and alpha transitions run as frame-clock tick callbacks that
 * point at their Node.
 */
#include "platform/gtk/ViewRenderer.h"

#include <algorithm>
#include <any>

#include "platform/gtk/ClickGesture.h"
#include "platform/gtk/DragGesture.h"
#include "platform/gtk/LongPressGesture.h"
#include "platform/foundation/MainQueue.h"
#include "platform/gtk/ViewKinds.h"
#include "platform/gtk/ViewWidget.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace plat::gtk {

namespace {

// Built on first use, so registration does not depend on the order of static initialisation; all
// renderers share it.
std::unordered_map<std::type_index, ViewKind>& kinds()
{
    static std::unordered_map<std::type_index, ViewKind> table;
    return table;
}

// The kinds this backend draws itself, registered before the first view is rendered.
void registerStandardKinds()
{
    // Runs once per process, on the first renderer's construction; a later registerKind for the
    // same kind replaces a standard entry.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerPictureKinds();
    registerControlKinds();
    registerBarKinds();
    registerListKinds();
    registerCollectionKinds();
}

// How each kind of gesture recogniser becomes a GTK gesture on a widget.
using GestureMaker = std::function<std::unique_ptr<GestureBinding>(GtkWidget*, const std::shared_ptr<GestureRecognizer>&)>;
const std::unordered_map<std::type_index, GestureMaker>& gestureMakers()
{
    // Looked up by the recognizer's dynamic class, so only these exact classes get a binding.
    static const std::unordered_map<std::type_index, GestureMaker> table {
        {typeid(LongPressGestureRecognizer),
         [](GtkWidget* target, const std::shared_ptr<GestureRecognizer>& recognizer) -> std::unique_ptr<GestureBinding> {
             return std::make_unique<LongPressGesture>(target, std::static_pointer_cast<LongPressGestureRecognizer>(recognizer));
         }},
        {typeid(TapGestureRecognizer),
         [](GtkWidget* target, const std::shared_ptr<GestureRecognizer>& recognizer) -> std::unique_ptr<GestureBinding> {
             return std::make_unique<ClickGesture>(target, std::static_pointer_cast<TapGestureRecognizer>(recognizer));
         }},
        {typeid(PanGestureRecognizer),
         [](GtkWidget* target, const std::shared_ptr<GestureRecognizer>& recognizer) -> std::unique_ptr<GestureBinding> {
             return std::make_unique<DragGesture>(target, std::static_pointer_cast<PanGestureRecognizer>(recognizer));
         }},
    };
    return table;
}

}  // namespace

void ViewRenderer::registerKind(std::type_index kind, ViewKind entry)
{
    assertMainThread("ViewRenderer::registerKind");
    kinds()[kind] = std::move(entry);
}

void ViewRenderer::registerStopWidget(std::type_index kind,
                                      std::function<GtkWidget*(View&, GtkWidget*, std::size_t, bool)> stopWidget)
{
    assertMainThread("ViewRenderer::registerStopWidget");
    // operator[] creates an empty entry for an unregistered kind; with no make, its views get no
    // content widget and the stop widget is never reached.
    kinds()[kind].stopWidget = std::move(stopWidget);
}

ViewRenderer::ViewRenderer(const std::shared_ptr<View>& root)
    : m_root(root.get())
{
    registerStandardKinds();
    // build() leaves the widget owned by the root's node; this extra reference keeps the root
    // widget alive for the renderer's own lifetime.
    m_rootWidget = adoptGRef(GTK_WIDGET(g_object_ref(build(root))));
    // Every view's changes arrive here; onViewChanged ignores senders with no node. The lambda
    // captures this, so the destructor removes the observer before anything else.
    m_observer = View::changeCenter().addObserver(ViewDidChangeNotification, nullptr,
                                                  [this](const Notification& n) { onViewChanged(n); });
}

ViewRenderer::~ViewRenderer()
{
    m_observer.reset();
    // drop() works by address, so the root's nodes are freed even when the root view is gone.
    if (m_root)
        drop(m_root);
}

ViewRenderer::Node* ViewRenderer::nodeFor(const View* view) const
{
    auto it = m_nodes.find(view);
    // Example: a view is freed and a new one is allocated at its address. The stale node's weak
    // pointer locks to null, which does not match, so the stale node is not used.
    if (it == m_nodes.end() || it->second->view.lock().get() != view)  // gone; a new view may have its address
        return nullptr;
    return it->second.get();
}

GtkWidget* ViewRenderer::widgetFor(const View& view) const
{
    const Node* node = nodeFor(&view);
    return node ? node->widget.get() : nullptr;
}

GtkWidget* ViewRenderer::widgetForStop(const KeyStop& stop, bool reveal) const
{
    // A view with no content widget takes no key stop. Without a stopWidget, only part 0, the
    // content widget itself, is answered.
    const Node* node = stop.view ? nodeFor(stop.view.get()) : nullptr;
    if (!node || !node->nativeWidget)
        return nullptr;
    if (node->kind && node->kind->stopWidget)
        return node->kind->stopWidget(*stop.view, node->nativeWidget.get(), stop.part, reveal);
    return stop.part == 0 ? node->nativeWidget.get() : nullptr;
}

GtkWidget* ViewRenderer::build(const std::shared_ptr<View>& view)
{
    // Without this, the stale node's subtree would stay registered and parented when its slot is
    // overwritten.
    drop(view.get());  // a node left by a view that had this address
    auto& slot = m_nodes[view.get()];
    slot = std::make_unique<Node>();
    Node& node = *slot;
    node.view = view;
    // The view widget may be floating; sinking makes the GRef its owner.
    node.widget = adoptGRef(GTK_WIDGET(g_object_ref_sink(viewWidgetNew())));
    auto kind = kinds().find(view->drawnAs());
    if (kind != kinds().end() && kind->second.make) {
        node.kind = &kind->second;
        // make may return null; node.kind stays set, but applyContent then skips update because
        // there is no content widget.
        if (GtkWidget* content = node.kind->make(view)) {
            node.nativeWidget = adoptGRef(GTK_WIDGET(g_object_ref_sink(content)));
            // With can_target off, pointer input passes through the content widget to the view
            // widget.
            if (!node.kind->takesInput)
                gtk_widget_set_can_target(content, FALSE);
            gtk_widget_set_parent(content, node.widget.get());
        }
    }
    // Order matters: appearance runs the kind's update after make, gestures need the content
    // widget to choose a target, and subviews come last so they stack above the content.
    applyFrame(*view, node);
    applyAppearance(*view, node);
    syncGestures(*view, node);
    syncSubviews(*view, node);
    return node.widget.get();
}

void ViewRenderer::drop(const View* view)
{
    auto it = m_nodes.find(view);
    if (it == m_nodes.end())
        return;
    // The node is taken out of the map before any recursion, so the recursive drops and later
    // lookups never see it half torn down.
    std::unique_ptr<Node> node = std::move(it->second);
    m_nodes.erase(it);
    for (const View* child : node->children)
        drop(child);
    // The tick callback holds a pointer to this node, which is freed when this function returns.
    stopRamp(*node);
    node->gestures.clear();
    // Only unparents a content widget still inside this node, so a native widget already reused
    // elsewhere keeps its place.
    if (node->nativeWidget && gtk_widget_get_parent(node->nativeWidget.get()) == node->widget.get())
        gtk_widget_unparent(node->nativeWidget.get());
    if (view != m_root && gtk_widget_get_parent(node->widget.get()))  // the root's place is the caller's
        gtk_widget_unparent(node->widget.get());
}

void ViewRenderer::onViewChanged(const Notification& notification)
{
    const auto* sender = static_cast<const View*>(notification.sender);
    Node* node = nodeFor(sender);
    // any_cast on a pointer gives null when the object holds no ViewChange.
    const auto* change = std::any_cast<ViewChange>(&notification.object);
    if (!node || !change)
        return;
    const auto view = node->view.lock();
    switch (*change) {
    case ViewChange::Geometry:
        applyFrame(*view, *node);
        // Children are placed relative to this view's bounds origin, so a geometry change moves
        // them too.
        applyChildFrames(*node);
        break;
    case ViewChange::Subviews:
        syncSubviews(*view, *node);
        break;
    case ViewChange::Appearance:
        applyAppearance(*view, *node);
        break;
    case ViewChange::Interaction:
        // The user-interaction flag is part of appearance, and the recognizers may have changed as
        // well.
        applyAppearance(*view, *node);
        syncGestures(*view, *node);
        break;
    case ViewChange::Content:
        applyContent(*view, *node);
        break;
    }
}

void ViewRenderer::applyFrame(const View& view, Node& node)
{
    if (&view == m_root)
        return;  // the window places the root
    // Example: frame origin (10, 20) inside a superview whose bounds origin is (0, 30) is placed
    // at (10, -10).
    Rect frame = view.frame();
    if (auto superview = view.superview()) {
        frame.origin.x -= superview->bounds().origin.x;
        frame.origin.y -= superview->bounds().origin.y;
    }
    viewWidgetSetFrame(node.widget.get(), frame);
}

void ViewRenderer::applyChildFrames(const Node& node)
{
    for (const View* child : node.children) {
        if (Node* childNode = nodeFor(child))
            applyFrame(*childNode->view.lock(), *childNode);
    }
    if (node.nativeWidget)
        gtk_widget_queue_allocate(node.widget.get());
}

void ViewRenderer::applyAppearance(View& view, Node& node)
{
    GtkWidget* widget = node.widget.get();
    gtk_widget_set_visible(widget, !view.isHidden());
    applyOpacity(view, node);
    gtk_widget_set_can_target(widget, view.isUserInteractionEnabled());
    viewWidgetSetBackground(widget, view.backgroundColor());
    applyPattern(view, node);
    applyAccessibility(view, node);
    applyContent(view, node);
}

void ViewRenderer::applyPattern(const View& view, Node& node)
{
    const auto& image = view.backgroundPatternImage();
    // Compares object identity: null against null, or the same image object again, does nothing.
    if (image.get() == node.pattern.get())
        return;
    node.pattern = image;  // kept, so that another image at its address is never taken for it
    GRef<GdkTexture> texture = image ? adoptGRef(textureForImage(*image)) : GRef<GdkTexture>();
    viewWidgetSetBackgroundPattern(node.widget.get(), texture.get(), image ? image->size() : Size {});
}

void ViewRenderer::applyAccessibility(const View& view, Node& node)
{
    // A view that is not an accessibility element keeps whatever properties were set earlier.
    if (!view.isAccessibilityElement())
        return;
    // The content widget is what a person reaches (a button, a label); a plain view is
    // its own widget.
    GtkAccessible* accessible = GTK_ACCESSIBLE(node.nativeWidget ? node.nativeWidget.get() : node.widget.get());
    // An emptied text is taken back, so the widget's own name (a button's title) speaks again.
    auto apply = [accessible](GtkAccessibleProperty property, const std::string& text) {
        if (text.empty())
            gtk_accessible_reset_property(accessible, property);
        else
            gtk_accessible_update_property(accessible, property, text.c_str(), -1);
    };
    apply(GTK_ACCESSIBLE_PROPERTY_LABEL, view.accessibilityLabel());
    apply(GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, view.accessibilityHint());
}

void ViewRenderer::applyContent(View& view, Node& node)
{
    // A kind whose make returned null is never updated.
    if (node.kind && node.kind->update && node.nativeWidget)
        node.kind->update(view, node.nativeWidget.get());
}

void ViewRenderer::applyOpacity(const View& view, Node& node)
{
    const auto& transition = view.alphaTransition();
    // No transition, or one with no duration: any ramp in progress is cancelled and the alpha is
    // set at once.
    if (!transition || transition->duration <= 0) {
        stopRamp(node);
        gtk_widget_set_opacity(node.widget.get(), view.alpha());
        return;
    }
    // applyAppearance runs on unrelated changes too; the serial check keeps those calls from
    // restarting a running ramp.
    if (transition->serial == node.transitionSerial)
        return;  // being played (or played out) already
    stopRamp(node);
    node.transitionSerial = transition->serial;
    node.rampFrom = transition->from;
    node.rampTo = view.alpha();
    node.rampSeconds = transition->duration;
    // -1 makes the first tick record its frame time as the start.
    node.rampStart = -1;
    gtk_widget_set_opacity(node.widget.get(), node.rampFrom);
    // The Node lives behind a unique_ptr, so its address stays valid until drop() stops the ramp
    // and frees it.
    node.tickId = gtk_widget_add_tick_callback(node.widget.get(), onTick, &node, nullptr);
}

void ViewRenderer::stopRamp(Node& node)
{
    if (node.tickId)
        gtk_widget_remove_tick_callback(node.widget.get(), node.tickId);
    node.tickId = 0;
}

gboolean ViewRenderer::onTick(GtkWidget* widget, GdkFrameClock* clock, gpointer data)
{
    auto* node = static_cast<Node*>(data);
    const gint64 now = gdk_frame_clock_get_frame_time(clock);
    if (node->rampStart < 0)
        node->rampStart = now;
    // Frame time is in microseconds. Example: a 0.5 s ramp from 0 to 1, at 250000 µs after the
    // first frame, gives progress 0.5 and opacity 0.5; progress is clamped at 1.
    const double progress = std::min(1.0, static_cast<double>(now - node->rampStart) / (node->rampSeconds * 1e6));
    gtk_widget_set_opacity(widget, node->rampFrom + (node->rampTo - node->rampFrom) * progress);
    if (progress < 1)
        return G_SOURCE_CONTINUE;
    // GTK removes the callback after G_SOURCE_REMOVE, so the id is cleared and stopRamp will not
    // try to remove it again.
    node->tickId = 0;
    return G_SOURCE_REMOVE;
}

void ViewRenderer::syncSubviews(const View& view, Node& node)
{
    std::vector<const View*> current;
    for (const auto& subview : view.subviews())
        current.push_back(subview.get());
    // Drop first: a native widget that moves within the tree must leave its old place
    // before it can take the new one.
    for (const View* old : node.children) {
        if (std::find(current.begin(), current.end(), old) == current.end())
            drop(old);
    }
    // With no content widget, previous is null and the first subview is inserted as the first
    // child, which sits at the back.
    GtkWidget* previous = node.nativeWidget.get();  // the native widget stays at the back
    for (const auto& subview : view.subviews()) {
        Node* existing = nodeFor(subview.get());
        // Existing children are moved rather than rebuilt. Example: content C and subviews A, B
        // give the child order C, A, B, back to front.
        GtkWidget* child = existing ? existing->widget.get() : build(subview);
        gtk_widget_insert_after(child, node.widget.get(), previous);
        previous = child;
    }
    node.children = std::move(current);
}

void ViewRenderer::syncGestures(const View& view, Node& node)
{
    const auto& recognizers = view.gestureRecognizers();
    // Drops bindings whose recognizer was removed from the view before adding bindings for new
    // recognizers.
    std::erase_if(node.gestures, [&](const std::unique_ptr<GestureBinding>& gesture) {
        return std::none_of(recognizers.begin(), recognizers.end(),
                            [&](const auto& recognizer) { return recognizer.get() == gesture->recognizer(); });
    });
    const bool onContent = node.nativeWidget && node.kind && node.kind->gesturesOnContent;
    GtkWidget* target = onContent ? node.nativeWidget.get() : node.widget.get();
    for (const auto& recognizer : recognizers) {
        // A recognizer that already has a binding keeps it, so repeated interaction changes do not
        // stack gestures.
        const bool bound = std::any_of(node.gestures.begin(), node.gestures.end(),
                                       [&](const auto& gesture) { return gesture->recognizer() == recognizer.get(); });
        if (bound)
            continue;
        const auto& makers = gestureMakers();
        // A recognizer class not in the table gets no binding.
        if (auto maker = makers.find(typeid(*recognizer)); maker != makers.end())
            node.gestures.push_back(maker->second(target, recognizer));
    }
}

}  // namespace plat::gtk
