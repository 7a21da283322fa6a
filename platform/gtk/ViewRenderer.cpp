#include "platform/gtk/ViewRenderer.h"

#include <algorithm>
#include <any>

#include "platform/foundation/GUniquePtr.h"
#include "platform/gtk/ClickGesture.h"
#include "platform/gtk/LongPressGesture.h"
#include "platform/gtk/ViewWidget.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NativeView.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace plat::gtk {

namespace {

// The spinner's colours by style, once per display.
void installSpinnerStyles(GtkWidget* widget)
{
    GdkDisplay* display = gtk_widget_get_display(widget);
    if (g_object_get_data(G_OBJECT(display), "hollin-spinner-styles"))
        return;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider,
                                    "spinner.hollin-white { color: #ffffff; } spinner.hollin-gray { color: #7f7f7f; }",
                                    -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_set_data_full(G_OBJECT(display), "hollin-spinner-styles", provider, g_object_unref);
}

GtkContentFit contentFit(ContentMode mode)
{
    switch (mode) {
    case ContentMode::ScaleAspectFit: return GTK_CONTENT_FIT_CONTAIN;
    case ContentMode::ScaleAspectFill: return GTK_CONTENT_FIT_COVER;
    case ContentMode::ScaleToFill: break;
    }
    return GTK_CONTENT_FIT_FILL;
}

}  // namespace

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
    } else if (dynamic_cast<ImageView*>(view.get())) {
        GtkWidget* picture = gtk_picture_new();
        gtk_widget_set_can_target(picture, FALSE);
        gtk_widget_set_parent(picture, node.widget.get());
        node.nativeWidget = adoptGRef(GTK_WIDGET(g_object_ref(picture)));
    } else if (dynamic_cast<ActivityIndicatorView*>(view.get())) {
        GtkWidget* spinner = gtk_spinner_new();
        installSpinnerStyles(spinner);
        gtk_widget_set_can_target(spinner, FALSE);
        gtk_widget_set_parent(spinner, node.widget.get());
        node.nativeWidget = adoptGRef(GTK_WIDGET(g_object_ref(spinner)));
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
    stopRamp(*node);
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
    applyOpacity(view, node);
    gtk_widget_set_can_target(widget, view.isUserInteractionEnabled());
    viewWidgetSetBackground(widget, view.backgroundColor());
    applyContent(view, node);
}

void ViewRenderer::applyContent(const View& view, Node& node)
{
    GtkWidget* content = node.nativeWidget.get();
    if (const auto* imageView = dynamic_cast<const ImageView*>(&view); imageView && GTK_IS_PICTURE(content)) {
        gtk_picture_set_content_fit(GTK_PICTURE(content), contentFit(imageView->contentMode()));
        const auto& image = imageView->image();
        if (image.get() == node.shownImage.get())
            return;
        node.shownImage = image;
        GdkTexture* texture = nullptr;
        if (image) {
            GUniquePtr<GBytes> bytes(g_bytes_new(image->data().data(), image->data().size()));
            GUniqueOutPtr<GError> error;
            texture = gdk_texture_new_from_bytes(bytes.get(), error.outPtr());
            if (!texture)
                g_warning("ViewRenderer: cannot decode an image: %s", error ? error->message : "unknown error");
        }
        gtk_picture_set_paintable(GTK_PICTURE(content), texture ? GDK_PAINTABLE(texture) : nullptr);
        if (texture)
            g_object_unref(texture);
    } else if (const auto* indicator = dynamic_cast<const ActivityIndicatorView*>(&view);
               indicator && GTK_IS_SPINNER(content)) {
        const bool gray = indicator->style() == ActivityIndicatorStyle::Gray;
        gtk_widget_remove_css_class(content, gray ? "hollin-white" : "hollin-gray");
        gtk_widget_add_css_class(content, gray ? "hollin-gray" : "hollin-white");
        gtk_spinner_set_spinning(GTK_SPINNER(content), indicator->isAnimating());
    }
}

void ViewRenderer::applyOpacity(const View& view, Node& node)
{
    const auto& transition = view.alphaTransition();
    if (!transition || transition->duration <= 0) {
        stopRamp(node);
        gtk_widget_set_opacity(node.widget.get(), view.alpha());
        return;
    }
    if (transition->serial == node.transitionSerial)
        return;  // being played (or played out) already
    stopRamp(node);
    node.transitionSerial = transition->serial;
    node.rampFrom = transition->from;
    node.rampTo = view.alpha();
    node.rampSeconds = transition->duration;
    node.rampStart = -1;
    gtk_widget_set_opacity(node.widget.get(), node.rampFrom);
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
    const double progress = std::min(1.0, static_cast<double>(now - node->rampStart) / (node->rampSeconds * 1e6));
    gtk_widget_set_opacity(widget, node->rampFrom + (node->rampTo - node->rampFrom) * progress);
    if (progress < 1)
        return G_SOURCE_CONTINUE;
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
    std::erase_if(node.gestures, [&](const std::unique_ptr<GestureBinding>& gesture) {
        return std::none_of(recognizers.begin(), recognizers.end(),
                            [&](const auto& recognizer) { return recognizer.get() == gesture->recognizer(); });
    });
    // A native widget (the web view's) takes its own input; the renderer's own content
    // widgets take none.
    const bool native = node.nativeWidget && dynamic_cast<const NativeView*>(&view);
    GtkWidget* target = native ? node.nativeWidget.get() : node.widget.get();
    for (const auto& recognizer : recognizers) {
        const bool bound = std::any_of(node.gestures.begin(), node.gestures.end(),
                                       [&](const auto& gesture) { return gesture->recognizer() == recognizer.get(); });
        if (bound)
            continue;
        if (auto longPress = std::dynamic_pointer_cast<LongPressGestureRecognizer>(recognizer))
            node.gestures.push_back(std::make_unique<LongPressGesture>(target, longPress));
        else if (auto tap = std::dynamic_pointer_cast<TapGestureRecognizer>(recognizer))
            node.gestures.push_back(std::make_unique<ClickGesture>(target, tap));
    }
}

}  // namespace plat::gtk
