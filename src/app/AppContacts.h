#pragma once

#include <memory>

class QWidget;

namespace qb {

class AddressBook;
class AppState;
class UserDefaults;
struct ContactHooks;

// The contacts in the application: the system address book (Evolution Data
// Server's when its service is there, else a vCard file the user picks),
// which the services' one contact book reads, and the contacts screen.
namespace AppContacts {

std::unique_ptr<AddressBook> makeAddressBook(UserDefaults &defaults);
// What the contacts screen asks of the application.
ContactHooks hooks(AppState &state);
// The contacts screen's columns (the frame's list and detail slots).
QWidget *makeList(AppState &state, QWidget *parent);
QWidget *makeDetail(AppState &state, QWidget *parent);

} // namespace AppContacts

} // namespace qb
