#pragma once

#include "app/StoreLifeLinks.h"

#include <QObject>
#include <QPointer>

namespace qb {

class ContactBook;
class MailStore;

// The application's own steps over the mail store: its restore from the
// mail database at launch (told once done, the freed memory handed back
// after the start), its start, sleep and wake, and its sends at quitting.
class StoreLink : public QObject, public StoreWaking, public QuitSends {
    Q_OBJECT
public:
    // The contact book's first build counts as the start's work; none: the store's alone.
    StoreLink(MailStore *store, ContactBook *contacts, QObject *parent = nullptr);

    MailStore *store() const;

    // Restores the store from the mail database; start() waits for it.
    QCoro::Task<void> restore();
    bool isRestored() const;
    // Ends once a restore has run: the one under way, else one begun now.
    // The store may still not be restored after it (the database failed).
    // Throws CancelledError when the link goes while waited on.
    QCoro::Task<void> untilRestored();

    QCoro::Task<void> start() override;
    QCoro::Task<void> resetSessionsForSleep() override;
    QCoro::Task<void> resume() override;
    QCoro::Task<void> checkIfStale(std::chrono::seconds age) override;

    bool hasPendingOrGoingSends() const override;
    QCoro::Task<void> flushPendingSends() override;
    void keepUnflushedSends() override;
    void saveToCache() override;

signals:
    void restored();

private:
    // Hands the pages freed while starting back to the system once the start's work is done.
    static QCoro::Task<void> giveBackAfterStart(QPointer<MailStore> store, QPointer<ContactBook> contacts);

    QPointer<MailStore> m_store;
    QPointer<ContactBook> m_contacts;
    bool m_restoring = false;
};

} // namespace qb
