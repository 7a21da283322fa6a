#pragma once
// What the contacts screens share (ContactScreens.cpp and the screens' files
// PeopleListViewController, PeoplePickerController, PersonViewController and
// NewPersonViewController): their white screen view, the table under it, and how a
// person's values read as text. Inside the contacts screens only.
#include <memory>
#include <optional>
#include <string>

#include "platform/contacts/AddressBook.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

namespace plat::contactscreens {

std::shared_ptr<View> screenView();

// The section title of a name: its first letter, upper-cased, when it is a letter; "#"
// for anything else.
std::string initialOf(const std::string& name);

// A table filling `view` below `top`.
std::shared_ptr<TableView> addTable(View& view, double top);

// The type name of a label, or the label itself (a label of the person's own); "other"
// for none.
std::string typeNameOf(const std::optional<std::string>& label);

// A list entry as one line: its text, or an address's or account's values.
std::string entryText(const MultiValue::EntryValue& value);

// A single value as one line: its text, or a date as YYYY-MM-DD.
std::string valueText(const PropertyValue& value);

// The lists a person screen shows, and the single values under the name.
struct ListKind {
    PropertyId property;
    const char* title;
};
inline constexpr ListKind kLists[] = {{PropertyId::Phone, "Phone"},
                                      {PropertyId::Email, "Email"},
                                      {PropertyId::URL, "URL"},
                                      {PropertyId::Address, "Address"},
                                      {PropertyId::InstantMessage, "Instant Message"}};
struct ValueKind {
    PropertyId property;
    const char* caption;
};
inline constexpr ValueKind kDetails[] = {{PropertyId::Nickname, "nickname"},     {PropertyId::Organization, "company"},
                                         {PropertyId::JobTitle, "job title"},    {PropertyId::Department, "department"},
                                         {PropertyId::Birthday, "birthday"},     {PropertyId::Note, "note"}};

}  // namespace plat::contactscreens
