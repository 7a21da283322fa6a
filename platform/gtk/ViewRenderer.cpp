#include "platform/gtk/ViewRenderer.h"

#include <algorithm>
#include <any>

#include "platform/gtk/ViewWidget.h"
#include "platform/ui/NativeView.h"
#include "platform/ui/Notifications.h"

namespace plat::gtk {

ViewRenderer::ViewRenderer(const std::shared_ptr<View>& root)
    : m_root(root.get())
{
    m_rootWidget = adoptGRef(GTK_WIDGET(g_object_ref(build(root))));
    m_observer = View::changeCenter().addObserver(ViewDidChangeNotification, nullptr,
                                                  [this](const Notification& n) { onViewChanged(n); });
}

ViewRenderer::~ViewRenderer()
{
    m_observer.reset();
    if (m_root)
        drop(m_root);
}

ViewRenderer::Node* ViewRenderer::nodeFor(const View* view) const
{
    auto it = m_nodes.find(view);
    if (it == m_nodes.end() || it->second->view.lock().get() != view)  // gone; a new view may have its address
        return nullptr;
    return it->second.get();
}

GtkWidget* ViewRenderer::widgetFor(const View& view) const
{
    const Node* node = nodeFor(&view);
    return node ? node->widget.get() : nullptr;
}

GtkWidget* ViewRenderer::build(const std::shared_ptr<View>& view)
{
    drop(view.get());  // a node left by a view that had this address
    auto& slot = m_nodes[view.get()];
    slot = std::make_unique<Node>();
    Node& node = *slot;
    node.view = view;
    node.widget = adoptGRef(GTK_WIDGET(g_object_ref_sink(viewWidgetNew())));
    if (auto* native = dynamic_cast<NativeView*>(view.get())) {
        if (auto* widget = static_cast<GtkWidget*>(native->nativeWidget())) {
            if (gtk_widget_get_parent(widget)) {
                g_warning("ViewRenderer: the native widget of a view is already placed elsewhere");
            } else {
                gtk_widget_set_parent(widget, node.widget.get());
                node.nativeWidget = adoptGRef(GTK_WIDGET(g_object_ref(widget)));
            }
        }
    }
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
    std::unique_ptr<Node> node = std::move(it->second);
    m_nodes.erase(it);
    for (const View* child : node->children)
        drop(child);
    node->gestures.clear();
    if (node->nativeWidget && gtk_widget_get_parent(node->nativeWidget.get()) == node->widget.get())
        gtk_widget_unparent(node->nativeWidget.get());
    if (view != m_root && gtk_widget_get_parent(node->widget.get()))  // the root's place is the caller's
        gtk_widget_unparent(node->widget.get());
}

void ViewRenderer::onViewChanged(const Notification& notification)
{
    const auto* sender = static_cast<const View*>(notification.sender);
    Node* node = nodeFor(sender);
    const auto* change = std::any_cast<ViewChange>(&notification.object);
    if (!node || !change)
        return;
    const auto view = node->view.lock();
    switch (*change) {
    case ViewChange::Geometry:
        applyFrame(*view, *node);
        applyChildFrames(*node);
        break;
    case ViewChange::Subviews:
        syncSubviews(*view, *node);
        break;
    case ViewChange::Appearance:
        applyAppearance(*view, *node);
        break;
    case ViewChange::Interaction:
        applyAppearance(*view, *node);
        syncGestures(*view, *node);
        break;
    }
}

void ViewRenderer::applyFrame(const View& view, Node& node)
{
    if (&view == m_root)
        return;  // the window places the root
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

void ViewRenderer::applyAppearance(const View& view, Node& node)
{
    GtkWidget* widget = node.widget.get();
    gtk_widget_set_visible(widget, !view.isHidden());
    gtk_widget_set_opacity(widget, view.alpha());
    gtk_widget_set_can_target(widget, view.isUserInteractionEnabled());
    viewWidgetSetBackground(widget, view.backgroundColor());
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
    GtkWidget* previous = node.nativeWidget.get();  // the native widget stays at the back
    for (const auto& subview : view.subviews()) {
        Node* existing = nodeFor(subview.get());
        GtkWidget* child = existing ? existing->widget.get() : build(subview);
        gtk_widget_insert_after(child, node.widget.get(), previous);
        previous = child;
    }
    node.children = std::move(current);
}

void ViewRenderer::syncGestures(const View& view, Node& node)
{
    const auto& recognizers = view.gestureRecognizers();
    std::erase_if(node.gestures, [&](const std::unique_ptr<LongPressGesture>& gesture) {
        return std::none_of(recognizers.begin(), recognizers.end(),
                            [&](const auto& recognizer) { return recognizer.get() == gesture->recognizer(); });
    });
    GtkWidget* target = node.nativeWidget ? node.nativeWidget.get() : node.widget.get();
    for (const auto& recognizer : recognizers) {
        auto longPress = std::dynamic_pointer_cast<LongPressGestureRecognizer>(recognizer);
        const bool bound = std::any_of(node.gestures.begin(), node.gestures.end(),
                                       [&](const auto& gesture) { return gesture->recognizer() == recognizer.get(); });
        if (longPress && !bound)
            node.gestures.push_back(std::make_unique<LongPressGesture>(target, longPress));
    }
}

}  // namespace plat::gtk
