#include "platform/gtk/WidgetSnapshot.h"

#include <webkit/webkit.h>

#include <memory>
#include <vector>

#include "platform/foundation/GUniquePtr.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"

HOLLIN_DEFINE_GREF_TRAITS(GskRenderNode, gsk_render_node_ref, gsk_render_node_unref)

namespace plat::gtk {

namespace {

// Where a shown widget is drawn: its size and its window's renderer.
struct Canvas {
    int width = 0;
    int height = 0;
    GskRenderer* renderer = nullptr;
};

std::optional<Canvas> canvasOf(GtkWidget* widget, std::string& error)
{
    if (!widget || !gtk_widget_get_mapped(widget)) {
        error = "the window is not shown";
        return std::nullopt;
    }
    GtkNative* native = gtk_widget_get_native(widget);
    Canvas canvas {gtk_widget_get_width(widget), gtk_widget_get_height(widget),
                   native ? gtk_native_get_renderer(native) : nullptr};
    if (canvas.width <= 0 || canvas.height <= 0 || !canvas.renderer) {
        error = "the window has no size yet";
        return std::nullopt;
    }
    return canvas;
}

// The widget as its window's last frame drew it; null when the window holds no drawing
// now (none drawn yet, or a redraw asked for since).
GRef<GskRenderNode> lastDrawing(GtkWidget* widget, const Canvas& canvas, std::string& error)
{
    GRef<GdkPaintable> paintable = adoptGRef(gtk_widget_paintable_new(widget));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable.get(), snapshot, canvas.width, canvas.height);
    GRef<GskRenderNode> node = adoptGRef(gtk_snapshot_free_to_node(snapshot));
    if (!node)
        error = "the window drew nothing";
    return node;
}

GRef<GdkTexture> renderDrawing(GskRenderNode* node, const Canvas& canvas, std::string& error)
{
    const graphene_rect_t viewport =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(canvas.width), static_cast<float>(canvas.height));
    GRef<GdkTexture> texture = adoptGRef(gsk_renderer_render_texture(canvas.renderer, node, &viewport));
    if (!texture)
        error = "the renderer made no picture";
    return texture;
}

std::optional<Bytes> encodePng(GdkTexture* texture, std::string& error)
{
    GRef<GBytes> encoded = adoptGRef(gdk_texture_save_to_png_bytes(texture));
    gsize size = 0;
    const auto* data = encoded ? static_cast<const std::uint8_t*>(g_bytes_get_data(encoded.get(), &size)) : nullptr;
    if (!data || size == 0) {
        error = "the picture could not be encoded as PNG";
        return std::nullopt;
    }
    return Bytes(data, data + size);
}

// The web views shown in the widget's tree (the widget itself included).
std::vector<GRef<GtkWidget>> shownWebViews(GtkWidget* widget)
{
    std::vector<GRef<GtkWidget>> found;
    if (!widget || !gtk_widget_get_mapped(widget))
        return found;
    if (WEBKIT_IS_WEB_VIEW(widget))
        found.push_back(adoptGRef(GTK_WIDGET(g_object_ref(widget))));
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        for (auto& view : shownWebViews(child))
            found.push_back(std::move(view));
    }
    return found;
}

// A web view shows a page's drawing only once its web process has drawn it and sent it
// over, some frames after the page changed (the load, script building the page after it,
// its web fonts arriving), and under load well after the page's own animation frames. This
// waits, in a world of its own that page scripts do not reach, for each page's fonts to be
// loaded and then for two animation frames, and once more when the web view received a
// new drawing meanwhile (which may still be older than the page was when asked): a page is
// taken as drawn after a round with nothing new reaching its view, or after a second round.
// It answers with the web views whose page did so; a page that cannot (busy in a script,
// held by a dialog, no page at all) is waited for at most `patience` and then pictured as
// its view shows it.
class PageFrameWait : public std::enable_shared_from_this<PageFrameWait> {
public:
    using Done = std::function<void(std::vector<GRef<GtkWidget>> drawn)>;

    static void start(std::vector<GRef<GtkWidget>> webViews, Duration patience, Done done)
    {
        if (webViews.empty())
            return done({});
        auto wait = std::shared_ptr<PageFrameWait>(new PageFrameWait(std::move(done)));
        // The time-out holds the wait until it is removed.
        wait->m_timeout = g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(patience.count() * 1000), timedOut,
            new std::shared_ptr<PageFrameWait>(wait),
            [](gpointer holder) { delete static_cast<std::shared_ptr<PageFrameWait>*>(holder); });
        for (auto& view : webViews) {
            auto page = std::make_shared<Page>();
            page->view = view;
            page->drawing = adoptGRef(gtk_widget_paintable_new(view.get()));
            page->handler = g_signal_connect_swapped(page->drawing.get(), "invalidate-contents",
                                                     G_CALLBACK(+[](Page* changed) { ++changed->drawings; }), page.get());
            wait->m_pages.push_back(page);
            wait->ask(page);
        }
    }

    ~PageFrameWait()
    {
        for (const auto& page : m_pages)
            g_signal_handler_disconnect(page->drawing.get(), page->handler);
    }

private:
    static constexpr const char* kWorld = "hollin-snapshot";
    // Fonts are asked for when a layout first needs them: a frame may start new loads.
    static constexpr const char* kPageDrawn =
        "for (let round = 0; round < 10; ++round) {"
        "  if (document.fonts) await document.fonts.ready;"
        "  await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)));"
        "  if (!document.fonts || document.fonts.status !== 'loading') break;"
        "}"
        "return true;";

    struct Page {
        GRef<GtkWidget> view;
        GRef<GdkPaintable> drawing;  // tells each time the view is to draw anew
        gulong handler = 0;
        unsigned drawings = 0;
        unsigned drawingsAtAsk = 0;
        unsigned rounds = 0;
    };
    struct Call {
        std::shared_ptr<PageFrameWait> wait;
        std::shared_ptr<Page> page;
    };

    explicit PageFrameWait(Done done)
        : m_done(std::move(done))
        , m_cancellable(adoptGRef(g_cancellable_new()))
    {
    }

    void ask(const std::shared_ptr<Page>& page)
    {
        page->drawingsAtAsk = page->drawings;
        webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(page->view.get()), kPageDrawn, -1, nullptr,
                                                       kWorld, nullptr, m_cancellable.get(), answered,
                                                       new Call {shared_from_this(), page});
    }

    static void answered(GObject* view, GAsyncResult* result, gpointer data)
    {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        PageFrameWait& wait = *call->wait;
        GUniqueOutPtr<GError> error;
        const bool drawn = static_cast<bool>(adoptGRef(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, error.outPtr())));
        if (!wait.m_done)
            return;
        // The first round's drawings may be older than the page was when asked; the next
        // round's come after the page has drawn twice since.
        if (drawn && call->page->drawings != call->page->drawingsAtAsk && ++call->page->rounds == 1)
            return wait.ask(call->page);
        if (drawn)
            wait.m_drawn.push_back(call->page->view);
        if (++wait.m_answered == wait.m_pages.size())
            wait.finish();
    }
    static gboolean timedOut(gpointer data)
    {
        PageFrameWait& wait = **static_cast<std::shared_ptr<PageFrameWait>*>(data);
        wait.m_timeout = 0;
        log("WidgetSnapshot: a page drew no new frame in time (busy, or held by a dialog); its view is pictured as it is");
        wait.finish();
        return G_SOURCE_REMOVE;
    }

    void finish()
    {
        if (!m_done)
            return;
        Done done = std::move(m_done);
        m_done = nullptr;
        if (m_timeout)
            g_source_remove(std::exchange(m_timeout, 0));  // a call's answer holds this wait meanwhile
        g_cancellable_cancel(m_cancellable.get());  // the calls still out answer cancelled
        done(std::move(m_drawn));
    }

    Done m_done;
    GRef<GCancellable> m_cancellable;
    std::vector<std::shared_ptr<Page>> m_pages;
    std::size_t m_answered = 0;
    guint m_timeout = 0;
    std::vector<GRef<GtkWidget>> m_drawn;
};

// One pngAfterNextFrame() request: watches the window's frames until one holds a drawing,
// the widget stops being shown or the patience is spent, then answers on an idle pass (not
// inside the frame clock's signal) and deletes itself.
class FrameWait {
public:
    // `webViews`: views in the widget whose drawing the picture must hold.
    static void start(GtkWidget* widget, std::vector<GRef<GtkWidget>> webViews, Duration patience,
                      WidgetSnapshot::PngDone done)
    {
        auto* wait = new FrameWait(widget, std::move(done));
        wait->m_patience = patience;
        wait->m_webViews = std::move(webViews);
        GdkFrameClock* clock = widget && gtk_widget_get_mapped(widget) ? gtk_widget_get_frame_clock(widget) : nullptr;
        if (!clock)
            return wait->finish("the window is not shown");
        wait->m_clock = adoptGRef(GDK_FRAME_CLOCK(g_object_ref(clock)));
        wait->m_paintHandler = g_signal_connect(clock, "after-paint", G_CALLBACK(afterPaint), wait);
        wait->m_unmapHandler = g_signal_connect(widget, "unmap", G_CALLBACK(unmapped), wait);
        wait->m_timeout = g_timeout_add(static_cast<guint>(patience.count() * 1000), timedOut, wait);
        gtk_widget_queue_draw(widget);  // a frame, even when nothing else changes
    }

private:
    FrameWait(GtkWidget* widget, WidgetSnapshot::PngDone done)
        : m_widget(widget ? adoptGRef(GTK_WIDGET(g_object_ref(widget))) : GRef<GtkWidget>())
        , m_done(std::move(done))
    {
    }
    static void afterPaint(GdkFrameClock*, gpointer data)
    {
        auto* self = static_cast<FrameWait*>(data);
        std::string error;
        const auto canvas = canvasOf(self->m_widget.get(), error);
        GRef<GskRenderNode> drawing = canvas ? lastDrawing(self->m_widget.get(), *canvas, error) : GRef<GskRenderNode>();
        if (drawing && !self->webViewsDrawn(error))
            drawing.reset();
        if (!drawing) {
            // Asked to draw again after this frame: the next one will hold a drawing.
            self->m_error = error;
            gtk_widget_queue_draw(self->m_widget.get());
            return;
        }
        self->m_drawing = std::move(drawing);
        self->m_canvas = *canvas;
        self->finish({});
    }
    // Whether this frame drew each web view still shown (the page's drawing, not
    // nothing, as a web view draws before its first page has reached it).
    bool webViewsDrawn(std::string& error) const
    {
        for (const auto& view : m_webViews) {
            std::string ignored;
            const auto canvas = gtk_widget_get_mapped(view.get()) ? canvasOf(view.get(), ignored) : std::nullopt;
            if (!canvas)
                continue;
            if (!lastDrawing(view.get(), *canvas, ignored)) {
                error = "the web view drew nothing";
                return false;
            }
        }
        return true;
    }
    static void unmapped(GtkWidget*, gpointer data) { static_cast<FrameWait*>(data)->finish("the window is not shown"); }
    static gboolean timedOut(gpointer data)
    {
        auto* self = static_cast<FrameWait*>(data);
        self->m_timeout = 0;
        self->finish(formatC("no frame of the window held a drawing within %g s", self->m_patience.count())
                     + (self->m_error.empty() ? std::string() : " (" + self->m_error + ")"));
        return G_SOURCE_REMOVE;
    }

    // Stops watching and answers on the next idle pass.
    void finish(std::string error)
    {
        if (m_finishing)
            return;
        m_finishing = true;
        m_error = std::move(error);
        if (m_clock)
            g_signal_handler_disconnect(m_clock.get(), m_paintHandler);
        if (m_unmapHandler)
            g_signal_handler_disconnect(m_widget.get(), m_unmapHandler);
        if (m_timeout)
            g_source_remove(m_timeout);
        g_idle_add_full(G_PRIORITY_DEFAULT, answer, this, nullptr);
    }
    static gboolean answer(gpointer data)
    {
        auto* self = static_cast<FrameWait*>(data);
        std::string error = self->m_error;
        std::optional<Bytes> png;
        if (self->m_drawing) {
            if (GRef<GdkTexture> texture = renderDrawing(self->m_drawing.get(), self->m_canvas, error))
                png = encodePng(texture.get(), error);
        }
        WidgetSnapshot::PngDone done = std::move(self->m_done);
        delete self;
        done(std::move(png), error);
        return G_SOURCE_REMOVE;
    }

    GRef<GtkWidget> m_widget;
    std::vector<GRef<GtkWidget>> m_webViews;
    WidgetSnapshot::PngDone m_done;
    Duration m_patience {};
    GRef<GdkFrameClock> m_clock;
    gulong m_paintHandler = 0;
    gulong m_unmapHandler = 0;
    guint m_timeout = 0;
    GRef<GskRenderNode> m_drawing;
    Canvas m_canvas;
    std::string m_error;
    bool m_finishing = false;
};

}  // namespace

GRef<GdkTexture> WidgetSnapshot::render(GtkWidget* widget, std::string& error)
{
    const auto canvas = canvasOf(widget, error);
    GRef<GskRenderNode> drawing = canvas ? lastDrawing(widget, *canvas, error) : GRef<GskRenderNode>();
    if (!drawing)
        return {};
    return renderDrawing(drawing.get(), *canvas, error);
}

std::optional<Bytes> WidgetSnapshot::png(GtkWidget* widget, std::string& error)
{
    GRef<GdkTexture> texture = render(widget, error);
    return texture ? encodePng(texture.get(), error) : std::nullopt;
}

void WidgetSnapshot::pngAfterNextFrame(GtkWidget* widget, Duration patience, PngDone done)
{
    GRef<GtkWidget> held = widget ? adoptGRef(GTK_WIDGET(g_object_ref(widget))) : GRef<GtkWidget>();
    PageFrameWait::start(shownWebViews(widget), patience,
                         [held, patience, done = std::move(done)](std::vector<GRef<GtkWidget>> drawn) mutable {
                             FrameWait::start(held.get(), std::move(drawn), patience, std::move(done));
                         });
}

}  // namespace plat::gtk
