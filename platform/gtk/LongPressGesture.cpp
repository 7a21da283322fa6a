/*
 * Drives a weakly held long-press recogniser from a GtkGestureLongPress on the widget. The
 * constructor sets the delay, the capture phase and three signal handlers. pressed claims the
 * sequence and reports Began; cancelled reports Cancelled; end reports Ended only when the
 * recogniser is in Began, so a press that ends unrecognised reports nothing. The destructor
 * disconnects the handlers before it removes the controller.
 */
#include "platform/gtk/LongPressGesture.h"

#include <algorithm>

namespace plat::gtk {

LongPressGesture::LongPressGesture(GtkWidget* widget, const std::shared_ptr<LongPressGestureRecognizer>& recognizer)
    : m_widget(widget)
    , m_gesture(gtk_gesture_long_press_new())
    , m_recognizer(recognizer)
    , m_recognizerIdentity(recognizer.get())
{
    // This starting value is what remains if reading the setting leaves the variable untouched.
    int longPressMilliseconds = 500;
    g_object_get(gtk_widget_get_settings(widget), "gtk-long-press-time", &longPressMilliseconds, nullptr);
    // The factor scales GTK's long-press time. With a setting of 500 ms, 0.8 s gives 1.6, while
    // 0.1 s gives 0.2, which is clamped to 0.5 (250 ms). std::max avoids dividing by zero.
    const double factor = recognizer->minimumPressDuration() * 1000.0 / std::max(1, longPressMilliseconds);
    gtk_gesture_long_press_set_delay_factor(GTK_GESTURE_LONG_PRESS(m_gesture), std::clamp(factor, 0.5, 2.0));
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(m_gesture), GTK_PHASE_CAPTURE);
    g_signal_connect(m_gesture, "pressed", G_CALLBACK(onPressed), this);
    g_signal_connect(m_gesture, "cancelled", G_CALLBACK(onCancelled), this);
    g_signal_connect(m_gesture, "end", G_CALLBACK(onEnd), this);
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(m_gesture));
}

LongPressGesture::~LongPressGesture()
{
    g_signal_handlers_disconnect_by_data(m_gesture, this);
    gtk_widget_remove_controller(m_widget, GTK_EVENT_CONTROLLER(m_gesture));
}

void LongPressGesture::onPressed(GtkGestureLongPress* gesture, double, double, gpointer self)
{
    auto recognizer = static_cast<LongPressGesture*>(self)->m_recognizer.lock();
    if (!recognizer || !recognizer->isEnabled())
        return;
    // Claiming the sequence denies it to the widget's other gestures, so they do not also act on
    // this press.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    recognizer->simulate(GestureRecognizer::State::Began);
}

void LongPressGesture::onCancelled(GtkGestureLongPress*, gpointer self)
{
    if (auto recognizer = static_cast<LongPressGesture*>(self)->m_recognizer.lock())
        recognizer->simulate(GestureRecognizer::State::Cancelled);
}

void LongPressGesture::onEnd(GtkGesture*, GdkEventSequence*, gpointer self)
{
    auto recognizer = static_cast<LongPressGesture*>(self)->m_recognizer.lock();
    // Checking for Began keeps a press that ended before recognition from reporting Ended.
    if (recognizer && recognizer->state() == GestureRecognizer::State::Began)
        recognizer->simulate(GestureRecognizer::State::Ended);
}

}  // namespace plat::gtk
