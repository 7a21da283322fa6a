/*
 * Implements the property kinds, the labelled lists and a record's in-memory values and image,
 * with no SQLite code; the store reaches these members as a friend. A record's setters check each
 * value against its property's kind (kindOf) and raise the change flags that hasUnsavedChanges()
 * reports. List entries take rising identifiers from the list's own counter, which removals never
 * wind back. An identifier later found by indexForIdentifier therefore names the same entry it did
 * when add() handed it out. Both image queries call loadImage() before they answer.
 */
#include "platform/contacts/ContactRecord.h"

#include <type_traits>

namespace plat {

// --- properties ---

PropertyKind kindOf(PropertyId property)
{
    // Birthday alone is a date. Email, Phone and URL are string lists, and Address and
    // InstantMessage are dictionary lists. Every other id, names, note and organisation among
    // them, falls to the default and is a plain string.
    switch (property) {
    case PropertyId::Birthday:
        return PropertyKind::Date;
    case PropertyId::Email:
    case PropertyId::Phone:
    case PropertyId::URL:
        return PropertyKind::MultiString;
    case PropertyId::Address:
    case PropertyId::InstantMessage:
        return PropertyKind::MultiDict;
    default:
        return PropertyKind::String;
    }
}

// With kPropertyCount at 16, the numbers 0 to 15 pass and 16 or -1 do not; a number should become
// a PropertyId only after this holds.
bool isPropertyId(int number) { return number >= 0 && number < kPropertyCount; }

// --- lists ---

long MultiValue::indexForIdentifier(std::int64_t identifier) const
{
    // A linear scan by identifier. The parameter is 64-bit, so any number can be asked without
    // narrowing; one that no entry holds gives -1.
    for (std::size_t index = 0; index < m_entries.size(); ++index) {
        if (m_entries[index].identifier == identifier)
            return static_cast<long>(index);
    }
    return -1;
}

bool MultiValue::fits(const EntryValue& value) const
{
    // A string fits only a MultiString list and a dictionary only a MultiDict list; for example, a
    // phone-number string offered to an Address list is refused.
    return std::holds_alternative<std::string>(value) ? m_kind == PropertyKind::MultiString
                                                      : m_kind == PropertyKind::MultiDict;
}

std::optional<std::int32_t> MultiValue::add(EntryValue value, std::optional<std::string> label)
{
    // A value that does not fit is refused. The counter check stops adding before the counter
    // would pass INT32_MAX, so identifiers run from 0 to INT32_MAX-1 and none repeats.
    if (!fits(value) || m_nextIdentifier == INT32_MAX)
        return std::nullopt;
    // The post-increment gives the first entry 0 and the next 1. Removing entry 0 leaves the
    // counter at 2, so the next add gets 2, not 0.
    const std::int32_t identifier = m_nextIdentifier++;
    m_entries.push_back(Entry {identifier, std::move(label), std::move(value)});
    return identifier;
}

bool MultiValue::replaceValueAt(std::size_t index, EntryValue value)
{
    // An index out of range or a value of the wrong kind leaves the entry as it was; the
    // identifier and label are never touched here.
    if (index >= m_entries.size() || !fits(value))
        return false;
    m_entries[index].value = std::move(value);
    return true;
}

void MultiValue::replaceLabelAt(std::size_t index, std::optional<std::string> label)
{
    if (index < m_entries.size())
        m_entries[index].label = std::move(label);
}

void MultiValue::removeAt(std::size_t index)
{
    // Later entries shift down one index but keep their identifiers; an index out of range does
    // nothing.
    if (index < m_entries.size())
        m_entries.erase(m_entries.begin() + static_cast<long>(index));
}

std::vector<MultiValue::EntryValue> MultiValue::allValues() const
{
    std::vector<EntryValue> values;
    values.reserve(m_entries.size());
    for (const auto& entry : m_entries)
        values.push_back(entry.value);
    return values;
}

// --- records ---

PropertyValue ContactRecord::copyValue(PropertyId property) const
{
    // Returns a copy: a list comes with its identifiers and counter, and changing the copy changes
    // nothing in the record until setValue().
    auto found = m_values.find(property);
    return found == m_values.end() ? PropertyValue {} : found->second;
}

bool ContactRecord::setValue(PropertyId property, PropertyValue value)
{
    const PropertyKind kind = kindOf(property);
    // Monostate fits every property and means removal. A string fits only String properties, and a
    // date only the Date kind. A MultiValue fits only when its own kind equals the property's, so
    // a MultiString list is accepted for Email but not for Address.
    const bool fits = std::visit(
        [&](const auto& held) {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return true;
            else if constexpr (std::is_same_v<T, std::string>)
                return kind == PropertyKind::String;
            else if constexpr (std::is_same_v<T, ContactDate>)
                return kind == PropertyKind::Date;
            else
                return held.kind() == kind;
        },
        value);
    if (!fits)
        return false;
    // Removal erases the key, so copyValue() then returns monostate. The change flag is set even
    // when there was nothing to remove.
    if (std::holds_alternative<std::monostate>(value))
        m_values.erase(property);
    else
        m_values.insert_or_assign(property, std::move(value));
    m_valuesChanged = true;
    return true;
}

std::optional<std::string> ContactRecord::compositeName() const
{
    std::string name;
    // Parts that are absent, empty or not strings are skipped, so no blanks are doubled: Prefix
    // "Dr", FirstName "Ann", an empty MiddleName and LastName "Lee" give "Dr Ann Lee".
    for (PropertyId part : {PropertyId::Prefix, PropertyId::FirstName, PropertyId::MiddleName, PropertyId::LastName,
                            PropertyId::Suffix}) {
        auto found = m_values.find(part);
        if (found == m_values.end())
            continue;
        const auto* text = std::get_if<std::string>(&found->second);
        if (!text || text->empty())
            continue;
        if (!name.empty())
            name += ' ';
        name += *text;
    }
    if (!name.empty())
        return name;
    // The organisation stands in only when every name part gave nothing; an empty organisation
    // gives none.
    auto organization = m_values.find(PropertyId::Organization);
    if (organization != m_values.end()) {
        const auto* text = std::get_if<std::string>(&organization->second);
        if (text && !text->empty())
            return *text;
    }
    return std::nullopt;
}

bool ContactRecord::hasImageData() const
{
    // Calls loadImage() before answering, so an image still held only in the store also counts.
    loadImage();
    return m_image.has_value();
}

std::optional<Bytes> ContactRecord::copyImageData() const
{
    loadImage();
    return m_image;
}

bool ContactRecord::setImageData(Bytes bytes)
{
    // Marks the image as loaded and as changed; m_imageChanged is what makes hasUnsavedChanges()
    // report the new image.
    m_imageLoaded = true;
    m_image = std::move(bytes);
    m_imageChanged = true;
    return true;
}

bool ContactRecord::removeImageData()
{
    m_imageLoaded = true;
    // Removal is a change like setting: the record then holds no image and counts as unsaved.
    m_image.reset();
    m_imageChanged = true;
    return true;
}

const std::vector<std::pair<std::string, std::string>>& contactLabel::typeNames()
{
    // A function-local static, built on the first call and returned by reference every time after
    // that. Callers rely on its row order: the phone menu takes the first nine rows, and every
    // menu takes the first three.
    static const std::vector<std::pair<std::string, std::string>> labels = {
        {"work", contactLabel::Work},
        {"home", contactLabel::Home},
        {"other", contactLabel::Other},
        {"mobile", contactLabel::Mobile},
        {"pager", contactLabel::Pager},
        {"work fax", contactLabel::WorkFax},
        {"home fax", contactLabel::HomeFax},
        {"iphone", contactLabel::IPhone},
        {"main", contactLabel::Main},
        {"aim", contactLabel::ServiceAIM},
        {"icq", contactLabel::ServiceICQ},
        {"msn", contactLabel::ServiceMSN},
        {"yahoo", contactLabel::ServiceYahoo},
        {"skype", contactLabel::ServiceSkype},
        {"gtalk", contactLabel::ServiceGoogleTalk},
        {"facebook", contactLabel::ServiceFacebook},
        {"jabber", contactLabel::ServiceJabber},
        {"qq", contactLabel::ServiceQQ},
        {"gadu", contactLabel::ServiceGaduGadu},
        {"profile", contactLabel::HomePage},
    };
    return labels;
}

}  // namespace plat
