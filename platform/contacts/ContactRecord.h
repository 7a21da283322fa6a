#pragma once
// One person of the address book and the values it is made of: single values (names,
// organisation, note, birthday) by PropertyId, labelled multi-value lists (MultiValue:
// phones, e-mails, URLs as strings; addresses and instant-message accounts as small
// dictionaries), and image data. The records know nothing of SQLite: an AddressBook
// (AddressBook.h) reads them from its store and writes them back. A record belongs to one
// thread at a time.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/foundation/Value.h"

namespace plat {

enum class PropertyKind { String = 1, Date = 4, MultiString = 257, MultiDict = 261 };

// Stable numbers (stored in the file and written in log lines).
enum class PropertyId : int {
    FirstName = 0,
    LastName = 1,
    MiddleName = 2,
    Prefix = 3,
    Suffix = 4,
    Nickname = 5,
    Organization = 6,
    JobTitle = 7,
    Department = 8,
    Note = 9,
    Birthday = 10,
    Email = 11,
    Phone = 12,
    URL = 13,
    Address = 14,
    InstantMessage = 15,
};
constexpr int kPropertyCount = 16;
PropertyKind kindOf(PropertyId property);
bool isPropertyId(int number);

// Labels of list entries, keys of address and instant-message dictionaries, and the
// instant-message services: our own stable texts.
namespace contactLabel {
inline constexpr const char* Work = "hln.label.work";
inline constexpr const char* Home = "hln.label.home";
inline constexpr const char* Other = "hln.label.other";
inline constexpr const char* Mobile = "hln.label.mobile";
inline constexpr const char* Pager = "hln.label.pager";
inline constexpr const char* WorkFax = "hln.label.workfax";
inline constexpr const char* HomeFax = "hln.label.homefax";
inline constexpr const char* IPhone = "hln.label.iphone";
inline constexpr const char* Main = "hln.label.main";
inline constexpr const char* HomePage = "hln.label.homepage";
inline constexpr const char* ServiceAIM = "hln.im.aim";
inline constexpr const char* ServiceICQ = "hln.im.icq";
inline constexpr const char* ServiceMSN = "hln.im.msn";
inline constexpr const char* ServiceYahoo = "hln.im.yahoo";
inline constexpr const char* ServiceSkype = "hln.im.skype";
inline constexpr const char* ServiceGoogleTalk = "hln.im.gtalk";
inline constexpr const char* ServiceFacebook = "hln.im.facebook";
inline constexpr const char* ServiceJabber = "hln.im.jabber";
inline constexpr const char* ServiceQQ = "hln.im.qq";
inline constexpr const char* ServiceGaduGadu = "hln.im.gadu";
// The W3C contact type names and the labels (or services) they stand for, 20 rows in
// their fixed order (work, home, other, mobile, ...): pages' types and the screens' menus.
const std::vector<std::pair<std::string, std::string>>& typeNames();
}  // namespace contactLabel
namespace contactKey {
inline constexpr const char* Street = "Street";
inline constexpr const char* City = "City";
inline constexpr const char* State = "State";
inline constexpr const char* ZIP = "ZIP";
inline constexpr const char* Country = "Country";
inline constexpr const char* Username = "username";
inline constexpr const char* Service = "service";
}  // namespace contactKey

struct ContactDate {
    double secondsSince1970 = 0;
    bool operator==(const ContactDate&) const = default;
};

using ContactDictionary = std::map<std::string, std::string>;

// A labelled list. Entry identifiers are given in order from 0 and never reused in the
// list, also after removals; a copy keeps them.
class MultiValue {
public:
    using EntryValue = std::variant<std::string, ContactDictionary>;
    struct Entry {
        std::int32_t identifier = 0;
        std::optional<std::string> label;
        EntryValue value;
        bool operator==(const Entry&) const = default;
    };

    explicit MultiValue(PropertyKind kind) : m_kind(kind) {}

    PropertyKind kind() const { return m_kind; }
    std::size_t count() const { return m_entries.size(); }
    const EntryValue& valueAt(std::size_t index) const { return m_entries.at(index).value; }
    const std::optional<std::string>& labelAt(std::size_t index) const { return m_entries.at(index).label; }
    std::int32_t identifierAt(std::size_t index) const { return m_entries.at(index).identifier; }
    // -1 when no entry has it.
    long indexForIdentifier(std::int64_t identifier) const;
    // The new entry's identifier; none when the value's kind does not fit the list.
    std::optional<std::int32_t> add(EntryValue value, std::optional<std::string> label);
    bool replaceValueAt(std::size_t index, EntryValue value);
    void replaceLabelAt(std::size_t index, std::optional<std::string> label);
    void removeAt(std::size_t index);
    std::vector<EntryValue> allValues() const;

    const std::vector<Entry>& entries() const { return m_entries; }
    std::int32_t nextIdentifier() const { return m_nextIdentifier; }
    bool operator==(const MultiValue&) const = default;

private:
    friend class AddressBookStore;
    bool fits(const EntryValue& value) const;

    PropertyKind m_kind;
    std::vector<Entry> m_entries;
    std::int32_t m_nextIdentifier = 0;
};

// Nothing (remove), a string, a date or a list.
using PropertyValue = std::variant<std::monostate, std::string, ContactDate, MultiValue>;

class AddressBookStore;

class ContactRecord {
public:
    static constexpr int kPersonType = 0;

    // A new, empty person (id -1 until its address book saves it).
    ContactRecord() = default;

    std::int32_t id() const { return m_id; }
    int type() const { return kPersonType; }

    // Monostate when the record has no value.
    PropertyValue copyValue(PropertyId property) const;
    // Monostate removes. Refuses a value whose kind does not match the property's.
    bool setValue(PropertyId property, PropertyValue value);
    bool removeValue(PropertyId property) { return setValue(property, std::monostate {}); }
    // Prefix, given, middle, family and suffix joined by single blanks; when all are empty,
    // the organisation; else none.
    std::optional<std::string> compositeName() const;

    bool hasImageData() const;
    std::optional<Bytes> copyImageData() const;
    bool setImageData(Bytes bytes);
    bool removeImageData();

    bool hasUnsavedChanges() const { return m_valuesChanged || m_imageChanged; }

private:
    friend class AddressBook;
    friend class AddressBookStore;
    void loadImage() const;

    std::int32_t m_id = -1;
    std::map<PropertyId, PropertyValue> m_values;
    bool m_valuesChanged = false;
    // The image: read from the store on first use.
    std::shared_ptr<AddressBookStore> m_store;
    mutable bool m_imageLoaded = true;
    mutable std::optional<Bytes> m_image;
    bool m_imageChanged = false;
};

}  // namespace plat
