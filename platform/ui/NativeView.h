#pragma once
// A view whose content is a toolkit widget made elsewhere, such as the web view's
// GtkWidget. The model keeps the widget only as an opaque handle whose deleter drops
// the maker's reference (for a GtkWidget: g_object_ref_sink on the way in,
// g_object_unref as the deleter), so headless code never sees the toolkit. The GTK
// renderer places the widget over the view's bounds, beneath the view's subviews;
// elsewhere (tests, the headless model) it is a plain view.
//
// Ownership: like any view; the handle lives as long as the view. The widget is fixed
// for the view's life. Main thread only.
#include <memory>

#include "platform/ui/View.h"

namespace plat {

class NativeView : public View {
public:
    explicit NativeView(std::shared_ptr<void> nativeWidget, const Rect& frame = {});
    ~NativeView() override;

    // The widget (a GtkWidget* on the GTK backend); may be null.
    void* nativeWidget() const { return m_nativeWidget.get(); }

    std::type_index drawnAs() const override { return typeid(NativeView); }

private:
    std::shared_ptr<void> m_nativeWidget;
};

}  // namespace plat
