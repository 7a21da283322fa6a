/*
 * Shows each alert as its own GTK window and keeps one Dialog record per open window in m_dialogs.
 * present() builds the window, ties each button's clicked signal and the window's destroy signal
 * to that record, and returns an id. Each way a window closes here ends in its destruction, whose
 * destroy signal reaches finish(): the record leaves the list first and only then is the
 * completion called with the recorded button index and entry text. A click records its choice
 * before destroying, so a window closed in any other way answers with no button and no text.
 */
#include "platform/gtk/AlertDialogPresenter.h"

#include <algorithm>

#include "platform/foundation/MainQueue.h"

namespace plat::gtk {

namespace {

// Key under which each button carries its index in the alert's button list.
constexpr const char* kButtonIndexKey = "hollin-alert-button";

// Null when there is no default application or it has no active window.
GtkWindow* defaultParentWindow()
{
    GApplication* application = g_application_get_default();
    return application && GTK_IS_APPLICATION(application)
        ? gtk_application_get_active_window(GTK_APPLICATION(application))
        : nullptr;
}

}  // namespace

// Owned by m_dialogs through unique_ptr; its raw address is the data of the signal handlers and
// stays valid until finish() erases it.
struct AlertDialogPresenter::Dialog {
    AlertDialogPresenter* owner;
    AlertId id;
    GtkWindow* window;
    GtkWindow* parent;  // outlives the dialog (destroyed with it)
    GtkEditable* entry;  // none without a text field
    Completion completion;
    std::optional<std::size_t> button;
    std::optional<std::string> text;
};

AlertDialogPresenter::AlertDialogPresenter(ParentWindow parentWindow)
    : m_parentWindow(parentWindow ? std::move(parentWindow) : ParentWindow(defaultParentWindow))
{
}

// Each destroy runs finish() at once, which pops the record, so the list shrinks on every pass and
// the loop ends; completions run during this destructor.
AlertDialogPresenter::~AlertDialogPresenter()
{
    // Destroying a dialog answers it as dismissed and takes it out of the list ("destroy").
    while (!m_dialogs.empty())
        gtk_window_destroy(m_dialogs.back()->window);
}

AlertId AlertDialogPresenter::present(const Alert& alert, Completion completion)
{
    assertMainThread("AlertPresenter::present");
    GtkWindow* parent = m_parentWindow();
    // A null parent counts as a parent too, so only one parentless dialog can be open. Ids are
    // pre-incremented from 0, so 0 never names a dialog and answers busy.
    if (std::any_of(m_dialogs.begin(), m_dialogs.end(), [parent](const auto& open) { return open->parent == parent; }))
        return 0;

    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(window, alert.title.c_str());
    gtk_window_set_modal(window, TRUE);
    gtk_window_set_transient_for(window, parent);
    // A destroyed parent destroys this window, whose destroy signal then answers the alert as
    // dismissed.
    gtk_window_set_destroy_with_parent(window, TRUE);
    gtk_window_set_resizable(window, FALSE);
    gtk_widget_add_css_class(GTK_WIDGET(window), "dialog");

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_margin_top(content, 18);
    gtk_widget_set_margin_bottom(content, 18);
    gtk_widget_set_margin_start(content, 18);
    gtk_widget_set_margin_end(content, 18);
    // The page's text, shown as plain text (never markup).
    GtkWidget* message = gtk_label_new(alert.message.c_str());
    gtk_label_set_wrap(GTK_LABEL(message), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(message), 60);
    gtk_label_set_xalign(GTK_LABEL(message), 0);
    gtk_box_append(GTK_BOX(content), message);

    // The first id handed out is 1.
    auto dialog = std::make_unique<Dialog>(Dialog{this, ++m_lastId, window, parent, nullptr, std::move(completion), {}, {}});
    if (alert.textField) {
        GtkWidget* entry = nullptr;
        if (alert.secureTextField) {
            entry = gtk_password_entry_new();
            gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(entry), TRUE);
            // The placeholder and default activation are set as properties on the password entry.
            g_object_set(entry, "activates-default", TRUE, "placeholder-text", alert.textFieldPlaceholder.c_str(),
                         nullptr);
        } else {
            entry = gtk_entry_new();
            gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
            gtk_entry_set_placeholder_text(GTK_ENTRY(entry), alert.textFieldPlaceholder.c_str());
        }
        gtk_editable_set_text(GTK_EDITABLE(entry), alert.textField->c_str());
        gtk_box_append(GTK_BOX(content), entry);
        dialog->entry = GTK_EDITABLE(entry);
    }

    // Action sheets stack their buttons and let them fill the width; other alerts put them side by
    // side at the end.
    const bool sheet = alert.style == AlertStyle::ActionSheet;
    GtkWidget* buttons = gtk_box_new(sheet ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_halign(buttons, sheet ? GTK_ALIGN_FILL : GTK_ALIGN_END);
    GtkWidget* first = nullptr;
    for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
        GtkWidget* button = gtk_button_new_with_label(alert.buttons[i].title.c_str());
        if (alert.buttons[i].style == AlertButtonStyle::Destructive)
            gtk_widget_add_css_class(button, "destructive-action");
        // The index rides on the button as a pointer-sized integer; the third button carries 2.
        g_object_set_data(G_OBJECT(button), kButtonIndexKey, GSIZE_TO_POINTER(i));
        g_signal_connect(button, "clicked", G_CALLBACK(onButtonClicked), dialog.get());
        gtk_box_append(GTK_BOX(buttons), button);
        if (!first)
            first = button;
    }
    gtk_box_append(GTK_BOX(content), buttons);
    gtk_window_set_child(window, content);
    // With the entries' activates-default, Enter in the entry presses the first button.
    if (first)
        gtk_window_set_default_widget(window, first);
    // The entry gets the focus when there is one, else the first button.
    if (dialog->entry || first)
        gtk_window_set_focus(window, dialog->entry ? GTK_WIDGET(dialog->entry) : first);

    // Escape closes the window, as its close button does.
    GtkEventController* shortcuts = gtk_shortcut_controller_new();
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(shortcuts),
        gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, static_cast<GdkModifierType>(0)),
                         gtk_named_action_new("window.close")));
    gtk_widget_add_controller(GTK_WIDGET(window), shortcuts);

    // Connected last, once the window is complete; the id is read before the record moves into the
    // list.
    g_signal_connect(window, "destroy", G_CALLBACK(onDestroy), dialog.get());
    const AlertId id = dialog->id;
    m_dialogs.push_back(std::move(dialog));
    gtk_window_present(window);
    return id;
}

// An id that names no open dialog, including 0, is ignored.
void AlertDialogPresenter::dismiss(AlertId id)
{
    auto at = std::find_if(m_dialogs.begin(), m_dialogs.end(), [id](const auto& open) { return open->id == id; });
    if (at != m_dialogs.end())
        gtk_window_destroy((*at)->window);
}

void AlertDialogPresenter::onButtonClicked(GtkButton* button, gpointer data)
{
    auto* dialog = static_cast<Dialog*>(data);
    // Recorded before destroying, because the destroy handler calls the completion synchronously.
    dialog->button = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(button), kButtonIndexKey));
    if (dialog->entry)
        dialog->text = gtk_editable_get_text(dialog->entry);
    gtk_window_destroy(dialog->window);
}

void AlertDialogPresenter::onDestroy(GtkWidget*, gpointer data)
{
    auto* dialog = static_cast<Dialog*>(data);
    dialog->owner->finish(dialog);
}

void AlertDialogPresenter::finish(Dialog* dialog)
{
    // A record already taken out is not answered a second time.
    auto at = std::find_if(m_dialogs.begin(), m_dialogs.end(), [dialog](const auto& open) { return open.get() == dialog; });
    if (at == m_dialogs.end())
        return;
    std::unique_ptr<Dialog> done = std::move(*at);
    m_dialogs.erase(at);
    // Drops the window's handlers bound to this record before the record is freed at the end of
    // this call.
    g_signal_handlers_disconnect_by_data(done->window, done.get());
    // The completion may present the next alert; this one is out of the list already.
    if (done->completion)
        done->completion(done->button, std::move(done->text));
}

}  // namespace plat::gtk
