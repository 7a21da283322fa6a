/*
 * Converts between a W3C-style contact object held in HLNValue and a plat::ContactRecord, picks
 * the fields a find request returns, and tests a record against a search filter. Writing starts at
 * setFromContactDict, which hands each field to setValue, setMultiValueStrings,
 * setMultiValueDictionary or setPhoto. Reading starts at toDictionary, which stores the selection
 * in m_returnFields before extractList and extractOrganizations read it. The static tables
 * fieldTarget, w3cName, subFieldsOf and the label table map names in both directions.
 * calcReturnFields builds a FieldSelection, and foundValue walks one to search the record.
 */
#include "Plugins/contacts/HLNContact.h"

#include <cmath>
#include <fcntl.h>
#include <set>
#include <unistd.h>

#include <glib.h>

#include "Plugins/file/HLNFile.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/GUniquePtr.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/foundation/Uuid.h"

using plat::ContactDictionary;
using plat::MultiValue;
using plat::PropertyId;
using plat::PropertyKind;
using plat::PropertyValue;
namespace label = plat::contactLabel;
namespace key = plat::contactKey;

namespace {

// Gives null both for a non-object and for a missing name, so lookups can chain without checking
// types.
const HLNValue* member(const HLNValue& object, std::string_view name)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

bool isAbsentOrNull(const HLNValue* value) { return !value || value->is_null(); }

// An entry identifier the page sent: an integral number in 0..INT32_MAX; anything else
// (strings, fractions, larger numbers) names no entry.
std::optional<std::int32_t> entryIdentifier(const HLNValue* value)
{
    if (!value || !value->is_number())
        return std::nullopt;
    if (value->is_number_float()) {
        const double number = value->get<double>();
        // NaN fails the range test because every comparison with it is false. 3.0 is accepted and
        // 3.5 is not.
        if (!(number >= 0 && number <= INT32_MAX) || std::floor(number) != number)
            return std::nullopt;
        return static_cast<std::int32_t>(number);
    }
    if (value->is_number_unsigned())
        return value->get<std::uint64_t>() <= INT32_MAX ? std::optional<std::int32_t>(value->get<std::uint64_t>())
                                                        : std::nullopt;
    const std::int64_t number = value->get<std::int64_t>();
    return number >= 0 && number <= INT32_MAX ? std::optional<std::int32_t>(number) : std::nullopt;
}

// Strings appear raw and anything else as its JSON dump; used only in log lines.
std::string describe(const HLNValue& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

std::string describeLabel(const std::optional<std::string>& text) { return text ? *text : "(null)"; }

HLNValue textOrNull(const std::optional<std::string>& text) { return text ? HLNValue(*text) : HLNValue(); }

// The list fields of a contact object and the record's lists they stand for, in the order
// they are written and read.
constexpr std::pair<const char*, PropertyId> kListFields[] = {
    {"phoneNumbers", PropertyId::Phone}, {"emails", PropertyId::Email},       {"urls", PropertyId::URL},
    {"addresses", PropertyId::Address},  {"ims", PropertyId::InstantMessage},
};

// Inside instant-message dictionaries "value" and "type" are the username and the service:
// every reader, writer and search step asks here.
std::optional<std::string> dictionaryKey(PropertyId property, std::string_view subField)
{
    if (property == PropertyId::InstantMessage) {
        if (subField == "value")
            return std::string(key::Username);
        if (subField == "type")
            return std::string(key::Service);
        return std::nullopt;
    }
    // Other properties go through fieldTarget. Only sub-fields whose target is a record key
    // string, the address parts, give a key: "locality" gives key::City, while "value" gives none
    // for addresses.
    auto target = HLNContact::fieldTarget(subField);
    if (target)
        if (const auto* text = std::get_if<std::string>(&*target))
            return *text;
    return std::nullopt;
}

const std::string* entryText(const MultiValue& list, std::size_t index)
{
    return std::get_if<std::string>(&list.valueAt(index));
}

// The decimal text of a number as a request or filter names it ("5", "2.5").
std::string numberText(const HLNValue& number)
{
    // Whole floats below 1e15 print without a fraction, so 5.0 gives "5" and matches the field
    // named "5". Anything else uses dump, so 2.5 gives "2.5".
    if (number.is_number_float()) {
        const double value = number.get<double>();
        if (std::floor(value) == value && std::fabs(value) < 1e15)
            return std::to_string(static_cast<long long>(value));
    }
    return number.dump();
}

}  // namespace

// --- the tables ---

HLNContact::HLNContact() : m_record(std::make_shared<plat::ContactRecord>()) {}

// The record is shared with the caller, not copied.
HLNContact::HLNContact(std::shared_ptr<plat::ContactRecord> record) : m_record(std::move(record)) {}

std::optional<HLNContact::FieldTarget> HLNContact::fieldTarget(std::string_view w3cName)
{
    // Each W3C name maps to a record property, to a dictionary key for address parts, or to
    // NullMarker for names that are accepted but not stored. "organizations" and "name" both lead
    // to Organization.
    static const std::map<std::string, FieldTarget, std::less<>> table = {
        {"nickname", PropertyId::Nickname},
        {"givenName", PropertyId::FirstName},
        {"familyName", PropertyId::LastName},
        {"middleName", PropertyId::MiddleName},
        {"honorificPrefix", PropertyId::Prefix},
        {"honorificSuffix", PropertyId::Suffix},
        {"phoneNumbers", PropertyId::Phone},
        {"emails", PropertyId::Email},
        {"urls", PropertyId::URL},
        {"addresses", PropertyId::Address},
        {"ims", PropertyId::InstantMessage},
        {"organizations", PropertyId::Organization},
        {"name", PropertyId::Organization},
        {"title", PropertyId::JobTitle},
        {"department", PropertyId::Department},
        {"birthday", PropertyId::Birthday},
        {"note", PropertyId::Note},
        {"streetAddress", std::string(key::Street)},
        {"locality", std::string(key::City)},
        {"region", std::string(key::State)},
        {"postalCode", std::string(key::ZIP)},
        {"country", std::string(key::Country)},
        {"type", NullMarker {}},
        {"value", NullMarker {}},
        {"pref", NullMarker {}},
        {"id", NullMarker {}},
    };
    auto found = table.find(w3cName);
    if (found == table.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> HLNContact::w3cName(const FieldTarget& target)
{
    // Organization maps back only to "name". Address keys are looked up in the second map.
    static const std::map<PropertyId, std::string> properties = {
        {PropertyId::Nickname, "nickname"},     {PropertyId::FirstName, "givenName"},
        {PropertyId::LastName, "familyName"},   {PropertyId::MiddleName, "middleName"},
        {PropertyId::Prefix, "honorificPrefix"}, {PropertyId::Suffix, "honorificSuffix"},
        {PropertyId::Phone, "phoneNumbers"},    {PropertyId::Email, "emails"},
        {PropertyId::URL, "urls"},              {PropertyId::Address, "addresses"},
        {PropertyId::InstantMessage, "ims"},    {PropertyId::Organization, "name"},
        {PropertyId::JobTitle, "title"},        {PropertyId::Department, "department"},
        {PropertyId::Birthday, "birthday"},     {PropertyId::Note, "note"},
    };
    static const std::map<std::string, std::string> keys = {
        {key::Street, "streetAddress"}, {key::City, "locality"}, {key::State, "region"},
        {key::ZIP, "postalCode"},       {key::Country, "country"},
    };
    if (const auto* property = std::get_if<PropertyId>(&target)) {
        auto found = properties.find(*property);
        return found == properties.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    if (const auto* text = std::get_if<std::string>(&target)) {
        auto found = keys.find(*text);
        return found == keys.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    return std::nullopt;
}

bool HLNContact::isNullName(std::string_view name)
{
    // These names are accepted in a selection but have no record target.
    return name == "displayName" || name == "categories" || name == "formatted";
}

const std::vector<std::string>* HLNContact::subFieldsOf(std::string_view field)
{
    // "photos" has sub-fields but no fieldTarget entry. "ims" lists "value" before "type", which
    // is the order extraction and search follow.
    static const std::map<std::string, std::vector<std::string>, std::less<>> lists = {
        {"name", {"givenName", "familyName", "middleName", "honorificPrefix", "honorificSuffix", "formatted"}},
        {"addresses", {"streetAddress", "locality", "region", "postalCode", "country"}},
        {"organizations", {"name", "title", "department"}},
        {"phoneNumbers", {"type", "value", "pref"}},
        {"emails", {"type", "value", "pref"}},
        {"photos", {"type", "value", "pref"}},
        {"urls", {"type", "value", "pref"}},
        {"ims", {"value", "type"}},
    };
    auto found = lists.find(field);
    return found == lists.end() ? nullptr : &found->second;
}

const HLNContact::FieldSelection& HLNContact::defaultFields()
{
    static const FieldSelection fields = [] {
        FieldSelection selection;
        // Each of these names is in subFieldsOf's table, so the dereference always has a list to
        // copy.
        for (const char* field : {"name", "addresses", "organizations", "phoneNumbers", "emails", "ims", "photos", "urls"})
            selection.emplace(field, *subFieldsOf(field));
        for (const char* field : {"nickname", "birthday", "note"})
            selection.emplace(field, std::nullopt);
        return selection;
    }();
    return fields;
}

const std::vector<std::pair<std::string, std::string>>& HLNContact::contactLabels()
{
    return label::typeNames();
}

// Uses the pattern as a wildcard against the W3C type names and returns every match in table
// order.
std::vector<std::string> HLNContact::filterLabels(std::string_view pattern)
{
    std::vector<std::string> types;
    for (const auto& [type, text] : contactLabels()) {
        if (plat::matchesWildcard(type, pattern))
            types.push_back(type);
    }
    return types;
}

std::optional<std::string> HLNContact::convertContactTypeToPropertyLabel(const HLNValue& type)
{
    if (!type.is_string())
        return std::nullopt;
    const auto& text = type.get_ref<const std::string&>();
    // Several rows may match a pattern: the first in table order wins.
    for (const auto& [w3cType, recordLabel] : contactLabels()) {
        if (plat::matchesWildcard(w3cType, text))
            return recordLabel;
    }
    // A text that matches no row becomes the label as it is.
    return text;  // a custom label
}

std::optional<std::string> HLNContact::convertPropertyLabelToContactType(const std::optional<std::string>& recordLabel)
{
    if (!recordLabel)
        return std::nullopt;
    for (const auto& [w3cType, text] : contactLabels()) {
        if (text == *recordLabel)
            return w3cType;
    }
    // A record label that is not in the table comes back unchanged as the W3C type.
    return recordLabel;
}

bool HLNContact::isValidW3ContactType(const HLNValue& type)
{
    // A type is valid when its text, used as a pattern, matches at least one W3C type name.
    return type.is_string() && !filterLabels(type.get_ref<const std::string&>()).empty();
}

// --- writing ---

bool HLNContact::setValue(const HLNValue* value, PropertyId property, bool asUpdate)
{
    // A missing or null value writes nothing and counts as success.
    if (isAbsentOrNull(value))
        return true;
    PropertyValue converted;
    bool convertible = true;
    if (value->is_string()) {
        const auto& text = value->get_ref<const std::string&>();
        // On creation, "" is stored as an empty text.
        if (!(asUpdate && text.empty()))  // an update's "" clears
            converted = text;
    } else if (value->is_number() && property == PropertyId::Birthday) {
        // The page sends milliseconds since 1970 and the record keeps seconds: 86400000 becomes
        // 86400.
        converted = plat::ContactDate {value->get<double>() / 1000.0};
    } else {
        // Booleans, arrays, objects and numbers for any property other than the birthday are
        // logged and reported as failures.
        convertible = false;
    }
    if (!convertible || !m_record->setValue(property, std::move(converted))) {
        plat::log(plat::formatC("error setting %d property", static_cast<int>(property)));
        return false;
    }
    return true;
}

bool HLNContact::removeProperty(PropertyId property)
{
    if (!m_record->removeValue(property)) {
        plat::log(plat::formatC("Unable to remove property %d: ", static_cast<int>(property)));
        return false;
    }
    return true;
}

bool HLNContact::setList(PropertyId property, MultiValue list)
{
    if (!m_record->setValue(property, std::move(list))) {
        plat::log(plat::formatC("Error setting value for property: %d", static_cast<int>(property)));
        return false;
    }
    return true;
}

bool HLNContact::addToMultiValue(MultiValue& list, const HLNValue& item, const HLNValue& value)
{
    const HLNValue* type = member(item, "type");
    // A missing type, or a non-string one, leaves the entry without a label.
    const auto entryLabel = type ? convertContactTypeToPropertyLabel(*type) : std::nullopt;
    std::optional<std::int32_t> added;
    // Only string values are added; anything else is logged, the list is left as it was, and the
    // result is false.
    if (value.is_string())
        added = list.add(value.get<std::string>(), entryLabel);
    if (!added) {
        plat::log("Error setting Value: " + describe(value) + " and label: " + describeLabel(entryLabel));
        return false;
    }
    return true;
}

bool HLNContact::setMultiValueStrings(const HLNValue& items, PropertyId property, bool asUpdate)
{
    auto existing = m_record->copyValue(property);
    auto* current = std::get_if<MultiValue>(&existing);
    // An update with an empty array removes the whole property, even when the record has no such
    // list.
    if (asUpdate && items.empty())
        return removeProperty(property);
    // On creation, or on an update when the record has no list yet, a fresh list is built from the
    // items with non-null values, and their ids are ignored.
    if (!asUpdate || !current) {
        MultiValue list(kindOf(property));
        for (const auto& item : items) {
            const HLNValue* value = member(item, "value");
            if (!isAbsentOrNull(value))
                addToMultiValue(list, item, *value);
        }
        return setList(property, std::move(list));
    }
    MultiValue list = *current;
    for (const auto& item : items) {
        const HLNValue* value = member(item, "value");
        if (isAbsentOrNull(value))
            continue;
        // An item with no id, a non-integral id or an unknown id is appended as a new entry.
        const auto identifier = entryIdentifier(member(item, "id"));
        const long index = identifier ? list.indexForIdentifier(*identifier) : -1;
        if (index < 0) {
            addToMultiValue(list, item, *value);
            continue;
        }
        const auto at = static_cast<std::size_t>(index);
        // An empty text removes the matched entry, and its type is not looked at.
        if (value->is_string() && value->get_ref<const std::string&>().empty()) {
            list.removeAt(at);
            continue;
        }
        const std::string* held = entryText(list, at);
        // A non-string value is logged and the old value kept, but the label below is still
        // updated.
        if (!value->is_string()) {
            plat::log("Error setting Value: " + describe(*value) + " and label: " + describeLabel(list.labelAt(at)));
        } else if (!held || *held != value->get_ref<const std::string&>()) {
            list.replaceValueAt(at, value->get<std::string>());
        }
        const HLNValue* type = member(item, "type");
        auto newLabel = type ? convertContactTypeToPropertyLabel(*type) : std::nullopt;
        // The label is replaced whenever it differs, so an item with an id and no type clears that
        // entry's label.
        if (newLabel != list.labelAt(at))
            list.replaceLabelAt(at, std::move(newLabel));
    }
    return setList(property, std::move(list));
}

std::optional<ContactDictionary> HLNContact::translateW3Dict(const HLNValue& item, PropertyId property) const
{
    // Only Address and InstantMessage reach a sub-field list here; any other property gives no
    // dictionary.
    auto field = w3cName(property);
    const auto* subFields = field ? subFieldsOf(*field) : nullptr;
    if (!subFields || !item.is_object())
        return std::nullopt;
    ContactDictionary dictionary;
    for (const auto& subField : *subFields) {
        const HLNValue* value = member(item, subField);
        auto recordKey = dictionaryKey(property, subField);
        if (isAbsentOrNull(value) || !recordKey)
            continue;
        // Sub-fields chosen by needsConversion go through the label table instead of being stored
        // as they are.
        if (needsConversion(subField)) {
            auto converted = convertContactTypeToPropertyLabel(*value);
            if (!converted)
                continue;
            // An instant-message service that converts to the "other" label is stored as an empty
            // text.
            if (property == PropertyId::InstantMessage && *converted == label::Other)
                converted = std::string();
            dictionary[*recordKey] = *converted;
        } else if (value->is_string()) {
            dictionary[*recordKey] = value->get<std::string>();
        } else {
            plat::log("Error setting Value: " + describe(*value) + " and label: (null)");
        }
    }
    // An item with no usable sub-field adds nothing at all.
    if (dictionary.empty())
        return std::nullopt;
    return dictionary;
}

bool HLNContact::setMultiValueDictionary(const HLNValue& items, PropertyId property, bool asUpdate)
{
    auto existing = m_record->copyValue(property);
    auto* current = std::get_if<MultiValue>(&existing);
    if (asUpdate && items.empty())
        return removeProperty(property);
    auto append = [&](MultiValue& list, const HLNValue& item) {
        auto dictionary = translateW3Dict(item, property);
        if (!dictionary)
            return;
        // Instant-message entries are labelled "other"; addresses by their type, "other"
        // when the item has none (a null type gives no label).
        const HLNValue* type = member(item, "type");
        std::optional<std::string> entryLabel;
        // A missing type gives "other", but a null type reaches convertContactTypeToPropertyLabel
        // as a non-string and gives no label.
        if (property == PropertyId::InstantMessage || !type)
            entryLabel = convertContactTypeToPropertyLabel(HLNValue(label::Other));
        else
            entryLabel = convertContactTypeToPropertyLabel(*type);
        if (!list.add(std::move(*dictionary), entryLabel))
            plat::log("Error setting Value: " + item.dump() + " and label: " + describeLabel(entryLabel));
    };
    // An update of a record without such a list yet is a creation (as for string lists):
    // the first address of an existing person is kept, not dropped.
    if (!asUpdate || !current) {
        MultiValue list(PropertyKind::MultiDict);
        for (const auto& item : items)
            append(list, item);
        return setList(property, std::move(list));
    }
    MultiValue list = *current;
    auto field = w3cName(property);
    // Dereferenced without a check. Both lookups succeed for Address and InstantMessage, the
    // dictionary properties that kListFields names.
    const auto& subFields = *subFieldsOf(*field);
    for (const auto& item : items) {
        const auto identifier = entryIdentifier(member(item, "id"));
        const long index = identifier ? list.indexForIdentifier(*identifier) : -1;
        if (index < 0) {
            append(list, item);
            continue;
        }
        const auto at = static_cast<std::size_t>(index);
        const auto* held = std::get_if<ContactDictionary>(&list.valueAt(at));
        ContactDictionary merged;
        // Sub-fields the item leaves out keep their stored value, while ones sent as "" or as
        // non-strings are dropped. For example, stored {Street "A", City "B"} and an item with
        // locality "" give {Street "A"}.
        for (const auto& subField : subFields) {
            auto recordKey = dictionaryKey(property, subField);
            if (!recordKey)
                continue;
            const HLNValue* value = member(item, subField);
            if (!value) {
                if (held) {
                    auto kept = held->find(*recordKey);
                    if (kept != held->end())
                        merged[*recordKey] = kept->second;
                }
                continue;
            }
            if (!value->is_string() || value->get_ref<const std::string&>().empty())
                continue;
            if (needsConversion(subField)) {
                if (auto converted = convertContactTypeToPropertyLabel(*value))
                    merged[*recordKey] = *converted;
            } else {
                merged[*recordKey] = value->get<std::string>();
            }
        }
        bool labelReplaced = false;
        const HLNValue* type = member(item, "type");
        // Only a non-empty string type changes the label; "" and null leave it as it was.
        if (type && type->is_string() && !type->get_ref<const std::string&>().empty()) {
            auto newLabel = convertContactTypeToPropertyLabel(*type);
            if (newLabel != list.labelAt(at)) {
                list.replaceLabelAt(at, std::move(newLabel));
                labelReplaced = true;
            }
        }
        // An entry whose merge came out empty is removed, unless its label was just replaced, in
        // which case it keeps its old value.
        if (!merged.empty())
            list.replaceValueAt(at, std::move(merged));
        else if (!labelReplaced)
            list.removeAt(at);
    }
    return setList(property, std::move(list));
}

std::optional<std::string> HLNContact::photoURLToLoad(const HLNValue& contact, bool asUpdate)
{
    const HLNValue* photos = member(contact, "photos");
    // Only the first photo counts.
    if (!photos || !photos->is_array() || photos->empty())
        return std::nullopt;
    const HLNValue* value = member((*photos)[0], "value");
    if (!value || !value->is_string())
        return std::nullopt;
    const auto& text = value->get_ref<const std::string&>();
    if (asUpdate && text.empty())
        return std::nullopt;
    // A path that encodePath rejects gives "" rather than no URL.
    return HLNFile::encodePath(text).value_or(std::string());
}

bool HLNContact::setPhoto(const HLNValue& photos, bool asUpdate, const PhotoLoader& loadPhoto)
{
    auto logFailure = [](const std::string& why) { plat::log("error setting contact image: " + why); };
    // An empty array removes the image on an update and changes nothing on creation.
    if (photos.empty())
        return asUpdate ? m_record->removeImageData() : true;
    const HLNValue* value = member(photos[0], "value");
    if (!value || !value->is_string())
        return true;
    if (asUpdate && value->get_ref<const std::string&>().empty())
        return m_record->removeImageData();
    auto url = HLNFile::encodePath(value->get_ref<const std::string&>());
    // A URL that cannot be encoded, or is empty, is logged but still counts as success.
    if (!url || url->empty()) {
        logFailure("");
        return true;
    }
    // Without a loader the load fails with an empty error text.
    PhotoLoad loaded = loadPhoto ? loadPhoto(*url) : PhotoLoad {std::nullopt, ""};
    if (!loaded.data) {
        logFailure(loaded.error);
        return true;
    }
    // Empty image data sets nothing and counts as success.
    if (loaded.data->empty())
        return true;
    if (!m_record->setImageData(std::move(*loaded.data))) {
        logFailure("");
        return false;
    }
    return true;
}

bool HLNContact::setFromContactDict(const HLNValue& contact, bool asUpdate, const PhotoLoader& loadPhoto)
{
    if (!contact.is_object())
        return false;
    const HLNValue* name = member(contact, "name");
    const bool hasName = name && name->is_object();
    if (hasName) {
        for (const auto& subField : *subFieldsOf("name")) {
            if (subField == "formatted")
                continue;
            // Every name sub-field except "formatted" maps to a PropertyId, so std::get holds.
            auto target = fieldTarget(subField);
            setValue(member(*name, subField), std::get<PropertyId>(*target), asUpdate);
        }
    }
    const HLNValue* nickname = member(contact, "nickname");
    // A null nickname takes displayName in its place, but only when no name object was given. A
    // missing nickname is a no-op through setValue.
    if (nickname && nickname->is_null()) {
        if (!hasName)
            setValue(member(contact, "displayName"), PropertyId::Nickname, asUpdate);
    } else {
        setValue(nickname, PropertyId::Nickname, asUpdate);
    }
    // String lists and dictionary lists go to their own writers according to the property's kind.
    for (const auto& [field, property] : kListFields) {
        const HLNValue* items = member(contact, field);
        if (!items || !items->is_array())
            continue;
        if (plat::kindOf(property) == PropertyKind::MultiString)
            setMultiValueStrings(*items, property, asUpdate);
        else
            setMultiValueDictionary(*items, property, asUpdate);
    }
    const HLNValue* organizations = member(contact, "organizations");
    if (organizations && organizations->is_array()) {
        const std::pair<const char*, PropertyId> parts[] = {
            {"name", PropertyId::Organization}, {"title", PropertyId::JobTitle}, {"department", PropertyId::Department}};
        // An empty array writes "" to all three properties: an update clears them, a creation
        // stores empty texts.
        if (organizations->empty()) {
            const HLNValue empty = "";
            for (const auto& [part, property] : parts)
                setValue(&empty, property, asUpdate);
        } else if ((*organizations)[0].is_object()) {
            // Only the first organization is written; later ones are ignored.
            for (const auto& [part, property] : parts)
                setValue(member((*organizations)[0], part), property, asUpdate);
        }
    }
    const HLNValue* birthday = member(contact, "birthday");
    // Strings are passed on too and reach setValue as text for the birthday.
    if (birthday && (birthday->is_number() || birthday->is_string()))
        setValue(birthday, PropertyId::Birthday, asUpdate);
    setValue(member(contact, "note"), PropertyId::Note, asUpdate);
    const HLNValue* photos = member(contact, "photos");
    // Only the photo step decides the result; failures in earlier steps are logged and then
    // ignored.
    if (photos && photos->is_array())
        return setPhoto(*photos, asUpdate, loadPhoto);
    return true;
}

// --- the field selection ---

std::optional<HLNContact::FieldSelection> HLNContact::calcReturnFields(const HLNValue& requested)
{
    // A non-array gives no selection.
    if (!requested.is_array())
        return std::nullopt;
    // ["*"] on its own selects defaultFields.
    if (requested.size() == 1 && requested[0] == "*")
        return defaultFields();
    FieldSelection selection;
    for (const auto& element : requested) {
        std::string text;
        // Numbers are matched through their decimal text; booleans, objects and nulls are skipped.
        if (element.is_string())
            text = element.get<std::string>();
        else if (element.is_number())
            text = numberText(element);
        else
            continue;
        const std::size_t dot = text.find('.');
        const std::string field = text.substr(0, dot);
        std::optional<std::string> subField;
        if (dot != std::string::npos) {
            const std::size_t next = text.find('.', dot + 1);
            // Only the part between the first and second dots is used, so "name.givenName.x"
            // selects givenName under name.
            subField = text.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
        }
        if (const auto* subFields = subFieldsOf(field)) {
            if (!subField) {
                // A bare field selects all its sub-fields and replaces any earlier picks for that
                // field.
                selection[field] = *subFields;
            } else if (fieldTarget(*subField) || isNullName(*subField)) {
                // A sub-field is accepted when fieldTarget or isNullName knows it, under any
                // field, so "addresses.nickname" is kept. Repeats are appended again.
                auto& list = selection[field];
                if (!list)
                    list.emplace();
                list->push_back(*subField);
            } else {
                plat::log("Contacts.find -- request for invalid property ignored: " + field + "." + *subField);
            }
        } else if (fieldTarget(field) || isNullName(field)) {
            // Fields with no sub-field list are selected with no list; unknown names are dropped
            // without a log.
            selection[field] = std::nullopt;
        }
    }
    // A request in which nothing was recognized gives no selection.
    if (selection.empty())
        return std::nullopt;
    return selection;
}

// --- reading ---

std::optional<std::string> HLNContact::stringValue(PropertyId property) const
{
    auto value = m_record->copyValue(property);
    if (auto* text = std::get_if<std::string>(&value))
        return *text;
    return std::nullopt;
}

namespace {

const std::vector<std::string>* selectedSubFields(const HLNContact::FieldSelection& fields, const std::string& name)
{
    auto found = fields.find(name);
    // Gives null both for fields that are not selected and for fields selected without a sub-field
    // list.
    return found == fields.end() || !found->second ? nullptr : &*found->second;
}

bool contains(const std::vector<std::string>& list, std::string_view name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

HLNValue HLNContact::extractList(const std::string& field, PropertyId property) const
{
    // Reads m_returnFields, which toDictionary sets before calling here.
    const std::vector<std::string>* subFields = selectedSubFields(*m_returnFields, field);
    if (!subFields)
        return HLNValue();
    auto value = m_record->copyValue(property);
    const auto* list = std::get_if<MultiValue>(&value);
    // A missing or empty list gives null, not an empty array.
    if (!list || list->count() == 0)
        return HLNValue();
    HLNValue items = HLNValue::array();
    for (std::size_t index = 0; index < list->count(); ++index) {
        HLNValue item = HLNValue::object();
        const auto* dictionary = std::get_if<ContactDictionary>(&list->valueAt(index));
        auto lookup = [&](const std::string& recordKey) -> std::optional<std::string> {
            if (!dictionary)
                return std::nullopt;
            auto found = dictionary->find(recordKey);
            return found == dictionary->end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        switch (property) {
        case PropertyId::Address:
            // Addresses always carry their id, type and pref, then the selected parts.
            item["id"] = static_cast<std::uint32_t>(list->identifierAt(index));
            item["type"] = textOrNull(convertPropertyLabelToContactType(list->labelAt(index)));
            // Addresses carry pref as the text "false", while the other lists use the boolean
            // false.
            item["pref"] = "false";
            for (const auto& subField : *subFields) {
                auto recordKey = dictionaryKey(property, subField);
                item[subField] = textOrNull(recordKey ? lookup(*recordKey) : std::nullopt);
            }
            items.push_back(std::move(item));
            // Skips the shared id write below, because the address item already has its id.
            continue;
        case PropertyId::InstantMessage:
            // An account: its user name as the value, its service as the type.
            if (contains(*subFields, "value"))
                item["value"] = textOrNull(lookup(key::Username));
            if (contains(*subFields, "type")) {
                auto service = lookup(key::Service);
                // The service is converted back through the label table like an entry label.
                item["type"] = textOrNull(service ? convertPropertyLabelToContactType(service) : std::nullopt);
            }
            break;
        default:
            for (const auto& subField : *subFields) {
                if (subField == "type")
                    item["type"] = textOrNull(convertPropertyLabelToContactType(list->labelAt(index)));
                else if (subField == "value")
                    item["value"] = entryText(*list, index) ? HLNValue(*entryText(*list, index)) : HLNValue();
                else if (subField == "pref")
                    item["pref"] = false;
            }
            break;
        }
        // Every item other than an address gets its id after its selected sub-fields.
        item["id"] = static_cast<std::uint32_t>(list->identifierAt(index));
        items.push_back(std::move(item));
    }
    return items;
}

HLNValue HLNContact::extractOrganizations() const
{
    const auto* subFields = selectedSubFields(*m_returnFields, "organizations");
    if (!subFields)
        return HLNValue();
    HLNValue organization = HLNValue::object();
    bool any = false;
    for (const auto& subField : *subFields) {
        auto target = fieldTarget(subField);
        const auto* property = target ? std::get_if<PropertyId>(&*target) : nullptr;
        auto text = property ? stringValue(*property) : std::nullopt;
        // Empty texts count as missing; if every part is missing the result is null rather than an
        // array.
        if (text && !text->empty()) {
            organization[subField] = *text;
            any = true;
        } else {
            organization[subField] = nullptr;
        }
    }
    if (!any)
        return HLNValue();
    organization["pref"] = "false";
    organization["type"] = nullptr;
    return HLNValue::array({organization});
}

HLNValue HLNContact::extractPhotos() const
{
    auto data = m_record->copyImageData();
    auto dirs = plat::AppDirs::current();
    if (!data || !dirs)
        return HLNValue();
    // Written whole under a temporary name, then renamed over the last copy.
    const std::string folder = dirs->temporaryDirectory();
    // The path depends only on the record id, so each read replaces the previous file for that
    // record.
    const std::string path = folder + "/contact_photo_" + std::to_string(m_record->id());
    const std::string partial = folder + "/.contact_photo_" + plat::randomUuidString();
    const plat::FileManager& files = *plat::FileManager::defaultManager();
    {
        // O_EXCL fails if the temporary name exists, O_NOFOLLOW refuses a final symbolic link, and
        // the file is readable by its owner only.
        plat::UniqueFd fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd || !files.writeAll(fd.get(), data->data(), data->size())) {
            ::unlink(partial.c_str());
            return HLNValue();
        }
    }
    // rename replaces any earlier file at path in one step, so readers never see a partly written
    // photo.
    if (::rename(partial.c_str(), path.c_str()) != 0) {
        ::unlink(partial.c_str());
        return HLNValue();
    }
    return HLNValue::array({{{"value", path}, {"type", "url"}, {"pref", "false"}}});
}

HLNValue HLNContact::toDictionary(const std::optional<FieldSelection>& fields)
{
    // A missing record, or one that is not a person, gives null.
    if (!m_record || m_record->type() != plat::ContactRecord::kPersonType)
        return HLNValue();
    // Stored for extractList and extractOrganizations, which read it rather than a parameter.
    m_returnFields = fields;
    HLNValue result = HLNValue::object();
    result["id"] = m_record->id();
    // Without a selection only the id is returned.
    if (!fields)
        return result;
    const FieldSelection& selection = *fields;
    const bool wantsDisplayName = selection.count("displayName") > 0;
    if (wantsDisplayName)
        result["displayName"] = nullptr;
    if (selection.count("nickname"))
        result["nickname"] = textOrNull(stringValue(PropertyId::Nickname));
    const auto* nameFields = selectedSubFields(selection, "name");
    if (nameFields) {
        HLNValue name = HLNValue::object();
        for (const auto& subField : *nameFields) {
            if (subField == "formatted") {
                // "formatted" is the record's composite name, and null when there is none.
                name["formatted"] = textOrNull(m_record->compositeName());
                continue;
            }
            auto target = fieldTarget(subField);
            const auto* property = target ? std::get_if<PropertyId>(&*target) : nullptr;
            name[subField] = textOrNull(property ? stringValue(*property) : std::nullopt);
        }
        result["name"] = std::move(name);
    }
    // displayName is computed only when no "name" was produced, or when "name" was produced
    // with "formatted" selected and that is null. When "name" was produced without
    // "formatted", displayName stays null (the composite name then is nowhere).
    if (wantsDisplayName) {
        // The computed value is the composite name, then the nickname, then "".
        const bool computed = !nameFields || (result["name"].contains("formatted") && result["name"]["formatted"].is_null());
        if (computed) {
            if (auto composite = m_record->compositeName())
                result["displayName"] = *composite;
            else
                result["displayName"] = stringValue(PropertyId::Nickname).value_or("");
        }
    }
    // List fields are filled in kListFields order through extractList.
    for (const auto& [field, property] : kListFields) {
        if (selection.count(field))
            result[field] = extractList(field, property);
    }
    if (selection.count("organizations"))
        result["organizations"] = extractOrganizations();
    if (selection.count("birthday")) {
        // Seconds are turned back into milliseconds; a stored value that is not a date leaves the
        // key out.
        auto value = m_record->copyValue(PropertyId::Birthday);
        if (auto* date = std::get_if<plat::ContactDate>(&value))
            result["birthday"] = date->secondsSince1970 * 1000.0;
    }
    if (selection.count("note"))
        result["note"] = textOrNull(stringValue(PropertyId::Note));
    if (selection.count("photos"))
        result["photos"] = extractPhotos();
    return result;
}

// --- matching ---

bool HLNContact::testStringValue(std::string_view filter, std::string_view name) const
{
    auto target = fieldTarget(name);
    const auto* property = target ? std::get_if<PropertyId>(&*target) : nullptr;
    // Only plain string properties can match. Address parts, null markers and unknown names give
    // false.
    if (!property || kindOf(*property) != PropertyKind::String)
        return false;
    auto text = stringValue(*property);
    // Empty or missing values never match.
    return text && !text->empty() && plat::containsFolded(*text, filter, true);
}

bool HLNContact::testDateValue(std::string_view filter, std::string_view name) const
{
    auto target = fieldTarget(name);
    const auto* property = target ? std::get_if<PropertyId>(&*target) : nullptr;
    if (!property || kindOf(*property) != PropertyKind::Date)
        return false;
    auto value = m_record->copyValue(*property);
    const auto* date = std::get_if<plat::ContactDate>(&value);
    if (!date)
        return false;
    // The date written out in the user's locale (LC_TIME).
    plat::GUniquePtr<GDateTime> local(
        g_date_time_new_from_unix_local(static_cast<gint64>(std::floor(date->secondsSince1970))));
    if (!local)
        return false;
    // The weekday, day, month, year, time and zone are written out and searched as text, so a
    // month name can find birthdays in that month.
    plat::GUniquePtr<char> text(g_date_time_format(local.get(), "%A, %e %B %Y %H:%M:%S %Z"));
    return text && plat::containsFolded(text.get(), filter, true);
}

bool HLNContact::searchMultiStrings(const std::vector<std::string>& subFields, PropertyId property,
                                    std::string_view filter) const
{
    auto value = m_record->copyValue(property);
    const auto* list = std::get_if<MultiValue>(&value);
    if (!list || list->kind() != PropertyKind::MultiString)
        return false;
    for (const auto& subField : subFields) {
        std::string joined;
        std::string searchText;
        if (subField == "type") {
            // Types are searched only when the filter is a valid type pattern, so the conversion
            // below matches a row and always gives a label.
            const HLNValue type = std::string(filter);
            if (!isValidW3ContactType(type))
                continue;
            searchText = *convertContactTypeToPropertyLabel(type);
            // The labels present are joined with spaces and searched as one text.
            for (std::size_t index = 0; index < list->count(); ++index) {
                if (const auto& entryLabel = list->labelAt(index)) {
                    if (!joined.empty())
                        joined += ' ';
                    joined += *entryLabel;
                }
            }
        } else if (subField == "value") {
            searchText = filter;
            for (std::size_t index = 0; index < list->count(); ++index) {
                // Values are joined with spaces; an entry with no text still adds its separator.
                if (index)
                    joined += ' ';
                if (const auto* text = entryText(*list, index))
                    joined += *text;
            }
        } else {
            continue;
        }
        if (plat::containsFolded(joined, searchText, true))
            return true;
    }
    return false;
}

bool HLNContact::searchMultiDictionaries(const std::vector<std::string>& subFields, PropertyId property,
                                         std::string_view filter) const
{
    auto value = m_record->copyValue(property);
    const auto* list = std::get_if<MultiValue>(&value);
    if (!list)
        return false;
    const HLNValue filterValue = std::string(filter);
    const bool filterIsType = isValidW3ContactType(filterValue);
    for (std::size_t index = 0; index < list->count(); ++index) {
        const auto* dictionary = std::get_if<ContactDictionary>(&list->valueAt(index));
        if (!dictionary)
            continue;
        for (const auto& subField : subFields) {
            // "type" and "value" pass this check because they map to NullMarker.
            if (!fieldTarget(subField))
                continue;
            auto recordKey = dictionaryKey(property, subField);
            if (!recordKey)
                continue;
            std::string searchText(filter);
            // For addresses "type" has no record key, so only instant-message services are
            // searched by type.
            if (subField == "type") {
                if (!filterIsType)
                    continue;
                searchText = *convertContactTypeToPropertyLabel(filterValue);
            }
            auto found = dictionary->find(*recordKey);
            if (found != dictionary->end() && plat::containsFolded(found->second, searchText, true))
                return true;
        }
    }
    return false;
}

bool HLNContact::foundValue(std::string_view filter, const std::optional<FieldSelection>& fields) const
{
    // An empty filter matches nothing.
    if (filter.empty())
        return false;
    // By id only when the whole filter, trimmed, is a decimal integer: "5th Avenue" is
    // not record 5.
    std::string_view trimmed = filter;
    while (!trimmed.empty() && g_ascii_isspace(trimmed.front()))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && g_ascii_isspace(trimmed.back()))
        trimmed.remove_suffix(1);
    std::string_view digits = trimmed;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    // At most 18 digits always fit a long long, so stoll cannot overflow. An id of 0 never
    // matches.
    if (!digits.empty() && digits.size() <= 18
        && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const long long number = std::stoll(std::string(trimmed));
        if (number != 0 && number == m_record->id())
            return true;
    }
    // Without a selection only the id match above applies.
    if (!fields)
        return false;
    const FieldSelection& selection = *fields;
    if (selection.count("nickname") && testStringValue(filter, "nickname"))
        return true;
    if (const auto* nameFields = selectedSubFields(selection, "name")) {
        for (const auto& subField : *nameFields) {
            if (subField == "formatted") {
                auto composite = m_record->compositeName();
                // The composite name is tested with the last argument false, unlike every other
                // field.
                if (composite && !composite->empty() && plat::containsFolded(*composite, filter, false))
                    return true;
            } else if (testStringValue(filter, subField)) {
                return true;
            }
        }
    }
    if (const auto* subFields = selectedSubFields(selection, "phoneNumbers"))
        if (searchMultiStrings(*subFields, PropertyId::Phone, filter))
            return true;
    if (const auto* subFields = selectedSubFields(selection, "emails"))
        if (searchMultiStrings(*subFields, PropertyId::Email, filter))
            return true;
    if (const auto* subFields = selectedSubFields(selection, "addresses"))
        if (searchMultiDictionaries(*subFields, PropertyId::Address, filter))
            return true;
    if (const auto* subFields = selectedSubFields(selection, "ims"))
        if (searchMultiDictionaries(*subFields, PropertyId::InstantMessage, filter))
            return true;
    if (const auto* subFields = selectedSubFields(selection, "organizations")) {
        for (const auto& subField : *subFields) {
            if (testStringValue(filter, subField))
                return true;
        }
    }
    if (selection.count("note") && testStringValue(filter, "note"))
        return true;
    if (selection.count("birthday") && testDateValue(filter, "birthday"))
        return true;
    // URLs are searched last, and their result is returned as it is.
    if (const auto* subFields = selectedSubFields(selection, "urls"))
        return searchMultiStrings(*subFields, PropertyId::URL, filter);
    return false;
}
