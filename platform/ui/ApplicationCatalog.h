#pragma once
// What the desktop knows about the applications that open files: the default one for a
// content type, all of them, and starting one on a file. Two backends: the scripted
// model (ScriptedApplicationCatalog, tests fill it) and GIO's registry of desktop
// applications (plat::gtk::GioApplicationCatalog). Content types are MIME types.
//
// Owned by whoever installs it (std::shared_ptr). Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Url.h"

namespace plat {

struct DesktopApplicationInfo {
    std::string id;    // the desktop's id of the application ("viewer.desktop")
    std::string name;  // what a person reads

    bool operator==(const DesktopApplicationInfo&) const = default;
};

class ApplicationCatalog {
public:
    ApplicationCatalog() = default;
    virtual ~ApplicationCatalog() = default;
    ApplicationCatalog(const ApplicationCatalog&) = delete;
    ApplicationCatalog& operator=(const ApplicationCatalog&) = delete;

    // The application the desktop opens files of this type with; none when it has none
    // (the "can open" question).
    virtual std::optional<DesktopApplicationInfo> defaultApplicationForType(const std::string& contentType) = 0;
    // Every application that takes files of this type, the default first.
    virtual std::vector<DesktopApplicationInfo> applicationsForType(const std::string& contentType) = 0;
    // Starts `application` on the local file `file`. False, with the reason in the log,
    // when it could not be started; what the application does afterwards is its own.
    virtual bool launch(const DesktopApplicationInfo& application, const Url& file) = 0;
};

}  // namespace plat
