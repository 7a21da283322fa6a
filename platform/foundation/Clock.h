#pragma once
// Time. The process has one current Clock: the system clock in production, a
// FakeClock that tests advance by hand. Intervals come from a monotonic source,
// dates from the wall clock.
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace plat {

using Duration = std::chrono::duration<double>;  // seconds
using TimePoint = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual WallTime wallNow() const = 0;
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override;
    WallTime wallNow() const override;
};

class FakeClock final : public Clock {
public:
    FakeClock();
    TimePoint now() const override;
    WallTime wallNow() const override;
    void advance(Duration dt);

private:
    mutable std::mutex m_mutex;
    TimePoint m_now;
    WallTime m_wall;
};

// The current clock (never null). Thread-safe to read.
Clock& clock();
std::shared_ptr<Clock> currentClock();
void setClock(std::shared_ptr<Clock> clock);

// Milliseconds elapsed since `start` on the current clock.
double millisecondsSince(TimePoint start);

}  // namespace plat
