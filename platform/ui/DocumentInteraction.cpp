#include "platform/ui/DocumentInteraction.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <array>

#include "platform/foundation/Log.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/ScriptedApplicationCatalog.h"
#include "platform/ui/SharedInstance.h"
#include "platform/ui/View.h"

namespace plat {

namespace {

// Types whose default "application" runs them.
constexpr std::array kProgramTypes {
    "application/x-executable", "application/x-sharedlib", "application/x-shellscript",
    "application/x-desktop",    "application/x-ms-dos-executable",
};

std::string fileName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::shared_ptr<DocumentInteraction> DocumentInteraction::shared() { return SharedInstance<DocumentInteraction>::get(); }

void DocumentInteraction::setShared(std::shared_ptr<DocumentInteraction> interaction)
{
    SharedInstance<DocumentInteraction>::set(std::move(interaction));
}

DocumentInteraction::DocumentInteraction()
    : DocumentInteraction(std::make_shared<ScriptedApplicationCatalog>())
{
}

DocumentInteraction::DocumentInteraction(std::shared_ptr<ApplicationCatalog> catalog)
    : m_catalog(std::move(catalog))
{
}

bool DocumentInteraction::isProgram(const std::string& path, const std::optional<std::string>& contentType)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
        return true;
    if (!contentType)
        return false;
    for (const char* program : kProgramTypes) {
        if (g_content_type_is_a(contentType->c_str(), program))
            return true;
    }
    return false;
}

std::optional<std::string> DocumentInteraction::typeToOpen(const Url& file, const std::optional<std::string>& contentType)
{
    const auto path = file.isFileUrl() ? file.decodedPath() : std::nullopt;
    if (!path) {
        log("DocumentInteraction: not a local file: " + file.absoluteString());
        return std::nullopt;
    }
    if (!contentType) {
        log("DocumentInteraction: no known content type for " + *path);
        return std::nullopt;
    }
    if (isProgram(*path, contentType)) {
        log("DocumentInteraction: will not open " + *path + ": it may be a program");
        return std::nullopt;
    }
    return contentType;
}

bool DocumentInteraction::record(Kind kind, const Url& file, const std::optional<std::string>& contentType,
                                 const Rect& rect, const std::shared_ptr<View>& view, bool shown)
{
    m_requests.push_back({kind, file, contentType, rect, view, shown});
    return shown;
}

bool DocumentInteraction::preview(const Url& file, const std::optional<std::string>& contentType)
{
    bool shown = false;
    if (const auto type = typeToOpen(file, contentType)) {
        if (const auto application = m_catalog->defaultApplicationForType(*type))
            shown = m_catalog->launch(*application, file);
        else
            log("DocumentInteraction: no application opens " + *type);
    }
    return record(Kind::Preview, file, contentType, {}, nullptr, shown);
}

bool DocumentInteraction::openIn(const Url& file, const std::optional<std::string>& contentType, const Rect& rect,
                                 const std::shared_ptr<View>& view)
{
    bool shown = false;
    if (const auto type = typeToOpen(file, contentType)) {
        auto applications = m_catalog->applicationsForType(*type);
        if (applications.empty()) {
            log("DocumentInteraction: no application opens " + *type);
        } else {
            Alert sheet {"Open With", fileName(*file.decodedPath()), {}, std::nullopt, AlertStyle::ActionSheet};
            for (const auto& application : applications)
                sheet.buttons.push_back(application.name);
            sheet.buttons.push_back({"Cancel", AlertButtonStyle::Cancel});
            // A pick that comes after this object has gone starts nothing.
            std::weak_ptr<ApplicationCatalog> catalog = m_catalog;
            shown = AlertPresenter::shared()->present(sheet, [catalog, applications, file](std::optional<std::size_t> button,
                                                                             std::optional<std::string>) {
                auto live = catalog.lock();
                if (live && button && *button < applications.size())
                    live->launch(applications[*button], file);
            }) != 0;
        }
    }
    return record(Kind::OpenIn, file, contentType, rect, view, shown);
}

}  // namespace plat
