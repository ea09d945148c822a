#pragma once

// The IMAP back-end of one account. An actor: its state is touched only by
// its own coroutines on the thread that made it (the main thread). It keeps
// two connections to the server, each with its own chain of command turns:
// the main connection (sign-in, folder list, bodies, attachments, raw
// messages, appends and every change) and the named "background" connection
// (listings, changes, search, lookups, counts, previews, list headers, Gmail
// labels, read-ahead). IDLE runs on a third connection of its own.
//
// A reset replaces both connections at once, lets every waiting caller go
// and runs their commands again on the new ones within fixed limits; a
// server that says the account exceeded its limits makes the session leave
// the background connection alone for 15, 30 and then 60 minutes.
//
// Always held by a shared_ptr (create()): running commands keep it alive.

#include "mail/model/MailServiceError.h"
#include "mail/model/MailSession.h"
#include "mail/service/MailSignIn.h"
#include "mail/service/SessionMakers.h"
#include "platform/base/Clocks.h"
#include "platform/base/Date.h"
#include "platform/imap/ImapServer.h"

#include <QHash>
#include <QSet>
#include <QUuid>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace qb {

namespace imapsession {
class TurnEnd;
}

class ImapMailSession : public ImapSessionOpening, public std::enable_shared_from_this<ImapMailSession> {
public:
    using Conn = std::shared_ptr<imap::ImapConnection>;
    using Server = std::shared_ptr<imap::ImapServer>;
    struct Unit {}; // the result of a command that gives nothing
    template<typename T>
    using BackgroundBody = std::function<QCoro::Task<T>(Conn)>;
    template<typename T>
    using MainBody = std::function<QCoro::Task<T>(Server)>;
    using Clock = ContinuousClock;

    // What the first step of a folder search learns: EXISTS and UIDNEXT.
    struct SearchedFolder {
        qint64 count = 0;
        quint32 next = 0;
    };

    // Limits the library and the server fix; tests shorten them.
    struct Limits {
        // A FETCH of message information (no body sections); the batched listing is built around it.
        std::chrono::milliseconds infoFetch{10000};
        // How long a replaced server object stays open for its running commands.
        std::chrono::milliseconds retire{75000};
        std::chrono::milliseconds retirePoll{200};
        // A reset within this time of an opening's start is left alone.
        std::chrono::milliseconds resumeGrace{5000};
        // The most connections the account holds open at once, those of
        // replaced server objects still finishing their commands included.
        int connections = 5;
        // A connection quiet this long is asked a NOOP, answered within
        // quietProbe, before it is used again: after a server restart a
        // socket can look open while nothing answers on it.
        std::chrono::milliseconds quietProbeAfter{15000};
        std::chrono::milliseconds quietProbe{5000};
        // A folder whose FETCH the server left unanswered until it was given
        // up (a listing, a flag read, previews) is not asked FETCH again
        // before this pause, doubled at each give-up in a row up to
        // silentPauseMost: whatever asks meanwhile fails at once.
        std::chrono::milliseconds silentPause{60000};
        std::chrono::milliseconds silentPauseMost{900000};
        // After a MOVE whose answer never came, the source is looked at again
        // this long apart, up to this many times, until it stops changing.
        std::chrono::milliseconds moveSettle{500};
        int moveSettleLooks = 20;
        // News of a watched folder heard on the main or background
        // connection that its watch doesn't tell within this renews the watch.
        std::chrono::milliseconds watchHeardGrace{5000};
        // The session's clock for those (tests move it).
        std::function<Clock::time_point()> now = [] { return Clock::now(); };
    };

    // What tests look at.
    struct Inspection {
        qint64 generation = 0;
        bool isSignedIn = false;
        bool hasSignedIn = false;
        bool hasBackground = false;
        std::optional<QString> selectedFolder;
        std::optional<QString> backgroundFolder;
        std::optional<Date> throttledUntil;
        qint64 throttles = 0;
        bool listsFromHeaders = false;
        std::optional<int> slowListPiece;
        bool searchesPlainly = false;
        bool resyncsInBackground = false;
        qsizetype waitingTurns = 0;   // callers that a reset would let go
        qint64 runningOnLive = 0;     // commands running on the current server object
        std::optional<QString> importantPath;
    };

    static std::shared_ptr<ImapMailSession> create(ImapSessionParts parts);
    static std::shared_ptr<ImapMailSession> create(ImapSessionParts parts, Limits limits);
    // The maker the mail service is handed.
    static std::function<std::shared_ptr<ImapSessionOpening>(ImapSessionParts)> maker();

    ImapMailSession(ImapSessionParts parts, Limits limits);
    ~ImapMailSession() override;

    // ---- opening (the mail service) ----
    // The first opening: throttle check, background connection ahead, connect, greeting, sign-in.
    QCoro::Task<void> connectAndSignIn();
    QCoro::Task<void> open() override { return connectAndSignIn(); }
    bool greeted() const override { return m_greeted; }
    QCoro::Task<void> closeAfterFailedOpening() override;
    // Waits for the main connection's earlier commands and for it to be open and signed in.
    QCoro::Task<void> ensureSignedIn();

    // ---- the contract ----
    QCoro::Task<QList<RemoteMessage>> foundByMessageID(QString messageID, QString folder) override;
    QCoro::Task<QList<RemoteMessage>> foundByKeyword(QString keyword, QString folder, int limit) override;
    QCoro::Task<QList<RemoteFolder>> folders() override;
    QCoro::Task<FolderPage> recentMessages(QString folder, int limit) override;
    QCoro::Task<std::optional<FolderChanges>> changes(QString folder, UID since, UIDs known, quint32 uidValidity,
                                                      std::optional<quint64> modSeq, int limit) override;
    QCoro::Task<QList<RemoteMessage>> olderMessages(QString folder, UID before, int limit) override;
    QCoro::Task<QList<RemoteMessage>> olderMessagesWithListHeaders(QString folder, UID before, int limit) override;
    QCoro::Task<QList<RemoteMessage>> plainSearch(QString query, QString folder, int limit) override;
    QCoro::Task<void> search(QString query, QString folder, int limit, MonotonicClock::time_point until,
                             Found found) override;
    QCoro::Task<QList<RemoteMessage>> flaggedMessages(QString folder, int limit) override;
    QCoro::Task<std::optional<QList<RemoteMessage>>> unreadMessages(QString folder, UIDs notIn, int limit) override;
    QCoro::Task<std::optional<UIDs>> unreadUIDs(QString folder) override;
    QCoro::Task<void> markAllSeen(QString folder) override;
    QCoro::Task<void> deleteAll(QString folder) override;
    QCoro::Task<std::map<UID, RemotePreview>> previews(UIDs uids, QString folder) override;
    QCoro::Task<RemoteBody> body(UID uid, QString folder) override;
    QCoro::Task<std::map<UID, RemoteBody>> bodies(UIDs uids, QString folder) override;
    QCoro::Task<std::map<UID, RemoteBody>> prefetchBodies(UIDs uids, QString folder, qint64 partLimit) override;
    QCoro::Task<std::map<UID, ListHeaders>> listHeaders(UIDs uids, QString folder) override;
    QCoro::Task<QList<RemoteMessage>> messages(UIDs uids, QString folder) override;
    QCoro::Task<QByteArray> attachment(MailAttachment attachment, UID uid, QString folder) override;
    QCoro::Task<QByteArray> attachment(MailAttachment attachment, UID uid, QString folder,
                                       std::shared_ptr<AttachmentDownload> into) override;
    QCoro::Task<void> move(UIDs uids, QString from, QString to) override;
    QCoro::Task<MovedUIDs> moveNamingUIDs(UIDs uids, QString from, QString to) override;
    QCoro::Task<MovedUIDs> moveNotingSteps(UIDs uids, QString from, QString to, MoveSteps steps,
                                           MoveNote note) override;
    QCoro::Task<void> setSeen(bool seen, UIDs uids, QString folder) override;
    QCoro::Task<void> setFlagged(bool flagged, UIDs uids, QString folder) override;
    QCoro::Task<void> setKeywords(std::set<QString> keywords, bool add, UIDs uids, QString folder) override;
    QCoro::Task<void> deletePermanently(UIDs uids, QString folder) override;
    QCoro::Task<std::map<QString, FolderCounts>> counts(QStringList folders) override;
    QCoro::Task<void> createFolder(QString path) override;
    QCoro::Task<void> renameFolder(QString path, QString newPath) override;
    QCoro::Task<void> deleteFolder(QString path) override;
    QCoro::Task<std::optional<UID>> append(OutgoingMessage message, QString folder, bool asDraft) override;
    QCoro::Task<QByteArray> rawMessage(UID uid, QString folder) override;
    QCoro::Task<std::map<UID, QStringList>> gmailLabels(UIDs uids, QString folder) override;
    QCoro::Task<void> setGmailLabel(QString label, bool add, UIDs uids, QStringList messageIDs,
                                    QString folder) override;
    bool canAppendRaw() const override { return true; }
    bool isIMAP() const override { return true; }
    bool searchesPerFolder() const override { return true; }
    std::shared_ptr<MailUsage> usage() const override { return m_usage; }
    QCoro::Task<bool> isThrottled() override;
    QCoro::Task<std::optional<UID>> appendRaw(QByteArray source, QString folder, bool seen, bool flagged,
                                              std::optional<Date> date) override;
    QCoro::Task<FolderWatch> watch(QString folder) override;
    QCoro::Task<void> close() override;
    QCoro::Task<void> reset() override;
    QCoro::Task<void> resume() override;

    // Replaces both connections at once (see reset()); never waits.
    void resetNow();
    bool throttledNow() const;

    Inspection inspect() const;
    // The server object of the main connection now.
    Server liveServer() const { return m_liveServer; }
    // The settings every server object of the session is made with.
    const imap::ImapServerSettings &serverSettings() const { return m_settings; }

    // Named instances of the generic turn runners (defined in ImapSessionTurns.h).
    template<typename T>
    QCoro::Task<T> perform(bool isRerun, std::optional<QString> usageKey, BackgroundBody<T> body);
    template<typename T>
    QCoro::Task<T> performOnMain(std::optional<QString> name, bool rerunsOnNewConnection, int attempt,
                                 bool isListingOverMain, MainBody<T> body);

private:
    // ---- turns (ImapSessionTurns.h) ----
    template<typename T>
    static QCoro::Task<void> backgroundTurn(std::shared_ptr<ImapMailSession> self,
                                            std::shared_ptr<imapsession::TurnEnd> previous, qint64 generation,
                                            bool isRerun, BackgroundBody<T> body,
                                            std::shared_ptr<TurnOutcome<T>> outcome,
                                            std::shared_ptr<imapsession::TurnEnd> end);
    template<typename T>
    QCoro::Task<T> runBackgroundTurn(qint64 generation, bool isRerun, BackgroundBody<T> body);
    template<typename T>
    QCoro::Task<T> runOnBackground(bool isRerun, BackgroundBody<T> body, qint64 generation);
    template<typename T>
    QCoro::Task<T> untilDisconnected(std::function<QCoro::Task<T>()> body);
    template<typename T>
    static QCoro::Task<void> commandTask(std::shared_ptr<ImapMailSession> self, Server server,
                                         std::function<QCoro::Task<T>()> body, std::shared_ptr<TurnOutcome<T>> outcome);
    template<typename T>
    static QCoro::Task<void> mainTurn(std::shared_ptr<ImapMailSession> self,
                                      std::shared_ptr<imapsession::TurnEnd> previous, qint64 generation,
                                      bool rerunsOnNewConnection, int attempt, bool isListingOverMain,
                                      MainBody<T> body, std::shared_ptr<TurnOutcome<T>> outcome,
                                      std::shared_ptr<imapsession::TurnEnd> end);
    template<typename T>
    QCoro::Task<T> runMainTurn(qint64 generation, bool rerunsOnNewConnection, int attempt, bool isListingOverMain,
                               MainBody<T> body);
    template<typename T>
    QCoro::Task<T> runOnMainGated(bool isListingOverMain, std::function<QCoro::Task<T>()> body);
    template<typename T>
    QCoro::Task<T> runSignedIn(bool rerunsOnNewConnection, MainBody<T> body, qint64 generation);
    template<typename T>
    QCoro::Task<T> runOnMainConnection(bool asTurn, MainBody<T> body);

    void finishRunning(const imap::ImapServer *server);
    MailServiceError noteThrottled();
    MailServiceError throttledError() const;
    void throttleGuard() const;
    bool mayListOverMain() const;
    bool mainChannelActive() const;

    // ---- connections and sign-in (ImapMailSession.cpp) ----
    Server makeServer() const;
    QCoro::Task<void> reopenMain();
    QCoro::Task<void> signInOnMain(Server server);
    void startBackground();
    static QCoro::Task<void> openBackgroundAhead(std::shared_ptr<ImapMailSession> self, Server server,
                                                 std::shared_ptr<imapsession::TurnEnd> end);
    void handAuthentication(const Server &server) const;
    QCoro::Task<Conn> backgroundConnection();
    QCoro::Task<void> enableResync(Conn connection);
    QCoro::Task<imap::ImapSelectInfo> select(QString folder, Conn connection);
    QCoro::Task<imap::ImapSelectInfo> selectOnMain(QString folder, Server server);
    QCoro::Task<void> selectIfNeeded(QString folder, QList<quint32> uids, Conn connection);
    QCoro::Task<void> selectIfNeededOnMain(QString folder, QList<quint32> uids, Server server);
    static QCoro::Task<void> retire(std::weak_ptr<ImapMailSession> session, Server old, Limits limits);
    // Closes replaced server objects, the oldest first, until `opening` new
    // connections keep the account within its number of connections.
    void makeRoom(int opening = 1);
    // True when the connection was used lately or answers a NOOP in time;
    // otherwise it is closed, for the caller to open it again.
    QCoro::Task<bool> answersAfterQuiet(Conn connection, std::optional<Clock::time_point> usedAt);
    void noteUsed(const Conn &connection);
    // After a time-out the answer may still be arriving: the stream is out
    // of step, so the connection is closed and opened afresh when needed.
    static void dropAfterTimeout(const Conn &connection, std::exception_ptr error);

    // ---- folder list (ImapSessionFolders.cpp) ----
    QCoro::Task<QList<RemoteFolder>> foldersBody(Server server);

    // ---- listing (ImapSessionListing.cpp) ----
    struct Fetched {
        std::vector<imap::ImapMessageInfo> records;
        QList<quint32> failed;
    };
    enum class Numbers { uids, sequence };
    // One batched FETCH: whether the current batch ran into the time-out,
    // how many single messages in a row did, and whether the server has
    // answered any FETCH of the run yet.
    struct SplitRun {
        bool slow = false;
        int silentSingles = 0;
        int unanswered = 0;   // FETCHes of the run that timed out unanswered
        bool heard = false;
    };
    // Whether a listing asks for the list and bulk-mail header fields. A
    // walk back through history leaves them to a second, cheaper pass
    // (listHeaders): its messages come with no traits, which tells the
    // store to ask for them.
    enum class ListFields { with, later };
    imap::ImapFetchRequest listingItems(bool fromHeaders, ListFields fields = ListFields::with) const;
    QCoro::Task<QList<RemoteMessage>> listUIDs(QList<quint32> uids, QString folder, Conn connection,
                                               ListFields fields = ListFields::with);
    QCoro::Task<QList<RemoteMessage>> list(QList<quint32> sequence, QString folder, Conn connection);
    QCoro::Task<QList<RemoteMessage>> listing(Numbers kind, QList<quint32> ids, QString folder, Conn connection,
                                              ListFields fields);
    QCoro::Task<Fetched> fetchInBatches(Numbers kind, QList<quint32> ids, imap::ImapFetchRequest items,
                                        QString folder, Conn connection);
    QCoro::Task<Fetched> fetchSplitting(Numbers kind, QList<quint32> ids, imap::ImapFetchRequest items,
                                        QString folder, Conn connection, std::shared_ptr<SplitRun> run);
    // The two halves of `ids`, each through fetchSplitting.
    QCoro::Task<Fetched> fetchHalves(Numbers kind, QList<quint32> ids, imap::ImapFetchRequest items, QString folder,
                                     Conn connection, std::shared_ptr<SplitRun> run);
    QCoro::Task<void> restartBackground(QString folder, Conn connection);
    QCoro::Task<QList<RemoteMessage>> listMainRecords(imap::MessageIdentifierSet set, Server server);
    QCoro::Task<void> addArrivalDates(std::vector<imap::ImapMessageInfo> &records, Conn connection) const;

    // ---- newest messages, changes, flags (ImapSessionSync.cpp) ----
    QCoro::Task<FolderPage> recentBody(QString folder, int limit, Conn connection);
    QCoro::Task<FolderPage> recentMessagesOverMain(QString folder, int limit);
    QCoro::Task<FolderPage> recentOverMainBody(QString folder, int limit, Server server);
    QCoro::Task<std::optional<FolderChanges>> changesBody(QString folder, UID since, UIDs known,
                                                          quint32 uidValidity, std::optional<quint64> modSeq,
                                                          int limit, Conn connection);
    QCoro::Task<std::optional<FolderChanges>> changesOverMain(QString folder, UID since, quint32 uidValidity,
                                                              std::optional<quint64> modSeq, int limit);
    QCoro::Task<std::optional<FolderChanges>> changesOverMainBody(QString folder, UID since, quint32 uidValidity,
                                                                  std::optional<quint64> modSeq, int limit,
                                                                  Server server);
    QCoro::Task<QList<RemoteMessage>> messagesAbove(UID since, quint32 uidNext, int limit, QString folder,
                                                    Conn connection);
    QCoro::Task<std::optional<FolderChanges>> resync(QString folder, quint32 uidValidity, quint64 modSeq, UID since,
                                                     UIDs known, int limit, Conn connection);
    QCoro::Task<std::optional<FolderChanges>> changedFlags(std::optional<quint64> modSeq,
                                                           imap::ImapSelectInfo selection, QString folder,
                                                           UIDs known, QList<RemoteMessage> fresh, int limit,
                                                           Conn connection);
    void noteFullFlags(const QString &folder, qint64 exists);
    // Fails at once while `folder` is left alone after a silence.
    void silenceGuard(const QString &folder);
    void noteSilence(const QString &folder);
    struct ReadAhead;
    QCoro::Task<QList<RemoteMessage>> olderPage(QString folder, UID before, int limit, ListFields fields);
    QCoro::Task<QList<RemoteMessage>> olderMessagesBody(QString folder, UID before, int limit, ListFields fields,
                                                        Conn connection);
    // The messages below `before`, at least `wanted` of them unless the
    // folder's start comes first, by UID FETCH of ranges; true with them
    // when the listing reached the folder's first UID.
    QCoro::Task<std::pair<QList<RemoteMessage>, bool>> listStretchBelow(QString folder, quint32 before, int wanted,
                                                                        ListFields fields, Conn connection);
    // Hands out the newest `limit` of `kept` and keeps the rest for the next page.
    QList<RemoteMessage> handOutAhead(ReadAhead kept, int limit);
    // While a walk takes its pages from what was listed ahead, the stretch
    // below it is listed in a turn of its own.
    void listNextStretch(const QString &folder, int limit);
    QCoro::Task<bool> nextStretchBody(QString folder, quint32 below, int wanted, ListFields fields, Conn connection);

    // ---- search and lookups (ImapSessionSearch.cpp) ----
    QCoro::Task<QList<quint32>> searchUIDs(std::vector<imap::ImapSearchKey> criteria, imap::MessageIdentifierSet set,
                                           QString folder, Conn connection);
    QCoro::Task<SearchedFolder> searchedFolder(QString folder, Conn connection);
    QCoro::Task<QList<RemoteMessage>> searchWindow(std::vector<imap::ImapSearchKey> criteria, quint32 low,
                                                   quint32 high, int remaining, QString folder, Conn connection);
    QCoro::Task<QList<RemoteMessage>> found(std::vector<imap::ImapSearchKey> criteria, QString folder, int limit);
    QCoro::Task<QList<RemoteMessage>> foundBody(std::vector<imap::ImapSearchKey> criteria, QString folder, int limit,
                                                std::optional<QString> exactMessageID, Conn connection);
    // The UIDs of the folder's unseen messages, in the server's order.
    QCoro::Task<QList<quint32>> unseenUIDs(QString folder, Conn connection);
    QCoro::Task<std::optional<UIDs>> unreadUIDsBody(QString folder, Conn connection);
    QCoro::Task<std::optional<QList<RemoteMessage>>> unreadBody(QString folder, UIDs notIn, int limit,
                                                                Conn connection);
    QCoro::Task<std::map<QString, FolderCounts>> countsBody(QStringList folders, Conn connection);

    // ---- previews, bodies, list headers, attachments (ImapSessionBodies.cpp) ----
    QCoro::Task<QList<RemoteMessage>> messagesBody(UIDs uids, QString folder, Conn connection);
    QCoro::Task<std::map<UID, RemotePreview>> previewsBody(UIDs uids, QString folder, Conn connection);
    struct FetchedBody;
    QCoro::Task<std::map<UID, RemoteBody>> fetchBodies(std::vector<imap::ImapMessageInfo> infos, Conn fetcher,
                                                       std::optional<qint64> partLimit);
    QCoro::Task<FetchedBody> fetchBodyParts(UID uid, Conn fetcher);
    QCoro::Task<std::optional<RemoteBody>> bodyFromWholeMessage(UID uid, Conn fetcher);
    QCoro::Task<RemoteBody> bodyBody(UID uid, QString folder, MonotonicClock::time_point asked, Server server);
    QCoro::Task<std::map<UID, RemoteBody>> bodiesBody(UIDs uids, QString folder, MonotonicClock::time_point asked,
                                                      Server server);
    QCoro::Task<std::map<UID, RemoteBody>> prefetchBody(UIDs uids, QString folder, qint64 partLimit,
                                                        Conn connection);
    QCoro::Task<std::map<UID, ListHeaders>> listHeadersBody(UIDs uids, QString folder, Conn connection);
    // The parts asked, each asked of the server once: those a preview fetched
    // in the folder selected on `connection` (under its UIDVALIDITY) are
    // taken from what it kept, for the body that asks them next; `keeps`:
    // what is fetched is kept so (a preview's text parts).
    QCoro::Task<QHash<quint32, imap::ImapConnection::PartData>> fetchPartsOnce(
        QList<std::pair<quint32, QString>> pairs, QHash<quint32, quint64> sizes, Conn connection, bool keeps);
    // The folder selected on `connection` and its UIDVALIDITY, where known.
    std::optional<std::pair<QString, quint32>> selectedOn(const Conn &connection) const;
    QCoro::Task<QByteArray> attachmentWhole(MailAttachment attachment, UID uid, QString folder, Server server);
    QCoro::Task<QByteArray> attachmentPiece(MailAttachment attachment, UID uid, QString folder, quint64 offset,
                                            Server server);

    // ---- changes on the main connection (ImapSessionChanges.cpp) ----
    QCoro::Task<Unit> wholeFolderBody(QString folder, imap::ImapFlag flag, Server server);
    QCoro::Task<Unit> deletePermanentlyBody(UIDs uids, QString folder, Server server);
    QCoro::Task<Unit> setFlagBody(imap::ImapFlag flag, bool on, UIDs uids, QString folder, Server server);
    QCoro::Task<void> setFlag(imap::ImapFlag flag, bool on, UIDs uids, QString folder);
    struct MoveState;
    QCoro::Task<Unit> moveBody(UIDs uids, QString from, QString to, std::shared_ptr<MoveState> state,
                               std::shared_ptr<MovedUIDs> named, Server server);
    QCoro::Task<void> copyWithoutDoubles(UIDs uids, QString from, QString to, std::shared_ptr<MoveState> state,
                                         std::shared_ptr<MovedUIDs> named, Server server);
    // The target's UIDNEXT before a COPY or MOVE is sent; from then on it is in doubt.
    QCoro::Task<void> noteTargetNext(QString to, std::shared_ptr<MoveState> state, Server server);
    // After a COPY or MOVE in doubt: what is left to send of `uids`. What
    // left the source is done, what reached the target (by Message-ID) only
    // leaves the source; `settles`: the source is watched until it stops
    // changing first (a MOVE still running on the connection that was lost).
    QCoro::Task<QList<quint32>> leftInDoubt(UIDs uids, QString from, QString to, std::shared_ptr<MoveState> state,
                                            bool settles, Server server);
    QCoro::Task<std::map<quint32, imap::ImapFlags>> flagsByUID(UIDs uids, Server server);
    // A store of flags that asks what is left after a time-out.
    struct SlowCommand {
        imap::ImapFlags flags;
        bool on = true;
        std::function<QList<quint32>(const std::map<quint32, imap::ImapFlags> &)> left;
    };
    QCoro::Task<void> sendWithRecovery(SlowCommand command, QString folder, UIDs uids, Server server);
    QCoro::Task<void> slowCommandRecovery(QString folder, Server server);
    QCoro::Task<Unit> setKeywordsBody(QStringList keywords, bool on, UIDs uids, QString folder, Server server);
    struct Reruns;
    QCoro::Task<Unit> folderCommand(std::shared_ptr<Reruns> runs, std::function<QCoro::Task<void>()> send,
                                    std::function<QCoro::Task<bool>()> doneAlready);
    QCoro::Task<Unit> createFolderBody(QString path, std::shared_ptr<Reruns> runs, Server server);
    QCoro::Task<QString> personalPrefix(Server server);
    // Where a new folder goes: under the personal namespace's prefix when the server keeps one.
    QCoro::Task<QString> personalPath(QString path, Server server);
    QCoro::Task<bool> renamedAlready(QString path, QString newPath, Server server);
    QCoro::Task<bool> mailboxGone(QString path, Server server);
    QCoro::Task<Unit> renameFolderBody(QString path, QString newPath, std::shared_ptr<Reruns> runs, Server server);
    QCoro::Task<Unit> deleteFolderBody(QString path, std::shared_ptr<Reruns> runs, Server server);
    QCoro::Task<void> leaveFolder(QString path, Server server);
    QCoro::Task<bool> mailboxExists(QString path, Server server);
    QCoro::Task<QByteArray> rawMessageBody(UID uid, QString folder, Server server);
    QCoro::Task<std::optional<UID>> appendBody(QByteArray message, QString folder, imap::ImapFlags flags,
                                               std::optional<QDateTime> date, Server server);
    QCoro::Task<std::map<UID, QStringList>> gmailLabelsBody(UIDs uids, QString folder, Conn connection);
    QCoro::Task<Unit> setGmailLabelBody(QString label, bool add, UIDs uids, QStringList messageIDs, QString folder,
                                        Conn connection);

    // ---- IDLE (ImapSessionWatch.cpp) ----
    QCoro::Task<std::shared_ptr<imap::ImapIdle>> startIdle(QString folder);
    // The running watches by folder; what the other connections hear of a
    // watched folder reaches its watch (ImapIdle::heardElsewhere).
    struct Watched {
        std::vector<std::pair<QString, std::weak_ptr<imap::ImapIdle>>> idles;
    };
    static std::function<void(const imap::ImapEvent &)> hearingFor(std::shared_ptr<Watched> watched);

    // ---- state, in the order of the session's record ----
    std::shared_ptr<MailUsage> m_usage;
    imap::ImapServerSettings m_settings;
    Limits m_limits;
    Server m_liveServer;
    QHash<QUuid, std::function<void()>> m_abandons;
    std::map<const imap::ImapServer *, qint64> m_running;
    QString m_username;
    MailSignIn m_signIn;
    std::optional<QString> m_selectedFolder;
    quint32 m_selectedUIDNext = 0;
    quint32 m_selectedValidity = 0;
    std::shared_ptr<imapsession::TurnEnd> m_queue;
    Conn m_background;
    std::optional<QString> m_backgroundFolder;
    quint32 m_backgroundUIDNext = 0;
    quint32 m_backgroundValidity = 0;
    std::shared_ptr<imapsession::TurnEnd> m_backgroundQueue;
    qint64 m_generation = 0;
    bool m_isSignedIn = false;
    std::optional<Date> m_throttledUntil;
    qint64 m_throttles = 0;
    std::optional<Date> m_mainListingRefusedIn;
    QString m_host;
    QHash<QString, bool> m_keywordFolders;
    std::optional<QString> m_importantPath;
    bool m_looksForImportant = true;
    bool m_resyncsInBackground = false;
    bool m_listsFromHeaders = false;
    std::optional<int> m_slowListPiece;
    bool m_searchesPlainly = false;
    bool m_hasSignedIn = false;
    std::shared_ptr<imapsession::TurnEnd> m_backgroundAhead;
    bool m_isClosed = false;
    std::optional<Clock::time_point> m_openingSince;
    bool m_greeted = false;
    QHash<QString, qint64> m_countAfterChanges;
    QHash<QString, Clock::time_point> m_fullFlagsAt;
    // Folders whose FETCH the server left unanswered until it was given up:
    // how many give-ups in a row, and until when they are left alone.
    struct Silence {
        int inARow = 0;
        Clock::time_point until;
    };
    QHash<QString, Silence> m_silentFolders;
    // Older messages listed ahead of a walk back through a folder (a page
    // after page history fetch): all below `below`, the lowest UID handed
    // out last, oldest first. Kept briefly, and only for the page that
    // continues the walk.
    struct ReadAhead {
        QString folder;
        quint32 below = 0;
        QList<RemoteMessage> messages;
        bool reachesStart = false;
        int run = 0;
        Clock::time_point at;
        ListFields fields = ListFields::later;
    };
    std::optional<ReadAhead> m_readAhead;
    // The stretch below what a walk listed ahead (all below `below`, the
    // lowest UID kept there), listed while the walk's pages were taken from
    // it; gone with the selection, as what was listed ahead is.
    std::optional<ReadAhead> m_nextStretch;
    // The `below` of the stretch a turn is listing now.
    std::optional<quint32> m_nextStretchAsked;
    // Moves that failed in doubt, by source and target ("from\nto"): a later
    // move of any of their messages looks in the target first.
    struct MovesInDoubt {
        quint32 targetNextBefore = 0;
        QSet<quint32> uids;
    };
    QHash<QString, MovesInDoubt> m_movesInDoubt;
    // Text parts previews fetched, by folder, UIDVALIDITY, UID and section,
    // until a body takes them; the oldest go past a bound in bytes.
    QHash<QString, QByteArray> m_previewParts;
    std::deque<QString> m_previewPartsOrder;
    qint64 m_previewPartsBytes = 0;
    // Replaced server objects not closed yet, the oldest first.
    std::vector<Server> m_retiring;
    // When the main and the background connection last answered.
    std::optional<Clock::time_point> m_mainUsedAt;
    std::optional<Clock::time_point> m_backgroundUsedAt;
    std::shared_ptr<Watched> m_watched;
};

} // namespace qb
