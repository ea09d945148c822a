#include "app/AppContacts.h"

#include "app/AppState.h"
#include "contacts/ContactBook.h"
#include "core/PreferencesStore.h"
#include "mail/store/MailStore.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/base/AppPaths.h"
#include "platform/userdefaults/UserDefaults.h"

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

void install(AppState &state, AddressBook *addressBook)
{
    MailStore &store = state.mailStore();
    new ContactBook(store, state.preferences(), state.defaults(), QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("Contacts")),
                    std::nullopt, addressBook, &store);
}

} // namespace qb::AppContacts
