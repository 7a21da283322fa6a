/*
 * Grants shares in ticket order under one mutex and condition variable. take() draws a ticket,
 * waits until that ticket is served and its bytes fit, then moves the serving counter on. A Share
 * gives its bytes back through give() when it is released, assigned over or destroyed.
 */
#include "platform/media/DecodeBudget.h"

#include <utility>

#include "platform/media/ImageCodec.h"

namespace plat {

DecodeBudget& DecodeBudget::process()
{
    static DecodeBudget budget(ImageCodec::kMaxPixels * 4);
    return budget;
}

DecodeBudget::DecodeBudget(std::uint64_t bytes)
    : m_limit(bytes)
{
}

DecodeBudget::Share DecodeBudget::take(std::uint64_t bytes)
{
    // A zero take draws no ticket, so it neither waits nor holds up anyone behind it.
    if (bytes == 0)
        return Share();
    std::unique_lock lock(m_mutex);
    const std::uint64_t ticket = m_nextTicket++;
    m_changed.wait(lock, [&] {
        // Either nothing is held, so a share larger than the limit runs alone (8 GiB against 4
        // GiB), or the bytes fit the room left; m_held <= m_limit keeps the subtraction from
        // wrapping while such a share is held.
        return ticket == m_serving && (m_held == 0 || (m_held <= m_limit && bytes <= m_limit - m_held));
    });
    m_held += bytes;
    ++m_serving;
    // The next in line may fit too.
    m_changed.notify_all();
    return Share(this, bytes);
}

void DecodeBudget::give(std::uint64_t bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_held -= bytes;
    }
    m_changed.notify_all();
}

std::uint64_t DecodeBudget::held() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

std::size_t DecodeBudget::waiting() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(m_nextTicket - m_serving);
}

DecodeBudget::Share::Share(Share&& other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr))
    , m_bytes(std::exchange(other.m_bytes, 0))
{
}

DecodeBudget::Share& DecodeBudget::Share::operator=(Share&& other) noexcept
{
    if (this != &other) {
        // This share's own bytes go back before the other's are taken over.
        release();
        m_budget = std::exchange(other.m_budget, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

DecodeBudget::Share::~Share() { release(); }

void DecodeBudget::Share::release()
{
    if (m_budget)
        m_budget->give(m_bytes);
    m_budget = nullptr;
    m_bytes = 0;
}

}  // namespace plat
