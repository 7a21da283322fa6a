#pragma once
// Named stopwatches that log the milliseconds between start and stop; the host times its
// start-up plugins with them. Timers are keyed by the lower-cased name, so "Camera" and
// "camera" are one timer; the logged name is the one given when it was added.
//
// The process has one shared instance (sharedInstance(), created once on first use, from
// any thread); the class operations start/stop/clearAll act on it. Other instances belong to
// whoever makes them. Threads: an instance is used from the main thread only.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "HollinLib/HLNTimerItem.h"

class HLNTimer {
public:
    static HLNTimer& sharedInstance();
    static void start(std::string_view name) { sharedInstance().add(name); }
    static void stop(std::string_view name) { sharedInstance().remove(name); }
    static void clearAll() { sharedInstance().removeAll(); }

    // Starts a timer; logs "Timer called '<name>' already exists." when it runs already.
    void add(std::string_view name);
    // Stops a timer and logs its time; logs "Timer called '<name>' does not exist." when no
    // timer of that name runs.
    void remove(std::string_view name);
    // Drops every timer without logging.
    void removeAll() { m_items.clear(); }

    std::size_t count() const { return m_items.size(); }

private:
    std::map<std::string, std::unique_ptr<HLNTimerItem>> m_items;
};
