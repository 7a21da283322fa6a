#include "platform/foundation/Clock.h"

#include <atomic>

namespace plat {

TimePoint SystemClock::now() const { return std::chrono::steady_clock::now(); }
WallTime SystemClock::wallNow() const { return std::chrono::system_clock::now(); }

FakeClock::FakeClock()
    : m_now(std::chrono::hours(24))
    , m_wall(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)))
{
}

TimePoint FakeClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

WallTime FakeClock::wallNow() const
{
    std::lock_guard lock(m_mutex);
    return m_wall;
}

void FakeClock::advance(Duration dt)
{
    std::lock_guard lock(m_mutex);
    m_now += std::chrono::duration_cast<TimePoint::duration>(dt);
    m_wall += std::chrono::duration_cast<WallTime::duration>(dt);
}

namespace {
std::mutex g_clockMutex;
std::shared_ptr<Clock>& clockSlot()
{
    static std::shared_ptr<Clock> slot = std::make_shared<SystemClock>();
    return slot;
}
// The current clock for clock(), read on every timed step without a lock.
std::atomic<Clock*>& clockPointer()
{
    static std::atomic<Clock*> pointer {clockSlot().get()};
    return pointer;
}
}  // namespace

std::shared_ptr<Clock> currentClock()
{
    std::lock_guard lock(g_clockMutex);
    return clockSlot();
}

Clock& clock()
{
    // Clocks that were once current are kept alive for the life of the process, so a
    // reference handed out here never dangles when a test installs a new one.
    return *clockPointer().load(std::memory_order_acquire);
}

void setClock(std::shared_ptr<Clock> clock)
{
    static std::vector<std::shared_ptr<Clock>> retired;
    std::lock_guard lock(g_clockMutex);
    clockPointer();  // made before the slot changes, from the clock it held
    retired.push_back(clockSlot());
    clockSlot() = clock ? std::move(clock) : std::make_shared<SystemClock>();
    clockPointer().store(clockSlot().get(), std::memory_order_release);
}

double millisecondsSince(TimePoint start)
{
    return std::chrono::duration<double, std::milli>(clock().now() - start).count();
}

}  // namespace plat
