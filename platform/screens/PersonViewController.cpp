// The person screen: one person's values, edited in the form when editing is allowed;
// a tapped phone, e-mail or URL handed to the application.
#include "platform/screens/ContactScreens.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"
#include "platform/screens/ContactScreensParts.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"

namespace plat {

using namespace contactscreens;

void PersonViewController::loadView()
{
    auto view = screenView();
    const double width = view->bounds().size.width;
    // The photo (a grey square with the initial when the person has none) and the name.
    auto photo = std::make_shared<ImageView>(Rect(16, 12, 72, 72));
    photo->setBackgroundColor(Color {0.82, 0.84, 0.87, 1});
    photo->setContentMode(ContentMode::ScaleAspectFill);
    const std::string name = m_person ? PeopleListViewController::displayName(*m_person) : std::string();
    if (auto bytes = m_person ? m_person->copyImageData() : std::nullopt)
        photo->setImage(Image::fromData(std::move(*bytes)));
    // This check covers both cases where the photo has no picture: no image data, and data that
    // Image::fromData could not turn into an image.
    if (!photo->image()) {
        auto initial = std::make_shared<Label>(photo->bounds());
        initial->setText(initialOf(name));
        initial->setTextAlignment(TextAlignment::Center);
        initial->setFontSize(32);
        initial->setTextColor(Color {1, 1, 1, 1});
        photo->addSubview(initial);
    }
    view->addSubview(photo);
    // The label starts 16 points right of the photo's edge at 88, and its width leaves 16 points
    // on the right, so a 320-wide view gives 200. The width is clamped at zero for narrower views.
    m_name = std::make_shared<Label>(Rect(104, 30, std::max(0.0, width - 120), 36));
    m_name->setAutoresizingMask(kAutoresizingFlexibleWidth);
    m_name->setFontSize(22);
    m_name->setFontWeight(FontWeight::Semibold);
    view->addSubview(m_name);
    m_table = addTable(*view, 96);
    setView(view);
    reload();
    // shared_from_this() needs the controller to be owned by a shared_ptr already. The aliasing
    // constructors below share the controller's ownership while pointing at its data source and
    // delegate bases.
    auto self = std::static_pointer_cast<PersonViewController>(shared_from_this());
    m_table->setDataSource(std::shared_ptr<TableViewDataSource>(self, self.get()));
    m_table->setDelegate(std::shared_ptr<TableViewDelegate>(self, self.get()));
    if (m_allowsEditing)
        showEditButton();
}

// The button shows Done while editing and Edit otherwise, so it is rebuilt after every change of
// m_editing. It captures the controller weakly, since the navigation item that holds it belongs to
// the controller.
void PersonViewController::showEditButton()
{
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    navigationItem()->setRightBarButtonItems(
        {BarButtonItem::withSystemItem(m_editing ? BarButtonSystemItem::Done : BarButtonSystemItem::Edit, [weakSelf] {
            if (auto self = std::static_pointer_cast<PersonViewController>(weakSelf.lock()))
                self->toggleEditing();
        })});
}

void PersonViewController::toggleEditing()
{
    // Entering edit mode calls edit({}) to check that editing is allowed and a person exists, and
    // to set m_editing. Only after that is the form filled from the person.
    if (!m_editing) {
        if (!edit({}))
            return;
        m_form = std::make_shared<PersonForm>();
        m_form->load(m_person.get());
    } else {
        // The && short-circuits: done() only saves when the form's fields were applied. If the
        // save fails, m_editing and m_form stay as they were, so the user can retry.
        const bool saved = edit(m_form ? m_form->fields() : PersonFields {}) && done();
        if (!saved)
            return;  // logged; the form stays for another try
        m_form.reset();
    }
    showEditButton();
    reload();
}

void PersonViewController::reload()
{
    // The name as saved last (the title and the card's heading).
    const std::string name = m_person ? PeopleListViewController::displayName(*m_person) : std::string();
    navigationItem()->setTitle(name);
    if (m_name)
        m_name->setText(name);
    m_shown.clear();
    // While editing, m_shown stays empty and the form supplies the table instead. Lists with no
    // entries get no section.
    if (m_person && !m_editing) {
        for (const auto& kind : kLists) {
            auto value = m_person->copyValue(kind.property);
            const auto* list = std::get_if<MultiValue>(&value);
            if (!list || !list->count())
                continue;
            Shown section {kind.title, {}};
            for (std::size_t index = 0; index < list->count(); ++index)
                section.rows.emplace_back(typeNameOf(list->labelAt(index)), entryText(list->valueAt(index)), kind.property,
                                          list->identifierAt(index));
            m_shown.push_back(std::move(section));
        }
        // The Details section is added only when at least one detail has non-empty text.
        Shown details {"Details", {}};
        for (const auto& [property, caption] : kDetails) {
            if (std::string text = valueText(m_person->copyValue(property)); !text.empty())
                details.rows.emplace_back(caption, std::move(text), property, -1);
        }
        if (!details.rows.empty())
            m_shown.push_back(std::move(details));
    }
    if (m_table)
        m_table->reloadData();
}

std::size_t PersonViewController::numberOfSections(const TableView& table) const
{
    // When a form exists, every table query is answered by the form rather than by m_shown.
    return m_form ? m_form->numberOfSections(table) : m_shown.size();
}

std::size_t PersonViewController::numberOfRows(const TableView& table, std::size_t section) const
{
    if (m_form)
        return m_form->numberOfRows(table, section);
    return section < m_shown.size() ? m_shown[section].rows.size() : 0;
}

TableCell PersonViewController::cellForRow(const TableView& table, IndexPath path) const
{
    if (m_form)
        return m_form->cellForRow(table, path);
    // at() throws std::out_of_range for a path outside m_shown, whereas numberOfRows and
    // titleForHeader answer 0 or empty.
    const auto& [label, value, property, identifier] = m_shown.at(path.section).rows.at(path.row);
    return TableCell {TableCellStyle::Value, label, value, {}, {}, 0};
}

std::string PersonViewController::titleForHeader(const TableView& table, std::size_t section) const
{
    if (m_form)
        return m_form->titleForHeader(table, section);
    return section < m_shown.size() ? m_shown[section].title : std::string();
}

void PersonViewController::tableViewDidSelectRow(TableView&, IndexPath path)
{
    // Taps are ignored while the form is shown, and for paths outside the current rows.
    if (m_form || path.section >= m_shown.size() || path.row >= m_shown[path.section].rows.size())
        return;
    const auto& row = m_shown[path.section].rows[path.row];
    tapValue(std::get<2>(row), std::get<3>(row));
}

void PersonViewController::tableViewDidEditText(TableView& table, IndexPath path, const std::string& text)
{
    if (m_form)
        m_form->tableViewDidEditText(table, path, text);
}

void PersonViewController::tableViewDidChoose(TableView& table, IndexPath path, std::size_t choice)
{
    if (m_form)
        m_form->tableViewDidChoose(table, path, choice);
}

bool PersonViewController::edit(const PersonFields& fields)
{
    // Fails without touching any state when editing is not allowed or there is no person. Because
    // of this check, m_editing is true only while m_person is set, which done() relies on.
    if (!m_allowsEditing || !m_person)
        return false;
    m_editing = true;
    fields.applyTo(*m_person);
    return true;
}

bool PersonViewController::done()
{
    if (!m_editing)
        return false;
    // A save is attempted only with a book and unsaved changes; otherwise leaving edit mode always
    // succeeds. On failure the error is logged and the controller stays in edit mode.
    if (m_book && m_person->hasUnsavedChanges() && !m_book->save()) {
        log("The person could not be saved: " + m_book->lastError());
        return false;
    }
    m_editing = false;
    m_form.reset();
    if (isViewLoaded()) {
        showEditButton();
        reload();
    }
    return true;
}

void PersonViewController::back()
{
    auto navigation = navigationController();
    // Pops only when this controller is on top of a stack of two or more. As a root, or outside a
    // navigation controller, it dismisses instead.
    if (navigation && navigation->viewControllers().size() > 1 && navigation->topViewController().get() == this)
        navigation->popViewControllerAnimated(true);
    else
        dismissViewControllerAnimated(true);
}

// Returns the URL handed to the application, or nullopt when there is no person, no entry for the
// identifier, or a delegate veto. It also returns nullopt for a non-string or empty value, an
// unsupported property, or a URL that does not parse.
std::optional<std::string> PersonViewController::tapValue(PropertyId property, std::int32_t identifier)
{
    if (!m_person)
        return std::nullopt;
    auto value = m_person->copyValue(property);
    const auto* list = std::get_if<MultiValue>(&value);
    const long index = list ? list->indexForIdentifier(identifier) : -1;
    if (index < 0)
        return std::nullopt;
    auto delegate = m_delegate.lock();
    if (delegate && !delegate->shouldPerformDefaultAction(*this, m_person, property, identifier))
        return std::nullopt;
    const auto* text = std::get_if<std::string>(&list->valueAt(static_cast<std::size_t>(index)));
    if (!text || text->empty())
        return std::nullopt;
    std::string url;
    if (property == PropertyId::Phone)
        url = "tel:" + Url::percentEncode(*text, Url::CharacterSet::Unreserved);
    else if (property == PropertyId::Email)
        url = "mailto:" + Url::percentEncode(*text, Url::CharacterSet::LegacyUrlAllowed);
    else if (property == PropertyId::URL)
        url = startsWith(lowercase(*text), "http://") || startsWith(lowercase(*text), "https://") ? *text
                                                                                                : "http://" + *text;
    else
        return std::nullopt;
    auto parsed = Url::parse(url);
    if (!parsed)
        return std::nullopt;
    // The URL is still returned when there is no shared application to open it.
    if (auto application = Application::shared())
        application->openURL(*parsed);
    return url;
}

}  // namespace plat
