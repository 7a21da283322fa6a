#pragma once
// The headless application catalog: tests install applications for content types and
// read which were started on which file. Launches succeed unless a test says they fail.
// Owned by the test (std::shared_ptr); main thread only.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/ApplicationCatalog.h"

namespace plat {

class ScriptedApplicationCatalog final : public ApplicationCatalog {
public:
    struct Launch {
        DesktopApplicationInfo application;
        Url file;
    };

    // Adds `application` for `contentType`; the first added for a type is its default.
    void install(const std::string& contentType, DesktopApplicationInfo application);
    void setLaunchFails(bool fails) { m_launchFails = fails; }
    // Every launch that succeeded, in order.
    const std::vector<Launch>& launches() const { return m_launches; }

    std::optional<DesktopApplicationInfo> defaultApplicationForType(const std::string& contentType) override;
    std::vector<DesktopApplicationInfo> applicationsForType(const std::string& contentType) override;
    bool launch(const DesktopApplicationInfo& application, const Url& file) override;

private:
    std::map<std::string, std::vector<DesktopApplicationInfo>> m_applications;
    bool m_launchFails = false;
    std::vector<Launch> m_launches;
};

}  // namespace plat
