/*
 * Connects the contact book to the application: it picks where the system's contacts come from,
 * supplies the actions the contacts screen can ask for, and registers that screen's list and
 * detail columns with the frame. The address book is Evolution's when available, otherwise a vCard
 * file whose path is kept in the user's defaults. Actions run long after they are made, so they
 * hold guarded pointers and do nothing once their target has gone. The columns are built later
 * still, when the frame calls the registered makers.
 */
#include "app/AppContacts.h"

#include "app/AppInstall.h"
#include "app/WindowCommands.h"
#include "app/mail/LibraryMail.h"
#include "contacts/ContactBook.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "platform/addressbook/AddressBook.h"
#include "app/AppServices.h"
#include "platform/userdefaults/UserDefaults.h"
#include "platform/base/StartTask.h"
#include "ui/window/FrameViews.h"
#include "ui/contacts/ContactScreen.h"
#include "ui/kit/SenderBadge.h"
#include "ui/window/RegisteredViews.h"
#include "ui/window/ViewMakers.h"
#include "contacts/ContactPictures.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>

namespace qb::AppContacts {

namespace {

// The path is read and written under this one key; changing it would lose the file the user has
// already chosen.
const QString vcardKey = QStringLiteral("contactsVCardFile");

} // namespace

std::unique_ptr<AddressBook> makeAddressBook(UserDefaults &defaults)
{
    if (evolutionAddressBookAvailable())
        return makeEvolutionAddressBook();
    auto book = std::make_unique<VCardFileAddressBook>(defaults.string(vcardKey));
    // The chooser captures nothing, so the coroutine has no captures that could die before it
    // runs.
    book->setChooser([]() -> QCoro::Task<std::optional<QString>> {
        const QString path = QFileDialog::getOpenFileName(
            QApplication::activeWindow(), QCoreApplication::translate("Contacts", "Import Contacts"), QDir::homePath(),
            QCoreApplication::translate("Contacts", "Contacts (*.vcf *.vcard)"));
        // A cancelled dialog returns an empty path, which is passed on as no choice rather than as
        // a file named "".
        co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    });
    QPointer<UserDefaults> kept(&defaults);
    // The book is both sender and context, so the connection ends with it. The defaults may go
    // earlier, hence the guarded pointer.
    QObject::connect(book.get(), &VCardFileAddressBook::pathChosen, book.get(), [kept](const QString &path) {
        if (kept)
            kept->set(vcardKey, path);
    });
    return book;
}

// Each call builds a fresh set of actions, so the list and the detail column have their own copies
// over the same book and windows.
ContactHooks hooks(WindowCommands &windows, ContactBook &book)
{
    QPointer<ContactBook> contacts(&book);
    ContactHooks h;
    h.compose = [app = windows.held()](const Draft &draft) {
        // False: the draft is not to count as having unsaved changes from the start.
        if (app)
            app->compose(draft, false);
    };
    h.newMessage = [app = windows.held()] {
        if (app)
            startTask(app->composeFor(Draft::Kind::newMessage, std::nullopt));
    };
    // The file book the user turned down asks for its file again.
    h.chooseBookAgain = [contacts] {
        ContactBook *book = contacts.data();
        if (!book)
            return;
        // Only the file book can have been refused; with another kind of book the cast gives null
        // and the import simply runs. The refusal is forgotten before the import, which would
        // otherwise still find it in force.
        if (auto *files = qobject_cast<VCardFileAddressBook *>(book->addressBook()))
            files->forgetRefusal();
        startTask(book->importContacts());
    };
    h.importVCardFile = [contacts](QWidget *parent) {
        if (!contacts)
            return;
        // Open, not exec: no nested loop in which the parent or the screen could go.
        auto *dialog = new QFileDialog(parent, QCoreApplication::translate("Contacts", "Import Contacts"), QDir::homePath(),
                                       QCoreApplication::translate("Contacts", "Contacts (*.vcf *.vcard)"));
        // Since open returns at once, nothing here is left to delete the dialog; it deletes itself
        // when closed.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [contacts](const QString &path) {
            // The book may have gone while the dialog was open, so it is tested again at the
            // moment a file is chosen.
            if (contacts && !path.isEmpty())
                startTask(contacts->importVCardFile(path));
        });
        dialog->open();
    };
    return h;
}

QWidget *makeList(WindowCommands &windows, const AppServices &services, const LibraryMail &mail, QWidget *parent)
{
    // The contact book is dereferenced for the hooks, so the services must already have one when a
    // column is made; makeDetail relies on the same.
    return new ContactListPane(services.contacts.get(), mail.contacts, services.preferences.get(),
                               hooks(windows, *services.contacts), services.config.name, parent);
}

QWidget *makeDetail(WindowCommands &windows, const AppServices &services, const LibraryMail &mail, FrameShell *shell,
                    QWidget *parent)
{
    return new ContactDetailPane(services.contacts.get(), mail.contacts, shell, hooks(windows, *services.contacts), parent);
}

} // namespace qb::AppContacts

namespace qb {

void installContacts(const AppInstall &in)
{
    // Every badge shows the picture from the person's card.
    QPointer<ContactBook> weak(in.services.contacts.get());
    // Called for each badge at any later time; without the book it answers none instead of
    // failing.
    in.makers.contactPicture = [weak](const QString &email) -> std::optional<QImage> {
        return weak ? weak->pictures().picture(email) : std::nullopt;
    };
    if (in.views) {
        using Slot = FrameViews::Slot;
        // The windows, the services and the libraries' mail are the state's and outlive its views.
        WindowCommands *windows = &in.windows;
        const AppServices *services = &in.services;
        const LibraryMail *mail = &in.mail;
        // The makers capture the three pointers by value and not `in`, which need not last beyond
        // this call. The shell is taken from the context when the column is built, so the detail
        // belongs to the frame that asks for it.
        in.views->addView(Slot::detail, qb::Screen::contacts, [windows, services, mail](FrameContext &context, QWidget *parent) {
            return AppContacts::makeDetail(*windows, *services, *mail, context.shell, parent);
        });
        in.views->addView(Slot::list, qb::Screen::contacts, [windows, services, mail](FrameContext &, QWidget *parent) {
            return AppContacts::makeList(*windows, *services, *mail, parent);
        });
    }
}

} // namespace qb
