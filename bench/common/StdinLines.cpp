/*
 * Wraps descriptor 0 in a GIOChannel watched on the default main context; each wake-up reads one
 * line and forwards it, and end of input or an error removes the watch and calls the handler once
 * with nullopt.
 */
#include "bench/common/StdinLines.h"

StdinLines::StdinLines(LineHandler handler)
    : m_handler(std::move(handler))
    , m_channel(g_io_channel_unix_new(0))
{
    // A null encoding makes the channel binary, so lines are passed on byte for byte, without
    // UTF-8 checks.
    g_io_channel_set_encoding(m_channel, nullptr, nullptr);
    m_watch = g_io_add_watch(m_channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), readable, this);
}

StdinLines::~StdinLines()
{
    if (m_watch)
        g_source_remove(m_watch);
    g_io_channel_unref(m_channel);
}

gboolean StdinLines::readable(GIOChannel* channel, GIOCondition, gpointer data)
{
    auto* self = static_cast<StdinLines*>(data);
    gchar* text = nullptr;
    gsize length = 0;
    gsize terminator = 0;
    GIOStatus status = g_io_channel_read_line(channel, &text, &length, &terminator, nullptr);
    if (status == G_IO_STATUS_NORMAL && text) {
        // terminator is 0 when the last line has no newline, so the whole length is kept then.
        std::string line(text, terminator ? terminator : length);
        g_free(text);
        self->m_handler(line);
        return G_SOURCE_CONTINUE;
    }
    g_free(text);
    if (status == G_IO_STATUS_AGAIN)
        return G_SOURCE_CONTINUE;
    // Zeroed first: returning G_SOURCE_REMOVE destroys the source, so the destructor must not
    // remove it again.
    self->m_watch = 0;
    self->m_handler(std::nullopt);
    return G_SOURCE_REMOVE;
}
