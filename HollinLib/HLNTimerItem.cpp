/*
 * Stamps a start time at construction and logs the span up to the end time in milliseconds.
 */
#include "HollinLib/HLNTimerItem.h"

#include <chrono>

#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"

HLNTimerItem::HLNTimerItem(std::string name)
    : m_name(std::move(name))
    , m_started(plat::clock().now())
    , m_ended(m_started)
{
}

void HLNTimerItem::log() const
{
    double milliseconds = std::chrono::duration<double, std::milli>(m_ended - m_started).count();
    plat::log(plat::formatC("[HLNTimer][%s] %fms", m_name.c_str(), milliseconds));
}
