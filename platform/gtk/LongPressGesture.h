#pragma once
// Realises one LongPressGestureRecognizer on a widget as a GtkGestureLongPress in the
// capture phase, so that it sees a press before the widget does (for the web view's
// content view: before WebKit's own long press and context menu). Its delay is
// minimumPressDuration against the "gtk-long-press-time" setting; GTK takes from half
// to twice that time, so shorter or longer durations are clamped. When the press is
// recognised and the recogniser is enabled, it claims the press and the recogniser
// begins; a press given up early cancels it; a recognised press that ends ends it. The
// movement limit is GTK's drag threshold (allowableMovement cannot be applied).
//
// Ownership: the view renderer owns it while the recogniser is attached to a rendered
// view; it keeps the recogniser weakly and removes its controller from the widget when
// it goes. Main thread only.
#include <gtk/gtk.h>

#include <memory>

#include "platform/gtk/GestureBinding.h"
#include "platform/ui/LongPressGestureRecognizer.h"

namespace plat::gtk {

class LongPressGesture : public GestureBinding {
public:
    LongPressGesture(GtkWidget* widget, const std::shared_ptr<LongPressGestureRecognizer>& recognizer);
    ~LongPressGesture() override;
    LongPressGesture(const LongPressGesture&) = delete;
    LongPressGesture& operator=(const LongPressGesture&) = delete;

    const GestureRecognizer* recognizer() const override { return m_recognizerIdentity; }
    GtkGesture* gesture() const { return m_gesture; }

private:
    static void onPressed(GtkGestureLongPress* gesture, double x, double y, gpointer self);
    static void onCancelled(GtkGestureLongPress* gesture, gpointer self);
    static void onEnd(GtkGesture* gesture, GdkEventSequence* sequence, gpointer self);

    GtkWidget* m_widget;    // holds the controller; outlives this object
    GtkGesture* m_gesture;  // owned by m_widget
    std::weak_ptr<LongPressGestureRecognizer> m_recognizer;
    const GestureRecognizer* m_recognizerIdentity;
};

}  // namespace plat::gtk
