/*
 * Registers with ViewRenderer how native views, image views, media views and activity indicators
 * get their content widgets, and supplies the texture, picture and display-style helpers those
 * kinds share. Each kind's make builds the widget once, and its update is rerun on every content
 * or appearance change. Pictures and media pictures store what they last showed as object data on
 * the widget, so a repeated update with the same image or frame does no work. Styles are loaded
 * once per display, however many spinners are made.
 */
#include "platform/gtk/ViewKinds.h"

#include "platform/foundation/GRef.h"
#include "platform/foundation/GUniquePtr.h"
#include "platform/gtk/FramePaintable.h"
#include "platform/gtk/ViewRenderer.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/MediaView.h"
#include "platform/ui/NativeView.h"

namespace plat::gtk {

namespace {

// Object-data keys on the content widget: one holds the image shown, the other the marker of the
// frame shown.
constexpr const char* kShownImageKey = "hollin-shown-image";
constexpr const char* kShownFrameKey = "hollin-shown-frame";

// ScaleToFill breaks out to the shared FILL return, which also catches any mode the switch does
// not list.
GtkContentFit contentFit(ContentMode mode)
{
    switch (mode) {
    case ContentMode::ScaleAspectFit: return GTK_CONTENT_FIT_CONTAIN;
    case ContentMode::ScaleAspectFill: return GTK_CONTENT_FIT_COVER;
    // GTK 4.8 has no unscaled fit: a picture larger than the bounds is scaled down
    // instead of cut.
    case ContentMode::Center: return GTK_CONTENT_FIT_SCALE_DOWN;
    case ContentMode::ScaleToFill: break;
    }
    return GTK_CONTENT_FIT_FILL;
}

}  // namespace

// The provider is stored as data on the display under `key`. Example: the first spinner on a
// display loads the CSS; every later spinner finds the key and returns at once.
void installDisplayStyles(GtkWidget* widget, const char* key, const char* css)
{
    GdkDisplay* display = gtk_widget_get_display(widget);
    if (g_object_get_data(G_OBJECT(display), key))
        return;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The display's data takes the provider reference made by gtk_css_provider_new and unrefs it
    // when the data goes.
    g_object_set_data_full(G_OBJECT(display), key, provider, g_object_unref);
}

GdkTexture* textureForImage(const Image& image)
{
    if (image.isDecoded()) {
        // The bytes keep the image's pixel buffer alive as long as the texture lives.
        const auto& pixels = *image.pixels();
        // The GBytes spans stride × pixelHeight bytes. Example: stride 400 and height 50 give
        // 20000 bytes, which may be more than width × 4 per row.
        auto* owner = new Image::PixelBuffer(image.pixels());
        GUniquePtr<GBytes> bytes(g_bytes_new_with_free_func(
            pixels.data(), image.stride() * image.pixelHeight(),
            [](gpointer data) { delete static_cast<Image::PixelBuffer*>(data); }, owner));
        // Rgba is read as straight (not premultiplied) RGBA; every other pixel format is taken as
        // premultiplied BGRA.
        const GdkMemoryFormat format = image.pixelFormat() == PixelFormat::Rgba ? GDK_MEMORY_R8G8B8A8
                                                                                : GDK_MEMORY_B8G8R8A8_PREMULTIPLIED;
        return gdk_memory_texture_new(static_cast<int>(image.pixelWidth()), static_cast<int>(image.pixelHeight()),
                                      format, bytes.get(), image.stride());
    }
    // Encoded path: g_bytes_new copies the data, and GDK decodes it. On failure the caller gets
    // null and the warning uses the GError message when one was set.
    GUniquePtr<GBytes> bytes(g_bytes_new(image.data().data(), image.data().size()));
    GUniqueOutPtr<GError> error;
    GdkTexture* texture = gdk_texture_new_from_bytes(bytes.get(), error.outPtr());
    if (!texture)
        g_warning("ViewRenderer: cannot decode an image: %s", error ? error->message : "unknown error");
    return texture;
}

void setPictureImage(GtkPicture* picture, const std::shared_ptr<const Image>& image)
{
    auto* shown = static_cast<std::shared_ptr<const Image>*>(g_object_get_data(G_OBJECT(picture), kShownImageKey));
    // Compares pointers, not pixels: the same Image object again is skipped, and so is null while
    // nothing was ever shown. A different object with equal pixels is rebuilt.
    if (shown ? *shown == image : !image)
        return;
    // The picture keeps the image it shows, so that another image at its address is never
    // taken for it.
    g_object_set_data_full(G_OBJECT(picture), kShownImageKey, new std::shared_ptr<const Image>(image),
                           [](gpointer data) { delete static_cast<std::shared_ptr<const Image>*>(data); });
    // A failed decode gives a null texture, which clears the picture.
    GRef<GdkTexture> texture = image ? adoptGRef(textureForImage(*image)) : GRef<GdkTexture>();
    gtk_picture_set_paintable(picture, texture ? GDK_PAINTABLE(texture.get()) : nullptr);
}

void registerPictureKinds()
{
    ViewRenderer::registerKind<NativeView>(
        [](const std::shared_ptr<NativeView>& view) -> GtkWidget* {
            // build() parents the returned widget, which needs it to be unparented, so a widget
            // still placed elsewhere is refused. The view then has no content widget, and its
            // update is never called.
            auto* widget = static_cast<GtkWidget*>(view->nativeWidget());
            if (widget && gtk_widget_get_parent(widget)) {
                g_warning("ViewRenderer: the native widget of a view is already placed elsewhere");
                return nullptr;
            }
            return widget;
        },
        [](NativeView&, GtkWidget*) {}, /*takesInput=*/true, /*gesturesOnContent=*/true);

    ViewRenderer::registerKind<ImageView>([](const std::shared_ptr<ImageView>&) { return gtk_picture_new(); },
                                          [](ImageView& view, GtkWidget* content) {
                                              gtk_picture_set_content_fit(GTK_PICTURE(content),
                                                                          contentFit(view.contentMode()));
                                              // Runs on every update; setPictureImage skips the
                                              // texture work while the image object is unchanged.
                                              setPictureImage(GTK_PICTURE(content), view.image());
                                          });

    // A media view: a picture of our frame paintable; a new frame swaps its texture and
    // redraws, nothing is laid out again.
    ViewRenderer::registerKind<MediaView>(
        [](const std::shared_ptr<MediaView>&) {
            // The picture takes its own reference to the paintable, so the one held here is
            // released when make returns.
            GRef<HollinFramePaintable> paintable = adoptGRef(newFramePaintable());
            GtkWidget* picture = gtk_picture_new_for_paintable(GDK_PAINTABLE(paintable.get()));
            // Lets the picture be allocated smaller than the frame's natural size.
            gtk_picture_set_can_shrink(GTK_PICTURE(picture), TRUE);
            return picture;
        },
        [](MediaView& view, GtkWidget* content) {
            // The count of the frame shown, plus one (0: none yet).
            const auto shown = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(content), kShownFrameKey));
            // The +1 tells frame count 0 apart from no frame. Example: the first frame with count
            // 0 wants 1, which differs from the stored 0, so it is set. The same count again
            // returns early. An emptied frame wants 0, and the empty frame is passed on.
            const auto wanted = view.frame().isEmpty() ? 0 : std::size_t(view.frameCount()) + 1;
            if (shown == wanted)
                return;
            g_object_set_data(G_OBJECT(content), kShownFrameKey, GSIZE_TO_POINTER(wanted));
            // The paintable installed by make.
            auto* paintable = HOLLIN_FRAME_PAINTABLE(gtk_picture_get_paintable(GTK_PICTURE(content)));
            setPaintableFrame(paintable, view.frame());
        });

    ViewRenderer::registerKind<ActivityIndicatorView>(
        [](const std::shared_ptr<ActivityIndicatorView>&) {
            GtkWidget* spinner = gtk_spinner_new();
            installDisplayStyles(spinner, "hollin-spinner-styles",
                                 "spinner.hollin-white { color: #ffffff; } spinner.hollin-gray { color: #7f7f7f; }");
            return spinner;
        },
        [](ActivityIndicatorView& view, GtkWidget* content) {
            const bool gray = view.style() == ActivityIndicatorStyle::Gray;
            // Removing the other class first leaves exactly one of the two style classes, so
            // switching gray to white swaps them.
            gtk_widget_remove_css_class(content, gray ? "hollin-white" : "hollin-gray");
            gtk_widget_add_css_class(content, gray ? "hollin-gray" : "hollin-white");
            gtk_spinner_set_spinning(GTK_SPINNER(content), view.isAnimating());
        });
}

}  // namespace plat::gtk
