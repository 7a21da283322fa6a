/*
 * Keeps the model Pasteboard and a GdkClipboard in step. contentDidChange() turns model writes
 * into a content provider offered through offer(), which remembers that provider and its text and
 * bumps the generation. onClipboardChanged() ignores changes this object causes, and for others
 * starts an asynchronous text read whose result adoptSystemText() writes back into the model only
 * if no newer change came meanwhile. m_writing and m_adopting break the loop between the two
 * directions.
 */
#include "platform/gtk/ClipboardPasteboard.h"

#include "platform/foundation/GRef.h"
#include "platform/foundation/GUniquePtr.h"
#include "platform/foundation/Log.h"

namespace plat::gtk {

namespace {

// Carries one clipboard read: alive shows whether the pasteboard still exists, generation which
// change the read belongs to.
struct TextRead {
    std::weak_ptr<bool> alive;
    ClipboardPasteboard* pasteboard;
    std::uint64_t generation;
};

}  // namespace

ClipboardPasteboard::ClipboardPasteboard(GdkClipboard* clipboard)
    : m_clipboard(adoptGRef(GDK_CLIPBOARD(g_object_ref(clipboard))))
{
    g_signal_connect(clipboard, "changed", G_CALLBACK(onClipboardChanged), this);
}

ClipboardPasteboard::~ClipboardPasteboard() { g_signal_handlers_disconnect_by_data(m_clipboard.get(), this); }

void ClipboardPasteboard::contentDidChange()
{
    // A write made by adoptSystemText comes from the clipboard and is not sent back to it.
    if (m_adopting)
        return;
    if (!strings().empty()) {
        const std::string& text = strings().front();
        if (strings().size() == 1 && urls().empty() && images().empty() && m_clipboardText == text)
            return;  // already there: keep whatever else the clipboard offers with it
        GRef<GdkContentProvider> content = adoptGRef(gdk_content_provider_new_typed(G_TYPE_STRING, text.c_str()));
        offer(content.get(), text);
    } else if (!urls().empty()) {
        const std::string& text = urls().front().absoluteString();
        GRef<GdkContentProvider> content = adoptGRef(gdk_content_provider_new_typed(G_TYPE_STRING, text.c_str()));
        offer(content.get(), text);
    } else if (!images().empty()) {
        const Bytes& encoded = images().front();
        GRef<GBytes> bytes = adoptGRef(g_bytes_new(encoded.data(), encoded.size()));
        GUniqueOutPtr<GError> error;
        GRef<GdkTexture> texture = adoptGRef(gdk_texture_new_from_bytes(bytes.get(), error.outPtr()));
        if (!texture) {
            log("Pasteboard: " + errorFromGError(error.get(), "the image cannot be put on the clipboard").reason());
            return;
        }
        GRef<GdkContentProvider> content = adoptGRef(gdk_content_provider_new_typed(GDK_TYPE_TEXTURE, texture.get()));
        texture.reset();
        offer(content.get(), std::nullopt);
    } else {
        // No content at all gives up the clipboard.
        offer(nullptr, std::nullopt);
    }
}

void ClipboardPasteboard::offer(GdkContentProvider* content, std::optional<std::string> text)
{
    // Setting the content emits "changed" on the clipboard during this call; the flag makes that
    // emission ignored.
    m_writing = true;
    const bool taken = gdk_clipboard_set_content(m_clipboard.get(), content);
    m_writing = false;
    if (!taken) {
        log("Pasteboard: the clipboard refused the new content.");
        return;
    }
    // Recorded only once the clipboard took the content, so a refusal keeps the previous state.
    m_offered = content;
    m_clipboardText = std::move(text);
    ++m_generation;  // a read still under way describes older content
}

void ClipboardPasteboard::onClipboardChanged(GdkClipboard* clipboard, gpointer self)
{
    auto* pasteboard = static_cast<ClipboardPasteboard*>(self);
    if (pasteboard->m_writing)
        return;
    // Local content that is still the provider offered last is this pasteboard's own.
    if (gdk_clipboard_is_local(clipboard) && gdk_clipboard_get_content(clipboard) == pasteboard->m_offered
        && pasteboard->m_offered)
        return;
    pasteboard->m_offered = nullptr;
    pasteboard->m_clipboardText.reset();
    const std::uint64_t generation = ++pasteboard->m_generation;
    auto* read = new TextRead{pasteboard->m_alive, pasteboard, generation};
    gdk_clipboard_read_text_async(
        clipboard, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<TextRead> read(static_cast<TextRead*>(data));
            GUniquePtr<char> text(gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr));
            std::optional<std::string> value;
            if (text)
                value = text.get();
            // alive is checked before the pasteboard is touched; a read from an older change, e.g.
            // generation 4 when 5 is current, is dropped.
            if (read->alive.expired() || read->generation != read->pasteboard->m_generation)
                return;
            read->pasteboard->adoptSystemText(std::move(value));
        },
        read);
}

void ClipboardPasteboard::adoptSystemText(std::optional<std::string> text)
{
    // Recording the text makes a later write of that same single string leave the clipboard
    // untouched.
    m_clipboardText = text;
    m_adopting = true;
    if (text)
        setString(*text);
    else
        setStrings({});
    m_adopting = false;
}

}  // namespace plat::gtk
