#pragma once

#include "contacts/Contact.h"
#include "contacts/ImportedContact.h"
#include "mail/model/Draft.h"
#include "platform/base/Async.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qb {

class MailMessage;
class AddressBook;
class ContactEngine;
class ContactPictures;
class MailStore;
class PreferencesStore;
class SerialWorker;
class UserDefaults;

// The application's contact book: the contacts built from the stored mail,
// the recent recipients and the imported cards, kept up to date as they
// change (a pass two seconds after a change, worked off the GUI thread
// change by change); recipient suggestions, the contacts screen's list,
// lookups, labels, and the address-book import. GUI thread.
class ContactBook : public QObject {
    Q_OBJECT
public:
    // The state of the address-book import.
    struct ImportState {
        enum class Kind { idle, importing, done, noAccess, failed };
        Kind kind = Kind::idle;
        ContactImport::Summary summary;   // done
        bool restricted = false;          // noAccess
        QString message;                  // failed
        static ImportState idle() { return {}; }
        static ImportState importing() { return {Kind::importing, {}, false, {}}; }
        static ImportState done(ContactImport::Summary s) { return {Kind::done, s, false, {}}; }
        static ImportState noAccess(bool restricted) { return {Kind::noAccess, {}, restricted, {}}; }
        static ImportState failed(QString message) { return {Kind::failed, {}, false, std::move(message)}; }
        bool operator==(const ImportState &) const = default;
    };
    using Labels = QHash<QString, QStringList>;

    // `contactsFolder` holds "imported.json" and, unless `picturesFolder`
    // names another, the pictures. Without an address book imports find
    // no access.
    ContactBook(MailStore &store, PreferencesStore &preferences, UserDefaults &defaults,
                std::optional<QString> contactsFolder, std::optional<QString> picturesFolder,
                AddressBook *addressBook, QObject *parent = nullptr);
    ~ContactBook() override;

    // ---- observed state ----
    const QList<Contact> &contacts() const { return m_contacts; }
    bool isIndexing() const { return m_isIndexing; }
    const std::optional<QString> &selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QString> &id);
    ContactSort sort() const { return m_sort; }
    // Writes the setting every time, tells observers only of a change.
    void setSort(ContactSort sort);
    const QList<ImportedContact> &imported() const { return m_imported; }
    void setImported(const QList<ImportedContact> &imported);
    const ImportState &importState() const { return m_importState; }
    void setImportState(const ImportState &state);
    ContactPictures &pictures() const { return *m_pictures; }
    const Labels &contactLabels() const { return m_contactLabels; }
    void setContactLabels(const Labels &labels);
    const std::optional<QString> &labelFilter() const { return m_labelFilter; }
    void setLabelFilter(const std::optional<QString> &label);
    // Every label in use once, in the order file browsers sort names.
    QStringList labelNames() const;

    std::chrono::milliseconds rebuildDelay() const { return m_rebuildDelay; }
    void setRebuildDelay(std::chrono::milliseconds delay) { m_rebuildDelay = delay; }
    // How many slots a whole copy of the table takes a turn (when no table
    // taken in whole serves).
    void setWholeCopyPart(qsizetype count) { m_wholeCopyPart = std::max<qsizetype>(1, count); }
    MailStore *store() const;
    AddressBook *addressBook() const;

    // ---- queries ----
    // The contacts screen's list for a search text (remembered while the
    // text, sort, filter and contacts stay).
    QList<Contact> shownContacts(const QString &query);
    std::optional<Contact> contact(const std::optional<QString> &id) const;
    QList<MailMessage> recentMessages(const Contact &contact) const;
    // Up to eight recipient texts for what the user typed.
    QStringList suggestions(const QString &typed) const;
    // A new message to the contact; none without an account.
    std::optional<Draft> newMessage(const Contact &contact) const;
    // Puts the label on (or takes it off) the contacts.
    void setLabel(const QString &label, bool on, const QStringList &ids);

    // The contacts screen's list: found by search keys, then the further
    // contacts whose labels hold the text.
    static QList<Contact> filteredContacts(const QList<Contact> &contacts, const QString &query, ContactSort sort,
                                           const Labels &labels, const std::optional<QString> &labelFilter);

    // ---- passes ----
    QCoro::Task<void> rebuild();
    void scheduleRebuild(std::chrono::milliseconds delay, bool usesRebuildDelay);
    qint64 passesStarted() const { return m_passesStarted; }
    qint64 passApplied() const { return m_passApplied; }
    // The passes that built from every stored message.
    qint64 wholePassesStarted() const { return m_wholePassesStarted; }
    quint64 version() const { return m_version; }
    static void writeImported(const QString &path, const QList<ImportedContact> &contacts);

    // ---- the address-book import ----
    QCoro::Task<void> importContacts();
    // Imports the cards of a vCard file the user picked, beside the address
    // book's: for a desktop whose books give nobody, or cards kept elsewhere.
    QCoro::Task<void> importVCardFile(QString path);
    QCoro::Task<bool> setUsesAppleContacts(bool on);
    bool watchesAddressBook() const { return !m_contactsChanges.isFinished(); }
    // A pause the change watcher waits after a change (tests shorten it).
    void setChangeSettle(std::chrono::milliseconds settle) { m_changeSettle = settle; }
    // The first re-enabling's wait after start (tests shorten it).
    static std::chrono::milliseconds &startDelay();

signals:
    void contactsChanged();
    void isIndexingChanged();
    void selectedIDChanged();
    void sortChanged();
    void importedChanged();
    void importStateChanged();
    void contactLabelsChanged();
    void labelFilterChanged();
    // A pass was applied (tests wait for it).
    void passFinished();

private:
    // The contacts' positions in each order, each one's place in the name
    // order and their search keys' index; worked out off the GUI thread with
    // each pass, so that a keystroke looks at the contacts its words find,
    // without sorting or collating.
    struct Orders {
        std::vector<int> bySort[3];
        std::vector<int> nameRank;
        std::vector<std::pair<QString, int>> keys; // the search keys' index
    };
    static std::shared_ptr<const Orders> ordersOf(const QList<Contact> &contacts);
    // Each id's first place in the contacts.
    static QHash<QString, qsizetype> indexOf(const QList<Contact> &contacts);
    struct Shown {
        QString query;
        ContactSort sort;
        std::optional<QString> label;
        quint64 version;
        QList<Contact> contacts;
    };
    // What a pass hands back from the worker.
    struct Landed;
    // What a pass replaces, freed off the GUI thread.
    struct Replaced {
        QList<Contact> contacts;
        std::shared_ptr<const Orders> orders;
        QHash<QString, qsizetype> indexByID;
        std::optional<Shown> shown;
    };
    void trackInputs();
    QCoro::Task<void> runScheduled(std::chrono::milliseconds wait);
    QCoro::Task<void> loadImported(QString path);
    QCoro::Task<void> watchAddressBookWith(CancellationToken token);
    // Reads cards off the GUI thread (`read` throws AddressBookError) and
    // merges them into the imported ones.
    QCoro::Task<void> importCards(std::function<QList<ContactRecord>()> read, bool fromFile);
    // The names of the address book's cards and of the files imported, as one map.
    void publishNames();
    void writeLabels();

    QPointer<MailStore> m_store;
    PreferencesStore *m_preferences;
    UserDefaults *m_defaults;
    QPointer<AddressBook> m_addressBook;

    QList<Contact> m_contacts;
    bool m_isIndexing = true;
    std::optional<QString> m_selectedID;
    ContactSort m_sort = ContactSort::frequent;
    QList<ImportedContact> m_imported;
    QHash<QString, QString> m_bookNames;
    QHash<QString, QString> m_fileNames;
    ImportState m_importState;
    ContactPictures *m_pictures = nullptr;
    Labels m_contactLabels;
    std::optional<QString> m_labelFilter;
    std::chrono::milliseconds m_rebuildDelay{2000};
    std::optional<QString> m_importsFile;
    TaskHandle m_importsLoad;
    QHash<QString, qsizetype> m_indexByID;
    quint64 m_version = 0;
    std::optional<Shown> m_shownCache;
    std::shared_ptr<const Orders> m_orders;
    bool m_pendingRebuild = false;
    TaskHandle m_contactsChanges;
    std::chrono::milliseconds m_changeSettle{2000};
    qint64 m_passesStarted = 0;
    qint64 m_passApplied = 0;
    qint64 m_wholePassesStarted = 0;

    // The change-by-change build: its engine on a worker of its own, and
    // what the last pass sent it.
    std::shared_ptr<SerialWorker> m_worker;
    std::shared_ptr<ContactEngine> m_engine;
    quint64 m_changesSerial = 0;
    quint64 m_generation = 0;
    bool m_sentWhole = false;
    // A pass is copying the whole table, a part per turn: about a tenth of
    // a million messages, a few milliseconds.
    bool m_copying = false;
    qsizetype m_wholeCopyPart = qsizetype(1) << 16;
    // The table the restore took in last, until a pass builds from it: its
    // messages in slot order, and the change serial and generation it came at.
    struct Taken {
        std::vector<std::shared_ptr<const std::vector<MailMessage>>> parts;
        quint64 serial = 0;
        quint64 generation = 0;
    };
    std::optional<Taken> m_taken;
    bool m_logged = false;
};

} // namespace qb
