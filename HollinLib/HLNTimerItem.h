#pragma once
// One named stopwatch of HLNTimer: the name as the caller wrote it and the times it was
// started and ended on the current plat::Clock. Owned by the HLNTimer that made it.
// Threads: used on the thread of its timer (the main thread).
#include <string>

#include "platform/foundation/Clock.h"

class HLNTimerItem {
public:
    explicit HLNTimerItem(std::string name);

    const std::string& name() const { return m_name; }
    plat::TimePoint started() const { return m_started; }
    plat::TimePoint ended() const { return m_ended; }
    void setEnded(plat::TimePoint ended) { m_ended = ended; }

    // Logs "[HLNTimer][<name>] <ended - started in ms>ms" ("%f", C locale).
    void log() const;

private:
    std::string m_name;
    plat::TimePoint m_started;
    plat::TimePoint m_ended;
};
