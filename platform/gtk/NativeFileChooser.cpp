/*
 * Shows a native open-file dialog and hands the chosen local path, or none, to
 * FileChooser::answer. show creates the dialog, parents it to the active window when the default
 * application is a GtkApplication, adds one filter built from the requested content types, and
 * connects onResponse. close disconnects, destroys and releases the dialog. It runs from the
 * destructor and before each answer, and it does nothing when no dialog is open.
 */
#include "platform/gtk/NativeFileChooser.h"

#include <optional>
#include <utility>

#include "platform/foundation/GRef.h"
#include "platform/foundation/GUniquePtr.h"

namespace plat::gtk {

NativeFileChooser::~NativeFileChooser() { close(); }

void NativeFileChooser::show(const std::string& title, const std::vector<std::string>& contentTypes)
{
    GApplication* application = g_application_get_default();
    // When there is no GtkApplication, or no active window, the dialog has no parent.
    GtkWindow* parent = application && GTK_IS_APPLICATION(application)
        ? gtk_application_get_active_window(GTK_APPLICATION(application))
        : nullptr;
    m_dialog = gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(m_dialog), TRUE);
    GRef<GtkFileFilter> filter = adoptGRef(gtk_file_filter_new());
    for (const std::string& type : contentTypes)
        gtk_file_filter_add_mime_type(filter.get(), type.c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(m_dialog), filter.get());
    g_signal_connect(m_dialog, "response", G_CALLBACK(onResponse), this);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(m_dialog));
}

void NativeFileChooser::close()
{
    if (!m_dialog)
        return;
    // The chooser's reference, dropped once the dialog is gone.
    GRef<GtkFileChooserNative> dialog = adoptGRef(std::exchange(m_dialog, nullptr));
    g_signal_handlers_disconnect_by_data(dialog.get(), this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog.get()));
}

void NativeFileChooser::onResponse(GtkNativeDialog* dialog, int response, gpointer self)
{
    auto* chooser = static_cast<NativeFileChooser*>(self);
    std::optional<std::string> path;
    // Only an accepted response with a file that has a local path yields a path; a cancel, or a
    // file without a path, answers with none.
    if (response == GTK_RESPONSE_ACCEPT) {
        if (GRef<GFile> file = adoptGRef(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)))) {
            GUniquePtr<char> chosen(g_file_get_path(file.get()));
            if (chosen)
                path = chosen.get();
        }
    }
    // The dialog is closed first, so m_dialog is already null when answer runs.
    chooser->close();
    chooser->answer(std::move(path));
}

}  // namespace plat::gtk
