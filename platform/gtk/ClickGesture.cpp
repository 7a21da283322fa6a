/*
 * Turns a primary-button release on the widget into a simulated tap of a weakly held
 * TapGestureRecognizer, while it is enabled.
 */
#include "platform/gtk/ClickGesture.h"

namespace plat::gtk {

ClickGesture::ClickGesture(GtkWidget* widget, const std::shared_ptr<TapGestureRecognizer>& recognizer)
    : m_widget(widget)
    , m_gesture(gtk_gesture_click_new())
    , m_recognizer(recognizer)
    , m_recognizerIdentity(recognizer.get())
{
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(m_gesture), GDK_BUTTON_PRIMARY);
    g_signal_connect(m_gesture, "released", G_CALLBACK(onReleased), this);
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(m_gesture));
}

ClickGesture::~ClickGesture()
{
    // Disconnected first, so no release can reach this object while it goes away.
    g_signal_handlers_disconnect_by_data(m_gesture, this);
    gtk_widget_remove_controller(m_widget, GTK_EVENT_CONTROLLER(m_gesture));
}

void ClickGesture::onReleased(GtkGestureClick* gesture, int, double x, double y, gpointer self)
{
    auto* binding = static_cast<ClickGesture*>(self);
    GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    // x and y are in the widget's own coordinates.
    if (!gtk_widget_contains(widget, x, y))
        return;  // released elsewhere: no tap
    if (auto recognizer = binding->m_recognizer.lock(); recognizer && recognizer->isEnabled())
        recognizer->simulateTap();
}

}  // namespace plat::gtk
