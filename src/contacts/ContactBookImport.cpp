// The address-book import and its switch.

#include "contacts/ContactBook.h"

#include "contacts/ContactPictures.h"
#include "mail/text/ContactNames.h"
#include "settings/PreferencesStore.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/base/Logging.h"
#include "platform/base/WorkPools.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace qb {

namespace {

using Authorization = AddressBook::Authorization;

// Brings address cards from the system address book or a vCard file into the contact list, and
// turns the use of the system book on and off. Both kinds of import set the importing state, then
// pass a reading function to one shared path, which reads and merges on worker pools and changes
// members only after coming back. While that state lasts, a further import returns at once.
// Switching on runs an import and, if access was granted, starts a watch that imports again after
// each change.
struct Read {
    QList<ContactRecord> records;
    // Unset means the read succeeded, even with no records; an empty address book is not a
    // failure.
    std::optional<QString> failure;
};

QList<ContactRecord> recordsOf(const QList<AddressCard> &cards, ContactSource source)
{
    QList<ContactRecord> records;
    records.reserve(cards.size());
    for (const AddressCard &card : cards)
        records.append(
            ContactRecord{card.identifier, card.name, card.organization, card.emails, card.phones, card.picture, source});
    return records;
}

} // namespace

QCoro::Task<void> ContactBook::importContacts()
{
    if (m_importState.kind == ImportState::Kind::importing)
        co_return;
    // Set before the first suspension, so a second call made while the permission question is open
    // is turned away above.
    setImportState(ImportState::importing());
    QPointer<ContactBook> self(this);

    Authorization status = m_addressBook ? m_addressBook->authorization() : Authorization::denied;
    // Only an undecided status asks the user; an earlier refusal goes straight to the no-access
    // state below.
    if (status == Authorization::notDetermined && m_addressBook) {
        QPointer<AddressBook> book = m_addressBook;
        status = co_await book->requestAccess();
        if (!self)
            co_return;
    }
    if (status != Authorization::authorized) {
        // The flag is true for a restricted status alone. A denied one, or having no address book
        // at all, gives false.
        setImportState(ImportState::noAccess(status == Authorization::restricted));
        co_return;
    }

    QPointer<AddressBook> book = m_addressBook;
    std::function<QList<ContactRecord>()> read = [book] {
        return book ? recordsOf(book->readCards(), ContactSource::appleContacts) : QList<ContactRecord>();
    };
    co_await importCards(std::move(read), false);
}

// The path is taken by value because the coroutine and its reading job outlive the caller's
// argument.
QCoro::Task<void> ContactBook::importVCardFile(QString path)
{
    if (m_importState.kind == ImportState::Kind::importing)
        co_return;
    setImportState(ImportState::importing());
    std::function<QList<ContactRecord>()> read = [path] {
        return recordsOf(VCardFileAddressBook(path).readCards(), ContactSource::vCardFile);
    };
    co_await importCards(std::move(read), true);
}

void ContactBook::publishNames()
{
    // Starts from the file's names and lays the book's over them, so a key present in both ends
    // with the book's name.
    QHash<QString, QString> names = m_fileNames;
    for (auto it = m_bookNames.constBegin(); it != m_bookNames.constEnd(); ++it)
        names.insert(it.key(), it.value());
    ContactNames::setNames(names);
}

QCoro::Task<void> ContactBook::importCards(std::function<QList<ContactRecord>()> readCards, bool fromFile)
{
    // The book can be destroyed during any wait, so each resumption tests this pointer before
    // touching a member.
    QPointer<ContactBook> self(this);
    auto readJob = [readCards = std::move(readCards)] {
        Read r;
        try {
            r.records = readCards();
        } catch (const AddressBookError &e) {
            // The error leaves the worker as text in the result, and the waiting coroutine turns
            // it into the failed state.
            r.failure = e.description();
        }
        return r;
    };
    QFuture<Read> reading = QtConcurrent::run(&waitingJobs(), std::move(readJob));
    const Read read = co_await reading;
    if (!self)
        co_return;
    if (read.failure) {
        qCCritical(lcMail).noquote() << QStringLiteral("contacts: import failed: %1").arg(*read.failure);
        setImportState(ImportState::failed(*read.failure));
        co_return;
    }
    // Each source replaces only its own name table, so a file import leaves the address book's
    // names in place.
    if (m_preferences->usesAppleContacts()) {
        (fromFile ? m_fileNames : m_bookNames) = ContactImport::namesOf(read.records);
        publishNames();
        if (m_store)
            m_store->relist();
    }
    // The merge needs the ids of the known contacts, so an index still being built is completed
    // before they are collected.
    if (m_isIndexing) {
        co_await rebuild();
        if (!self)
            co_return;
    }
    QSet<QString> known;
    for (const Contact &c : m_contacts)
        known.insert(c.id);
    const QSet<QString> own = m_store ? m_store->directory().ownAddresses() : QSet<QString>();
    // The merge job gets copies and reads no member from its worker thread. The importing state
    // keeps another import from replacing the list meanwhile.
    const QList<ImportedContact> existing = m_imported;
    const QList<ContactRecord> records = read.records;
    auto mergeJob = [records, existing, known, own] {
        return ContactImport::merge(records, existing, known, own, Date::now());
    };
    QFuture<ContactImport::Outcome> merging = QtConcurrent::run(&longJobs(), std::move(mergeJob));
    const ContactImport::Outcome outcome = co_await merging;
    if (!self)
        co_return;
    setImported(outcome.contacts);
    if (m_importsFile) {
        const QString path = *m_importsFile;
        const QList<ImportedContact> list = m_imported;
        writingInOrder().start([path, list] { writeImported(path, list); });
    }
    // The index is rebuilt before the done state is set, so whoever reacts to that state finds the
    // new cards in it.
    co_await rebuild();
    if (!self)
        co_return;
    setImportState(ImportState::done(outcome.summary));
    qCInfo(lcMail).noquote() << QStringLiteral("contacts: imported %1 cards: %2 added, %3 updated, %4 as they were")
                                    .arg(read.records.size())
                                    .arg(outcome.summary.added)
                                    .arg(outcome.summary.updated)
                                    .arg(outcome.summary.unchanged);
    // Comes after the done state, so a new import may begin while pictures are still being saved.
    co_await m_pictures->save(outcome.pictures);
}

QCoro::Task<bool> ContactBook::setUsesAppleContacts(bool on)
{
    // The old watch ends first in either direction, so switching on twice doesn't leave two of
    // them running.
    m_contactsChanges.cancel();
    m_contactsChanges = {};
    QPointer<ContactBook> self(this);
    if (!on) {
        m_bookNames.clear();
        m_fileNames.clear();
        ContactNames::setNames({});
        if (m_store)
            m_store->relist();
        co_return true;
    }
    co_await importContacts();
    if (!self)
        co_return false;
    // Asked again after the import, since the user may have answered the permission question
    // during it.
    const bool authorized = m_addressBook && m_addressBook->authorization() == Authorization::authorized;
    if (authorized)
        m_contactsChanges = TaskHandle::spawn([self](CancellationToken token) -> QCoro::Task<void> {
            if (self)
                co_await self->watchAddressBookWith(token);
        });
    co_return authorized;
}

QCoro::Task<void> ContactBook::watchAddressBookWith(CancellationToken token)
{
    QPointer<ContactBook> self(this);
    QPointer<AddressBook> book = m_addressBook;
    if (!book)
        co_return;
    book->watch();
    while (true) {
        bool told = false;
        try {
            told = co_await waitForSignal(book.data(), &AddressBook::changed, std::chrono::milliseconds(-1), token);
        } catch (const CancelledError &) {
            co_return;
        }
        if (!told || !book)
            co_return;
        const std::chrono::milliseconds settle = self ? self->m_changeSettle : std::chrono::milliseconds(0);
        try {
            // Waits for the book to settle before reading it. A cancelled sleep is caught here and
            // ends the watch at the token test below.
            co_await sleepFor(settle, token);
        } catch (const CancelledError &) {
        }
        if (!self || token.isCancelled())
            co_return;
        co_await self->importContacts();
    }
}

} // namespace qb
