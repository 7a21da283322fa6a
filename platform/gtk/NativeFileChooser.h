#pragma once
// The desktop's file chooser (see plat::FileChooser): a GtkFileChooserNative, modal and
// transient for the application's active window, filtered by the content types asked
// for. Main thread only.
#include <gtk/gtk.h>

#include "platform/ui/FileChooser.h"

namespace plat::gtk {

class NativeFileChooser : public FileChooser {
public:
    ~NativeFileChooser() override;

protected:
    void show(const std::string& title, const std::vector<std::string>& contentTypes) override;
    void close() override;

private:
    static void onResponse(GtkNativeDialog* dialog, int response, gpointer self);

    GtkFileChooserNative* m_dialog = nullptr;
};

}  // namespace plat::gtk
