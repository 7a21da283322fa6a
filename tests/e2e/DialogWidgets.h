#pragma once
// Finding what a GTK dialog shows, for end-to-end tests that answer dialogs as a person
// would. Main thread only.
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace hln::test {

// The first widget under `root` (itself included) that `match` accepts.
inline GtkWidget* findWidget(GtkWidget* root, const std::function<bool(GtkWidget*)>& match)
{
    if (match(root))
        return root;
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = findWidget(child, match))
            return found;
    }
    return nullptr;
}

// The toplevel window showing a label with `message`, if any.
inline GtkWindow* dialogShowing(const std::string& message)
{
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto* window = GTK_WINDOW(g_list_model_get_item(toplevels, i));
        g_object_unref(window);  // the list keeps its own reference
        bool shows = findWidget(GTK_WIDGET(window), [&](GtkWidget* widget) {
            return GTK_IS_LABEL(widget) && gtk_label_get_text(GTK_LABEL(widget)) == message;
        });
        if (shows && gtk_widget_get_visible(GTK_WIDGET(window)))
            return window;
    }
    return nullptr;
}

// The labels of the dialog's buttons, in order.
inline std::vector<std::string> buttonLabels(GtkWindow* dialog)
{
    std::vector<std::string> labels;
    findWidget(GTK_WIDGET(dialog), [&](GtkWidget* widget) {
        if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)))
            labels.push_back(gtk_button_get_label(GTK_BUTTON(widget)));
        return false;
    });
    return labels;
}

// The dialog's button labelled `label`, if any.
inline GtkWidget* button(GtkWindow* dialog, const std::string& label)
{
    return findWidget(GTK_WIDGET(dialog), [&](GtkWidget* widget) {
        return GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget))
            && gtk_button_get_label(GTK_BUTTON(widget)) == label;
    });
}

}  // namespace hln::test
