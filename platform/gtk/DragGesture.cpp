/*
 * Turns primary-button drags on a widget into pan updates for a weakly held recogniser. The
 * constructor builds a GtkGestureDrag, connects its three signals with this object as their data,
 * and adds the gesture to the widget. Each signal handler forwards its state and offset through
 * report, which drops the event when the recogniser is gone or disabled. The destructor
 * disconnects the handlers before it removes the controller, so no signal can reach a destroyed
 * object.
 */
#include "platform/gtk/DragGesture.h"

namespace plat::gtk {

DragGesture::DragGesture(GtkWidget* widget, const std::shared_ptr<PanGestureRecognizer>& recognizer)
    : m_widget(widget)
    , m_gesture(gtk_gesture_drag_new())
    , m_recognizer(recognizer)
    , m_recognizerIdentity(recognizer.get())
{
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(m_gesture), GDK_BUTTON_PRIMARY);
    g_signal_connect(m_gesture, "drag-begin", G_CALLBACK(onBegin), this);
    g_signal_connect(m_gesture, "drag-update", G_CALLBACK(onUpdate), this);
    g_signal_connect(m_gesture, "drag-end", G_CALLBACK(onEnd), this);
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(m_gesture));
}

DragGesture::~DragGesture()
{
    g_signal_handlers_disconnect_by_data(m_gesture, this);
    gtk_widget_remove_controller(m_widget, GTK_EVENT_CONTROLLER(m_gesture));
}

void DragGesture::report(GestureRecognizer::State state, double x, double y)
{
    if (auto recognizer = m_recognizer.lock(); recognizer && recognizer->isEnabled())
        recognizer->simulatePan(state, {x, y});
}

void DragGesture::onBegin(GtkGestureDrag*, double, double, gpointer self)
{
    // Began carries a zero translation because the drag's start point is the origin that later
    // offsets are measured from.
    static_cast<DragGesture*>(self)->report(GestureRecognizer::State::Began, 0, 0);
}

void DragGesture::onUpdate(GtkGestureDrag*, double x, double y, gpointer self)
{
    static_cast<DragGesture*>(self)->report(GestureRecognizer::State::Changed, x, y);
}

void DragGesture::onEnd(GtkGestureDrag*, double x, double y, gpointer self)
{
    static_cast<DragGesture*>(self)->report(GestureRecognizer::State::Ended, x, y);
}

}  // namespace plat::gtk
