#pragma once

#include "mail/model/MailFolder.h"
#include "mail/model/Mailbox.h"
#include "mail/store/StoreProperties.h"
#include "mail/store/ListShown.h"
#include "mail/store/ListingAsks.h"
#include "platform/base/Async.h"
#include "mail/store/SearchTypes.h"
#include "mail/store/StoreGround.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace qb {

class MailMessage;
class BackgroundTasks;
class ListState;
class MessageMoves;
class ListForgets;
class MessageCommits;
class Notices;
class StoreSignals;
class SmartRules;
class StoredMessages;
class StoreDirectory;
class MailCache;
struct StoreTuning;

// The search text and what it matched: locally over the cache's full-text
// index, on the servers of the shown mailbox or everywhere, the server finds
// of smart folders, and deleting all mail of one sender. Answers of an older
// search are dropped; what a search brought into the store leaves with it.
class Searches : public ListSearch, public SmartFolderFinds {
public:
    using ServerAsk = store::ServerAsk;
    using ServerAnswer = store::ServerAnswer;
    using SenderDeletion = store::SenderDeletion;
    // What of the search changed: the property announced.
    using Part = StoreProperties::Property;

    // Each change is announced through `storeSignals`, and that the lists, which show
    // the matches, are stale through `forgets`. Found messages the store did
    // not hold go in and leave through `changes`, their previews following
    // through `previews`.
    // What `ground` holds, `cache` and `pool` outlive the owner; `cache` may
    // be null. A search without the index reads the ground's messages as they
    // are then. Sets itself as the search of `list`; a smart folder's server
    // find runs on the ground's background. `unlandedMoves`: the messages
    // whose move or deletion has not reached their server yet. A failed
    // server search is reported to the ground's notices; a sender's mail is
    // deleted through `moves`.
    Searches(StoreSignals &storeSignals, ListForgets &forgets, MessageCommits &changes, FoundPreviews &previews,
             const StoreGround &ground, ListState &list, MessageMoves &moves, const QSet<QString> &unlandedMoves,
             MailCache *cache, QThreadPool *pool);
    ~Searches();
    Searches(const Searches &) = delete;
    Searches &operator=(const Searches &) = delete;

    const QString &query() const override { return m_query; }
    void clearQuery() override { setSearchText(QString()); }
    void mailboxChosen(const Mailbox &mailbox) override;
    // A new text drops the matches and what the last search brought in.
    void setSearchText(const QString &text);
    void startLocalSearch(const QString &text);
    void cancelMatching();
    // Searches the shown mailbox's folders on their servers.
    QCoro::Task<void> searchServer(int limit, std::chrono::milliseconds timeout);
    const QSet<QString> &serverMatches() const { return m_serverMatches; }
    void setServerMatches(QSet<QString> ids);
    const QSet<QString> &searchMatches() const { return m_searchMatches; }
    void setSearchMatches(QSet<QString> ids);
    bool isSearchingServer() const { return m_isSearchingServer; }
    void setIsSearchingServer(bool on);
    const QSet<QString> &addedBySearch() const { return m_addedBySearch; }
    void noteAddedBySearch(const QString &id) { m_addedBySearch.insert(id); }
    int searchGeneration() const { return m_generation; }

    // Answers reach `onAnswer` on the GUI thread as they come.
    QCoro::Task<void> runServerSearch(QList<ServerAsk> asks, int limit, std::chrono::milliseconds timeout,
                                      std::function<void(const ServerAnswer &)> onAnswer);
    QStringList takeEverywhereAnswer(const ServerAnswer &answer, int *failures, QSet<QString> *added = nullptr);
    // The number of folders whose search failed.
    QCoro::Task<int> searchEverywhere(QString text, std::optional<QString> gmailQuery,
                                      std::optional<QStringList> accountIDs,
                                      std::function<void(const QStringList &ids)> part);

    // The Smart Inbox, built later, gives the context its rules match in;
    // without it they match in an empty one.
    void setSmartRules(const SmartRules *rules) { m_smartRules = rules; }
    // Smart-folder server finds: message id -> the ids of the rules that found it.
    QCoro::Task<void> findSmartFolderOnServer(QString id) override;
    void forgetSmartServerFinds();
    const QHash<QString, QSet<QString>> &smartServerFinds() const { return m_smartServerFinds; }
    const QSet<QString> &addedBySmartFolder() const { return m_addedBySmartFolder; }

    // Deleting all mail of one sender.
    QCoro::Task<void> prepareDeleteAll(QString sender);
    QCoro::Task<void> confirmDeleteAll();
    const std::optional<SenderDeletion> &senderDeletion() const { return m_senderDeletion; }
    void setSenderDeletion(std::optional<SenderDeletion> deletion);
    QStringList senderMessageIDs(const QString &sender, const Mailbox &mailbox, const QSet<QString> &excluded);

private:
    void takeServerAnswer(const ServerAnswer &answer, int generation, const QString &query);
    // Stores the found messages not held yet (noting them in `added`); the ids of all.
    QStringList storeFound(const ServerAnswer &answer, QSet<QString> *added);
    // Search everywhere, noting in `added` the messages it brought into the store.
    QCoro::Task<int> searchEverywhereAdding(QString text, std::optional<QString> gmailQuery,
                                            std::optional<QStringList> accountIDs,
                                            std::function<void(const QStringList &ids)> part,
                                            std::shared_ptr<QSet<QString>> added);

    StoreSignals &m_signals;
    ListForgets &m_forgets;
    MessageCommits &m_changes;
    FoundPreviews &m_previews;
    StoreGround m_ground;
    ListState &m_list;
    MessageMoves &m_moves;
    const SmartRules *m_smartRules = nullptr;
    const QSet<QString> &m_unlandedMoves;
    MailCache *m_cache = nullptr;
    QThreadPool *m_pool = nullptr;
    QString m_query;
    QSet<QString> m_serverMatches;
    QSet<QString> m_searchMatches;
    TaskHandle m_matching;
    bool m_isSearchingServer = false;
    int m_generation = 0;
    QSet<QString> m_addedBySearch;
    QSet<QString> m_addedBySmartFolder;
    QHash<QString, QSet<QString>> m_smartServerFinds;
    std::optional<SenderDeletion> m_senderDeletion;
    // Gone with the owner: work after an await checks this first.
    std::shared_ptr<Searches *> m_alive;
};

} // namespace qb
