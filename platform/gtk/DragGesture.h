#pragma once
// Realises one PanGestureRecognizer on a widget as a GtkGestureDrag for the primary
// button: the drag's start is Began, each move Changed and the release Ended, with the
// offset from the start as the translation, while the recogniser is enabled.
//
// Ownership: as ClickGesture. Main thread only.
#include <gtk/gtk.h>

#include <memory>

#include "platform/gtk/GestureBinding.h"
#include "platform/ui/PanGestureRecognizer.h"

namespace plat::gtk {

class DragGesture : public GestureBinding {
public:
    DragGesture(GtkWidget* widget, const std::shared_ptr<PanGestureRecognizer>& recognizer);
    ~DragGesture() override;
    DragGesture(const DragGesture&) = delete;
    DragGesture& operator=(const DragGesture&) = delete;

    const GestureRecognizer* recognizer() const override { return m_recognizerIdentity; }

private:
    void report(GestureRecognizer::State state, double x, double y);
    static void onBegin(GtkGestureDrag* gesture, double x, double y, gpointer self);
    static void onUpdate(GtkGestureDrag* gesture, double x, double y, gpointer self);
    static void onEnd(GtkGestureDrag* gesture, double x, double y, gpointer self);

    GtkWidget* m_widget;    // holds the controller; outlives this object
    GtkGesture* m_gesture;  // owned by m_widget
    std::weak_ptr<PanGestureRecognizer> m_recognizer;
    const GestureRecognizer* m_recognizerIdentity;
};

}  // namespace plat::gtk
