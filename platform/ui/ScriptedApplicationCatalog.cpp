/*
 * Implements the scripted catalog. install() appends applications per content type in a std::map,
 * the lookups read those lists, and launch() records each launch unless failure has been switched
 * on.
 */
#include "platform/ui/ScriptedApplicationCatalog.h"

#include "platform/foundation/Log.h"

namespace plat {

void ScriptedApplicationCatalog::install(const std::string& contentType, DesktopApplicationInfo application)
{
    // operator[] creates the list for a new type. The order of installs is kept, so the first one
    // stays the default.
    m_applications[contentType].push_back(std::move(application));
}

std::optional<DesktopApplicationInfo> ScriptedApplicationCatalog::defaultApplicationForType(const std::string& contentType)
{
    auto found = m_applications.find(contentType);
    if (found == m_applications.end() || found->second.empty())
        return std::nullopt;
    return found->second.front();
}

std::vector<DesktopApplicationInfo> ScriptedApplicationCatalog::applicationsForType(const std::string& contentType)
{
    auto found = m_applications.find(contentType);
    // The lookup returns a copy. An unknown type gives an empty list.
    return found == m_applications.end() ? std::vector<DesktopApplicationInfo> {} : found->second;
}

bool ScriptedApplicationCatalog::launch(const DesktopApplicationInfo& application, const Url& file)
{
    if (m_launchFails) {
        // A refused launch is logged and returns false without being recorded in m_launches.
        log("Application: could not start " + application.id + " on " + urlForLog(file.absoluteString()) + ": launch refused");
        return false;
    }
    m_launches.push_back({application, file});
    return true;
}

}  // namespace plat
