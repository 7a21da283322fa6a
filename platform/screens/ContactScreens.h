#pragma once
// The address book's three screens, view controllers of the UI model presented on the
// host's view controller:
// - PeoplePickerController: a navigation controller whose root lists the people of an
//   address book in sections by initial ("#" for the rest), with a search that filters as
//   the user types and Cancel. A selection reports the person to the delegate once.
// - PersonViewController: one person; with editing allowed, Edit/Done turns values into
//   fields and Done saves through the screen's own address book. Tapping a phone, e-mail or
//   URL asks the delegate, then hands a tel:, mailto: or http(s) URL to the application.
// - NewPersonViewController: the same form, empty, with Cancel and Done (adds and saves the
//   person, then reports it; Cancel reports none).
// Each has a scripted API that tests (and the renderer's widgets) use: every act gives the
// delegate calls once. What they show is a TableView (the picker's with a SearchField over
// it): a person's clicks and typing on it reach the same acts. Main thread only.
// Each screen's code is a file of its own (PeopleListViewController.cpp,
// PeoplePickerController.cpp, PersonViewController.cpp, NewPersonViewController.cpp);
// ContactScreens.cpp holds the person form they share.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/contacts/AddressBook.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace plat {

class PeoplePickerController;
class PersonViewController;
class NewPersonViewController;

class PeoplePickerDelegate {
public:
    virtual ~PeoplePickerDelegate() = default;
    virtual void peoplePickerDidSelectPerson(PeoplePickerController& picker,
                                             const std::shared_ptr<ContactRecord>& person) = 0;
    virtual void peoplePickerDidCancel(PeoplePickerController& picker) = 0;
};

class PersonViewDelegate {
public:
    virtual ~PersonViewDelegate() = default;
    // Whether the screen runs its default action for a tapped value.
    virtual bool shouldPerformDefaultAction(PersonViewController& screen, const std::shared_ptr<ContactRecord>& person,
                                            PropertyId property, std::int32_t identifier) = 0;
};

class NewPersonDelegate {
public:
    virtual ~NewPersonDelegate() = default;
    // The saved person, or none when the user cancelled.
    virtual void newPersonDidComplete(NewPersonViewController& screen, const std::shared_ptr<ContactRecord>& person) = 0;
};

// A person's values as the screens edit them: texts of single values, and per list the
// entries (label, text; dictionaries as their texts by key).
struct PersonFields {
    std::map<PropertyId, std::string> values;
    std::map<PropertyId, std::vector<std::pair<std::optional<std::string>, MultiValue::EntryValue>>> lists;
    // Applies to a record: values replace (an empty text removes), lists replace whole.
    void applyTo(ContactRecord& record) const;
};

class Label;
class SearchField;

// The form the person and new-person screens edit: names, then phones, e-mails and URLs
// with a type menu each (home, work, mobile...; a label of the person's own stays a
// choice), one empty row per list to add a value. Rows the person left empty are dropped.
class PersonForm : public TableViewDataSource, public TableViewDelegate {
public:
    // Rows from a person's values (none: an empty form).
    void load(const ContactRecord* person);
    PersonFields fields() const;

    std::size_t numberOfSections(const TableView&) const override { return m_sections.size(); }
    std::size_t numberOfRows(const TableView&, std::size_t section) const override;
    TableCell cellForRow(const TableView&, IndexPath path) const override;
    std::string titleForHeader(const TableView&, std::size_t section) const override;
    void tableViewDidEditText(TableView&, IndexPath path, const std::string& text) override;
    void tableViewDidChoose(TableView&, IndexPath path, std::size_t choice) override;

private:
    using Choice = std::pair<std::string, std::optional<std::string>>;  // type name, label
    struct Row {
        std::string caption;  // single values: what the row holds
        std::string text;
        std::vector<Choice> menu;  // lists: the type menu
        std::size_t choice = 0;
    };
    struct Section {
        std::string title;
        std::optional<PropertyId> list;           // a list's section
        std::vector<PropertyId> values;           // else the single value of each row
        std::vector<Row> rows;
    };
    Row* rowAt(IndexPath path);
    std::vector<Section> m_sections;
};

// The list the picker shows.
class PeopleListViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    // The list reads names only; a person is read whole when picked.
    struct Person {
        std::int32_t id = -1;
        std::string name;  // displayName()
    };
    struct Section {
        std::string title;  // the initial, or "#"
        std::vector<Person> people;
    };
    explicit PeopleListViewController(std::shared_ptr<AddressBook> book);

    // Every section, each in the collation's order.
    const std::vector<Section>& sections() const;
    // Whether the list shows the person with that id now (the search may hide people).
    bool lists(std::int32_t id) const;
    std::vector<std::string> sectionIndexTitles() const;
    const std::string& searchText() const { return m_searchText; }
    void setSearchText(std::string text);
    // The name the list shows for a person (composite name, else nickname, else "No Name").
    static std::string displayName(const ContactRecord& person);
    std::function<void(std::int32_t id)> onSelect;
    std::function<void()> onCancel;

    ErrorOr<void> loadView() override;
    const std::shared_ptr<TableView>& tableView() const { return m_table; }
    const std::shared_ptr<SearchField>& searchField() const { return m_searchField; }

    std::size_t numberOfSections(const TableView&) const override { return m_sections.size(); }
    std::size_t numberOfRows(const TableView&, std::size_t section) const override;
    TableCell cellForRow(const TableView&, IndexPath path) const override;
    std::string titleForHeader(const TableView&, std::size_t section) const override;
    std::vector<std::string> sectionIndexTitles(const TableView&) const override { return sectionIndexTitles(); }
    void tableViewDidSelectRow(TableView&, IndexPath path) override;

private:
    void rebuild();
    // A section, its people put in the collation's order the first time it is asked for.
    const Section& sorted(std::size_t section) const;

    std::shared_ptr<AddressBook> m_book;
    std::vector<Person> m_people;
    // Sorted on demand: the first screen needs the order of the first sections only.
    mutable std::vector<Section> m_sections;
    mutable std::vector<bool> m_sorted;
    std::string m_searchText;
    std::shared_ptr<SearchField> m_searchField;
    std::shared_ptr<TableView> m_table;
};

class PeoplePickerController : public NavigationController {
public:
    static std::shared_ptr<PeoplePickerController> create(std::shared_ptr<AddressBook> book);
    template <typename Picker>
    static std::shared_ptr<Picker> create(std::shared_ptr<AddressBook> book)
    {
        auto picker = std::make_shared<Picker>();
        picker->setUp(std::move(book));
        return picker;
    }

    void setDelegate(std::weak_ptr<PeoplePickerDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::shared_ptr<AddressBook>& addressBook() const { return m_book; }
    std::shared_ptr<PeopleListViewController> list() const { return m_list; }

    // Scripted acts.
    void search(std::string text);
    bool select(std::int32_t id);
    void cancel();

protected:
    void setUp(std::shared_ptr<AddressBook> book);

private:
    std::shared_ptr<AddressBook> m_book;
    std::shared_ptr<PeopleListViewController> m_list;
    std::weak_ptr<PeoplePickerDelegate> m_delegate;
};

class PersonViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    void setDisplayedPerson(std::shared_ptr<ContactRecord> person) { m_person = std::move(person); }
    const std::shared_ptr<ContactRecord>& displayedPerson() const { return m_person; }
    void setAddressBook(std::shared_ptr<AddressBook> book) { m_book = std::move(book); }
    void setAllowsEditing(bool allows) { m_allowsEditing = allows; }
    bool allowsEditing() const { return m_allowsEditing; }
    void setDelegate(std::weak_ptr<PersonViewDelegate> delegate) { m_delegate = std::move(delegate); }
    bool isEditing() const { return m_editing; }

    // Scripted acts. edit() starts editing (allowed only with editing on) and applies the
    // fields; done() saves them through the screen's address book; back() pops the screen
    // (or dismisses it when it is the root); tapValue() runs the default action of a list
    // value when the delegate agrees: the URL handed to the application, or none.
    bool edit(const PersonFields& fields);
    bool done();
    void back();
    std::optional<std::string> tapValue(PropertyId property, std::int32_t identifier);

    ErrorOr<void> loadView() override;
    const std::shared_ptr<TableView>& tableView() const { return m_table; }

    // While editing the form's; else the person's values by kind.
    std::size_t numberOfSections(const TableView&) const override;
    std::size_t numberOfRows(const TableView&, std::size_t section) const override;
    TableCell cellForRow(const TableView&, IndexPath path) const override;
    std::string titleForHeader(const TableView&, std::size_t section) const override;
    void tableViewDidSelectRow(TableView&, IndexPath path) override;
    void tableViewDidEditText(TableView&, IndexPath path, const std::string& text) override;
    void tableViewDidChoose(TableView&, IndexPath path, std::size_t choice) override;

private:
    // The Edit/Done button: starts editing with the form, or applies the form and saves.
    void toggleEditing();
    void showEditButton();
    void reload();
    // The shown person's values: one section per kind.
    struct Shown {
        std::string title;
        std::vector<std::tuple<std::string, std::string, PropertyId, std::int32_t>> rows;  // label, value, list, entry
    };
    std::vector<Shown> m_shown;
    std::shared_ptr<Label> m_name;
    std::shared_ptr<PersonForm> m_form;
    std::shared_ptr<TableView> m_table;
    std::shared_ptr<ContactRecord> m_person;
    std::shared_ptr<AddressBook> m_book;
    std::weak_ptr<PersonViewDelegate> m_delegate;
    bool m_allowsEditing = false;
    bool m_editing = false;
};

class NewPersonViewController : public ViewController {
public:
    void setAddressBook(std::shared_ptr<AddressBook> book) { m_book = std::move(book); }
    void setDelegate(std::weak_ptr<NewPersonDelegate> delegate) { m_delegate = std::move(delegate); }

    // Scripted acts: Done with these fields (adds and saves the person, then reports it;
    // a failed save reports nothing and leaves the screen up), Cancel (reports none).
    bool complete(const PersonFields& fields);
    void cancel();

    ErrorOr<void> loadView() override;
    const std::shared_ptr<TableView>& tableView() const { return m_table; }

private:
    std::shared_ptr<PersonForm> m_form = std::make_shared<PersonForm>();
    std::shared_ptr<TableView> m_table;
    std::shared_ptr<AddressBook> m_book;
    std::weak_ptr<NewPersonDelegate> m_delegate;
    bool m_reported = false;
};

}  // namespace plat
