#pragma once
// The bench programs' command channel: reads standard input line by line on the default
// GLib main context and hands each line (without its end) to a callback; end of input
// is the empty-optional call. Owned by the program's main(); main thread only.
#include <functional>
#include <optional>
#include <string>

#include <glib.h>

class StdinLines {
public:
    using LineHandler = std::function<void(const std::optional<std::string>& line)>;

    explicit StdinLines(LineHandler handler);
    ~StdinLines();
    StdinLines(const StdinLines&) = delete;
    StdinLines& operator=(const StdinLines&) = delete;

private:
    static gboolean readable(GIOChannel* channel, GIOCondition condition, gpointer self);

    LineHandler m_handler;
    GIOChannel* m_channel = nullptr;
    guint m_watch = 0;
};
