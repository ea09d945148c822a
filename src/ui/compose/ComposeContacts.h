#pragma once

namespace qb {

class ContactBook;
class MailStore;

// The one contact book every composer's recipient fields complete from,
// kept by the store it reads (built on first use); none without a store.
ContactBook *composeContacts(MailStore *store);

} // namespace qb
