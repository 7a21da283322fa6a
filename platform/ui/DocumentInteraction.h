#pragma once
// Shows a local file to the person: a preview, for which the desktop's default
// application for the file's content type opens it, or an "open with" chooser (an
// action sheet listing every application that takes the type, then "Cancel"), after
// which the application picked is started on the file. Both answer at once whether
// something was shown; what the person does in the chooser later is not reported.
//
// It never starts a program: a file with an execute bit (folders included), or one whose
// content type is a program's (executables, shared libraries, shell scripts, desktop
// launchers, DOS executables, and their subtypes), is not shown. Nor is a file whose
// type is unknown. Every request is recorded with its answer, for tests.
//
// The applications come from an ApplicationCatalog (the model, a
// ScriptedApplicationCatalog, until the desktop start installs GIO's catalog); the
// chooser is shown by the application's one alert presenter, AlertPresenter::shared().
//
// Ownership: one shared instance (shared()); it owns its catalog. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Url.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/ApplicationCatalog.h"
#include "platform/ui/Rect.h"

namespace plat {

class View;

class DocumentInteraction {
public:
    enum class Kind { Preview, OpenIn };
    struct Request {
        Kind kind;
        Url file;
        std::optional<std::string> contentType;
        Rect rect;                  // where the chooser was asked for (open-in)
        std::weak_ptr<View> view;   // in which view (open-in)
        bool shown;
    };

    // The process's instance; the model until replaced.
    static std::shared_ptr<DocumentInteraction> shared();
    // Replaces it; null makes a fresh model on next use (tests).
    static void setShared(std::shared_ptr<DocumentInteraction> interaction);

    // The model: an empty ScriptedApplicationCatalog.
    DocumentInteraction();
    explicit DocumentInteraction(std::shared_ptr<ApplicationCatalog> catalog);

    // Opens the local `file` in the default application for `contentType`. True when
    // the application was started.
    bool preview(const Url& file, const std::optional<std::string>& contentType);
    // Shows the chooser for `file` over `view` (a desktop dialog stands over the
    // application's window whatever the rectangle). True when the chooser shows; false
    // when no application takes the type or the presenter is busy.
    bool openIn(const Url& file, const std::optional<std::string>& contentType, const Rect& rect,
                const std::shared_ptr<View>& view);

    const std::vector<Request>& requests() const { return m_requests; }
    ApplicationCatalog& catalog() { return *m_catalog; }

    // Whether the file at `path` is, or may be, a program: any execute bit, or a program's
    // content type. A path that cannot be read counts as a program.
    static bool isProgram(const std::string& path, const std::optional<std::string>& contentType);

private:
    // The content type to open `file` as, or none (logged) when it must not be opened.
    static std::optional<std::string> typeToOpen(const Url& file, const std::optional<std::string>& contentType);
    bool record(Kind kind, const Url& file, const std::optional<std::string>& contentType, const Rect& rect,
                const std::shared_ptr<View>& view, bool shown);

    std::shared_ptr<ApplicationCatalog> m_catalog;
    std::vector<Request> m_requests;
};

}  // namespace plat
