#pragma once
// HLNContact: one person record of the address book, converted to and from the contact
// objects pages exchange (dictionaries keyed by W3C contact field names: "name",
// "phoneNumbers", ...). It holds its record (shared with the address book that read it)
// and the field selection of its last toDictionary().
//
// The vocabulary every conversion uses lives here too: the field table (W3C name -> record
// property or address key, or the null marker for "type", "value", "pref", "id"), the null
// names, the sub-field lists, the default selection and the W3C type <-> label table.
//
// - setFromContactDict(): writes a contact object into the record, as a creation (a new
//   record) or an update (merged entry by entry through the entries' identifiers). It
//   answers false only for a non-dictionary or a refused photo; other refusals are logged.
// - toDictionary(): the contact object limited to a selection.
// - foundValue(): whether the record matches a search filter in a selection.
// Main thread only (as the address book it reads).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "HollinLib/HLNValue.h"
#include "platform/contacts/AddressBook.h"

class HLNContact {
public:
    // W3C field -> its sub-fields, or none (the null marker: a plain field).
    using FieldSelection = std::map<std::string, std::optional<std::vector<std::string>>>;
    // What a W3C name stands for in a record: nothing of its own (the null marker), a
    // property, or a key inside an address or instant-message dictionary.
    struct NullMarker {
        bool operator==(const NullMarker&) const = default;
    };
    using FieldTarget = std::variant<NullMarker, plat::PropertyId, std::string>;

    // The outcome of loading a photo URL: the bytes, or why there are none.
    struct PhotoLoad {
        std::optional<plat::Bytes> data;
        std::string error;
    };
    using PhotoLoader = std::function<PhotoLoad(const std::string& url)>;

    // Over a new, empty person.
    HLNContact();
    explicit HLNContact(std::shared_ptr<plat::ContactRecord> record);

    const std::shared_ptr<plat::ContactRecord>& record() const { return m_record; }
    void setRecord(std::shared_ptr<plat::ContactRecord> record) { m_record = std::move(record); }
    const std::optional<FieldSelection>& returnFields() const { return m_returnFields; }
    void setReturnFields(std::optional<FieldSelection> fields) { m_returnFields = std::move(fields); }

    // --- the tables ---
    // None when the name is in no row.
    static std::optional<FieldTarget> fieldTarget(std::string_view w3cName);
    // The W3C name of a property ("name" for the organisation) or an address key.
    static std::optional<std::string> w3cName(const FieldTarget& target);
    static bool isNullName(std::string_view name);  // displayName, categories, formatted
    // The sub-fields of an object field, in order; null for a plain field.
    static const std::vector<std::string>* subFieldsOf(std::string_view field);
    static const FieldSelection& defaultFields();
    static bool needsConversion(std::string_view subField) { return subField == "type"; }
    // The 20 rows (W3C type, label) in their printed order.
    static const std::vector<std::pair<std::string, std::string>>& contactLabels();
    // The W3C types matching `pattern` (case-insensitive, "*" and "?"), in table order.
    static std::vector<std::string> filterLabels(std::string_view pattern);
    static std::optional<std::string> convertContactTypeToPropertyLabel(const HLNValue& type);
    static std::optional<std::string> convertPropertyLabelToContactType(const std::optional<std::string>& label);
    static bool isValidW3ContactType(const HLNValue& type);

    // --- writing ---
    // The normalised URL of the photo the writer will load for `contact`, if any (so that the
    // caller can fetch it before writing).
    static std::optional<std::string> photoURLToLoad(const HLNValue& contact, bool asUpdate);
    bool setFromContactDict(const HLNValue& contact, bool asUpdate, const PhotoLoader& loadPhoto);

    // --- reading and matching ---
    static std::optional<FieldSelection> calcReturnFields(const HLNValue& requested);
    // Null when the record is not a person.
    HLNValue toDictionary(const std::optional<FieldSelection>& fields);
    bool foundValue(std::string_view filter, const std::optional<FieldSelection>& fields) const;

private:
    bool setValue(const HLNValue* value, plat::PropertyId property, bool asUpdate);
    bool setMultiValueStrings(const HLNValue& items, plat::PropertyId property, bool asUpdate);
    bool setMultiValueDictionary(const HLNValue& items, plat::PropertyId property, bool asUpdate);
    bool addToMultiValue(plat::MultiValue& list, const HLNValue& item, const HLNValue& value);
    std::optional<plat::ContactDictionary> translateW3Dict(const HLNValue& item, plat::PropertyId property) const;
    bool setPhoto(const HLNValue& photos, bool asUpdate, const PhotoLoader& loadPhoto);
    bool setList(plat::PropertyId property, plat::MultiValue list);
    bool removeProperty(plat::PropertyId property);

    // The selected list field `field` (the record's `property`) as the page gets it: null when
    // it is not selected or the record has no entry.
    HLNValue extractList(const std::string& field, plat::PropertyId property) const;
    HLNValue extractOrganizations() const;
    HLNValue extractPhotos() const;
    std::optional<std::string> stringValue(plat::PropertyId property) const;

    bool testStringValue(std::string_view filter, std::string_view w3cName) const;
    bool testDateValue(std::string_view filter, std::string_view w3cName) const;
    bool searchMultiStrings(const std::vector<std::string>& subFields, plat::PropertyId property,
                            std::string_view filter) const;
    bool searchMultiDictionaries(const std::vector<std::string>& subFields, plat::PropertyId property,
                                 std::string_view filter) const;

    std::shared_ptr<plat::ContactRecord> m_record;
    std::optional<FieldSelection> m_returnFields;
};
