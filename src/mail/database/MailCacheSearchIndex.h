#pragma once

#include "mail/database/MailCache.h"
#include "mail/database/MailDatabase.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qb {

// The upkeep of the full-text index of mail.sqlite beside the rows the cache
// keeps: each listing's and body's documents made, changed and dropped as
// the cache writes them, the whole-index build in stretches on the cache's
// queue, the term list and the header index. The cache owns it; it works on
// the cache's queue over the cache's read-write connection.
class MailCacheSearchIndex {
public:
    explicit MailCacheSearchIndex(MailCache &cache);
    ~MailCacheSearchIndex();
    MailCacheSearchIndex(const MailCacheSearchIndex &) = delete;
    MailCacheSearchIndex &operator=(const MailCacheSearchIndex &) = delete;

    using IndexedMessage = MailCache::IndexedMessage;

    // Makes or brings the index's tables to the current form; true where a
    // file of the older form keeps documents that numberDocuments numbers.
    static bool setUpSearch(MailDatabase &db);
    // The index's tables made anew, empty, to be built.
    static void makeSearchAnew(MailDatabase &db);
    // Gives every document of an older file its key and place, in one
    // transaction: each keeps its id, texts, stamp and bare mark.
    static void numberDocuments(MailDatabase &db);
    static void optimizeSearchIndex(MailDatabase &db);
    // The index's own upkeep as it runs outside a whole-index build (the
    // build turns background merging off while it writes).
    static constexpr int automergeDefault = 4;
    static void restoreIndexUpkeep(MailDatabase &db);
    // What a whole-index build sets on an FTS5 table of the file while it
    // writes (no merging, larger segments): a bare insert meant to cost what
    // SQLite's own indexing costs sets the same.
    static void setIndexForBuild(MailDatabase &db, const QString &table);
    // The page cache of a connection during a build, in KiB.
    static constexpr int buildCacheKiB = 65536;
    // The page cache while the document indexes are made over a build's rows, in KiB.
    static constexpr int indexSortKiB = 4096;
    // Whether the keys of the document indexes over this many documents sort
    // in one run of that cache.
    static bool sortsInOneRun(qsizetype documents);
    // A build that ended with the process left merging off in the file.
    static void restoreMergingAfterAnInterruptedBuild(MailDatabase &db);

    // True once the whole-index build of this opening has finished (or was
    // not needed); read on any thread.
    bool ready() const { return m_indexReady.load(); }
    // Without a build to wait for: ready from the start.
    void setReady() { m_indexReady = true; }
    // A whole-index build runs (queue only).
    bool building() const { return m_building; }
    // A first build holds the document indexes back (queue only).
    bool holdsBackDocumentIndexes() const { return m_documentIndexesHeldBack; }

    // Whether the index's term list is kept, and whole (the `terms` meta row).
    enum class TermsState { none = 0, complete = 1, filling = 2 };
    // Once the file is open (queue only): the whole index is built in
    // stretches unless it was built, else the term list and the header
    // index are filled where they are not whole; ready at the end.
    void startSearchIndex();
    void updateSearchDocuments(const QList<MailMessage> &messages, const QString &folderID, const QString &accountID,
                               bool removeStale);
    // Index upkeep, on the queue (or in the initialiser before anything is queued).
    std::optional<qint64> searchDocumentID(const QString &messageID);
    // In as few statements as it takes: see the definition.
    void deleteSearchDocuments(std::vector<qint64> docs);
    // The header index's rows of the documents that `docs` (an SQL list of
    // document ids) selects, before the documents go.
    void forgetSearchHeaders(const QString &docs, const MailDatabase::Values &values);
    // Gives the message's document, when it has one, the body's text.
    void fillSearchBody(MailDatabase &db, const QString &messageID, const RemoteBody &body);
    // The indexes of `search_docs` made again where a first build held them
    // back (queue only); on failure they stay held back and are tried again.
    void bringBackDocumentIndexes();

private:
    using StatementKey = MailCache::StatementKey;
    using StatementKeyHash = MailCache::StatementKeyHash;

    // Makes whichever of the indexes of `search_docs` by id and by folder
    // a file of the current form lacks.
    static void makeDocumentIndexes(MailDatabase &db);

    TermsState searchTermsState();
    // A new document's texts (or a body's): their terms join the list at keepNewTerms().
    void noteNewTerms(const MailDatabase::Values &texts);
    void keepNewTerms();
    // Reads the terms of the index into the list after `after` (none: from
    // the start), in stretches on the queue; the index is ready at the end.
    void fillSearchTerms(std::optional<QString> after);
    // Documents up to this id have their rows in the header index (none:
    // no header index is kept). An older file's is copied at the opening.
    std::optional<qint64> headersKeptUpTo();
    // Copies a stretch of an older file's documents; true when all are in.
    bool fillSearchHeaders();
    // Without `precomputedBody` the stored body is read here. The message's
    // texts go on into the document: a caller done with it moves it in.
    // `knownKey`, where given, is documentKey of the message's id.
    void insertSearchDocument(IndexedMessage message, const QString &folderID, const QString &accountID,
                              const std::optional<QString> &precomputedBody = std::nullopt,
                              std::optional<qint64> knownKey = std::nullopt);
    // The same for messages of several folders: message i is in folderIDs[i]
    // of accountIDs[i]. Stale documents are removed only for one folder,
    // `staleIn`, which holds every message listed.
    // A message's stored body as a build reads it beside the message's row:
    // `json` none when no body is stored under the message's key. Not `read`,
    // the body is looked up by its key.
    struct BodyRow {
        bool read = false;
        std::optional<QByteArray> json;
    };
    // `unindexed`: the messages are known to have no document yet (a build
    // begun over an index without any), so none is looked up.
    void updateSearchDocuments(const QList<MailMessage> &messages, const QStringList &folderIDs,
                               const QStringList &accountIDs, const std::optional<QString> &staleIn);
    void updateSearchDocuments(std::vector<IndexedMessage> messages, const QStringList &folderIDs,
                               const QStringList &accountIDs, const std::optional<QString> &staleIn,
                               const std::vector<BodyRow> *bodyRows = nullptr, bool unindexed = false);
    // A document's row of the index (and of the header index), written at
    // once or, in a build's stretch, at its end in id order.
    struct PendingDocument {
        qint64 id = 0;
        std::array<QByteArray, 4> headers; // as IndexedMessage's texts
        QString body, folded;
        bool bare = false; // no text beyond the header fields: kept out of the header index
    };
    void writeSearchRow(const PendingDocument &row);
    // Its texts in UTF-8, as both indexes take them.
    using DocumentTexts = std::array<QByteArray, 6>;
    static DocumentTexts documentTexts(const PendingDocument &row);
    // The same bytes where they lie, alive until the row is written.
    using DocumentTextViews = std::array<QByteArrayView, 6>;
    void writeSearchRow(qint64 id, const DocumentTextViews &texts, bool bare);
    void writePendingDocuments();
    // A document's row of `search_docs`, in a build's stretch written with
    // the others of its batch, several to a statement, before their texts.
    struct PendingDocumentRow {
        qint64 id = 0;
        QByteArray messageID;
        qint64 key = 0, place = 0;
        qint64 stamp = 0;
        bool bare = false;
    };
    void writePendingDocumentRows();
    // The build's messages in rising date order (undated last), as rows of
    // `messages`: their documents are written in rising id order, so that
    // every table and index keyed by the document is appended to rather
    // than written all over, stretch after stretch.
    struct BuildRows {
        std::vector<qint64> rows;
        QSet<QString> folders; // those with a listing; a row of another folder is left out
    };
    static std::shared_ptr<const BuildRows> readBuildRows(MailDatabase &db);
    // The batch of `rows` from `from`; `read` is set to the rows taken before
    // the batch is written, so that a failed write still lets the build go
    // on after it. Writes in the caller's transaction.
    void indexBatch(const BuildRows &rows, qsizetype from, int &read);
    // Whether the build's batches may still skip looking up documents.
    bool buildStillOverEmptyIndex();

    struct BuildState {
        std::shared_ptr<const BuildRows> rows;
        qsizetype next = 0; // in rows->rows
        qint64 startNs = 0;
        qint64 total = 0;
        bool failed = false;
        // Batches still to write one per transaction: those of a stretch
        // that could not be written whole.
        int singly = 0;
        // Indexes merged into one segment since the last document: the
        // whole index first, then the header index.
        int merged = 0;
    };

    // Index body texts of stored bodies by body key.
    QHash<QString, QString> storedBodyTexts(const QStringList &keys);
    // The search text of a stored body's JSON; empty when it does not decode.
    static QString storedBodyText(const QByteArray &json);
    // The page cache back to its size from before the build.
    void narrowCacheAfterBuild();
    void buildSearchIndex(BuildState state);

    bool m_building = false; // a whole-index build runs (queue only)
    std::optional<qint64> m_cachePagesBeforeBuild; // while the build widens the page cache (queue only)
    struct FreeHeld {
        void operator()(void *p) const { std::free(p); }
    };
    std::unique_ptr<void, FreeHeld> m_buildHeapHold; // keeps the room made for the build's heap (queue only)
    // A connection of its own that the build reads the stored messages
    // through, while it lasts (queue only): read once each, their pages
    // would push the index's own out of the build's cache, to be read back
    // by the closing merge.
    struct BuildReader {
        std::unique_ptr<MailDatabase> db;
        std::unordered_map<StatementKey, MailDatabase::Statement, StatementKeyHash> statements;
        ~BuildReader() { statements.clear(); } // finalized before their connection closes
    };
    std::optional<BuildReader> m_buildReader;
    void openBuildReader();
    qsizetype m_buildRowCount = 0; // the rows the last build set out to index (queue only)
    // The term list's upkeep (queue only).
    bool m_termsKept = false;
    bool m_newTermsTable = false;
    bool m_newTermsPending = false;
    // The index's terms read from its pages (MailCacheSearchIndex.cpp),
    // taken into the list a chunk a stretch from the next one on (none:
    // read through fts5vocab).
    struct IndexTerms;
    static std::optional<IndexTerms> readIndexTerms(MailDatabase &db);
    std::shared_ptr<const IndexTerms> m_indexTerms;
    std::size_t m_indexTermsNext = 0;
    std::optional<qint64> m_headersUpTo; // as headersKeptUpTo() said for the write under way
    bool m_bareNoted = false;            // the write under way has marked that bare documents may be
    bool m_deferDocuments = false;
    std::vector<PendingDocument> m_pendingDocuments;
    std::vector<PendingDocumentRow> m_pendingDocumentRows;
    // While one update writes its documents: the highest document id in
    // `search_docs` (none: no document), so that a date window above it is
    // known to be empty without a look.
    struct DocumentTop {
        std::optional<qint64> max;
    };
    std::optional<DocumentTop> m_documentTop;
    // What a build's batches learn of the file once in each of its
    // transactions rather than once a batch: nothing else writes the file
    // before the commit (queue only; none outside such a transaction).
    struct BuildTransaction {
        bool fileChecked = false;
        std::optional<bool> anyBody;
        std::optional<bool> termsKept;
        std::optional<std::optional<qint64>> headersUpTo;
        std::optional<DocumentTop> top; // kept while only empty-index batches write
        bool bareNoted = false;
        // The folder and account texts its rows name, each made once: the
        // same texts from batch to batch are the same places too.
        struct RowText {
            QByteArray utf8;
            QString text;
            bool listed = false;
        };
        std::vector<RowText> folders, accounts;
    };
    std::optional<BuildTransaction> m_buildTransaction;
    // The build under way began over an index without documents, and none
    // has been written since but its own: its messages, each a row of its
    // own, have no document to look up (queue only). `m_fileVersion` is the
    // file's data_version then, which another process's commit changes.
    bool m_buildOverEmptyIndex = false;
    qint64 m_fileVersion = 0;
    // While such a build writes alone, `search_docs` has no index by id or
    // folder: made once in bulk, they cost a fraction of keeping them row by
    // row. Any other work of this cache makes them first (queue only).
    bool m_documentIndexesHeldBack = false;
    // The place of a folder's documents in `search_places`, made when
    // missing. Those found are kept for one call's or one transaction's
    // documents only (forgetPlaces), as a rollback or another process may
    // take them away (queue only).
    qint64 placeOf(const QString &folderID, const QString &accountID);
    void forgetPlaces();
    QHash<std::pair<QString, QString>, qint64> m_places;
    // The last ones asked: a listing's or a build's documents share one
    // text each, and a build's rows take turns among a few folders.
    struct LastPlace {
        QString folder, account;
        qint64 place = 0;
    };
    std::vector<LastPlace> m_lastPlaces;
    std::size_t m_lastPlaceAt = 0;

    MailCache &m_cache;
    std::atomic<bool> m_indexReady{false};
};

} // namespace qb
