/*
 * Implements the contacts plugin's page actions: creating, showing, choosing, picking, searching,
 * saving and removing address-book people, each answered through the command delegate with a
 * result or an error code. Access goes through openAddressBook, where HLNAddressBookHelper asks
 * the store and hands a book or an error code back on the main queue. Screens are presented on the
 * host view controller, and their answers are sent once the dismissal has run. Search and save do
 * their work in background tasks; save's photo is fetched after access is granted, then handed to
 * the writer through a loader. Callbacks hold the plugin weakly and do nothing once it is gone.
 */
#include "Plugins/contacts/HLNContacts.h"

#include <cmath>

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNViewController.h"
#include "Plugins/contacts/HLNContact.h"
#include "Plugins/contacts/HLNContactPhoto.h"
#include "Plugins/file/HLNFile.h"
#include "HollinLib/HLNPluginHost.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Text.h"

using plat::AddressBook;
using plat::AddressBookStore;
using plat::ContactRecord;

namespace {

// A record id the page sent, read with the host's integer reading; one outside the signed
// 32-bit range names no record.
std::optional<std::int32_t> recordId(std::int64_t id)
{
    // Rejecting out-of-range ids keeps a truncated value from reaching personWithId: 4294967296
    // gives no id, while -1 passes unchanged.
    if (id < INT32_MIN || id > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(id);
}

// The same reading of a value inside a dictionary.
std::int64_t integerValue(const HLNValue& value)
{
    // The value is wrapped as a one-argument command so that integerArgumentAtIndex's conversion
    // applies, and ids inside dictionaries read the same as ids passed as arguments.
    return HLNInvokedUrlCommand(HLNValue::array({value}), HLNCallbackId(), {}, {}).integerArgumentAtIndex(0);
}

const HLNValue* member(const HLNValue& object, const char* name)
{
    // A non-object (null, an array, a string) answers the same as a missing key.
    if (!object.is_object())
        return nullptr;
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

bool boolWhenNumber(const HLNValue* value)
{
    // Strings and null count as false, so the string "true" is false here; existsValue is the
    // reader that accepts strings.
    if (!value || (!value->is_number() && !value->is_boolean()))
        return false;
    return value->is_boolean() ? value->get<bool>() : value->get<double>() != 0;
}

std::string filterText(const HLNValue* filter)
{
    if (!filter)
        return {};
    if (filter->is_string())
        return filter->get<std::string>();
    if (filter->is_number()) {
        // Integers keep their dump; whole floats below 1e15 in magnitude print without a fraction
        // (5551234.0 gives "5551234"), and other floats keep their dump. Booleans, objects and
        // arrays give an empty filter, which search treats as no filter.
        if (!filter->is_number_float())
            return filter->dump();
        const double number = filter->get<double>();
        if (std::floor(number) == number && std::fabs(number) < 1e15)
            return std::to_string(static_cast<long long>(number));
        return filter->dump();
    }
    return {};
}

}  // namespace

// --- access ---

void HLNAddressBookHelper::createAddressBook(Completion completion, std::function<void()> whenGranted)
{
    auto store = AddressBookStore::shared();
    store->requestAccess([store, completion = std::move(completion),
                          whenGranted = std::move(whenGranted)](plat::ErrorOr<bool> granted) mutable {
        // whenGranted runs on whichever thread the store answers on, before the answer is posted
        // to the main queue; save relies on that order to have its photo fetched before the writer
        // runs.
        if (granted && *granted && whenGranted)
            whenGranted();
        plat::MainQueue::shared().post([store, completion = std::move(completion), granted = std::move(granted)] {
            // The outcomes in order: a failed request and a book that cannot be opened both give
            // UnknownError, a refusal gives PermissionDenied, and only a granted, opened book
            // reaches the completion.
            if (granted.isError()) {
                plat::log("Contacts: the access request failed: " + granted.error().reason());
                return completion(nullptr, HLNAddressBookAccessError(HLNContacts::UnknownError));
            }
            if (!*granted)
                return completion(nullptr, HLNAddressBookAccessError(HLNContacts::PermissionDenied));
            auto book = store->createAddressBook();
            if (!book) {
                plat::log("Contacts: the address book cannot be opened: " + store->openError()->reason());
                return completion(nullptr, HLNAddressBookAccessError(HLNContacts::UnknownError));
            }
            completion(std::move(book), std::nullopt);
        });
    });
}

void HLNDisplayContactViewController::viewWillDisappear(bool animated)
{
    // The base handler runs first; then, when this screen leaves, the whole presented navigation
    // is dismissed once.
    PersonViewController::viewWillDisappear(animated);
    // The second call, during the dismissal itself, finds nothing more to do.
    if (m_dismissing)
        return;
    if (auto presenter = presentingViewController()) {
        m_dismissing = true;
        presenter->dismissViewControllerAnimated(true);
    }
}

// --- the plugin ---

HLNContacts::HLNContacts() : m_photos(std::make_shared<HLNContactPhoto>())
{
    // Each action name the page calls is bound to its member function.
    addAction("newContact", &HLNContacts::newContact);
    addAction("displayContact", &HLNContacts::displayContact);
    addAction("chooseContact", &HLNContacts::chooseContact);
    addAction("pickContact", &HLNContacts::pickContact);
    addAction("search", &HLNContacts::search);
    addAction("save", &HLNContacts::save);
    addAction("remove", &HLNContacts::remove);
}

HLNContacts::~HLNContacts() = default;

void HLNContacts::send(HLNPluginResult result, const HLNCallbackId& callbackId)
{
    // With no delegate, the result is dropped without notice.
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, callbackId);
}

void HLNContacts::sendCode(int code, const HLNCallbackId& callbackId)
{
    // The bare integer code, as opposed to sendErrorObject's {"code": n}; each action chooses one
    // form through AccessAnswer.
    send(HLNPluginResult::resultWithStatusMessageAsInt(HLNResultStatus::Error, code), callbackId);
}

void HLNContacts::sendErrorObject(int code, const HLNCallbackId& callbackId)
{
    send(HLNPluginResult::resultWithStatusMessageAsDictionary(HLNResultStatus::Error, {{"code", code}}), callbackId);
}

bool HLNContacts::existsValue(const HLNValue& dictionary, const std::string& value, const std::string& key)
{
    // A string value matches case-insensitively ("TRUE" equals "true"). A non-string value matches
    // only when `value` is "true", and then through boolWhenNumber, so true or 1 match and "yes"
    // never does.
    const HLNValue* found = member(dictionary, key.c_str());
    if (!found)
        return false;
    if (found->is_string())
        return plat::lowercase(found->get<std::string>()) == plat::lowercase(value);
    if (plat::lowercase(value) == "true")
        return boolWhenNumber(found);
    return false;
}

void HLNContacts::openAddressBook(const HLNCallbackId& callbackId, AccessAnswer form,
                                  std::function<void(HLNContacts&, std::shared_ptr<AddressBook>)> then,
                                  std::function<void()> whenGranted)
{
    // The weak reference keeps a late access answer from touching a destroyed plugin.
    auto weakSelf = weakFromThis(this);
    HLNAddressBookHelper().createAddressBook(
        [weakSelf, callbackId, form, then = std::move(then)](std::shared_ptr<AddressBook> book,
                                                              std::optional<HLNAddressBookAccessError> error) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (book)
                return then(*self, std::move(book));
            // A missing error object answers code 0.
            const int code = static_cast<int>(error ? error->errorCode() : 0);
            if (form == AccessAnswer::ErrorObject)
                self->sendErrorObject(code, callbackId);
            else
                self->sendCode(code, callbackId);
        },
        std::move(whenGranted));
}

bool HLNContacts::presentScreen(const std::shared_ptr<plat::ViewController>& screen)
{
    auto host = hostViewController();
    if (!host)
        return false;
    host->presentViewController(screen, true);
    // A presentation counts as done only if the screen now has a presenter; a host that is already
    // presenting another screen leaves it without one, and the caller reports the refusal.
    return screen->presentingViewController() != nullptr;
}

void HLNContacts::dismissThen(plat::ViewController& screen, std::function<void()> then)
{
    // With no presenter, `then` runs at once, so the answer is still sent.
    if (auto presenter = screen.presentingViewController())
        presenter->dismissViewControllerAnimated(true, std::move(then));
    else
        then();
}

// --- screens ---

void HLNContacts::newContact(const HLNInvokedUrlCommand& command)
{
    const HLNCallbackId callbackId = command.callbackId();
    openAddressBook(callbackId, AccessAnswer::ErrorObject, [callbackId](HLNContacts& self, std::shared_ptr<AddressBook> book) {
        auto screen = std::make_shared<HLNNewContactsController>();
        screen->setAddressBook(std::move(book));
        // The plugin itself is the delegate, so newPersonDidComplete receives the outcome.
        screen->setDelegate(std::static_pointer_cast<plat::NewPersonDelegate>(weakFromThis(&self).lock()));
        screen->callbackId = callbackId;
        if (!self.presentScreen(plat::NavigationController::withRootViewController(screen))) {
            plat::log("Contacts: the new-contact screen cannot be shown (the host presents another screen, or none)");
            // A refused presentation answers OK with -1, the same id newPersonDidComplete sends
            // when no person is returned.
            self.send(HLNPluginResult::resultWithStatusMessageAsInt(HLNResultStatus::OK, -1), callbackId);
        }
    });
}

void HLNContacts::newPersonDidComplete(plat::NewPersonViewController& screen, const std::shared_ptr<ContactRecord>& person)
{
    // A null person (the screen was cancelled) is reported as id -1.
    const std::int32_t id = person ? person->id() : -1;
    HLNCallbackId callbackId;
    // When the screen is not this plugin's controller, the callback id stays default.
    if (auto* controller = dynamic_cast<HLNNewContactsController*>(&screen))
        callbackId = controller->callbackId;
    auto weakSelf = weakFromThis(this);
    // The answer is sent from the dismissal's completion, after the screen is gone.
    dismissThen(screen, [weakSelf, id, callbackId] {
        if (auto self = weakSelf.lock())
            self->send(HLNPluginResult::resultWithStatusMessageAsInt(HLNResultStatus::OK, id), callbackId);
    });
}

void HLNContacts::displayContact(const HLNInvokedUrlCommand& command)
{
    // An id outside 32 bits yields no id, which the book callback answers with UnknownError.
    const auto id = recordId(command.integerArgumentAtIndex(0));
    const HLNValue options = command.argumentAtIndexWithDefault(1, nullptr);
    // Editing is on only for an allowsEditing of "true" in any case, true, or a non-zero number.
    const bool allowsEditing = !options.is_null() && existsValue(options, "true", "allowsEditing");
    const HLNCallbackId callbackId = command.callbackId();
    openAddressBook(callbackId, AccessAnswer::ErrorObject, [callbackId, id, allowsEditing](HLNContacts& self,
                                                                                          std::shared_ptr<AddressBook> book) {
        auto person = id ? book->personWithId(*id) : nullptr;
        if (!person)
            return self.sendCode(UnknownError, callbackId);
        auto delegate = std::static_pointer_cast<plat::PersonViewDelegate>(weakFromThis(&self).lock());
        auto shown = std::make_shared<HLNDisplayContactViewController>();
        shown->setDisplayedPerson(person);
        shown->setAddressBook(book);
        shown->setDelegate(delegate);
        // The display screen sits above an empty root, so going back from it triggers its
        // viewWillDisappear, which dismisses the whole navigation.
        auto navigation = plat::NavigationController::withRootViewController(std::make_shared<plat::ViewController>());
        navigation->pushViewController(shown, true);
        // With editing allowed, an editable screen for the same person is pushed above the display
        // screen.
        if (allowsEditing) {
            auto editable = std::make_shared<plat::PersonViewController>();
            editable->setDisplayedPerson(person);
            editable->setAddressBook(book);
            editable->setDelegate(delegate);
            editable->setAllowsEditing(true);
            navigation->pushViewController(editable, true);
        }
        // No answer follows, on success as on a refused presentation.
        if (!self.presentScreen(navigation))
            plat::log("Contacts: the contact cannot be shown (the host presents another screen, or none)");
    });
}

bool HLNContacts::shouldPerformDefaultAction(plat::PersonViewController&, const std::shared_ptr<ContactRecord>&,
                                             plat::PropertyId, std::int32_t)
{
    // Every tapped property gets the screen's default action.
    return true;
}

void HLNContacts::chooseContact(const HLNInvokedUrlCommand& command)
{
    HLNValue options = command.argumentAtIndexWithDefault(0, nullptr);
    // A missing or non-object options value becomes an empty object, so the member lookups and
    // options.value below always have a dictionary to read.
    if (!options.is_object())
        options = HLNValue::object();
    auto store = AddressBookStore::shared();
    // Here no access is requested. A book that cannot be opened is logged, and the picker is still
    // created with whatever createAddressBook returned.
    auto book = store->createAddressBook();
    if (!book)
        plat::log("Contacts: the address book cannot be opened: " + store->openError()->reason());
    auto picker = plat::PeoplePickerController::create<HLNContactsPicker>(book);
    picker->setDelegate(std::static_pointer_cast<plat::PeoplePickerDelegate>(weakFromThis(this).lock()));
    picker->callbackId = command.callbackId();
    // Only a boolean or a number enables editing here; a string does not.
    picker->allowsEditing = boolWhenNumber(member(options, "allowsEditing"));
    picker->options = std::move(options);
    if (!presentScreen(picker)) {
        plat::log("Contacts: the people picker cannot be shown (the host presents another screen, or none)");
        // A refused presentation answers OperationCancelled.
        sendCode(OperationCancelled, command.callbackId());
    }
}

void HLNContacts::pickContact(const HLNInvokedUrlCommand& command)
{
    HLNValue fields = command.argumentAtIndexWithDefault(0, HLNValue::array());
    // A non-array or empty list selects every field.
    if (!fields.is_array() || fields.empty())
        fields = HLNValue::array({"*"});
    // The request is repackaged as a chooseContact command with the fields and editing off,
    // keeping the callback, class and method names, so a pick answers with the contact itself.
    auto chooser = std::make_shared<HLNInvokedUrlCommand>(
        HLNValue::array({{{"fields", fields}, {"allowsEditing", false}}}), command.callbackId(), command.className(),
        command.methodName());
    using Status = AddressBookStore::AuthorizationStatus;
    auto store = AddressBookStore::shared();
    // Authorized goes straight to the picker. Restricted or Denied answer PermissionDenied without
    // asking. Only NotDetermined falls through to an access request.
    switch (store->authorizationStatus()) {
    case Status::Authorized:
        return chooseContact(*chooser);
    case Status::Restricted:
    case Status::Denied:
        return sendCode(PermissionDenied, command.callbackId());
    case Status::NotDetermined:
        break;
    }
    auto weakSelf = weakFromThis(this);
    store->requestAccess([weakSelf, chooser](plat::ErrorOr<bool> granted) {
        // The answer is moved to the main queue before chooseContact runs, because chooseContact
        // presents a screen.
        plat::MainQueue::shared().post([weakSelf, chooser, granted = std::move(granted)] {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (granted && *granted)
                return self->chooseContact(*chooser);
            if (granted.isError())
                plat::log("Contacts: the access request failed: " + granted.error().reason());
            // A failed request answers UnknownError and a refusal PermissionDenied.
            self->sendCode(granted.isError() ? UnknownError : PermissionDenied, chooser->callbackId());
        });
    });
}

void HLNContacts::peoplePickerDidSelectPerson(plat::PeoplePickerController& pickerBase,
                                              const std::shared_ptr<ContactRecord>& person)
{
    auto* picker = dynamic_cast<HLNContactsPicker*>(&pickerBase);
    if (!picker)
        return;
    // With editing, the person screen is pushed and only the id is kept; the full dictionary is
    // built on cancel, after a fresh read.
    if (picker->allowsEditing) {
        auto screen = std::make_shared<plat::PersonViewController>();
        screen->setDisplayedPerson(person);
        screen->setAddressBook(picker->addressBook());
        screen->setDelegate(std::static_pointer_cast<plat::PersonViewDelegate>(weakFromThis(this).lock()));
        screen->setAllowsEditing(true);
        picker->pickedContactDictionary = {{"id", person->id()}};
        picker->pushViewController(screen, true);
        return;
    }
    HLNContact contact(person);
    picker->pickedContactDictionary =
        contact.toDictionary(HLNContact::calcReturnFields(picker->options.value("fields", HLNValue())));
    auto weakSelf = weakFromThis(this);
    // The dictionary and callback id are copied into the closure before the picker is dismissed.
    dismissThen(*picker, [weakSelf, result = picker->pickedContactDictionary, callbackId = picker->callbackId] {
        if (auto self = weakSelf.lock())
            self->send(HLNPluginResult::resultWithStatusMessageAsDictionary(HLNResultStatus::OK, result), callbackId);
    });
}

void HLNContacts::peoplePickerDidCancel(plat::PeoplePickerController& pickerBase)
{
    auto* picker = dynamic_cast<HLNContactsPicker*>(&pickerBase);
    if (!picker)
        return;
    if (picker->allowsEditing) {
        // A fresh read, so that edits made on the person screen come back.
        if (auto book = AddressBookStore::shared()->createAddressBook()) {
            // The id kept at selection is read back with the command's integer reading, and an id
            // outside 32 bits finds no person.
            const auto id = recordId(integerValue(picker->pickedContactDictionary.value("id", HLNValue(-1))));
            if (auto person = id ? book->personWithId(*id) : nullptr) {
                HLNContact contact(person);
                picker->pickedContactDictionary =
                    contact.toDictionary(HLNContact::calcReturnFields(picker->options.value("fields", HLNValue())));
            }
        }
    }
    // A person counts as picked when the dictionary holds an id other than -1; otherwise the
    // answer is OperationCancelled.
    const bool picked = picker->pickedContactDictionary.value("id", HLNValue(-1)) != HLNValue(-1);
    auto weakSelf = weakFromThis(this);
    dismissThen(*picker, [weakSelf, picked, result = picker->pickedContactDictionary, callbackId = picker->callbackId] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (!picked)
            return self->sendCode(OperationCancelled, callbackId);
        self->send(HLNPluginResult::resultWithStatusMessageAsDictionary(HLNResultStatus::OK, result), callbackId);
    });
}

// --- data ---

void HLNContacts::search(const HLNInvokedUrlCommand& command)
{
    const HLNValue fields = command.argumentAtIndex(0);
    const HLNValue options = command.argumentAtIndexWithDefault(1, nullptr);
    const HLNCallbackId callbackId = command.callbackId();
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    auto weakSelf = weakFromThis(this);
    // openAddressBook is called from a background task; its callback comes back on the main queue,
    // and a second background task does the reading.
    delegate->runInBackground([weakSelf, fields, options, callbackId] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        self->openAddressBook(callbackId, AccessAnswer::ErrorObject, [fields, options, callbackId](
                                                                         HLNContacts& self, std::shared_ptr<AddressBook> book) {
            // The book is this search's own: it moves to the background queue, where the
            // people are read, matched and converted; only the answer comes back.
            auto delegate = self.commandDelegate();
            if (!delegate)
                return;
            delegate->runInBackground([weakSelf = weakFromThis(&self), book = std::move(book), fields, options, callbackId] {
                HLNValue result = searchResult(*book, fields, options);
                if (auto self = weakSelf.lock())
                    self->send(HLNPluginResult::resultWithStatusMessageAsArray(HLNResultStatus::OK, std::move(result)),
                               callbackId);
            });
        });
    });
}

HLNValue HLNContacts::searchResult(AddressBook& book, const HLNValue& fields, const HLNValue& options)
{
    // With no options there is no filter, one result and the selection "*".
    std::string filter;
    bool multiple = false;
    HLNValue desired = HLNValue::array({"*"});
    const bool hasOptions = !options.is_null();
    if (hasOptions) {
        filter = filterText(member(options, "filter"));
        multiple = boolWhenNumber(member(options, "multiple"));
        // Absent, null or an empty list: the default fields. Anything else is the
        // selection, and something that is not a list selects none (ids only).
        const HLNValue* desiredFields = member(options, "desiredFields");
        if (desiredFields && !desiredFields->is_null() && !(desiredFields->is_array() && desiredFields->empty()))
            desired = *desiredFields;
    }
    const auto searchFields = HLNContact::calcReturnFields(fields);
    // With no options the selection passed to toDictionary is none; with options it is computed
    // from `desired`.
    const auto returnFields = hasOptions ? HLNContact::calcReturnFields(desired) : std::nullopt;
    std::vector<std::shared_ptr<ContactRecord>> matches;
    auto people = book.allPeople();
    // A filter tests every person against the search fields. With no filter, the first person is
    // taken, or every person when multiple is set.
    if (!filter.empty()) {
        for (const auto& person : people) {
            if (HLNContact(person).foundValue(filter, searchFields))
                matches.push_back(person);
        }
    } else if (!people.empty()) {
        matches = multiple ? std::move(people) : std::vector {people.front()};
    }
    HLNValue result = HLNValue::array();
    for (const auto& person : matches) {
        HLNContact contact(person);
        HLNValue item = contact.toDictionary(returnFields);
        if (!item.is_null())
            result.push_back(std::move(item));
        // Without multiple, only the first match is converted; if it converts to null, the answer
        // is an empty list.
        if (!multiple)
            break;
    }
    return result;
}

void HLNContacts::save(const HLNInvokedUrlCommand& command)
{
    const HLNValue contact = command.argumentAtIndex(0);
    const HLNCallbackId callbackId = command.callbackId();
    // Not a contact object: nothing to look up, nothing to write.
    if (!contact.is_object())
        return sendCode(IOError, callbackId);
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    // Photo files are read through the file plugin's file systems: made here, on the main
    // thread, when the page has not used the plugin yet, and only for a contact with a photo.
    auto photoURL = HLNContact::photoURLToLoad(contact, true);
    HLNFile::FileSystems fileSystems;
    if (photoURL && !photoURL->empty()) {
        // Asking the host for the "File" command instance when the file plugin is absent is what
        // lets pageFileSystems find file systems.
        if (!HLNFile::filePlugin())
            if (auto host = viewController())
                host->getCommandInstance("File");
        fileSystems = HLNFile::pageFileSystems(*this);
    }
    auto weakSelf = weakFromThis(this);
    auto photos = m_photos;
    delegate->runInBackground([weakSelf, contact, callbackId, photos, fileSystems, photoURL] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        // The photo is fetched here, off the main thread, once access is granted; the writer
        // then takes its bytes.
        auto photo = std::make_shared<HLNContact::PhotoLoad>();
        auto fetch = [photoURL, photo, photos, fileSystems] {
            if (photoURL && !photoURL->empty())
                *photo = photos->load(*photoURL, fileSystems);
        };
        self->openAddressBook(
            callbackId, AccessAnswer::Code,
            [contact, callbackId, photoURL, photo](HLNContacts& self, std::shared_ptr<AddressBook> book) {
                std::shared_ptr<ContactRecord> existing;
                // An update requires an id that is present, not null, within 32 bits and found in
                // the book; anything else writes a new record.
                if (const HLNValue* id = member(contact, "id"); id && !id->is_null())
                    if (auto id32 = recordId(integerValue(*id)))
                        existing = book->personWithId(*id32);
                const bool asUpdate = existing != nullptr;
                HLNContact written = asUpdate ? HLNContact(existing) : HLNContact();
                // The fetched load is returned only for the URL that was fetched; any other URL
                // gets an empty load with no bytes and no reason.
                auto loader = [&](const std::string& url) {
                    return photoURL && url == *photoURL ? *photo : HLNContact::PhotoLoad {};
                };
                bool ok = written.setFromContactDict(contact, asUpdate, loader);
                // A new record is added to the book only after writing it succeeded, and the book
                // is saved only after both steps succeed.
                if (ok && !asUpdate)
                    ok = book->addRecord(written.record());
                if (ok) {
                    // A failed save is logged and answered with IOError, as are a refused write
                    // and a failed add.
                    if (auto saved = book->save(); saved.isError()) {
                        plat::log("Contacts: the address book could not be saved: " + saved.error().reason());
                        ok = false;
                    }
                }
                if (!ok)
                    return self.sendCode(IOError, callbackId);
                // The answer is the written record limited to the default fields, so it carries
                // the id of a newly created person.
                self.send(HLNPluginResult::resultWithStatusMessageAsDictionary(
                               HLNResultStatus::OK, written.toDictionary(HLNContact::defaultFields())),
                           callbackId);
            },
            fetch);
    });
}

void HLNContacts::remove(const HLNInvokedUrlCommand& command)
{
    const HLNValue argument = command.argumentAtIndex(0);
    // A missing or non-numeric argument is expected to read as -1, which is answered with
    // InvalidArgument.
    const std::int64_t id = command.integerArgumentAtIndex(0);
    const HLNCallbackId callbackId = command.callbackId();
    openAddressBook(callbackId, AccessAnswer::Code, [argument, id, callbackId](HLNContacts& self,
                                                                              std::shared_ptr<AddressBook> book) {
        // These checks run inside the callback, so access is requested even for a bad argument.
        if (argument.is_null() || id == -1)
            return self.sendCode(InvalidArgument, callbackId);
        auto id32 = recordId(id);
        auto person = id32 ? book->personWithId(*id32) : nullptr;
        if (!person)
            return self.sendCode(UnknownError, callbackId);
        // A removal the book refuses becomes a notInBook error, so both that refusal and a failed
        // save are logged and answered with IOError.
        plat::ErrorOr<void> removed = book->removeRecord(person) ? book->save() : plat::AddressBook::notInBook();
        if (removed.isError()) {
            plat::log("Contacts: the person could not be removed: " + removed.error().reason());
            return self.sendCode(IOError, callbackId);
        }
        self.send(HLNPluginResult::resultWithStatus(HLNResultStatus::OK), callbackId);
    });
}
