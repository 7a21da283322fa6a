#include "platform/gtk/NativeFileChooser.h"

#include <optional>

#include "platform/foundation/GUniquePtr.h"

namespace plat::gtk {

NativeFileChooser::~NativeFileChooser() { close(); }

void NativeFileChooser::show(const std::string& title, const std::vector<std::string>& contentTypes)
{
    GApplication* application = g_application_get_default();
    GtkWindow* parent = application && GTK_IS_APPLICATION(application)
        ? gtk_application_get_active_window(GTK_APPLICATION(application))
        : nullptr;
    m_dialog = gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(m_dialog), TRUE);
    GtkFileFilter* filter = gtk_file_filter_new();
    for (const std::string& type : contentTypes)
        gtk_file_filter_add_mime_type(filter, type.c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(m_dialog), filter);
    g_object_unref(filter);
    g_signal_connect(m_dialog, "response", G_CALLBACK(onResponse), this);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(m_dialog));
}

void NativeFileChooser::close()
{
    if (!m_dialog)
        return;
    g_signal_handlers_disconnect_by_data(m_dialog, this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(m_dialog));
    g_object_unref(m_dialog);
    m_dialog = nullptr;
}

void NativeFileChooser::onResponse(GtkNativeDialog* dialog, int response, gpointer self)
{
    auto* chooser = static_cast<NativeFileChooser*>(self);
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
        GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
        if (file) {
            GUniquePtr<char> chosen(g_file_get_path(file));
            if (chosen)
                path = chosen.get();
            g_object_unref(file);
        }
    }
    chooser->close();
    chooser->answer(std::move(path));
}

}  // namespace plat::gtk
