#pragma once

#include "contacts/ContactIndex.h"
#include "mail/model/MailFolder.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"
#include "mail/settings/MailPreferences.h"

namespace qb::test {

// The contacts a whole build makes of what the store and settings hold now.
inline QList<Contact> contactsBuiltFrom(const MailStore &store, const MailPreferences &prefs)
{
    ContactIndex::Inputs in;
    in.messages = store.storedMessages().all();
    for (const MailFolder &f : store.directory().folders())
        in.folderRoles.insert(f.id(), f.role);
    in.ownAddresses = store.directory().ownAddresses();
    in.recentRecipients = prefs.recentRecipients();
    return ContactIndex::build(in);
}

} // namespace qb::test
