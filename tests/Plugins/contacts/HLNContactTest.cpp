/*
 * Exercises HLNContact, which converts between a page's contact objects (HLNValue JSON) and
 * platform ContactRecord entries, with no address-book store involved. The free helpers parse
 * JSON, read a record property as text or as a MultiValue with fallbacks for absent values, and
 * supply a photo loader that never loads. The first two tests cover the static type, label and
 * field-selection tables. The HLNContactRecordTest fixture gives each test a fresh app container
 * and builds one standard person with setFromContactDict and update false. Later tests apply
 * updates with update true and check merging, clearing, photos, output shapes and filter matching.
 */
#include "Plugins/contacts/HLNContact.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/AppDirs.h"
#include "platform/foundation/Log.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/TestFiles.h"

namespace {

using plat::ContactRecord;
using plat::MultiValue;
using plat::PropertyId;
namespace label = plat::contactLabel;

HLNValue json(const char* text) { return HLNValue::parse(text); }

std::string text(const ContactRecord& record, PropertyId property)
{
    auto value = record.copyValue(property);
    return std::holds_alternative<std::string>(value) ? std::get<std::string>(value) : "<none>";
}

MultiValue list(const ContactRecord& record, PropertyId property)
{
    auto value = record.copyValue(property);
    // When the property holds no list, an empty MultiValue of the property's own kind is returned,
    // so count() gives 0 instead of a failed variant access.
    return std::holds_alternative<MultiValue>(value) ? std::get<MultiValue>(value) : MultiValue(plat::kindOf(property));
}

HLNContact::PhotoLoader noPhoto()
{
    // Every URL is reported as not loaded with the message "not loaded", for inputs that carry no
    // photo.
    return [](const std::string&) { return HLNContact::PhotoLoad {std::nullopt, "not loaded"}; };
}

TEST(HLNContactTest, ConvertsTypesAndLabelsBothWays)
{
    // type may be any JSON value; a nullopt label means no label is produced.
    struct Case {
        HLNValue type;
        std::optional<std::string> label;
    };
    // Matching ignores case, and non-string types such as null or 5 give no label. "*" and "w*"
    // both give Work, so Work is the first row that either pattern matches, and "h?me" shows that
    // "?" stands for exactly one character.
    const Case toLabel[] = {
        {"mobile", label::Mobile}, {"MoBiLe", label::Mobile}, {"Work Fax", label::WorkFax},
        {"fax", std::string("fax")},  // custom labels pass through
        {nullptr, std::nullopt},      {5, std::nullopt},
        {label::Other, std::string(label::Other)},  // a label given as a type stays itself
        {"w*", label::Work},  // the first row in table order wins
        {"*", label::Work},           {"h?me", label::Home},
    };
    for (const auto& item : toLabel) {
        // dump() puts the offending input into any failure message.
        SCOPED_TRACE(item.type.dump());
        EXPECT_EQ(HLNContact::convertContactTypeToPropertyLabel(item.type), item.label);
    }
    // The reverse direction maps platform labels back to page types, such as the home page to
    // "profile" and the QQ service to "qq". Unknown labels come back unchanged, and nullopt stays
    // nullopt.
    EXPECT_EQ(HLNContact::convertPropertyLabelToContactType(std::string(label::HomePage)), "profile");
    EXPECT_EQ(HLNContact::convertPropertyLabelToContactType(std::string(label::ServiceQQ)), "qq");
    EXPECT_EQ(HLNContact::convertPropertyLabelToContactType(std::string("My Label")), "My Label");
    EXPECT_EQ(HLNContact::convertPropertyLabelToContactType(std::nullopt), std::nullopt);

    // Validity ignores case and accepts wildcard patterns, but rejects strings outside the table
    // such as "fax" and any value that is not a string.
    EXPECT_TRUE(HLNContact::isValidW3ContactType("HOME"));
    EXPECT_TRUE(HLNContact::isValidW3ContactType("wor*"));
    EXPECT_FALSE(HLNContact::isValidW3ContactType("fax"));
    EXPECT_FALSE(HLNContact::isValidW3ContactType(nullptr));
    EXPECT_FALSE(HLNContact::isValidW3ContactType(3));
    // The result holds the lower-case type names that the pattern matches, in table order.
    EXPECT_EQ(HLNContact::filterLabels("w*"), (std::vector<std::string> {"work", "work fax"}));
    // A page's long pattern is matched without recursion per "*".
    std::string pattern;
    // The loop builds 40000 characters containing 20000 wildcards. No type name matches it, so the
    // expected result is empty and the call has to finish without running out of stack.
    for (int i = 0; i < 20000; ++i)
        pattern += "*a";
    EXPECT_TRUE(HLNContact::filterLabels(pattern).empty());

    // A page field maps to one of three targets: a platform property id, a dictionary key string
    // ("ZIP" for postalCode), or a NullMarker for "pref".
    EXPECT_EQ(HLNContact::fieldTarget("givenName"), HLNContact::FieldTarget(PropertyId::FirstName));
    EXPECT_EQ(HLNContact::fieldTarget("postalCode"), HLNContact::FieldTarget(std::string("ZIP")));
    EXPECT_EQ(HLNContact::fieldTarget("pref"), HLNContact::FieldTarget(HLNContact::NullMarker {}));
    // These fields have no target because they are produced or handled elsewhere, so the returned
    // optional converts to false.
    for (const char* none : {"displayName", "categories", "formatted", "photos"})
        EXPECT_FALSE(HLNContact::fieldTarget(none)) << none;
}

TEST(HLNContactTest, CalculatesTheFieldSelection)
{
    // LogCapture collects log lines so the test can check that only invalid subfields are
    // reported.
    plat::LogCapture log;
    // A lone "*" selects the defaults. When "*" appears next to named fields it is ignored, and
    // each named field maps to nullopt, meaning all of its subfields.
    EXPECT_EQ(HLNContact::calcReturnFields(json(R"(["*"])")), HLNContact::defaultFields());
    EXPECT_EQ(HLNContact::calcReturnFields(json(R"(["*", "note"])")),
              (HLNContact::FieldSelection {{"note", std::nullopt}}));
    // A dotted name selects one subfield, so "name.givenName" gives name mapped to ["givenName"].
    EXPECT_EQ(HLNContact::calcReturnFields(json(R"(["name.givenName", "phoneNumbers.value"])")),
              (HLNContact::FieldSelection {{"name", std::vector<std::string> {"givenName"}},
                                           {"phoneNumbers", std::vector<std::string> {"value"}}}));
    // A known field with an unknown subfield is dropped and logged; with nothing left, the whole
    // selection is nullopt.
    EXPECT_EQ(HLNContact::calcReturnFields(json(R"(["name.bogus"])")), std::nullopt);
    EXPECT_TRUE(log.contains("Contacts.find -- request for invalid property ignored: name.bogus"));
    log.clear();
    // An unknown top-level field is dropped without any log line.
    EXPECT_EQ(HLNContact::calcReturnFields(json(R"(["shoeSize"])")), std::nullopt);
    EXPECT_TRUE(log.lines().empty());
    // An empty list and a non-list argument both give nullopt, which selects no fields.
    EXPECT_EQ(HLNContact::calcReturnFields(json("[]")), std::nullopt);
    EXPECT_EQ(HLNContact::calcReturnFields(json(R"("name")")), std::nullopt);
}

class HLNContactRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own container in a new temporary directory, so the photo file that
        // toDictionary writes lands in a directory no other test uses.
        plat::AppDirs::setCurrent(plat::AppDirs::create("org.example.contacts", hln::test::makeTempDir()));
    }

    // One person with two phones, one address and one instant-message account.
    HLNContact fixture()
    {
        HLNContact contact;
        // EXPECT rather than ASSERT is used because gtest allows ASSERT only in void functions.
        // The birthday is 86400000 ms, one day after 1970.
        EXPECT_TRUE(contact.setFromContactDict(json(R"({
            "name": {"givenName": "Émile", "familyName": "Zola"},
            "phoneNumbers": [{"type": "mobile", "value": "555 0101"}, {"type": "home", "value": "555 0202"}],
            "addresses": [{"type": "work", "streetAddress": "1 Rue", "postalCode": "75001", "country": "FR"}],
            "ims": [{"type": "skype", "value": "emile"}],
            "birthday": 86400000, "note": "Writer"})"),
                                               false, noPhoto()));
        return contact;
    }
};

TEST_F(HLNContactRecordTest, MergesStringListsByEntryIdentifier)
{
    HLNContact contact = fixture();
    // id 0 -> removed; id 1 -> new value, no type (label cleared); no id -> appended.
    ASSERT_TRUE(contact.setFromContactDict(json(R"({"phoneNumbers": [
        {"id": 0, "value": ""}, {"id": 1, "value": "555 9999"}, {"value": "555 3333", "type": "work"},
        {"id": 4294967297, "value": "not entry 1"}, {"id": 1.5, "value": "not entry 1 either"}]})"),
                                           true, noPhoto()));
    auto phones = list(*contact.record(), PropertyId::Phone);
    // Two original entries, minus one removed, plus three appended, gives 4.
    ASSERT_EQ(phones.count(), 4u);
    EXPECT_EQ(phones.identifierAt(0), 1);
    EXPECT_EQ(std::get<std::string>(phones.valueAt(0)), "555 9999");
    EXPECT_EQ(phones.labelAt(0), std::nullopt);
    EXPECT_EQ(std::get<std::string>(phones.valueAt(1)), "555 3333");
    EXPECT_EQ(phones.labelAt(1), std::string(label::Work));
    EXPECT_EQ(std::get<std::string>(phones.valueAt(2)), "not entry 1");
    EXPECT_EQ(std::get<std::string>(phones.valueAt(3)), "not entry 1 either");

    // An empty list in an update removes the property entirely, so reading it yields monostate
    // rather than an empty list.
    ASSERT_TRUE(contact.setFromContactDict(json(R"({"phoneNumbers": []})"), true, noPhoto()));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(contact.record()->copyValue(PropertyId::Phone)));
}

TEST_F(HLNContactRecordTest, MergesDictionaryListsAndStoresTheFirstAddressOfAnExistingPerson)
{
    HLNContact contact = fixture();
    // Address entry 0 is merged key by key. The street and the type change, the omitted postalCode
    // is kept, and the empty country is removed.
    ASSERT_TRUE(contact.setFromContactDict(
        json(R"({"addresses": [{"id": 0, "type": "home", "streetAddress": "2 Rue", "country": ""}]})"), true, noPhoto()));
    auto addresses = list(*contact.record(), PropertyId::Address);
    ASSERT_EQ(addresses.count(), 1u);
    EXPECT_EQ(addresses.labelAt(0), std::string(label::Home));
    EXPECT_EQ(std::get<plat::ContactDictionary>(addresses.valueAt(0)),
              (plat::ContactDictionary {{"Street", "2 Rue"}, {"ZIP", "75001"}}));  // omitted kept, "" dropped

    // IM creation: "other" -> service "" and the other label; "skype" -> the skype service.
    auto ims = list(*contact.record(), PropertyId::InstantMessage);
    ASSERT_EQ(ims.count(), 1u);
    EXPECT_EQ(std::get<plat::ContactDictionary>(ims.valueAt(0)).at("service"), label::ServiceSkype);
    HLNContact other;
    // A new contact whose IM type is "other" stores an empty service string and carries the Other
    // label.
    ASSERT_TRUE(other.setFromContactDict(json(R"({"ims": [{"type": "other", "value": "x"}]})"), false, noPhoto()));
    auto otherIms = list(*other.record(), PropertyId::InstantMessage);
    EXPECT_EQ(std::get<plat::ContactDictionary>(otherIms.valueAt(0)).at("service"), "");
    EXPECT_EQ(otherIms.labelAt(0), std::string(label::Other));

    // An update that brings the first address of a person without one stores it.
    HLNContact noAddress;
    ASSERT_TRUE(noAddress.setFromContactDict(json(R"({"name": {"givenName": "A"}})"), false, noPhoto()));
    // The update has to create the address list on a record that has none; the count of 1 confirms
    // it did.
    ASSERT_TRUE(noAddress.setFromContactDict(json(R"({"addresses": [{"locality": "Lyon"}]})"), true, noPhoto()));
    EXPECT_EQ(list(*noAddress.record(), PropertyId::Address).count(), 1u);
}

TEST_F(HLNContactRecordTest, WritesScalarsByTheirRules)
{
    plat::LogCapture log;
    HLNContact contact;
    // On creation, displayName is written into Nickname, and the null nickname does not overwrite
    // it.
    ASSERT_TRUE(contact.setFromContactDict(json(R"({"displayName": "Ed", "nickname": null})"), false, noPhoto()));
    EXPECT_EQ(text(*contact.record(), PropertyId::Nickname), "Ed");
    ASSERT_TRUE(contact.setFromContactDict(json(R"({"note": "n"})"), true, noPhoto()));
    EXPECT_EQ(text(*contact.record(), PropertyId::Nickname), "Ed");  // missing: unchanged
    ASSERT_TRUE(contact.setFromContactDict(json(R"({"nickname": ""})"), true, noPhoto()));
    EXPECT_EQ(text(*contact.record(), PropertyId::Nickname), "<none>");  // "" in an update clears

    // Only the first organization is stored, its name in Organization and its title in JobTitle;
    // "Second" is dropped.
    ASSERT_TRUE(contact.setFromContactDict(
        json(R"({"organizations": [{"name": "Acme", "title": "Boss"}, {"name": "Second"}]})"), true, noPhoto()));
    EXPECT_EQ(text(*contact.record(), PropertyId::Organization), "Acme");
    // An empty organizations list in an update clears both Organization and JobTitle.
    ASSERT_TRUE(contact.setFromContactDict(json(R"({"organizations": []})"), true, noPhoto()));
    EXPECT_EQ(text(*contact.record(), PropertyId::Organization), "<none>");
    EXPECT_EQ(text(*contact.record(), PropertyId::JobTitle), "<none>");

    // Milliseconds become seconds since 1970: 86400000 is stored as 86400. 0 is stored as a real
    // date, not treated as missing.
    for (double ms : {0.0, 86400000.0}) {
        ASSERT_TRUE(contact.setFromContactDict(HLNValue {{"birthday", ms}}, true, noPhoto()));
        EXPECT_EQ(std::get<plat::ContactDate>(contact.record()->copyValue(PropertyId::Birthday)).secondsSince1970,
                  ms / 1000);
    }
    // Values of the wrong type, a string birthday and a numeric note, are not written. Each one
    // logs "error setting <n> property", and the call still returns true.
    ASSERT_TRUE(contact.setFromContactDict(json(R"({"birthday": "1990-01-01", "note": 5})"), true, noPhoto()));
    EXPECT_TRUE(log.contains("error setting 10 property"));
    EXPECT_TRUE(log.contains("error setting 9 property"));
    // A top-level value that is not an object makes setFromContactDict return false.
    EXPECT_FALSE(contact.setFromContactDict(json("[1]"), false, noPhoto()));
}

TEST_F(HLNContactRecordTest, TakesThePhotoOrSkipsItAndSavesTheRest)
{
    plat::LogCapture log;
    // The loader returns two bytes for photo.png, an empty byte vector for empty.png, and the
    // failure message "cannot load" for any other URL.
    auto loader = [](const std::string& url) -> HLNContact::PhotoLoad {
        if (url == "file:///photo.png")
            return {plat::Bytes {1, 2}, {}};
        if (url == "file:///empty.png")
            return {plat::Bytes {}, {}};
        return {std::nullopt, "cannot load"};
    };
    HLNContact contact;
    ASSERT_TRUE(contact.setFromContactDict(json(R"({"photos": [{"value": "file:///photo.png"}]})"), false, loader));
    EXPECT_EQ(contact.record()->copyImageData(), plat::Bytes({1, 2}));
    // A failed load logs the loader's message after a fixed prefix. It keeps the previous image
    // and still writes the other fields.
    ASSERT_TRUE(contact.setFromContactDict(json(R"({"note": "kept", "photos": [{"value": "ftp://x/y"}]})"), true, loader));
    EXPECT_TRUE(log.contains("error setting contact image: cannot load"));
    EXPECT_EQ(contact.record()->copyImageData(), plat::Bytes({1, 2}));
    EXPECT_EQ(text(*contact.record(), PropertyId::Note), "kept");
    // A successfully loaded empty byte vector still counts as image data.
    ASSERT_TRUE(contact.setFromContactDict(json(R"({"photos": [{"value": "file:///empty.png"}]})"), true, loader));
    EXPECT_TRUE(contact.record()->hasImageData());
    // An empty URL removes the image, and so does an empty photos list further down.
    ASSERT_TRUE(contact.setFromContactDict(json(R"({"photos": [{"value": ""}]})"), true, loader));
    EXPECT_FALSE(contact.record()->hasImageData());
    ASSERT_TRUE(contact.setFromContactDict(json(R"({"photos": [{"value": "file:///photo.png"}]})"), true, loader));
    ASSERT_TRUE(contact.setFromContactDict(json(R"({"photos": []})"), true, loader));
    EXPECT_FALSE(contact.record()->hasImageData());
}

TEST_F(HLNContactRecordTest, ReadsTheShapesOfARichAndAnEmptyRecord)
{
    HLNContact contact = fixture();
    // The image is set directly on the record, so toDictionary has to write it out as a file.
    contact.record()->setImageData({7, 8, 9});
    HLNValue all = contact.toDictionary(HLNContact::defaultFields());
    // A record that has not been saved reports id -1.
    EXPECT_EQ(all["id"], -1);
    EXPECT_EQ(all["name"]["givenName"], "Émile");
    // formatted is the composite name, built from the given and family names.
    EXPECT_EQ(all["name"]["formatted"], "Émile Zola");
    // Each phone entry reports its identifier, the page type mapped back from its label, its value
    // and pref. Absent address keys appear as null.
    EXPECT_EQ(all["phoneNumbers"][0], json(R"({"id": 0, "type": "mobile", "value": "555 0101", "pref": false})"));
    EXPECT_EQ(all["addresses"][0],
              json(R"({"id": 0, "type": "work", "pref": "false", "streetAddress": "1 Rue", "locality": null,
                      "region": null, "postalCode": "75001", "country": "FR"})"));
    EXPECT_EQ(all["ims"][0], json(R"({"id": 0, "type": "skype", "value": "emile"})"));
    // Properties the record lacks appear as null rather than being left out.
    EXPECT_TRUE(all["organizations"].is_null());
    EXPECT_TRUE(all["emails"].is_null());
    EXPECT_EQ(all["birthday"], 86400000.0);
    EXPECT_EQ(all["note"], "Writer");
    // The photo is written to contact_photo_<id> in the temporary directory and holds the raw
    // image bytes.
    const std::string path = all["photos"][0]["value"];
    EXPECT_EQ(path, plat::AppDirs::current()->temporaryDirectory() + "/contact_photo_-1");
    EXPECT_EQ(hln::test::readFile(path), std::string("\x07\x08\x09"));

    HLNContact empty;
    // On an empty record, a selected displayName is the empty string and a selected phoneNumbers
    // is null; a nullopt selection yields only the id.
    HLNValue nothing = empty.toDictionary(HLNContact::calcReturnFields(json(R"(["phoneNumbers.pref", "displayName"])")));
    EXPECT_EQ(nothing, json(R"({"id": -1, "displayName": "", "phoneNumbers": null})"));
    EXPECT_EQ(empty.toDictionary(std::nullopt), json(R"({"id": -1})"));

    // displayName: alone -> the composite name; with name incl. formatted -> null.
    EXPECT_EQ(contact.toDictionary(HLNContact::calcReturnFields(json(R"(["displayName"])")))["displayName"],
              "Émile Zola");
    // When name is also selected, displayName is null and the composite name appears only as
    // name.formatted.
    HLNValue both = contact.toDictionary(HLNContact::calcReturnFields(json(R"(["displayName", "name"])")));
    EXPECT_TRUE(both["displayName"].is_null());
    EXPECT_EQ(both["name"]["formatted"], "Émile Zola");
}

TEST_F(HLNContactRecordTest, MatchesFiltersByTheirRules)
{
    HLNContact contact = fixture();
    contact.record()->setValue(PropertyId::Nickname, std::string("Mimi"));
    const auto all = HLNContact::defaultFields();
    // A selection limits which fields foundValue searches.
    const auto formattedOnly = HLNContact::calcReturnFields(json(R"(["name.formatted"])"));
    const auto phoneTypes = HLNContact::calcReturnFields(json(R"(["phoneNumbers.type"])"));
    struct Case {
        const char* filter;
        std::optional<HLNContact::FieldSelection> fields;
        bool found;
    };
    // With all fields, "0101 555" is found because the phone values "555 0101" and "555 0202" are
    // searched as joined text. "EMILE" fails against formatted alone because the composite "Émile
    // Zola" is compared with case ignored but accents kept.
    const Case cases[] = {
        {"emile", all, true},             // case and accents ignored
        {"EMILE", formattedOnly, false},  // the composite name ignores case only
        {"ÉMILE", formattedOnly, true},
        {"home", phoneTypes, true},
        {"pager", phoneTypes, false},
        {"0101 555", all, true},  // across two neighbouring phone values
        {"75001", all, true},
        {"skype", all, true},
        {"1970", all, true},  // the birthday's date text
        {"writer", all, true},
        {"nothing", all, false},
        {"", all, false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.filter);
        // The same fixture is used for every filter, so each result depends only on the filter and
        // the selection.
        EXPECT_EQ(contact.foundValue(item.filter, item.fields), item.found);
    }
}

}  // namespace
