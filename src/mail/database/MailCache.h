#pragma once

#include "mail/database/MailDatabase.h"
#include "mail/model/FollowUp.h"
#include "mail/model/KeptDraft.h"
#include "mail/model/MailFolder.h"
#include "mail/model/MailSearchQuery.h"
#include "mail/model/RemoteBody.h"
#include "mail/model/ScheduledSend.h"
#include "mail/model/Snooze.h"
#include "mail/model/SnoozeReturn.h"
#include "platform/base/Date.h"
#include "platform/base/Json.h"
#include "platform/base/SerialWorker.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QThreadPool;

namespace qb {

class MailCacheSearchIndex;
class MailMessage;
class QueryTokenizer;
class SnapshotReaders;
struct StoredIndexFields;
class TextPool;

// The local copy of the user's mail in mail.sqlite: folder lists, listings,
// messages, bodies, the "later" items and, when asked for, the full-text
// index, whose upkeep a MailCacheSearchIndex of its own does. Every write runs on the serial worker "mail-cache"; reads of
// folders, listings and bodies run on the caller's thread over the same
// connection, and searches over a second, read-only connection.
//
// Writes of folders, listings and bodies are queued and never fail to their
// callers (a failure is logged); writes of "later" items are awaited and say
// whether they were stored, so that their callers can keep and retry them.
class MailCache {
public:
    // What a restore's caller works out of each message (its index keys)
    // where the message is decoded, while it is at hand, rather than in a
    // pass over all of them afterwards.
    class MessageKeys {
    public:
        // The keys of a run of messages, in their order.
        class Run {
        public:
            virtual ~Run() = default;
            virtual void add(const MailMessage &message) = 0;
        };
        virtual ~MessageKeys() = default;
        // A run of about `expected` messages; called on the readers' threads.
        virtual std::unique_ptr<Run> run(qsizetype expected) const = 0;
    };

    // The stored listing of one folder.
    struct Folder {
        std::optional<quint32> uidValidity;
        qint64 total = 0;
        QList<MailMessage> messages;
        std::optional<quint64> highestModSeq;
        // The store's listed window of the folder: its floor and top UIDs.
        std::optional<std::pair<quint32, quint32>> window;
        // From a restore given MessageKeys: the keys of `messages` in runs,
        // in order, each covering `count` of them. Empty (or not covering
        // them all) where the read made none; not part of the listing.
        struct KeyRun {
            std::shared_ptr<MessageKeys::Run> keys;
            qsizetype count = 0;
        };
        std::vector<KeyRun> keys;

        QJsonObject toJson() const;
        static Folder fromJson(const QJsonObject &o);
        friend bool operator==(const Folder &a, const Folder &b);
    };

    // The header side of one search document.
    struct SearchDocument {
        QString subject;
        QString sender;
        QString recipients;
        QString preview;
        qint64 stamp = 0;
    };

    struct SearchHit {
        QString id;
        QString accountID;
        QString folderID;
        Date date;
        friend bool operator==(const SearchHit &, const SearchHit &) = default;
    };

    struct RankedCandidate {
        SearchHit hit;
        double score = 0; // larger is better
        bool matchesHeaders = false;
    };

    // Kinds of the "later" table.
    struct LaterKind {
        static inline const QString send = QStringLiteral("send");
        static inline const QString draft = QStringLiteral("draft");
        // A draft as its open composer holds it while it is typed.
        static inline const QString typed = QStringLiteral("typed");
        static inline const QString snooze = QStringLiteral("snooze");
        static inline const QString followUp = QStringLiteral("followup");
        static inline const QString woke = QStringLiteral("woke");
        static inline const QString tracked = QStringLiteral("tracked");
        static inline const QString activity = QStringLiteral("activity");
    };

    static constexpr const char *fileName = "mail.sqlite";

    // The cache of the application: <application support>/Mail/mail.sqlite.
    static std::unique_ptr<MailCache> make(bool indexesForSearch);
    static QString defaultRoot();

    // Never fails: a file that cannot be opened gives a cache that does nothing.
    MailCache(const QString &root, bool indexesForSearch);

    // When the cache goes, its file is closed on a thread of its own
    // (MailDatabase::closeBehind): the application's cache, whose last
    // close at quit would hold the window's thread.
    void closeFileBehind() { m_closesFileBehind = true; }
    // Runs the writes already queued, then closes the connections.
    ~MailCache();
    MailCache(const MailCache &) = delete;
    MailCache &operator=(const MailCache &) = delete;

    QString root() const { return m_root; }
    bool hasDatabase() const { return bool(m_database); }
    bool indexesForSearch() const { return m_indexesForSearch; }
    bool hasSearchReader() const { return bool(m_searchReader); }
    // True once SQLite reported mail.sqlite as damaged or not a database.
    // The file is left as it is; reads then give less and writes may fail,
    // so the application can tell the user instead of showing empty folders.
    bool isDamaged() const { return m_damaged.load(); }
    // True from a write the disk had no room for until one that found room
    // again, with some to spare.
    bool isFull() const { return m_full.load(); }
    // Told (on the cache's queue) each time that changes; an empty one stops it.
    void setRoomWatch(std::function<void(bool full)> watch);
    SerialWorker &queue() { return *m_queue; }

    // Resumes once every write queued before it has run.
    QCoro::Task<void> flush();
    void waitForQueue();
    // True once the whole-index build of this opening has finished (or was not needed).
    bool searchIndexReady() const;

    // ---- folders, listings, messages and bodies ----
    QList<MailFolder> folders(const QString &accountID) const;
    void saveFolders(const QString &accountID, const QList<MailFolder> &folders);
    std::optional<Folder> listing(const QString &folderID, const QString &accountID) const;
    // Many listings at once, decoded in parallel: the restore at start.
    std::vector<std::optional<Folder>> listings(const QList<QPair<QString, QString>> &folderAndAccountIDs) const;
    // The same, read and decoded off the caller's thread. Reads of one
    // restore given the same `texts` share what recurs across them too (a
    // reply in one, the Message-ID it names in another).
    // With `keys`, each listing's messages carry theirs where they could be made.
    QCoro::Task<std::vector<std::optional<Folder>>> restoreListings(QList<QPair<QString, QString>> folderAndAccountIDs,
                                                                    std::shared_ptr<TextPool> texts = {},
                                                                    std::shared_ptr<const MessageKeys> keys = {});
    // The `count` newest stored messages of the folders, newest first (ties
    // by id), read through the date index. None when that can't be done
    // exactly (no index yet, a message without its date, a failed read):
    // the caller then waits for the whole listings instead.
    std::optional<std::vector<MailMessage>> newestMessages(const QStringList &folderIDs, qsizetype count) const;
    // The same, read and decoded off the caller's thread; `read`, when given,
    // is the wakeup the caller resumes by.
    QCoro::Task<std::optional<std::vector<MailMessage>>> restoreNewest(QStringList folderIDs, qsizetype count,
                                                                       std::shared_ptr<Wakeup> read = {});
    void saveListing(const Folder &folder, const QString &folderID, const QString &accountID);
    std::optional<RemoteBody> body(const MailMessage &message) const;
    QSet<QString> idsWithBodies(const QList<MailMessage> &messages) const;
    void saveBody(const RemoteBody &body, const MailMessage &message, Date savedAt);
    void pruneBodies(const QStringList &messageIDs, Date cutoff);
    void removeAccount(const QString &accountID);
    void removeFolder(const QString &folderID, const QString &accountID);

    // The body key: folder id, "|" and the UID; none without a UID.
    static std::optional<QString> bodyKey(const MailMessage &message);
    static std::optional<QString> bodyKey(const QString &folderID, std::optional<quint32> uid);
    // The older file layout: the first 16 bytes of the SHA-256 of the text, in hex.
    static QString oldName(const QString &text);
    QStringList oldAccountFolders() const;

    // ---- the "later" table ----
    // Stores `value` under (kind, id), replacing an earlier row. False when
    // the row could not be stored (the failure is logged too).
    template<json::Record T>
    QCoro::Task<bool> saveLater(T value, QString kind, QString id)
    {
        const bool stored = co_await saveLaterJson(value.toJson(), kind, id);
        co_return stored;
    }
    template<json::Record T>
    bool saveLaterBlocking(const T &value, const QString &kind, const QString &id)
    {
        return saveLaterJsonBlocking(value.toJson(), kind, id);
    }
    QCoro::Task<bool> saveLaterJson(QJsonObject value, QString kind, QString id);
    // As saveLaterJson, the value made by `make` on the database's thread
    // (a long row is not built on the caller's); `make` holds values alone.
    QCoro::Task<bool> saveLaterMade(std::function<QJsonObject()> make, QString kind, QString id);
    bool saveLaterJsonBlocking(const QJsonObject &value, const QString &kind, const QString &id);
    // False when the row could not be deleted; a missing row is no failure.
    QCoro::Task<bool> deleteLater(QString kind, QString id);
    bool deleteLaterBlocking(const QString &kind, const QString &id);
    // A claim on a later row, so that one worker at a time, across
    // processes, does what the row asks: a row of its own beside it.
    struct LaterClaim {
        enum class Outcome { taken, gone, held, failed };
        Outcome outcome = Outcome::failed;
        QByteArray row; // the row as stored, when taken
    };
    // Claims (kind, id) with `claim` in one transaction: gone when no such
    // row is stored, held when an earlier claim stands on it (`stands`, on
    // the database's thread, reads its JSON), failed when the table can't be
    // written.
    QCoro::Task<LaterClaim> claimLater(QString kind, QString id, QJsonObject claim,
                                       std::function<bool(const QJsonObject &)> stands);
    // Lets a claim go; a missing claim is no failure.
    bool releaseLaterBlocking(const QString &kind, const QString &id);
    static QString claimKind(const QString &kind) { return QStringLiteral("claim ") + kind; }
    // Every record of one kind that decodes as T.
    template<json::Record T>
    QList<T> loadLater(const QString &kind) const
    {
        QList<T> out;
        for (const auto &bytes : loadLaterJson(kind)) {
            try {
                out.append(T::fromJson(json::parseObject(bytes)));
            } catch (const std::exception &) {
                // A record that no longer decodes stays in the table, unread.
            }
        }
        return out;
    }
    QList<QByteArray> loadLaterJson(const QString &kind) const;

    // Typed forms for the mail store's own records.
    QList<ScheduledSend> loadScheduledSends() const { return loadLater<ScheduledSend>(LaterKind::send); }
    QList<KeptDraft> loadKeptDrafts() const { return loadLater<KeptDraft>(LaterKind::draft); }
    QList<Snooze> loadSnoozes() const { return loadLater<Snooze>(LaterKind::snooze); }
    QList<FollowUp> loadFollowUps() const { return loadLater<FollowUp>(LaterKind::followUp); }
    QList<SnoozeReturn> loadSnoozeReturns() const { return loadLater<SnoozeReturn>(LaterKind::woke); }
    QCoro::Task<bool> saveScheduledSend(const ScheduledSend &send) { return saveLater(send, LaterKind::send, send.rowID()); }
    QCoro::Task<bool> saveKeptDraft(const KeptDraft &draft) { return saveLater(draft, LaterKind::draft, draft.rowID()); }
    QCoro::Task<bool> saveSnooze(const Snooze &snooze) { return saveLater(snooze, LaterKind::snooze, snooze.id()); }
    QCoro::Task<bool> saveFollowUp(const FollowUp &followUp) { return saveLater(followUp, LaterKind::followUp, followUp.id()); }
    QCoro::Task<bool> saveSnoozeReturn(const SnoozeReturn &woke) { return saveLater(woke, LaterKind::woke, woke.messageID); }
    static void writeLater(MailDatabase &db, const QString &kind, const QString &id, const QJsonObject &value);

    // ---- the full-text index's documents (its upkeep: MailCacheSearchIndex) ----
    // A document's key: the FNV-1a of its id's UTF-8 (ids of one key are
    // told apart by their texts).
    static qint64 documentKey(QStringView id);
    static qint64 documentKey(QByteArrayView idUtf8);
    static SearchDocument makeSearchDocument(const MailMessage &message);
    // What a message's document is made of: its header texts folded and in
    // UTF-8, as both indexes take them, and the stamp of the unfolded ones.
    struct IndexedMessage {
        QString id, folderID;
        QByteArray idUtf8; // the id's UTF-8, where made with it; else null
        std::optional<quint32> uid;
        Date date;
        std::array<QByteArray, 4> texts; // subject, sender, recipients, preview
        qint64 stamp = 0;
        std::optional<QString> bodyKey() const;
    };
    static IndexedMessage indexedMessage(const MailMessage &message);
    // The same from a row's stored fields, with `folderID` for theirs; none
    // where only the whole message gives the same.
    static std::optional<IndexedMessage> indexedMessage(const StoredIndexFields &fields, const QString &folderID);
    // The fields decodeStoredIndexFields reads, of a row in the form the
    // model writes (its keys in order, no spaces, no escapes) and read in
    // one pass; none for any other row, which that decoder then reads.
    static std::optional<StoredIndexFields> plainIndexFields(const QByteArray &json);
    static QString searchBodyText(const std::optional<QString> &text, const std::optional<QString> &html);
    // What the `folded` column holds for a body text: the text with the
    // dotless i folded when it holds one, else empty.
    static QString foldedBodyText(const QString &bodyText);
    static qint64 documentIDWindowStart(Date date);

    // ---- search queries ----
    std::vector<SearchHit> search(const QString &allColumns, const QString &headerColumns, int limit) const;
    // The same for a parsed query; a query without terms finds nothing.
    std::vector<SearchHit> search(const MailSearchQuery &query, int limit) const;
    QHash<QString, QString> searchBodies(const QStringList &messageIDs) const;
    static std::vector<SearchHit> rankHits(std::vector<RankedCandidate> candidates);
    std::vector<SearchHit> newestHits(const QString &matchText, int limit) const;
    // MATCH text of the search's own form (terms joined by spaces, each a
    // quoted phrase, maybe a prefix, maybe under a column filter) with each
    // prefix of three or more characters read as the terms of the index it
    // begins, when they are few: the same documents, found newest first
    // without FTS5 gathering the prefix's documents whole. Empty when a
    // prefix begins no term (nothing matches); none when the text is of
    // another form or nothing changes. Search connection only.
    // `prefixesLeft`, when given, is told whether a prefix stays one.
    std::optional<QString> expandedPrefixes(const QString &matchText, bool *prefixesLeft = nullptr) const;
    // The one thread that runs searches over the search connection, a query
    // at a time, so that quick typing queues at most one stale query behind
    // the running one. The cache waits for it before it closes: a search
    // still running at quit reads through this cache.
    QThreadPool *searchWork() const { return m_searchWork.get(); }

private:
    friend class MailCacheSearchIndex;

    std::vector<SearchHit> newestHitsIn(const QString &table, const QString &matchText, int limit) const;
    // With bare documents about: the newest `limit` header matches (the
    // header index's and the bare ones) and the newest `limit` of all.
    void newestWithBare(const QString &headerTable, const QString &headerMatch, const QString &allMatch, int limit,
                        std::vector<SearchHit> &first, std::vector<SearchHit> &rest) const;
    // An older file's documents numbered (queue only), first of all its work.
    void numberOlderDocuments();

    // The older JSON files.
    void importOldFiles();
    void importOldBodies();

    // Notes (and logs once) a failure that says the file is damaged, or
    // that the disk is full.
    void noteFailure(const std::exception &e) const;
    // A write went through: the disk may have room again.
    void noteWritten() const;
    void tellRoom(bool full) const;

    // Runs `work` with the read-write connection and logs a failure under `name`.
    bool write(const char *name, const std::function<void(MailDatabase &)> &work);
    // The same inside BEGIN IMMEDIATE ... COMMIT, rolled back on failure.
    bool transaction(const char *name, const std::function<void(MailDatabase &)> &work);

    void startUp(bool startIndex);
    void removeOrphanBodies(MailDatabase &db);
    // The messages' date column of an older file, and its filling and index (on the queue).
    void addDateColumn();
    // The listings' window columns of an older file.
    void addWindowColumns();
    void fillDates();
    void repairVersion();
    void saveFoldersNow(MailDatabase &db, const QString &accountID, const QList<MailFolder> &folders);

    // What one folder's message rows hold, as this cache last wrote or read
    // them: a save writes only the rows that differ from it.
    struct StoredRows {
        QString accountID;
        std::vector<MailMessage> messages; // in the rows' order
        std::vector<qint64> positions;     // empty: each row's position is its index
        qint64 positionAt(std::size_t i) const { return positions.empty() ? qint64(i) : positions[i]; }
    };
    // True when the stored UID validity differed and the folder's bodies went.
    // With `stored` only the rows that differ are written; without, the
    // folder's rows are written whole. `written` is given what the rows hold
    // then, and `displaced` the other folders whose rows moved into this one.
    bool saveListingNow(MailDatabase &db, const Folder &folder, const QString &folderID, const QString &accountID,
                        bool withSearch, const StoredRows *stored = nullptr, StoredRows *written = nullptr,
                        QSet<QString> *displaced = nullptr);
    void writeWholeListing(MailDatabase &db, const Folder &folder, const QString &folderID, const QString &accountID,
                           bool withSearch, StoredRows *written, QSet<QString> *displaced);
    // False, with nothing written, for a listing that holds a message twice.
    bool writeChangedRows(const Folder &folder, const QString &folderID, const QString &accountID,
                          bool withSearch, const StoredRows &stored, StoredRows &written, QSet<QString> &displaced);
    // False (and every folder's rows forgotten) when another connection
    // changed the file since the last look (queue only).
    bool storedRowsStillHold();
    // Marks the folders' rows as written now: rows read in a snapshot that
    // began earlier are not taken as what the folder holds.
    void noteRowsWritten(const QStringList &folderIDs, bool allFolders = false);
    quint64 rowWriteTurn() const;
    // Takes in what a restore read, where no write came after its snapshot began (queue only).
    void takeStoredRows(std::vector<std::pair<QString, StoredRows>> rows, quint64 turn);
    std::vector<std::optional<Folder>> readListings(const QList<QPair<QString, QString>> &folderAndAccountIDs,
                                                    std::vector<std::pair<QString, StoredRows>> *rows,
                                                    quint64 *turn, TextPool *texts = nullptr,
                                                    const MessageKeys *keys = nullptr) const;
    // The rows of readListings read over several connections of one
    // snapshot, side by side; `stored` is given each listing's positions
    // where every row decoded (`whole`), and with `keys` each listing its
    // messages' keys, made share by share.
    void readInShares(const SnapshotReaders &readers, const QList<QPair<QString, QString>> &folderAndAccountIDs,
                      std::vector<std::optional<Folder>> &out, TextPool &pool, std::vector<StoredRows> *stored,
                      std::vector<char> &whole, const MessageKeys *keys) const;
    // A connection of its own for a read that must see only committed
    // writes; none when it can't be opened.
    std::unique_ptr<MailDatabase> ownReader() const;
    QString oldBodyPath(const MailMessage &message) const;
    std::optional<Folder> readListing(MailDatabase &db, const QString &folderID, const QString &accountID,
                                      std::vector<QByteArray> *rawMessages) const;

    // Statements of the rows' and the index's upkeep, prepared once per connection; used on the queue only.
    MailDatabase::Statement &cachedStatement(SqlLiteral sql);
    static void readyCached(MailDatabase::Statement &st);
    // `head` followed by `marks` question marks and ")", for an IN list of
    // that many values: one statement for each length in use.
    MailDatabase::Statement &cachedInList(SqlLiteral head, qsizetype marks);
    std::optional<qint64> cachedScalar(SqlLiteral sql, const MailDatabase::Values &values);
    void cachedRun(SqlLiteral sql, const MailDatabase::Values &values);

    QString m_root;
    std::unique_ptr<MailDatabase> m_database;
    bool m_closesFileBehind = false;
    // By the literal's address and the marks of its IN list (-1 for none).
    struct StatementKey {
        const char *sql;
        qsizetype marks;
        friend bool operator==(const StatementKey &, const StatementKey &) = default;
    };
    struct StatementKeyHash {
        std::size_t operator()(const StatementKey &k) const
        {
            return std::hash<const void *>()(k.sql) ^ (std::size_t(k.marks) * 0x9e3779b97f4a7c15ull);
        }
    };
    std::unordered_map<StatementKey, MailDatabase::Statement, StatementKeyHash> m_statements;
    std::unique_ptr<MailDatabase> m_searchReader;
    std::unique_ptr<QThreadPool> m_searchWork;
    bool m_indexesForSearch = false;
    std::atomic<bool> m_closing{false};
    // A file of the older form, its documents numbered on the queue before
    // any other work; searches (never on the queue) wait until they are.
    bool m_documentsToNumber = false;
    std::atomic<bool> m_documentsNumbered{true};
    void waitForNumberedDocuments() const;
    // One search at a time on the search connection: it reads in a
    // transaction of its own and tokenizes with the index's tokenizer.
    mutable std::mutex m_searchLock;
    mutable std::shared_ptr<QueryTokenizer> m_queryTokenizer;
    mutable MailDatabase::Statement m_searchState;
    mutable MailDatabase::Statement m_termsLookup;
    bool m_datesToFill = false; // the date column was just added to an older file
    mutable std::atomic<bool> m_damaged{false};
    mutable std::atomic<bool> m_full{false};
    mutable std::mutex m_roomWatchLock; // held while the watch is told, so it can be taken away
    std::function<void(bool full)> m_roomWatch;
    // The restores' own workers still reading (GUI thread only): the cache
    // waits for them before it goes, since their jobs read through it.
    std::vector<std::weak_ptr<SerialWorker>> m_restoreWorkers;
    // The folders' rows as last written or read (queue only).
    QHash<QString, StoredRows> m_storedRows;
    // What the last save wrote, for the log (queue only).
    struct RowCounts {
        qsizetype written = 0;
        qsizetype removed = 0;
        qsizetype placed = 0;
        bool whole = false;
    } m_rowCounts;
    // The file's change counter on the read-write connection as last seen (queue only).
    qint64 m_dataVersion = -1;
    // When each folder's rows were last written, as turns of one counter.
    mutable std::mutex m_rowWritesLock;
    quint64 m_rowWrites = 0;
    quint64 m_allRowsWrittenAt = 0;
    QHash<QString, quint64> m_rowsWrittenAt;
    // The newest listing queued per folder: the map on the caller's thread, the turn read on the queue's.
    QHash<QString, std::shared_ptr<std::atomic<quint64>>> m_newestListing;
    quint64 m_listingsQueued = 0;
    // The search index's upkeep, which the queue's jobs run.
    std::unique_ptr<MailCacheSearchIndex> m_searchIndex;
    // Last so that it is destroyed first: queued writes run before the connections close.
    std::unique_ptr<SerialWorker> m_queue;
};

size_t qHash(const MailCache::SearchHit &hit, size_t seed = 0);

} // namespace qb
