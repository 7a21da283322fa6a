// A grid of pictures as GTK widgets (see ViewKinds.h).
#include <algorithm>
#include <cmath>

#include "platform/gtk/ViewKinds.h"
#include "platform/gtk/ViewRenderer.h"
#include "platform/ui/CollectionView.h"

namespace plat::gtk {

namespace {

// The flow box is kept on its scrolled window, which is the widget updates receive, together with
// the content serial last shown.
constexpr const char* kFlowBoxKey = "hollin-flow-box";
constexpr const char* kShownSerialKey = "hollin-shown-serial";

// Cells are kept in item order, so the child's index is the item's index.
void onChildActivated(GtkFlowBox*, GtkFlowBoxChild* child, gpointer data)
{
    if (auto view = viewOf<CollectionView>(data))
        view->selectItem(static_cast<std::size_t>(gtk_flow_box_child_get_index(child)));
}

GtkWidget* makeGrid(const std::shared_ptr<CollectionView>& view)
{
    GtkWidget* scrolled = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    GtkWidget* flow = gtk_flow_box_new();
    gtk_flow_box_set_selection_mode(GTK_FLOW_BOX(flow), GTK_SELECTION_NONE);
    gtk_flow_box_set_activate_on_single_click(GTK_FLOW_BOX(flow), TRUE);
    gtk_flow_box_set_homogeneous(GTK_FLOW_BOX(flow), TRUE);
    gtk_widget_set_valign(flow, GTK_ALIGN_START);
    gtk_widget_add_css_class(flow, "hollin-grid");
    installDisplayStyles(flow, "hollin-grid-styles",
                         "flowbox.hollin-grid, flowbox.hollin-grid flowboxchild { padding: 0; margin: 0; }"
                         " flowbox.hollin-grid picture { background-color: #333333; }");
    connectToView(flow, "child-activated", G_CALLBACK(onChildActivated), view);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), flow);
    g_object_set_data(G_OBJECT(scrolled), kFlowBoxKey, flow);
    return scrolled;
}

void updateGrid(CollectionView& view, GtkWidget* content)
{
    // Stored as serial plus one, so the null of a fresh widget, which reads as 0, never matches:
    // serial 0 is stored as 1.
    const auto serial = static_cast<std::size_t>(view.contentSerial()) + 1;
    // Unchanged content skips the whole update, so the column count is recalculated only when the
    // serial changes.
    if (GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(content), kShownSerialKey)) == serial)
        return;
    g_object_set_data(G_OBJECT(content), kShownSerialKey, GSIZE_TO_POINTER(serial));
    auto* flow = GTK_FLOW_BOX(g_object_get_data(G_OBJECT(content), kFlowBoxKey));
    const int spacing = static_cast<int>(view.spacing());
    gtk_flow_box_set_row_spacing(flow, static_cast<guint>(spacing));
    gtk_flow_box_set_column_spacing(flow, static_cast<guint>(spacing));
    const int width = static_cast<int>(view.itemSize().width);
    const int height = static_cast<int>(view.itemSize().height);
    // As many columns as cells fit across; the cells share the width, pictures shrink to it.
    const double across = (view.bounds().size.width + spacing) / std::max(1, width + spacing);
    // At least one column, also when the bounds are narrower than one cell.
    const auto columns = static_cast<guint>(std::max(1.0, std::floor(across)));
    gtk_flow_box_set_min_children_per_line(flow, columns);
    gtk_flow_box_set_max_children_per_line(flow, columns);

    // The cells: as many as items, each a picture of the item's size.
    std::size_t count = 0;
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(flow)); child;
         child = gtk_widget_get_next_sibling(child))
        ++count;
    // Surplus cells are removed from the end, so the remaining cells keep their indices.
    while (count > view.numberOfItems()) {
        gtk_flow_box_remove(flow, GTK_WIDGET(gtk_flow_box_get_child_at_index(flow, static_cast<int>(--count))));
    }
    for (; count < view.numberOfItems(); ++count) {
        GtkWidget* picture = gtk_picture_new();
        gtk_picture_set_content_fit(GTK_PICTURE(picture), GTK_CONTENT_FIT_COVER);
        gtk_picture_set_can_shrink(GTK_PICTURE(picture), TRUE);
        gtk_flow_box_append(flow, picture);
    }
    // Every cell gets its size and image again, not only the new ones.
    for (std::size_t i = 0; i < view.numberOfItems(); ++i) {
        GtkFlowBoxChild* child = gtk_flow_box_get_child_at_index(flow, static_cast<int>(i));
        GtkWidget* picture = gtk_flow_box_child_get_child(child);
        gtk_widget_set_size_request(picture, width, height);
        setPictureImage(GTK_PICTURE(picture), view.itemImage(i));
    }
}

}  // namespace

void registerCollectionKinds()
{
    ViewRenderer::registerKind<CollectionView>(makeGrid, updateGrid, /*takesInput=*/true);
}

}  // namespace plat::gtk
