// The new-person screen: the empty form with Cancel and Done.
#include "platform/screens/ContactScreens.h"

#include "platform/foundation/Log.h"
#include "platform/screens/ContactScreensParts.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"

namespace plat {

using namespace contactscreens;

void NewPersonViewController::loadView()
{
    auto view = screenView();
    // Loads the form with no record, so it starts empty.
    m_form->load(nullptr);
    m_table = addTable(*view, 0);
    m_table->setDataSource(m_form);
    m_table->setDelegate(m_form);
    setView(view);
    navigationItem()->setTitle("New Contact");
    // The bar button actions hold weak references and cast back to this type, so the navigation
    // item never keeps the screen alive.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    navigationItem()->setLeftBarButtonItem(BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel, [weakSelf] {
        if (auto self = std::static_pointer_cast<NewPersonViewController>(weakSelf.lock()))
            self->cancel();
    }));
    // Done reads the form's current fields at the moment it is tapped.
    navigationItem()->setRightBarButtonItems({BarButtonItem::withSystemItem(BarButtonSystemItem::Done, [weakSelf] {
        if (auto self = std::static_pointer_cast<NewPersonViewController>(weakSelf.lock()))
            self->complete(self->m_form->fields());
    })});
}

bool NewPersonViewController::complete(const PersonFields& fields)
{
    // Returns false once a result has been reported, or when there is no book, so a second Done
    // never adds a second record.
    if (m_reported || !m_book)
        return false;
    auto person = std::make_shared<ContactRecord>();
    fields.applyTo(*person);
    // If adding or saving fails, the record is removed again and the error is logged. m_reported
    // stays false, so the person can try again.
    if (!m_book->addRecord(person) || !m_book->save()) {
        log("The new person could not be saved: " + m_book->lastError());
        m_book->removeRecord(person);
        return false;
    }
    // Set before the delegate call, so a delegate that calls cancel() or complete() again gets no
    // second report.
    m_reported = true;
    if (auto delegate = m_delegate.lock())
        delegate->newPersonDidComplete(*this, person);
    return true;
}

void NewPersonViewController::cancel()
{
    if (m_reported)
        return;
    // Cancel reports a null record and is ignored after any earlier report.
    m_reported = true;
    if (auto delegate = m_delegate.lock())
        delegate->newPersonDidComplete(*this, nullptr);
}

}  // namespace plat
