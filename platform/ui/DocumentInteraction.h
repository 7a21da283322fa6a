#pragma once
// Shows a local file to the person: a preview, for which the desktop's default
// application for the file's content type opens it, or an "open with" chooser (an
// action sheet listing every application that takes the type, then "Cancel"), after
// which the application picked is started on the file. Both answer at once whether
// something was shown; what the person does in the chooser later is not reported.
//
// It opens documents only, never a program nor anything a handler would run: the type it
// is asked to open the file as (the type of its name) and the type GIO sniffs from its
// content must both be document types (isDocumentType: raster pictures, audio, video,
// PDF, plain and rich text, office documents, plain archives such as zip or tar; exact
// types, so a script, a .jar, a .jnlp or a .deb is none). A file with an execute bit, a
// folder, a device and a file of unknown type are not shown either. Every request is
// recorded with its answer, for tests.
//
// The applications come from an ApplicationCatalog (the model, a
// ScriptedApplicationCatalog, until the desktop start installs GIO's catalog); the
// chooser is shown by the application's one alert presenter, AlertPresenter::shared().
//
// Ownership: one shared instance (shared()); it owns its catalog. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Service.h"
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
    static Service<DocumentInteraction>& service();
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
    // when no application takes the type or the presenter is busy (the completion is
    // then never called). When it shows, `completion` is called once as the chooser
    // closes: with the application picked once it was started; none when the person
    // cancelled or the application could not be started.
    using OpenInCompletion = std::function<void(std::optional<DesktopApplicationInfo> picked)>;
    bool openIn(const Url& file, const std::optional<std::string>& contentType, const Rect& rect,
                const std::shared_ptr<View>& view, OpenInCompletion completion = {});

    const std::vector<Request>& requests() const { return m_requests; }
    ApplicationCatalog& catalog() { return *m_catalog; }

    // Whether `type` (a MIME type) is one of the document types.
    static bool isDocumentType(std::string_view type);
    // The MIME type GIO sniffs from the first bytes of the regular file at `path`
    // ("application/x-zerosize" when it is empty); none when it is no regular file, has an
    // execute bit or cannot be read.
    static std::optional<std::string> sniffedType(const std::string& path);
    // Whether the file at `path` may be opened as `contentType`: both that type and the
    // sniffed one are document types.
    static bool isDocument(const std::string& path, const std::optional<std::string>& contentType);

private:
    // The content type to open `file` as, or none (logged) when it must not be opened.
    static std::optional<std::string> typeToOpen(const Url& file, const std::optional<std::string>& contentType);
    bool record(Kind kind, const Url& file, const std::optional<std::string>& contentType, const Rect& rect,
                const std::shared_ptr<View>& view, bool shown);

    std::shared_ptr<ApplicationCatalog> m_catalog;
    std::vector<Request> m_requests;
};

}  // namespace plat
