/*
 * Answers questions about desktop applications from GIO and starts them. Every lookup goes through
 * describe, which keeps a reference to each GAppInfo it names in m_known, keyed by id. launch can
 * therefore start only an application that some earlier lookup returned, and a later lookup of the
 * same id replaces the stored entry. applicationsForType puts the default application first and
 * leaves out repeats.
 */
#include "platform/gtk/GioApplicationCatalog.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/foundation/GUniquePtr.h"
#include "platform/foundation/Log.h"

namespace plat::gtk {

std::optional<DesktopApplicationInfo> GioApplicationCatalog::describe(GAppInfo* info)
{
    const char* id = info ? g_app_info_get_id(info) : nullptr;
    if (!id)
        return std::nullopt;
    // The map gets its own reference, so callers are free to drop theirs afterwards.
    m_known.insert_or_assign(id, GRef<GAppInfo>::adopt(G_APP_INFO(g_object_ref(info))));
    const char* name = g_app_info_get_name(info);
    // An application without a name is shown under its id.
    return DesktopApplicationInfo {id, name ? name : id};
}

std::optional<DesktopApplicationInfo> GioApplicationCatalog::defaultApplicationForType(const std::string& contentType)
{
    // The result is transfer full, hence adopt; FALSE means the application does not have to
    // support URIs. A null result, meaning no default, becomes nullopt in describe.
    auto info = GRef<GAppInfo>::adopt(g_app_info_get_default_for_type(contentType.c_str(), FALSE));
    return describe(info.get());
}

std::vector<DesktopApplicationInfo> GioApplicationCatalog::applicationsForType(const std::string& contentType)
{
    std::vector<DesktopApplicationInfo> applications;
    if (auto first = defaultApplicationForType(contentType))
        applications.push_back(std::move(*first));
    GList* all = g_app_info_get_all_for_type(contentType.c_str());
    for (GList* item = all; item; item = item->next) {
        auto application = describe(G_APP_INFO(item->data));
        // The default application usually appears again in the full list; the equality test keeps
        // it to its first place only.
        if (application && std::find(applications.begin(), applications.end(), *application) == applications.end())
            applications.push_back(std::move(*application));
    }
    // Both the list and its entries belong to this function; describe has already taken its own
    // references.
    g_list_free_full(all, g_object_unref);
    return applications;
}

bool GioApplicationCatalog::launch(const DesktopApplicationInfo& application, const Url& file)
{
    auto known = m_known.find(application.id);
    if (known == m_known.end()) {
        log("Application: could not start " + application.id + ": not a known application");
        return false;
    }
    // A one-element list on the stack; its next and prev fields stay null.
    GList files {};
    auto gfile = GRef<GFile>::adopt(g_file_new_for_uri(file.absoluteString().c_str()));
    files.data = gfile.get();
    GdkDisplay* display = gdk_display_get_default();
    GRef<GdkAppLaunchContext> context;
    // Without a default display the launch goes ahead with no context.
    if (display)
        context = GRef<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(display));
    GUniqueOutPtr<GError> error;
    const bool started = g_app_info_launch(known->second.get(), &files,
                                           context ? G_APP_LAUNCH_CONTEXT(context.get()) : nullptr, error.outPtr());
    // On failure g_app_info_launch fills in error, which the log line reports.
    if (!started) {
        log("Application: "
            + errorFromGError(error.get(), "could not start " + application.id + " on " + urlForLog(file.absoluteString())).reason());
    }
    return started;
}

}  // namespace plat::gtk
