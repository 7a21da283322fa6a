// The contacts plugin and the people picker against references measured in the same run:
// - search: 10,000 generated people (accented names, two phones, an e-mail and an address
//   each, no photo) searched for a three-letter name fragment over name, phones and e-mails
//   through the plugin as the host runs it (its background task, the hop to the main
//   queue, the result written by the command delegate), against the sqlite3 shell answering
//   the same question on the same file (LIKE over the same columns, json_group_array of
//   the same fields). Goal: at most 4×. Also the longest main-thread hold during a search.
// - save: 1,000 creations through save, against the shell running the same people's
//   inserts as 1,000 transactions on a fresh store with the same schema and pragmas.
//   Goal: at most 2× per save.
// - picker: the people picker over the 10,000 people drawn by the GTK renderer, timed to
//   the first frame showing rows, against a bare GtkListView over a GtkStringList of the
//   same names in a window of the same size. Goal: at most 2×; the resident memory after.
// - memory: the resident peak of ten searches that each return all 10,000 people. Goal:
//   the tenth's peak is no more than 10 % above the second's.
// The stores live in a folder beside the bench's executable (the build's file system, not
// a tmpfs). sqlite3 comes from Debian (scripts/setup-deps). Arguments are ignored (bench/run
// passes Google Benchmark's).
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HollinLib/HLNInvokedUrlCommand.h"
#include "HollinLib/HLNPluginResult.h"
#include "Plugins/contacts/HLNContacts.h"
#include "bench/common/BenchDelegate.h"
#include "bench/common/Figures.h"
#include "platform/contacts/AddressBook.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/BackgroundQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/gtk/ViewRenderer.h"
#include "platform/screens/ContactScreens.h"

namespace {

using Clock = std::chrono::steady_clock;
using plat::PropertyId;
constexpr int kPeople = 10000;
constexpr int kSaves = 1000;
constexpr int kRounds = 5;
const char* const sqlitePath = "/usr/bin/sqlite3";
const char* const kFragment = "ann";

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

using bench::BenchDelegate;
using bench::resetPeak;
using bench::statusKiB;

// Runs the main queue until the delegate has the answer; the longest pass is kept in `hold`.
BenchDelegate::Final runUntilAnswered(BenchDelegate& delegate, Clock::duration& hold)
{
    for (;;) {
        if (auto answer = delegate.takeFinal())
            return std::move(*answer);
        const auto start = Clock::now();
        const std::size_t ran = plat::MainQueue::shared().runOnePass();
        if (ran)
            hold = std::max(hold, Clock::now() - start);
        else
            ::usleep(20);
    }
}

// Runs the sqlite3 shell on `database` with `input` on its standard input and its output
// sent to `output`; seconds taken, or 0 when it failed.
double timeShell(const std::string& database, const std::string& inputPath, const std::string& outputPath)
{
    std::fflush(stdout);  // the child's freopen would write what is buffered once more
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!std::freopen(inputPath.c_str(), "r", stdin) || !std::freopen(outputPath.c_str(), "w", stdout))
            ::_exit(126);
        ::execl(sqlitePath, sqlitePath, "-batch", database.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds(Clock::now() - start) : 0;
}

const char* const kGiven[] = {"Anne", "Zoé", "Émile", "Jérôme", "Ana", "Björn", "Chloé", "Dáithí", "Hannah", "Łukasz",
                              "Noémie", "Søren", "Ines", "Joanna", "François", "Marianne"};
const char* const kFamily[] = {"Lefèvre", "Müller", "Ångström", "García", "Novák", "Þórsson", "Dubois", "Brannigan",
                               "Kowalska", "Østergaard", "Costa", "Johansson", "Rossi", "Nakamura"};

struct Person {
    std::string given, family, mobile, work, email, street;
};

Person person(int index)
{
    const int n = index + 1;
    return Person {kGiven[index % std::size(kGiven)], std::string(kFamily[(index / 7) % std::size(kFamily)]) + " " + std::to_string(n),
                   "+1 555 " + std::to_string(100000 + n), "+1 555 " + std::to_string(700000 + n),
                   "person" + std::to_string(n) + "@example.org", std::to_string(n) + " Rue de l'Église"};
}

std::shared_ptr<plat::ContactRecord> record(const Person& p)
{
    auto record = std::make_shared<plat::ContactRecord>();
    record->setValue(PropertyId::FirstName, p.given);
    record->setValue(PropertyId::LastName, p.family);
    plat::MultiValue phones(plat::PropertyKind::MultiString);
    phones.add(p.mobile, std::string(plat::contactLabel::Mobile));
    phones.add(p.work, std::string(plat::contactLabel::Work));
    record->setValue(PropertyId::Phone, phones);
    plat::MultiValue emails(plat::PropertyKind::MultiString);
    emails.add(p.email, std::string(plat::contactLabel::Home));
    record->setValue(PropertyId::Email, emails);
    plat::MultiValue addresses(plat::PropertyKind::MultiDict);
    addresses.add(plat::ContactDictionary {{plat::contactKey::Street, p.street}, {plat::contactKey::City, "Montréal"}},
                  std::string(plat::contactLabel::Home));
    record->setValue(PropertyId::Address, addresses);
    return record;
}

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// The shell's search: the same fields, the same fragment, the same columns.
std::string shellSearch()
{
    const std::string like = std::string("'%") + kFragment + "%'";
    return ".timeout 5000\n"
           "SELECT json_group_array(json_object('id', r.id,"
           " 'name', json_object('givenName', (SELECT text_value FROM value_prop WHERE record_id = r.id AND property = 0),"
           " 'familyName', (SELECT text_value FROM value_prop WHERE record_id = r.id AND property = 1)),"
           " 'phoneNumbers', (SELECT json_group_array(json_object('id', identifier, 'type', label, 'value', text_value))"
           " FROM mv_entry WHERE record_id = r.id AND property = 12),"
           " 'emails', (SELECT json_group_array(json_object('id', identifier, 'type', label, 'value', text_value))"
           " FROM mv_entry WHERE record_id = r.id AND property = 11)))"
           " FROM record r WHERE EXISTS (SELECT 1 FROM value_prop v WHERE v.record_id = r.id AND v.property IN (0, 1, 2, 3, 4, 5)"
           " AND v.text_value LIKE " + like + ") OR EXISTS (SELECT 1 FROM mv_entry e WHERE e.record_id = r.id"
           " AND e.property IN (11, 12) AND e.text_value LIKE " + like + ");\n";
}

// The shell's saves: one transaction per person, as the plugin's save writes them.
std::string shellSaves()
{
    std::string sql = ".timeout 5000\nPRAGMA foreign_keys = ON;\n";
    for (int index = 0; index < kSaves; ++index) {
        const Person p = person(kPeople + index);
        sql += "BEGIN IMMEDIATE;\nINSERT INTO record (record_type, created, modified) VALUES (0, 1e9, 1e9);\n"
               "INSERT INTO value_prop (record_id, property, text_value) VALUES (last_insert_rowid(), 0, " + quoted(p.given)
               + ");\nINSERT INTO value_prop (record_id, property, text_value) SELECT max(id), 1, " + quoted(p.family)
               + " FROM record;\n"
               "INSERT INTO mv_list (record_id, property, kind, next_identifier) SELECT max(id), 12, 257, 2 FROM record;\n"
               "INSERT INTO mv_entry (record_id, property, identifier, position, label, text_value) SELECT max(id), 12, 0, 0, "
               + quoted(plat::contactLabel::Mobile) + ", " + quoted(p.mobile) + " FROM record;\n"
               "INSERT INTO mv_entry (record_id, property, identifier, position, label, text_value) SELECT max(id), 12, 1, 1, "
               + quoted(plat::contactLabel::Work) + ", " + quoted(p.work) + " FROM record;\n"
               "INSERT INTO mv_list (record_id, property, kind, next_identifier) SELECT max(id), 11, 257, 1 FROM record;\n"
               "INSERT INTO mv_entry (record_id, property, identifier, position, label, text_value) SELECT max(id), 11, 0, 0, "
               + quoted(plat::contactLabel::Home) + ", " + quoted(p.email) + " FROM record;\nCOMMIT;\n";
    }
    return sql;
}

HLNValue savedContact(const Person& p)
{
    return {{"name", {{"givenName", p.given}, {"familyName", p.family}}},
            {"phoneNumbers", HLNValue::array({{{"type", "mobile"}, {"value", p.mobile}}, {{"type", "work"}, {"value", p.work}}})},
            {"emails", HLNValue::array({{{"type", "home"}, {"value", p.email}}})}};
}

// Presents what `make` builds in a 400×700 window and runs GLib's loop until the list in it
// holds rows and a frame was painted after that; seconds from the start.
double timeToFirstRows(const std::function<GtkWidget*()>& make, GtkWidget*& window)
{
    const auto start = Clock::now();
    GtkWidget* child = make();
    window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 700);
    gtk_window_set_child(GTK_WINDOW(window), child);
    gtk_window_present(GTK_WINDOW(window));
    auto findList = [&](auto&& self, GtkWidget* widget) -> GtkWidget* {
        if (GTK_IS_LIST_VIEW(widget))
            return widget;
        for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
            if (GtkWidget* found = self(self, c))
                return found;
        return nullptr;
    };
    bool painted = false;
    gulong handler = 0;
    GdkFrameClock* clock = nullptr;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!painted && Clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        plat::MainQueue::shared().runOnePass();
        GtkWidget* list = findList(findList, window);
        if (!handler && list && gtk_widget_get_first_child(list) && gtk_widget_get_first_child(gtk_widget_get_first_child(list))) {
            clock = gtk_widget_get_frame_clock(window);
            if (clock)
                handler = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* flag) { *flag = true; }),
                                                   &painted);
        }
    }
    const double taken = seconds(Clock::now() - start);
    if (handler)
        g_signal_handler_disconnect(clock, handler);
    return painted ? taken : 0;
}

void destroyWindow(GtkWidget* window)
{
    gtk_window_destroy(GTK_WINDOW(window));
    for (int i = 0; i < 50; ++i)
        g_main_context_iteration(nullptr, FALSE);
}

}  // namespace

int main()
{
    plat::MainQueue::shared().reset();  // this thread is the main thread, before any task is posted
    if (!std::filesystem::exists(sqlitePath)) {
        std::printf("sqlite3 missing (scripts/setup-deps installs it): no figures\n");
        return 0;
    }
    // Beside the executable: the build's file system.
    const std::string dir = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "contacts-bench";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    plat::AppDirs::setCurrent(plat::AppDirs::create("org.hollin.bench.contacts", dir + "/container"));
    const std::string database = dir + "/contacts.sqlite3";
    auto store = plat::AddressBookStore::open(database);
    if (!store->openError().empty()) {
        std::printf("the store did not open: %s\n", store->openError().c_str());
        return 1;
    }
    {
        auto book = store->createAddressBook();
        for (int index = 0; index < kPeople; ++index)
            book->addRecord(record(person(index)));
        if (!book->save()) {
            std::printf("the people could not be saved: %s\n", book->lastError().c_str());
            return 1;
        }
    }
    plat::AddressBookStore::setShared(store);
    auto delegate = std::make_shared<BenchDelegate>();
    auto contacts = std::make_shared<HLNContacts>();
    contacts->setCommandDelegate(delegate);
    contacts->pluginInitialize();
    int calls = 0;
    Clock::duration hold {};
    BenchDelegate::Final answer;
    auto run = [&](const std::string& action, HLNValue arguments) {
        const HLNInvokedUrlCommand command(std::move(arguments), "Contacts" + std::to_string(++calls), "Contacts", action);
        if (action == "search")
            contacts->search(command);
        else
            contacts->save(command);
        answer = runUntilAnswered(*delegate, hold);
    };

    // --- search ---
    const HLNValue fields = HLNValue::array({"name", "phoneNumbers", "emails"});
    const std::string searchSql = dir + "/search.sql";
    std::ofstream(searchSql) << shellSearch();
    std::vector<double> ours, theirs;
    std::size_t found = 0;
    for (int round = 0; round < kRounds; ++round) {
        hold = {};
        const auto start = Clock::now();
        run("search", {fields, {{"filter", kFragment}, {"multiple", true}, {"desiredFields", fields}}});
        ours.push_back(seconds(Clock::now() - start));
        found = HLNValue::parse(answer.text).size();
        theirs.push_back(timeShell(database, searchSql, dir + "/search.out"));
    }
    const Clock::duration searchHold = hold;
    std::ifstream shellOut(dir + "/search.out");
    const std::string shellText((std::istreambuf_iterator<char>(shellOut)), std::istreambuf_iterator<char>());
    const auto shellFound = shellText.empty() ? 0 : HLNValue::parse(shellText, nullptr, false).size();
    std::printf("median of %d rounds, milliseconds\n", kRounds);
    std::printf("%-34s %10s %10s %8s %6s\n", "operation", "plugin", "sqlite3", "ratio", "goal");
    std::printf("%-34s %10.1f %10.1f %8.2f %6s  (%zu found, the shell %zu; longest main-thread hold %.1f ms)\n",
                "search 10,000 for \"ann\"", median(ours) * 1e3, median(theirs) * 1e3,
                median(theirs) > 0 ? median(ours) / median(theirs) : 0.0, "<= 4", found,
                static_cast<std::size_t>(shellFound), seconds(searchHold) * 1e3);

    // --- memory: ten searches returning everyone ---
    std::vector<std::uint64_t> peaks;
    for (int round = 0; round < 10; ++round) {
        resetPeak();
        run("search", {fields, {{"filter", ""}, {"multiple", true}, {"desiredFields", fields}}});
        peaks.push_back(statusKiB("VmHWM:"));
    }
    std::printf("%-34s second %.1f MiB, tenth %.1f MiB: %+.1f %% (goal <= +10 %%; %zu returned each)\n",
                "resident peak of 10 full searches", peaks[1] / 1024.0, peaks[9] / 1024.0,
                (static_cast<double>(peaks[9]) / static_cast<double>(peaks[1]) - 1) * 100,
                HLNValue::parse(answer.text).size());

    // --- save ---
    const std::string saveStore = dir + "/saves.sqlite3";
    const std::string shellStore = dir + "/shell-saves.sqlite3";
    std::filesystem::remove(saveStore);
    std::filesystem::remove(shellStore);
    plat::AddressBookStore::setShared(plat::AddressBookStore::open(saveStore));
    plat::AddressBookStore::open(shellStore);  // the same schema and pragmas, empty
    const auto saveStart = Clock::now();
    int saved = 0;
    for (int index = 0; index < kSaves; ++index) {
        run("save", {savedContact(person(kPeople + index))});
        saved += answer.status == static_cast<int>(HLNResultStatus::OK);
    }
    const double ourSave = seconds(Clock::now() - saveStart) / kSaves;
    const std::string savesSql = dir + "/saves.sql";
    std::ofstream(savesSql) << shellSaves();
    const double shellSave = timeShell(shellStore, savesSql, dir + "/saves.out") / kSaves;
    std::printf("%-34s %10.3f %10.3f %8.2f %6s  (%d of %d saved)\n", "save (per creation)", ourSave * 1e3,
                shellSave * 1e3, shellSave > 0 ? ourSave / shellSave : 0.0, "<= 2", saved, kSaves);
    plat::AddressBookStore::setShared(store);

    // --- picker ---
    if (!gtk_init_check()) {
        std::printf("no display (bench/run runs under xvfb-run): no picker figures\n");
        return 0;
    }
    std::vector<std::string> names;
    for (const auto& person : store->createAddressBook()->allPeople())
        names.push_back(plat::PeopleListViewController::displayName(*person));
    std::vector<double> pickers, bares, models;
    std::uint64_t pickerKiB = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::shared_ptr<plat::PeoplePickerController> picker;
        std::unique_ptr<plat::gtk::ViewRenderer> renderer;
        GtkWidget* window = nullptr;
        pickers.push_back(timeToFirstRows(
            [&] {
                const auto modelStart = Clock::now();
                picker = plat::PeoplePickerController::create(store->createAddressBook());
                picker->view()->setFrame(plat::Rect(0, 0, 400, 700));
                models.push_back(seconds(Clock::now() - modelStart));
                renderer = std::make_unique<plat::gtk::ViewRenderer>(picker->view());
                return renderer->rootWidget();
            },
            window));
        pickerKiB = statusKiB("VmRSS:");
        gtk_window_set_child(GTK_WINDOW(window), nullptr);
        renderer.reset();
        destroyWindow(window);
        bares.push_back(timeToFirstRows(
            [&] {
                std::vector<const char*> strings;
                for (const auto& name : names)
                    strings.push_back(name.c_str());
                strings.push_back(nullptr);
                GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
                g_signal_connect(factory, "setup", G_CALLBACK(+[](GtkListItemFactory*, GtkListItem* item) {
                                     gtk_list_item_set_child(item, gtk_label_new(nullptr));
                                 }),
                                 nullptr);
                g_signal_connect(factory, "bind", G_CALLBACK(+[](GtkListItemFactory*, GtkListItem* item) {
                                     gtk_label_set_text(GTK_LABEL(gtk_list_item_get_child(item)),
                                                        gtk_string_object_get_string(
                                                            GTK_STRING_OBJECT(gtk_list_item_get_item(item))));
                                 }),
                                 nullptr);
                GtkWidget* list = gtk_list_view_new(
                    GTK_SELECTION_MODEL(gtk_no_selection_new(G_LIST_MODEL(gtk_string_list_new(strings.data())))), factory);
                GtkWidget* scrolled = gtk_scrolled_window_new();
                gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), list);
                return scrolled;
            },
            window));
        destroyWindow(window);
    }
    std::printf("%-34s %10.1f %10.1f %8.2f %6s  (bare GtkListView over a GtkStringList; of ours %.1f ms reading and "
                "sorting the people; resident %.1f MiB)\n",
                "picker over 10,000, first rows", median(pickers) * 1e3, median(bares) * 1e3,
                median(bares) > 0 ? median(pickers) / median(bares) : 0.0, "<= 2", median(models) * 1e3,
                pickerKiB / 1024.0);
    contacts.reset();
    std::filesystem::remove_all(dir);
    return 0;
}
