/*
 * Looks up the store's contact book, passing a null store through as null.
 */
#include "ui/compose/ComposeContacts.h"

#include "contacts/ContactBook.h"

namespace qb {

ContactBook *composeContacts(MailStore *store)
{
    return store ? ContactBook::of(*store) : nullptr;
}

} // namespace qb
