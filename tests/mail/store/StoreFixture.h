#pragma once

#include "platform/base/Wakeup.h"

#include "core/AppLock.h"
#include "mail/settings/MailPreferences.h"
#include "mail/database/MailCache.h"
#include "mail/model/MailSession.h"
#include "mail/store/MailStore.h"
#include "mail/store/MailNotifier.h"
#include "mail/store/StoredMessages.h"
#include "platform/keychain/InMemorySecretStore.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace qb::test {

// A scripted mail session in memory: folders, search answers and failures
// per folder path, and a record of what was asked.
class FakeSession : public MailSession {
public:
    QList<RemoteFolder> folderList;
    QHash<QString, QList<RemoteMessage>> searchHits;   // folder path -> hits
    QHash<QString, QString> searchFailures;           // folder path -> error text
    std::chrono::milliseconds searchDelay{0};
    QStringList searchesAsked;                         // "query @ path"
    QStringList createdFolders;
    std::optional<QString> createFailure;
    bool appendsRaw = true;
    bool imap = true;
    std::shared_ptr<MailUsage> counters = std::make_shared<MailUsage>();

    int foldersListed = 0;
    QCoro::Task<QList<RemoteFolder>> folders() override
    {
        ++foldersListed;
        co_return folderList;
    }
    QHash<QString, QList<FolderPage>> pages;           // folder path -> listings, served in turn
    QHash<QString, QString> listingFailures;           // folder path -> error text
    std::chrono::milliseconds listingDelay{0};
    // folder path -> a gate its listings wait at until it is woken
    QHash<QString, std::shared_ptr<Wakeup>> listingGates;
    QStringList listingsAsked;                         // folder paths
    QCoro::Task<FolderPage> recentMessages(QString path, int limit) override;
    // No answer: the store lists the folder's newest messages instead.
    QCoro::Task<std::optional<FolderChanges>> changes(QString, UID, UIDs, quint32, std::optional<quint64>,
                                                      int) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<QList<RemoteMessage>> olderMessages(QString, UID, int) override { co_return {}; }
    QCoro::Task<QList<RemoteMessage>> plainSearch(QString, QString, int) override { co_return {}; }
    QCoro::Task<void> search(QString query, QString folder, int limit, MonotonicClock::time_point until,
                             Found found) override;
    QCoro::Task<QList<RemoteMessage>> flaggedMessages(QString, int) override { co_return {}; }
    QCoro::Task<void> markAllSeen(QString) override { co_return; }
    QCoro::Task<void> deleteAll(QString) override { co_return; }
    QCoro::Task<std::map<UID, RemotePreview>> previews(UIDs, QString) override { co_return {}; }
    QCoro::Task<RemoteBody> body(UID, QString) override { co_return RemoteBody(); }
    QCoro::Task<std::map<UID, RemoteBody>> bodies(UIDs, QString) override { co_return {}; }
    QCoro::Task<std::map<UID, RemoteBody>> prefetchBodies(UIDs, QString, qint64) override { co_return {}; }
    QCoro::Task<std::map<UID, ListHeaders>> listHeaders(UIDs, QString) override { co_return {}; }
    QCoro::Task<QByteArray> attachment(MailAttachment, UID, QString) override { co_return {}; }
    QCoro::Task<void> move(UIDs, QString, QString) override { co_return; }
    QCoro::Task<void> setSeen(bool, UIDs, QString) override { co_return; }
    QCoro::Task<void> setFlagged(bool, UIDs, QString) override { co_return; }
    QCoro::Task<void> setKeywords(std::set<QString>, bool, UIDs, QString) override { co_return; }
    QCoro::Task<void> deletePermanently(UIDs, QString) override { co_return; }
    QCoro::Task<std::map<QString, FolderCounts>> counts(QStringList) override { co_return {}; }
    QCoro::Task<void> createFolder(QString path) override;
    QCoro::Task<void> renameFolder(QString, QString) override { co_return; }
    QCoro::Task<void> deleteFolder(QString) override { co_return; }
    QCoro::Task<std::optional<UID>> append(OutgoingMessage, QString, bool) override { co_return std::nullopt; }
    QCoro::Task<QByteArray> rawMessage(UID, QString) override { co_return {}; }
    bool canAppendRaw() const override { return appendsRaw; }
    bool isIMAP() const override { return imap; }
    bool searchesPerFolder() const override { return imap; }
    std::shared_ptr<MailUsage> usage() const override { return counters; }
    QCoro::Task<std::optional<UID>> appendRaw(QByteArray, QString, bool, bool, std::optional<Date>) override
    {
        co_return std::nullopt;
    }
    // Watching is not part of these tests.
    QCoro::Task<FolderWatch> watch(QString) override;
    QCoro::Task<void> close() override { co_return; }
    QCoro::Task<void> reset() override { co_return; }
};

class FakeNotifier : public MailNotifier {
public:
    QList<QPair<QHash<QString, QString>, QSet<QString>>> withdrawals;
    int permissionAsks = 0;
    void withdraw(const QHash<QString, QString> &unread, const QSet<QString> &folders) override
    {
        withdrawals.append({unread, folders});
    }
    QCoro::Task<void> requestPermission() override
    {
        ++permissionAsks;
        co_return;
    }
};

MailAccount makeAccount(const QString &id, const QString &address,
                        MailAccount::Kind kind = MailAccount::Kind::imap);
MailFolder makeFolder(const QString &id, const QString &accountID, MailFolder::Role role = MailFolder::Role::custom,
                      std::optional<QString> path = std::nullopt, std::optional<QString> delimiter = QStringLiteral("/"));

// The folder of `folders` with the id, or with the role in the account:
// the lookups a scripted host answers.
std::optional<MailFolder> folderIn(const QList<MailFolder> &folders, const QString &id);
std::optional<MailFolder> roleFolderIn(const QList<MailFolder> &folders, MailFolder::Role role, const QString &accountID);

// A plain draft of the account.
Draft plainDraft(const QString &accountID, const QString &subject, const QString &body = QStringLiteral("text"));

// A stored message; `edit` sets further fields.
MailMessage makeMessage(const QString &folderID, quint32 uid, const QString &accountID, double daysAgo = 0,
                        const std::function<void(MailMessageFields &)> &edit = {});
RemoteMessage makeRemote(quint32 uid, const QString &subject, const QString &from = QStringLiteral("ann@example.com"));

// A store over fresh settings (and, when asked, a fresh mail cache) in a
// temporary folder. Changes are told at once unless a test sets a window.
class StoreTest : public TempPathsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Settings are read when the store is made: set them first.
    MailStore &makeStore(bool withCache = false);
    MailCache *openCache();
    void put(const QList<MailMessage> &messages);
    QStringList ids(const QList<MailMessage> &messages) const;
    QStringList ids(const QList<Conversation> &conversations) const;
    // Two accounts with inbox, sent, archive, drafts, spam and trash.
    void standardAccounts();
    // Turns the app lock on for the stores made after it (the owner check
    // would answer yes).
    void lockApp();
    // Holds the store's clock at the moment returned, until `heldAt` moves
    // it: what the store reads against its limits and due times is read
    // then, however long the test takes.
    Date holdClock();
    Date heldAt;

    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MailPreferences> prefs;
    std::unique_ptr<MailCache> cache;
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    FakeNotifier notifier;
    // Outlives the store, which reads it.
    std::unique_ptr<AppLock> lock;
    std::unique_ptr<MailStore> store;
};

// The ids of a table's slots, sorted and joined: what an index lists,
// compared between tables whose orders differ.
inline QString sortedIDsOf(const StoredMessages &t, StoredMessages::Slots members)
{
    QStringList out;
    for (const StoredMessages::Slot s : members)
        out.append(t.at(s).id());
    out.sort();
    return out.join(',');
}

} // namespace qb::test
