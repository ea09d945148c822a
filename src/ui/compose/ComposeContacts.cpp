#include "ui/compose/ComposeContacts.h"

#include "mail/contacts/ContactBook.h"
#include "mail/store/MailStore.h"

namespace qb {

ContactBook *composeContacts(MailStore *store)
{
    if (!store)
        return nullptr;
    static const QString name = QStringLiteral("composeContacts");
    if (auto *book = store->findChild<ContactBook *>(name, Qt::FindDirectChildrenOnly))
        return book;
    // Parented to the store, so it goes with it and never outlives it.
    ContactBook *book = ContactBook::forStore(*store, store);
    book->setObjectName(name);
    return book;
}

} // namespace qb
