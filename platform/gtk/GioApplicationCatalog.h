#pragma once
// The desktop's applications as GIO knows them (the installed .desktop entries and the
// user's and system's mimeapps.list choices, under the XDG data and configuration
// folders). Applications are started through a GDK launch context on the default
// display, so the desktop can give them the focus; nothing goes through a shell.
//
// Ownership: installed by the desktop start (std::shared_ptr). It keeps the GAppInfo of
// every application it has named, so a later launch starts exactly that one. Main
// thread only.
#include <gio/gio.h>

#include <map>
#include <string>

#include "platform/foundation/GRef.h"
#include "platform/ui/ApplicationCatalog.h"

namespace plat::gtk {

class GioApplicationCatalog final : public ApplicationCatalog {
public:
    std::optional<DesktopApplicationInfo> defaultApplicationForType(const std::string& contentType) override;
    std::vector<DesktopApplicationInfo> applicationsForType(const std::string& contentType) override;
    bool launch(const DesktopApplicationInfo& application, const Url& file) override;

private:
    // Remembers `info` and describes it; none for an application without an id.
    std::optional<DesktopApplicationInfo> describe(GAppInfo* info);

    std::map<std::string, GRef<GAppInfo>> m_known;
};

}  // namespace plat::gtk
