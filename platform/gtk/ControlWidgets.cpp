// Labels, buttons and text fields as GTK widgets (see ViewKinds.h).
#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/gtk/ViewKinds.h"
#include "platform/gtk/ViewRenderer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchField.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TextField.h"

namespace plat::gtk {

namespace {

// Key under which makeEntry records the EntryKind on the entry widget; updateTextField compares it
// with the kind the view now wants and rebuilds the entry when they differ.
constexpr const char* kEntryKindKey = "hollin-entry-kind";

// The entry a text field is drawn as.
enum class EntryKind { Plain = 1, Secure, Search };

guint16 channel(double value) { return static_cast<guint16>(std::clamp(value, 0.0, 1.0) * 65535); }

// Regular, and any value not listed, leaves the switch and maps to PANGO_WEIGHT_NORMAL.
int pangoWeight(FontWeight weight)
{
    switch (weight) {
    case FontWeight::Medium: return PANGO_WEIGHT_MEDIUM;
    case FontWeight::Semibold: return PANGO_WEIGHT_SEMIBOLD;
    case FontWeight::Bold: return PANGO_WEIGHT_BOLD;
    case FontWeight::Regular: break;
    }
    return PANGO_WEIGHT_NORMAL;
}

// Only the two truncation modes get their own ellipsis position; every other mode, wrap modes
// included, ellipsizes at the end.
PangoEllipsizeMode ellipsis(LineBreakMode mode)
{
    switch (mode) {
    case LineBreakMode::TruncateHead: return PANGO_ELLIPSIZE_START;
    case LineBreakMode::TruncateMiddle: return PANGO_ELLIPSIZE_MIDDLE;
    default: return PANGO_ELLIPSIZE_END;  // a widget never asks for more room than its view has
    }
}

// A text's colour (and how opaque), size and weight as Pango attributes.
void setTextAttributes(GtkLabel* label, const std::optional<Color>& color, double alphaFactor, double size,
                       FontWeight weight)
{
    // A fresh list is built on every call and replaces the label's list, so an attribute from an
    // earlier update, such as a colour since cleared, does not linger.
    GUniquePtr<PangoAttrList> attributes(pango_attr_list_new());
    if (color) {
        pango_attr_list_insert(attributes.get(), pango_attr_foreground_new(channel(color->red), channel(color->green),
                                                                           channel(color->blue)));
        // Opacity is the colour's own alpha times alphaFactor: alpha 0.8 for a disabled label
        // (factor 0.5) gives channel(0.4) = 26214.
        pango_attr_list_insert(attributes.get(), pango_attr_foreground_alpha_new(channel(color->alpha * alphaFactor)));
    }
    // A size of zero or less sets no size, so the theme's size stays; updateButton passes 0. A
    // positive size is absolute in Pango units: 13 becomes 13 × 1024 = 13312.
    if (size > 0)
        pango_attr_list_insert(attributes.get(), pango_attr_size_new_absolute(static_cast<int>(size * PANGO_SCALE)));
    pango_attr_list_insert(attributes.get(), pango_attr_weight_new(static_cast<PangoWeight>(pangoWeight(weight))));
    gtk_label_set_attributes(label, attributes.get());
}

// Comparing first means an update that brings the same text does not reset the label.
void setLabelText(GtkLabel* label, const std::string& text)
{
    if (std::strcmp(gtk_label_get_text(label), text.c_str()) != 0)
        gtk_label_set_text(label, text.c_str());  // plain text, never markup
}

// --- Label ---

void updateLabel(Label& view, GtkWidget* content)
{
    // content is the GtkLabel made by the Label factory in registerControlKinds.
    GtkLabel* label = GTK_LABEL(content);
    setLabelText(label, view.text());
    // Both tables are indexed by the alignment's underlying value, so entries 0, 1 and 2 pair an
    // x-alignment with its matching justification.
    const double xalign[] = {0, 0.5, 1};
    const GtkJustification justify[] = {GTK_JUSTIFY_LEFT, GTK_JUSTIFY_CENTER, GTK_JUSTIFY_RIGHT};
    const auto alignment = static_cast<std::size_t>(view.textAlignment());
    gtk_label_set_xalign(label, static_cast<float>(xalign[alignment]));
    gtk_label_set_justify(label, justify[alignment]);
    const int lines = view.numberOfLines();
    // Only numberOfLines 1 turns wrapping off. A value of 0 means no line limit (passed as -1
    // below), and 3 wraps and then ellipsizes after the third line.
    gtk_label_set_wrap(label, lines != 1);
    // Only CharWrap breaks at any character; every other mode breaks at words and falls back to
    // characters for a word too long for a line.
    gtk_label_set_wrap_mode(label, view.lineBreakMode() == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    gtk_label_set_lines(label, lines > 0 ? lines : -1);
    gtk_label_set_ellipsize(label, ellipsis(view.lineBreakMode()));
    // A disabled label is drawn at half its colour's alpha. With no text colour, no colour
    // attributes are set, so the theme colour stays fully opaque.
    setTextAttributes(label, view.textColor(), view.isEnabled() ? 1 : 0.5, view.fontSize(), view.fontWeight());
}

// --- Button ---

void onButtonClicked(GtkButton*, gpointer data)
{
    // Nothing happens when viewOf yields no Button for the connected data.
    if (auto button = viewOf<Button>(data))
        button->tap();
}

// Builds button > horizontal row > (picture, title). updateButton finds the picture as the row's
// first child and the title as its next sibling, so this order must stay.
GtkWidget* makeButton(const std::shared_ptr<Button>& view)
{
    GtkWidget* button = gtk_button_new();
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(row), gtk_picture_new());
    GtkWidget* title = gtk_label_new(nullptr);
    gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_END);
    gtk_box_append(GTK_BOX(row), title);
    gtk_button_set_child(GTK_BUTTON(button), row);
    // The rule only takes effect when updateButton adds the hollin-picture-button class to a
    // button.
    installDisplayStyles(button, "hollin-picture-button-styles",
                         "button.hollin-picture-button { background: none; border: none; box-shadow: none;"
                         " padding: 0; min-width: 0; min-height: 0; }");
    connectToView(button, "clicked", G_CALLBACK(onButtonClicked), view);
    return button;
}

void updateButton(Button& view, GtkWidget* content)
{
    GtkWidget* row = gtk_button_get_child(GTK_BUTTON(content));
    GtkWidget* picture = gtk_widget_get_first_child(row);
    GtkWidget* title = gtk_widget_get_next_sibling(picture);
    // The image may be null. The picture is hidden then, and the title is hidden when its text is
    // empty, so a button can show either one or both.
    const auto image = view.currentImage();
    setPictureImage(GTK_PICTURE(picture), image);
    gtk_widget_set_visible(picture, image != nullptr);
    const std::string text = view.currentTitle();
    setLabelText(GTK_LABEL(title), text);
    gtk_widget_set_visible(title, !text.empty());
    // The title uses the tint colour at full opacity and size 0, which keeps the theme's font
    // size.
    setTextAttributes(GTK_LABEL(title), view.tintColor(), 1, 0, FontWeight::Regular);
    // Sensitivity is set on the button itself, so the row inside it follows.
    gtk_widget_set_sensitive(content, view.isEnabled());
    // A button that is only a picture is drawn as that picture, without a button's frame
    // or padding.
    if (image && text.empty())
        gtk_widget_add_css_class(content, "hollin-picture-button");
    else
        gtk_widget_remove_css_class(content, "hollin-picture-button");
    // A selected button takes the theme's suggested-action style.
    if (view.isSelected())
        gtk_widget_add_css_class(content, "suggested-action");
    else
        gtk_widget_remove_css_class(content, "suggested-action");
}

// --- TextField ---

void onEntryChanged(GtkEditable* editable, gpointer data)
{
    // The comparison keeps text set by updateTextField, which already equals the view's text, from
    // being reported back as a person's edit.
    auto field = viewOf<TextField>(data);
    const char* text = gtk_editable_get_text(editable);
    if (field && field->text() != text)
        field->userEdited(text);
}

// Emitted when Return is pressed in the entry.
void onEntryActivate(GtkWidget*, gpointer data)
{
    if (auto field = viewOf<TextField>(data))
        field->pressReturn();
}

// Focus entering the entry makes the view first responder, and focus leaving resigns it (below),
// so the model follows GTK's focus.
void onFocusEnter(GtkEventControllerFocus*, gpointer data)
{
    if (auto field = viewOf<TextField>(data))
        field->becomeFirstResponder();
}

void onFocusLeave(GtkEventControllerFocus*, gpointer data)
{
    if (auto field = viewOf<TextField>(data))
        field->resignFirstResponder();
}

// The widget class follows the kind: a password entry for Secure, a search entry for Search, a
// plain entry otherwise. The kind is stored on the widget so updateTextField can tell when it no
// longer matches.
GtkWidget* makeEntry(const std::shared_ptr<TextField>& field, EntryKind kind)
{
    GtkWidget* entry = kind == EntryKind::Secure ? gtk_password_entry_new()
                       : kind == EntryKind::Search ? gtk_search_entry_new()
                                                   : gtk_entry_new();
    g_object_set_data(G_OBJECT(entry), kEntryKindKey, GINT_TO_POINTER(static_cast<int>(kind)));
    // Expanding both ways lets the entry fill the box from makeTextField.
    gtk_widget_set_hexpand(entry, TRUE);
    gtk_widget_set_vexpand(entry, TRUE);
    connectToView(entry, "changed", G_CALLBACK(onEntryChanged), field);
    connectToView(entry, "activate", G_CALLBACK(onEntryActivate), field);
    // Focus changes are watched through a focus controller that the entry owns once it is added.
    GtkEventController* focus = gtk_event_controller_focus_new();
    connectToView(focus, "enter", G_CALLBACK(onFocusEnter), field);
    connectToView(focus, "leave", G_CALLBACK(onFocusLeave), field);
    gtk_widget_add_controller(entry, focus);
    return entry;
}

// Returns only an empty box holding a weak reference to the field, deleted together with the box.
// The weak reference means the widget does not keep the view alive.
GtkWidget* makeTextField(const std::shared_ptr<TextField>& field)
{
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    // The entry is made by the first update, and again when secure entry is switched.
    g_object_set_data_full(G_OBJECT(box), "hollin-field", new std::weak_ptr<TextField>(field),
                           [](gpointer data) { delete static_cast<std::weak_ptr<TextField>*>(data); });
    return box;
}

// The window's focus may sit on the entry itself or on a widget inside it; both count. A widget
// with no root, or a root with no focus, gives false.
bool holdsFocus(GtkWidget* widget)
{
    GtkRoot* root = gtk_widget_get_root(widget);
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    return focus && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

void updateTextField(TextField& view, GtkWidget* content)
{
    GtkWidget* entry = gtk_widget_get_first_child(content);
    // A SearchField always gets a search entry, even with secure entry on; otherwise the secure
    // flag chooses between a password entry and a plain one.
    const EntryKind kind = view.drawnAs() == typeid(SearchField) ? EntryKind::Search
                           : view.isSecureTextEntry()            ? EntryKind::Secure
                                                                 : EntryKind::Plain;
    // The first update finds no entry. A later change of kind, such as secure entry switched on,
    // removes the old entry and builds one of the new class.
    if (!entry || GPOINTER_TO_INT(g_object_get_data(G_OBJECT(entry), kEntryKindKey)) != static_cast<int>(kind)) {
        if (entry)
            gtk_box_remove(GTK_BOX(content), entry);
        // If the field is gone, the update stops and leaves the box empty.
        auto field = static_cast<std::weak_ptr<TextField>*>(g_object_get_data(G_OBJECT(content), "hollin-field"))->lock();
        if (!field)
            return;
        entry = makeEntry(field, kind);
        gtk_box_append(GTK_BOX(content), entry);
    }
    // Setting only on a difference avoids replacing the entry's text while model and entry already
    // agree.
    if (view.text() != gtk_editable_get_text(GTK_EDITABLE(entry)))
        gtk_editable_set_text(GTK_EDITABLE(entry), view.text().c_str());
    g_object_set(entry, "placeholder-text", view.placeholder().c_str(), nullptr);
    gtk_widget_set_sensitive(entry, view.isEnabled());
    // Focus moves only when model and widget disagree. A first responder without focus grabs it; a
    // resigned view that still holds focus clears the window's focus.
    const bool focused = holdsFocus(entry);
    if (view.isFirstResponder() && !focused)
        gtk_widget_grab_focus(entry);
    else if (!view.isFirstResponder() && focused)
        gtk_root_set_focus(gtk_widget_get_root(entry), nullptr);
}

// --- Slider ---

// GtkRange's change-value comes from a person only (drag, keys, scroll), never from
// gtk_range_set_value.
gboolean onSliderChangeValue(GtkRange*, GtkScrollType, double value, gpointer data)
{
    // Returning FALSE lets GtkRange apply the value itself after the view has been told.
    if (auto slider = viewOf<Slider>(data))
        slider->slide(value);
    return FALSE;
}

GtkWidget* makeSlider(const std::shared_ptr<Slider>& view)
{
    GtkWidget* scale = gtk_scale_new(GTK_ORIENTATION_HORIZONTAL, nullptr);
    gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
    connectToView(scale, "change-value", G_CALLBACK(onSliderChangeValue), view);
    return scale;
}

void updateSlider(Slider& view, GtkWidget* content)
{
    GtkRange* range = GTK_RANGE(content);
    GtkAdjustment* adjustment = gtk_range_get_adjustment(range);
    // Steps are a hundredth of the range and pages a tenth: min 0 and max 50 give steps of 0.5 and
    // pages of 5. Page size 0 keeps the maximum reachable.
    const double span = view.maximumValue() - view.minimumValue();
    gtk_adjustment_configure(adjustment, view.value(), view.minimumValue(), view.maximumValue(), span / 100,
                             span / 10, 0);
    gtk_widget_set_sensitive(content, view.isEnabled());
}

}  // namespace

// SearchField gets its own registration, with wrappers that reuse the TextField box and update.
// updateTextField then picks the search entry through drawnAs.
void registerControlKinds()
{
    ViewRenderer::registerKind<Label>([](const std::shared_ptr<Label>&) { return gtk_label_new(nullptr); }, updateLabel);
    ViewRenderer::registerKind<Button>(makeButton, updateButton, /*takesInput=*/true);
    ViewRenderer::registerKind<TextField>(makeTextField, updateTextField, /*takesInput=*/true);
    ViewRenderer::registerKind<Slider>(makeSlider, updateSlider, /*takesInput=*/true);
    ViewRenderer::registerKind<SearchField>([](const std::shared_ptr<SearchField>& field) { return makeTextField(field); },
                                            [](SearchField& field, GtkWidget* content) { updateTextField(field, content); },
                                            /*takesInput=*/true);
}

}  // namespace plat::gtk
