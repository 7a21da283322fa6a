// The address book's screens drawn by the GTK renderer in a real window: the people picker
// over a store of many people keeps widgets for the visible rows only, its search entry
// filters as a person types and activating a row answers the delegate; the person screen's
// Edit, typing and Done save through its address book. Pictures of each go to the e2e
// output for a person to look at.
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/contacts/AddressBook.h"
#include "platform/foundation/MainQueue.h"
#include "platform/gtk/ViewRenderer.h"
#include "platform/gtk/WidgetSnapshot.h"
#include "platform/screens/ContactScreens.h"
#include "tests/e2e/DesktopTest.h"
#include "tests/e2e/DialogWidgets.h"

namespace {

using hln::test::findWidget;
using plat::PropertyId;

constexpr int kPeople = 2000;

// The picker's delegate: the ids of the people selected, 0 for a cancel.
struct PickerAnswers : plat::PeoplePickerDelegate {
    void peoplePickerDidSelectPerson(plat::PeoplePickerController&, const std::shared_ptr<plat::ContactRecord>& person) override
    {
        selected.push_back(person->id());
    }
    void peoplePickerDidCancel(plat::PeoplePickerController&) override { selected.push_back(0); }
    std::vector<std::int32_t> selected;
};

class ContactsE2ETest : public hln::test::DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        store = plat::AddressBookStore::open(hln::test::makeTempDir() + "/contacts.sqlite3");
        ASSERT_TRUE(store->openError().empty()) << store->openError();
        auto book = store->createAddressBook();
        auto add = [&](const std::string& given, const std::string& family, const std::string& phone) {
            auto person = std::make_shared<plat::ContactRecord>();
            person->setValue(PropertyId::FirstName, given);
            person->setValue(PropertyId::LastName, family);
            plat::MultiValue phones(plat::PropertyKind::MultiString);
            phones.add(phone, std::string(plat::contactLabel::Mobile));
            person->setValue(PropertyId::Phone, phones);
            book->addRecord(person);
            return person;
        };
        for (int index = 0; index < kPeople; ++index)
            add("Person", "Number " + std::to_string(1000 + index), "555 " + std::to_string(1000 + index));
        zoe = add("Zoé", "Hollin", "555 0100");
        ASSERT_TRUE(book->save());
    }

    void TearDown() override
    {
        renderer.reset();
        if (window)
            gtk_window_destroy(GTK_WINDOW(window));
    }

    // Shows the view controller's view in a 400×700 window.
    void show(const std::shared_ptr<plat::ViewController>& controller)
    {
        controller->view()->setFrame(plat::Rect(0, 0, 400, 700));
        renderer = std::make_unique<plat::gtk::ViewRenderer>(controller->view());
        window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 700);
        gtk_window_set_child(GTK_WINDOW(window), renderer->rootWidget());
        gtk_window_present(GTK_WINDOW(window));
    }

    // Runs GLib's loop and the model's main queue until `done` holds (or 5 s passed).
    static bool settle(const std::function<bool()>& done)
    {
        return spinUntil([&] {
            plat::mainQueue().runUntilIdle();
            return done();
        });
    }

    GtkWidget* find(const std::function<bool(GtkWidget*)>& match) const { return findWidget(window, match); }
    GtkWidget* labelShowing(const std::string& text) const
    {
        return find([&](GtkWidget* widget) {
            return GTK_IS_LABEL(widget) && gtk_widget_is_drawable(widget) && text == gtk_label_get_text(GTK_LABEL(widget));
        });
    }
    GtkWidget* buttonLabelled(const std::string& text) const
    {
        return find([&](GtkWidget* widget) {
            return GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget))
                && text == gtk_button_get_label(GTK_BUTTON(widget));
        });
    }
    GtkWidget* entryHolding(const std::string& text) const
    {
        return find([&](GtkWidget* widget) {
            return GTK_IS_ENTRY(widget) && gtk_widget_is_drawable(widget)
                && text == gtk_editable_get_text(GTK_EDITABLE(widget));
        });
    }
    // The row widgets the list holds (bound to the rows in view).
    static int rowWidgets(GtkWidget* list)
    {
        int count = 0;
        for (GtkWidget* child = gtk_widget_get_first_child(list); child; child = gtk_widget_get_next_sibling(child))
            count += gtk_widget_get_first_child(child) != nullptr;
        return count;
    }

    // Keeps what the window shows as e2e-output/contacts_screens/NAME.png.
    void picture(const std::string& name)
    {
        std::optional<plat::Bytes> png;
        std::string error = "no answer";
        plat::gtk::WidgetSnapshot::pngAfterNextFrame(window, plat::Duration(3),
                                                     [&](std::optional<plat::Bytes> picture, const std::string& reason) {
                                                         png = std::move(picture);
                                                         error = reason;
                                                     });
        settle([&] { return png || error != "no answer"; });
        ASSERT_TRUE(png) << error;
        const std::string output = std::string(HOLLIN_E2E_OUTPUT_DIR) + "/contacts_screens";
        std::filesystem::create_directories(output);
        std::ofstream(output + "/" + name + ".png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    }

    std::shared_ptr<plat::AddressBookStore> store;
    std::shared_ptr<plat::ContactRecord> zoe;
    std::unique_ptr<plat::gtk::ViewRenderer> renderer;
    GtkWidget* window = nullptr;
};

TEST_F(ContactsE2ETest, ThePickerDrawsTheVisibleRowsFiltersAsAPersonTypesAndAnswersTheRowActivated)
{
    auto picker = plat::PeoplePickerController::create(store->createAddressBook());
    auto answers = std::make_shared<PickerAnswers>();
    picker->setDelegate(answers);
    const auto& selected = answers->selected;
    show(picker);

    GtkWidget* list = find([](GtkWidget* widget) { return GTK_IS_LIST_VIEW(widget); });
    ASSERT_NE(list, nullptr);
    // Sections by initial: "P" holds the many, "Z" the one; the index strip shows both.
    ASSERT_TRUE(settle([&] { return labelShowing("Person Number 1000") != nullptr; }));
    EXPECT_TRUE(labelShowing("P"));
    EXPECT_TRUE(buttonLabelled("Z"));
    EXPECT_TRUE(buttonLabelled("Cancel"));
    const int bound = rowWidgets(list);
    EXPECT_GT(bound, 5);
    // GTK keeps a bounded number of row widgets around the rows in view (about 200).
    EXPECT_LT(bound, 400) << "widgets for the rows in view only, not for " << kPeople + 3 << " rows";
    picture("picker");

    // The index strip scrolls the list to a section: the one person under "Z" gets a row.
    EXPECT_FALSE(labelShowing("Zoé Hollin"));
    g_signal_emit_by_name(buttonLabelled("Z"), "clicked");
    EXPECT_TRUE(settle([&] { return labelShowing("Zoé Hollin") != nullptr; }));
    EXPECT_EQ(picker->list()->tableView()->scrolledSection(), 1u);

    // Typing into the search entry filters the list at once.
    GtkWidget* search = find([](GtkWidget* widget) { return GTK_IS_SEARCH_ENTRY(widget); });
    ASSERT_NE(search, nullptr);
    gtk_editable_set_text(GTK_EDITABLE(search), "zoe");
    ASSERT_TRUE(settle([&] { return labelShowing("Zoé Hollin") && !labelShowing("Person Number 1000"); }));
    EXPECT_EQ(picker->list()->searchText(), "zoe");
    ASSERT_EQ(picker->list()->sections().size(), 1u);
    picture("picker_search");

    // Activating the row (after the "Z" header) answers the delegate with the person, once.
    gtk_widget_activate_action(list, "list.activate-item", "u", 1u);
    EXPECT_TRUE(settle([&] { return !selected.empty(); }));
    EXPECT_EQ(selected, (std::vector<std::int32_t> {zoe->id()}));
    // A header is no row: activating it answers nothing.
    gtk_widget_activate_action(list, "list.activate-item", "u", 0u);
    int passes = 0;
    settle([&] { return ++passes > 50; });
    EXPECT_EQ(selected.size(), 1u);
}

TEST_F(ContactsE2ETest, ThePersonScreenEditsWhatAPersonTypesAndDoneSavesIt)
{
    auto book = store->createAddressBook();
    auto screen = std::make_shared<plat::PersonViewController>();
    screen->setDisplayedPerson(book->personWithId(zoe->id()));
    screen->setAddressBook(book);
    screen->setAllowsEditing(true);
    auto navigation = plat::NavigationController::withRootViewController(screen);
    show(navigation);
    ASSERT_TRUE(settle([&] { return labelShowing("555 0100") && labelShowing("mobile"); }));
    EXPECT_TRUE(labelShowing("Zoé Hollin"));
    picture("person");

    GtkWidget* edit = buttonLabelled("Edit");
    ASSERT_NE(edit, nullptr);
    g_signal_emit_by_name(edit, "clicked");
    GtkWidget* phone = nullptr;
    ASSERT_TRUE(settle([&] { return (phone = entryHolding("555 0100")) != nullptr; }));
    EXPECT_TRUE(screen->isEditing());
    EXPECT_TRUE(entryHolding("Zoé"));
    gtk_editable_set_text(GTK_EDITABLE(phone), "555 0199");
    GtkWidget* given = entryHolding("Zoé");
    ASSERT_NE(given, nullptr);
    gtk_editable_set_text(GTK_EDITABLE(given), "Zoë");
    picture("person_edit");

    GtkWidget* done = buttonLabelled("Done");
    ASSERT_NE(done, nullptr);
    g_signal_emit_by_name(done, "clicked");
    ASSERT_TRUE(settle([&] { return labelShowing("555 0199") && labelShowing("Zoë Hollin"); }));
    EXPECT_FALSE(screen->isEditing());
    picture("person_saved");

    // Saved: another address book reads the edits from the file.
    auto saved = store->createAddressBook()->personWithId(zoe->id());
    ASSERT_TRUE(saved);
    EXPECT_EQ(std::get<std::string>(saved->copyValue(PropertyId::FirstName)), "Zoë");
    const auto phones = std::get<plat::MultiValue>(saved->copyValue(PropertyId::Phone));
    ASSERT_EQ(phones.count(), 1u);
    EXPECT_EQ(std::get<std::string>(phones.valueAt(0)), "555 0199");
    EXPECT_EQ(phones.labelAt(0), std::string(plat::contactLabel::Mobile));
    EXPECT_EQ(phones.identifierAt(0), 0) << "an edited entry keeps its identifier";
}

}  // namespace
