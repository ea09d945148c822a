#include "app/AppContacts.h"

#include "app/AppInstall.h"
#include "app/AppState.h"
#include "contacts/ContactBook.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "platform/addressbook/AddressBook.h"
#include "app/AppServices.h"
#include "platform/userdefaults/UserDefaults.h"
#include "app/StartTask.h"
#include "ui/window/MainFrame.h"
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

const QString vcardKey = QStringLiteral("contactsVCardFile");

} // namespace

std::unique_ptr<AddressBook> makeAddressBook(UserDefaults &defaults)
{
    if (evolutionAddressBookAvailable())
        return makeEvolutionAddressBook();
    auto book = std::make_unique<VCardFileAddressBook>(defaults.string(vcardKey));
    book->setChooser([]() -> QCoro::Task<std::optional<QString>> {
        const QString path = QFileDialog::getOpenFileName(
            QApplication::activeWindow(), QCoreApplication::translate("Contacts", "Import Contacts"), QDir::homePath(),
            QCoreApplication::translate("Contacts", "Contacts (*.vcf *.vcard)"));
        co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    });
    QPointer<UserDefaults> kept(&defaults);
    QObject::connect(book.get(), &VCardFileAddressBook::pathChosen, book.get(), [kept](const QString &path) {
        if (kept)
            kept->set(vcardKey, path);
    });
    return book;
}

ContactHooks hooks(AppState &state)
{
    QPointer<AppState> app(&state);
    QPointer<ContactBook> contacts(&state.contacts());
    ContactHooks h;
    h.compose = [app](const Draft &draft) {
        if (app)
            app->compose(draft, false);
    };
    h.newMessage = [app] {
        if (app)
            startTask(app->composeFor(Draft::Kind::newMessage, std::nullopt));
    };
    // The file book the user turned down asks for its file again.
    h.chooseBookAgain = [contacts] {
        ContactBook *book = contacts.data();
        if (!book)
            return;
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
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [contacts](const QString &path) {
            if (contacts && !path.isEmpty())
                startTask(contacts->importVCardFile(path));
        });
        dialog->open();
    };
    return h;
}

QWidget *makeList(AppState &state, QWidget *parent)
{
    return new ContactListPane(&state.contacts(), state.libraryMail().contacts, &state.preferences(), hooks(state),
                               state.config().name, parent);
}

QWidget *makeDetail(AppState &state, QWidget *parent)
{
    return new ContactDetailPane(&state.contacts(), state.libraryMail().contacts, state.frame().context().shell,
                                 hooks(state), parent);
}

} // namespace qb::AppContacts

namespace qb {

void installContacts(const AppInstall &in)
{
    AppState &state = in.state;
    // Every badge shows the picture from the person's card.
    QPointer<ContactBook> weak(in.services.contacts.get());
    in.makers.contactPicture = [weak](const QString &email) -> std::optional<QImage> {
        return weak ? weak->pictures().picture(email) : std::nullopt;
    };
    if (in.views) {
        using Slot = FrameViews::Slot;
        in.views->addView(Slot::detail, qb::Screen::contacts, [&state](FrameContext &, QWidget *parent) {
            return AppContacts::makeDetail(state, parent);
        });
        in.views->addView(Slot::list, qb::Screen::contacts, [&state](FrameContext &, QWidget *parent) {
            return AppContacts::makeList(state, parent);
        });
    }
}

} // namespace qb
