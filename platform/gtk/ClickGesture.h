#pragma once
// Realises one TapGestureRecognizer on a widget as a GtkGestureClick: a release of the
// primary button inside the widget, after a press there, is a tap (the recogniser's
// action runs with the state Ended) while the recogniser is enabled.
//
// Ownership: the view renderer owns it while the recogniser is attached to a rendered
// view; it keeps the recogniser weakly and removes its controller from the widget when
// it goes. Main thread only.
#include <gtk/gtk.h>

#include <memory>

#include "platform/gtk/GestureBinding.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace plat::gtk {

class ClickGesture : public GestureBinding {
public:
    ClickGesture(GtkWidget* widget, const std::shared_ptr<TapGestureRecognizer>& recognizer);
    ~ClickGesture() override;
    ClickGesture(const ClickGesture&) = delete;
    ClickGesture& operator=(const ClickGesture&) = delete;

    const GestureRecognizer* recognizer() const override { return m_recognizerIdentity; }
    GtkGesture* gesture() const { return m_gesture; }

private:
    static void onReleased(GtkGestureClick* gesture, int pressCount, double x, double y, gpointer self);

    GtkWidget* m_widget;    // holds the controller; outlives this object
    GtkGesture* m_gesture;  // owned by m_widget
    std::weak_ptr<TapGestureRecognizer> m_recognizer;
    const GestureRecognizer* m_recognizerIdentity;
};

}  // namespace plat::gtk
