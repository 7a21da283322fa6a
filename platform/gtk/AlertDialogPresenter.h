#pragma once
// Alerts as GTK 4 dialogs: a modal GtkWindow, transient for the application's window
// and destroyed with it, titled with the alert's title, showing the message, a GtkEntry
// preset to the text field's text with its placeholder (alerts with a text field; a
// GtkPasswordEntry when it is secure) and one GtkButton per button in the alert's order
// (side by side; stacked for an action sheet; destructive ones in the theme's warning
// style). The first button is the default: Enter picks it (also from the entry). Escape and the window's close button dismiss the alert without a
// button. Answers come from GTK's signals on the running main loop; nothing here waits
// for the person (no nested main loop).
//
// One dialog at a time per parent window: present() answers busy while one shows.
// A dialog closed by anything else than its buttons (dismiss(), its parent window
// destroyed, this presenter going away) answers as dismissed.
//
// Ownership: installed by the application (std::shared_ptr); it owns its open dialog
// windows and destroys them when it goes. Main thread only.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/AlertPresenter.h"

namespace plat::gtk {

class AlertDialogPresenter final : public AlertPresenter {
public:
    // The window dialogs are transient for; none leaves them without a parent. By
    // default the default GtkApplication's active window.
    using ParentWindow = std::function<GtkWindow*()>;

    explicit AlertDialogPresenter(ParentWindow parentWindow = {});
    ~AlertDialogPresenter() override;

    AlertId present(const Alert& alert, Completion completion) override;
    void dismiss(AlertId id) override;

private:
    struct Dialog;
    static void onButtonClicked(GtkButton* button, gpointer dialog);
    static void onDestroy(GtkWidget* window, gpointer dialog);
    // Takes the dialog out and calls its completion with what was picked.
    void finish(Dialog* dialog);

    ParentWindow m_parentWindow;
    AlertId m_lastId = 0;
    std::vector<std::unique_ptr<Dialog>> m_dialogs;
};

}  // namespace plat::gtk
