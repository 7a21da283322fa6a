#pragma once
// HLNContacts (service "Contacts"): the user's address book for the page.
// - newContact: the new-person screen; answers the new record's id, or -1 when cancelled.
// - displayContact(id, {allowsEditing}): shows a person (editable on top when asked);
//   never answers on success.
// - chooseContact({allowsEditing, fields}) and pickContact(fields): the people picker;
//   answers the picked person's contact object limited to the fields, 6 when closed
//   without a pick.
// - search(fields, {filter, multiple, desiredFields}), save(contact), remove(id). The
//   desired fields: absent, null or an empty list, the default fields;
//   anything but a list selects none (contacts with their id only).
// Error codes: 0 generic (no address book, no such record), 1 invalid argument, 4 the
// address book refused the change, 6 cancelled, 20 access refused. search and
// displayContact answer access failures as an error object {code}, save and remove as a
// bare number.
//
// Threads: actions arrive on the main thread; search and save move to the background
// queue, which asks for access (and, for save, fetches the photo). A search's book is its
// own: the reading, matching and conversion run on the background queue and only the
// answer reaches the main thread. Every other address-book step and every screen change
// runs on the main thread.
//
// Hardened: record ids are read as 64-bit values, and one outside the signed 32-bit range
// names no record (never wrapped onto another person); newContact answers when the address
// book cannot be opened; a screen action the host cannot present answers as a cancel.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "HollinLib/HLNPlugin.h"
#include "HollinLib/HLNPluginResult.h"
#include "HollinLib/HLNValue.h"
#include "platform/screens/ContactScreens.h"

class HLNContactPhoto;

// Why the address book did not open: 0 an error, 20 access refused.
class HLNAddressBookAccessError {
public:
    explicit HLNAddressBookAccessError(std::uint64_t code) : m_errorCode(code) {}
    std::uint64_t errorCode() const { return m_errorCode; }

private:
    std::uint64_t m_errorCode;
};

// Opens the shared address book after asking for access. The completion runs on the main
// thread with the address book, or none and the access error. `whenGranted`, when given,
// runs first on the access answer's thread (off the main thread) once access is granted.
class HLNAddressBookHelper {
public:
    using Completion = std::function<void(std::shared_ptr<plat::AddressBook>, std::optional<HLNAddressBookAccessError>)>;
    void createAddressBook(Completion completion, std::function<void()> whenGranted = {});
};

// The people picker with the request it answers.
class HLNContactsPicker : public plat::PeoplePickerController {
public:
    bool allowsEditing = false;
    HLNCallbackId callbackId;
    HLNValue options = HLNValue::object();
    HLNValue pickedContactDictionary = {{"id", -1}};
};

class HLNNewContactsController : public plat::NewPersonViewController {
public:
    HLNCallbackId callbackId;
};

// The shown person: when it is about to disappear, its presenter dismisses the whole screen.
class HLNDisplayContactViewController : public plat::PersonViewController {
public:
    void viewWillDisappear(bool animated) override;

private:
    bool m_dismissing = false;
};

class HLNContacts : public HLNPlugin,
                    public plat::PeoplePickerDelegate,
                    public plat::PersonViewDelegate,
                    public plat::NewPersonDelegate {
public:
    static constexpr const char* kClassName = "HLNContacts";
    enum ErrorCode { UnknownError = 0, InvalidArgument = 1, IOError = 4, OperationCancelled = 6, PermissionDenied = 20 };

    HLNContacts();
    ~HLNContacts() override;
    std::string className() const override { return kClassName; }

    void newContact(const HLNInvokedUrlCommand& command);
    void displayContact(const HLNInvokedUrlCommand& command);
    void chooseContact(const HLNInvokedUrlCommand& command);
    void pickContact(const HLNInvokedUrlCommand& command);
    void search(const HLNInvokedUrlCommand& command);
    void save(const HLNInvokedUrlCommand& command);
    void remove(const HLNInvokedUrlCommand& command);

    // Whether dict[key] is there and means `value` ignoring case: the string in any case, or
    // (for "true") the boolean true or a non-zero number.
    static bool existsValue(const HLNValue& dictionary, const std::string& value, const std::string& key);

    // The screens' delegate calls.
    void peoplePickerDidSelectPerson(plat::PeoplePickerController& picker,
                                     const std::shared_ptr<plat::ContactRecord>& person) override;
    void peoplePickerDidCancel(plat::PeoplePickerController& picker) override;
    bool shouldPerformDefaultAction(plat::PersonViewController& screen,
                                    const std::shared_ptr<plat::ContactRecord>& person, plat::PropertyId property,
                                    std::int32_t identifier) override;
    void newPersonDidComplete(plat::NewPersonViewController& screen,
                              const std::shared_ptr<plat::ContactRecord>& person) override;

private:
    void send(HLNPluginResult result, const HLNCallbackId& callbackId);
    void sendCode(int code, const HLNCallbackId& callbackId);
    void sendErrorObject(int code, const HLNCallbackId& callbackId);
    // Opens the address book (asking for access), then runs `then` on the main thread; when it
    // does not open, answers the access error's code in `form`.
    enum class AccessAnswer { ErrorObject, Code };
    void openAddressBook(const HLNCallbackId& callbackId, AccessAnswer form,
                         std::function<void(HLNContacts&, std::shared_ptr<plat::AddressBook>)> then,
                         std::function<void()> whenGranted = {});
    // The people of `book` that match the search's filter in `fields`, as contact objects
    // with the options' fields; any thread (the book's own, for the time of the call).
    static HLNValue searchResult(plat::AddressBook& book, const HLNValue& fields, const HLNValue& options);
    // Presents on the host's view controller; false when the host refuses (or has none).
    bool presentScreen(const std::shared_ptr<plat::ViewController>& screen);
    // Dismisses a screen presented on the host, then runs `then` (at once when it is not presented).
    static void dismissThen(plat::ViewController& screen, std::function<void()> then);

    std::shared_ptr<HLNContactPhoto> m_photos;
};
