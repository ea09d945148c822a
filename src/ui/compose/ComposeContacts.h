#pragma once

namespace qb {

class ContactBook;
class MailStore;

// The contact book every composer's recipient fields complete from: the
// application's one, which follows the store; none without one.
ContactBook *composeContacts(MailStore *store);

} // namespace qb
