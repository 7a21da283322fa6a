/*
 * Keeps the running stopwatches in a map keyed by lower-cased name. add creates an item that
 * stamps its start time, and remove stamps the end, logs the span and erases the item.
 */
#include "HollinLib/HLNTimer.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"

HLNTimer& HLNTimer::sharedInstance()
{
    static HLNTimer shared;
    return shared;
}

void HLNTimer::add(std::string_view name)
{
    std::string key = plat::lowercase(name);
    // The duplicate check uses the lower-cased key, so adding "Camera" while "camera" runs only
    // logs.
    if (m_items.count(key)) {
        plat::log("Timer called '" + std::string(name) + "' already exists.");
        return;
    }
    m_items.emplace(std::move(key), std::make_unique<HLNTimerItem>(std::string(name)));
}

void HLNTimer::remove(std::string_view name)
{
    auto it = m_items.find(plat::lowercase(name));
    if (it == m_items.end()) {
        plat::log("Timer called '" + std::string(name) + "' does not exist.");
        return;
    }
    it->second->setEnded(plat::clock().now());
    it->second->log();
    m_items.erase(it);
}
