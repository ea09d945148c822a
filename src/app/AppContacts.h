#pragma once

#include <memory>

namespace qb {

class AddressBook;
class AppState;
class UserDefaults;

// The contacts in the application: the system address book (Evolution Data
// Server's when its service is there, else a vCard file the user picks) and
// the one contact book, which follows the mail store and goes with it.
namespace AppContacts {

std::unique_ptr<AddressBook> makeAddressBook(UserDefaults &defaults);
// Makes the contact book as the store's child; the composers, the quick
// reply and the contacts screen find it there.
void install(AppState &state, AddressBook *addressBook);

} // namespace AppContacts

} // namespace qb
