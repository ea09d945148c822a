#pragma once

#include <memory>

class QWidget;

namespace qb {

class AddressBook;
class AppServices;
class ContactBook;
class FrameShell;
class UserDefaults;
class WindowCommands;
struct ContactHooks;
struct LibraryMail;

// The contacts in the application: the system address book (Evolution Data
// Server's when its service is there, else a vCard file the user picks),
// which the services' one contact book reads, and the contacts screen.
namespace AppContacts {

std::unique_ptr<AddressBook> makeAddressBook(UserDefaults &defaults);
// What the contacts screen asks of the application.
ContactHooks hooks(WindowCommands &windows, ContactBook &contacts);
// The contacts screen's columns (the frame's list and detail slots), over
// the services' contact book; the detail follows the frame's shell.
QWidget *makeList(WindowCommands &windows, const AppServices &services, const LibraryMail &mail, QWidget *parent);
QWidget *makeDetail(WindowCommands &windows, const AppServices &services, const LibraryMail &mail, FrameShell *shell,
                    QWidget *parent);

} // namespace AppContacts

} // namespace qb
