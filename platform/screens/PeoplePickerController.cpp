// The contacts picker: a navigation controller over the people list, with Cancel.
#include "platform/screens/ContactScreens.h"

#include "platform/foundation/Log.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"

namespace plat {

std::shared_ptr<PeoplePickerController> PeoplePickerController::create(std::shared_ptr<AddressBook> book)
{
    return create<PeoplePickerController>(std::move(book));
}

// Builds the people list as the root screen of this navigation controller. It must run after the
// controller is owned by a shared_ptr; otherwise weak_from_this() is empty and both callbacks
// below do nothing.
void PeoplePickerController::setUp(std::shared_ptr<AddressBook> book)
{
    m_book = std::move(book);
    m_list = std::make_shared<PeopleListViewController>(m_book);
    m_list->navigationItem()->setTitle("Contacts");
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    // Both closures capture the controller weakly, because the list and its bar button are held by
    // it and a strong capture would keep it alive.
    m_list->onSelect = [weakSelf](std::int32_t id) {
        if (auto self = std::static_pointer_cast<PeoplePickerController>(weakSelf.lock()))
            self->select(id);
    };
    m_list->navigationItem()->setRightBarButtonItems({BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel, [weakSelf] {
        if (auto self = std::static_pointer_cast<PeoplePickerController>(weakSelf.lock()))
            self->cancel();
    })});
    pushViewController(m_list, false);
}

void PeoplePickerController::search(std::string text) { m_list->setSearchText(std::move(text)); }

bool PeoplePickerController::select(std::int32_t id)
{
    // Returns false for an id the list does not show, or for one whose person is gone from the
    // book. It returns true once the person is found, whether or not a delegate is listening.
    if (!m_list->lists(id))
        return false;
    auto person = m_book->personWithId(id);
    if (!person) {
        log("PeoplePicker: the person picked is no longer in the address book");
        return false;
    }
    if (auto delegate = m_delegate.lock())
        delegate->peoplePickerDidSelectPerson(*this, person);
    return true;
}

void PeoplePickerController::cancel()
{
    if (auto delegate = m_delegate.lock())
        delegate->peoplePickerDidCancel(*this);
}

}  // namespace plat
