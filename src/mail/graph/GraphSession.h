#pragma once

// The MailSession of a Microsoft 365 or Outlook account over Microsoft Graph
// v1.0: one per account, living on the event loop's thread. Folders are
// known by their Graph ids; the paths it reports are what the mail store
// names them by. Messages get stable local numbers from the RemoteIDStore,
// scoped by (account, Graph folder id). At most three of its requests are
// with the transport at once; batches of four sub-requests, all run at
// once, carry the changes. An optional companion IMAP session (the
// doorbell) gives IDLE on the inbox and stores raw messages.

#include "mail/graph/GraphDoorbell.h"
#include "mail/graph/GraphRecords.h"
#include "mail/model/GraphError.h"
#include "mail/model/MailSession.h"
#include "mail/service/MailSignIn.h"
#include "mail/service/SessionMakers.h"
#include "platform/base/Async.h"
#include "platform/base/Cancellation.h"
#include "platform/network/HTTPClient.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <chrono>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>

namespace qb {

class RemoteIDStore;
class UserDefaults;
class Wakeup;

// The Graph v1.0 base address: a setting (the key "graphBaseAddress" of the
// user defaults), Microsoft's service by default. Ends with "/v1.0/".
struct GraphAddress {
    static QUrl base();
    static void setBase(const QUrl &base);
    static void applyDefaults(const UserDefaults &defaults);
    // A relative path percent-encoded (query characters, "$" and "%" kept;
    // apostrophes, double quotes, spaces and "#" encoded) and resolved
    // against the base; nothing when no address can be formed.
    static std::optional<QUrl> url(const QString &path);
    // Whether an absolute link lies on the Graph service (same scheme, host
    // and port as the base), so that it may carry the account's token.
    static bool isGraphLink(const QUrl &link);
};

class GraphSession final : public GraphSessionOpening, public std::enable_shared_from_this<GraphSession> {
public:
    using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds, CancellationToken)>;

    struct Setup {
        QString accountID;
        std::shared_ptr<RemoteIDStore> ids;
        TokenSource accessToken;
        // Told the token that Graph refused with 401, so that the next
        // accessToken call refreshes instead of answering it again.
        std::function<void(const QString &refusedToken)> tokenRefused;
        std::shared_ptr<HTTPClient> transport;
        std::chrono::milliseconds pollInterval{15000};
        std::shared_ptr<GraphDoorbell> doorbell;
        bool selectsHeaders = true;
        // Waits on the continuous clock unless replaced (tests count the waits).
        Sleep sleep;

        static Setup from(GraphSessionParts parts);
    };

    static std::shared_ptr<GraphSession> create(Setup setup);
    // What the application hands the mail service as its Graph maker.
    static std::function<std::shared_ptr<GraphSessionOpening>(GraphSessionParts)> maker();

    // Sends a whole MIME message through "me/sendMail", trying busy answers
    // (429, 503) again after 2, 4, 6 ... s up to `tries` times; a refused
    // token (401) is told to `tokenRefused` and a fresh one tried once. A
    // message whose Message-ID Sent Items holds already is not sent again:
    // an earlier try whose answer was lost went after all.
    static QCoro::Task<void> sendMIME(std::shared_ptr<HTTPClient> http, QByteArray mime, TokenSource accessToken,
                                      std::function<void(const QString &)> tokenRefused, int tries, Sleep sleep = {});
    // What the application hands the mail service as graphSendMIME.
    static GraphSendMIME sendMIMEMaker(std::shared_ptr<HTTPClient> http);

    // ---- the service's proving request ----
    QCoro::Task<void> request(QByteArray method, QString path, std::optional<QByteArray> body) override;

    // ---- the contract ----
    QCoro::Task<QList<RemoteMessage>> foundByMessageID(QString messageID, QString folder) override;
    QCoro::Task<QList<RemoteMessage>> foundByKeyword(QString keyword, QString folder, int limit) override;
    QCoro::Task<QList<RemoteFolder>> folders() override;
    QCoro::Task<FolderPage> recentMessages(QString folder, int limit) override;
    QCoro::Task<std::optional<FolderChanges>> changes(QString folder, UID since, UIDs known, quint32 uidValidity,
                                                      std::optional<quint64> modSeq, int limit) override;
    QCoro::Task<QList<RemoteMessage>> olderMessages(QString folder, UID before, int limit) override;
    // The folder search ("$search"), at most 250 hits.
    QCoro::Task<QList<RemoteMessage>> plainSearch(QString query, QString folder, int limit) override;
    QCoro::Task<QList<RemoteMessage>> flaggedMessages(QString folder, int limit) override;
    QCoro::Task<std::optional<QList<RemoteMessage>>> unreadMessages(QString folder, UIDs notIn, int limit) override;
    QCoro::Task<void> markAllSeen(QString folder) override;
    QCoro::Task<void> deleteAll(QString folder) override;
    QCoro::Task<std::map<UID, RemotePreview>> previews(UIDs uids, QString folder) override;
    QCoro::Task<RemoteBody> body(UID uid, QString folder) override;
    QCoro::Task<std::map<UID, RemoteBody>> bodies(UIDs uids, QString folder) override;
    QCoro::Task<std::map<UID, RemoteBody>> prefetchBodies(UIDs uids, QString folder, qint64 partLimit) override;
    QCoro::Task<std::map<UID, ListHeaders>> listHeaders(UIDs uids, QString folder) override;
    QCoro::Task<QByteArray> attachment(MailAttachment attachment, UID uid, QString folder) override;
    using MailSession::attachment;
    QCoro::Task<void> move(UIDs uids, QString from, QString to) override;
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
    bool canAppendRaw() const override { return bool(m_doorbell); }
    bool isIMAP() const override { return false; }
    bool searchesPerFolder() const override { return false; }
    std::shared_ptr<MailUsage> usage() const override { return nullptr; }
    QCoro::Task<std::optional<UID>> appendRaw(QByteArray source, QString folder, bool seen, bool flagged,
                                              std::optional<Date> date) override;
    QCoro::Task<FolderWatch> watch(QString folder) override;
    QCoro::Task<void> close() override;
    QCoro::Task<void> reset() override;

    // ---- what tests look at ----
    std::optional<QString> folderID(const QString &path) const;
    bool hasDelta(const QString &path) const { return m_deltas.count(path) > 0; }
    // Returns once no folder's delta is being widened behind an older page.
    QCoro::Task<void> widened();
    bool selectsHeaders() const { return m_selectsHeaders; }
    // Requests waiting for one of the three turns.
    int requestsWaiting() const { return int(m_requestsWaiting.size()); }
    bool givesListHeaders() const override { return m_selectsHeaders; }

    // ---- requests ----
    // A request with the account's token and the standard headers; a page
    // size asks for that many entries per page.
    QCoro::Task<HTTPRequest> makeRequest(QByteArray method, QString path, std::optional<QJsonObject> body,
                                         std::optional<int> pageSize);
    // Looks for what a create would have made; its record when found.
    using ExistingLookup = std::function<QCoro::Task<std::optional<QByteArray>>()>;
    // Sends it in its turn and answers the body of a 2xx answer; waits out
    // busy answers (as long as the service's Retry-After asks, else 2, 4 and
    // 8 s); a 401 refreshes the token once and sends it again. A create
    // answered 503 or 504 may have been carried out all the same: with a
    // lookup it is looked for before it goes again.
    QCoro::Task<QByteArray> perform(HTTPRequest request, ExistingLookup existing = {});

    template<typename T>
    QCoro::Task<T> get(QString path)
    {
        HTTPRequest request = co_await makeRequest("GET", path, std::nullopt, std::nullopt);
        const QByteArray answer = co_await perform(std::move(request));
        co_return decodeAnswer<T>(answer);
    }
    template<typename T>
    QCoro::Task<T> post(QString path, QJsonObject body, ExistingLookup existing = {})
    {
        std::optional<QJsonObject> json(std::move(body));
        HTTPRequest request = co_await makeRequest("POST", path, json, std::nullopt);
        const QByteArray answer = co_await perform(std::move(request), std::move(existing));
        co_return decodeAnswer<T>(answer);
    }
    // Follows next links until `limit` entries are held (the last page whole).
    template<typename T>
    QCoro::Task<QList<T>> getAllPages(QString path, int limit)
    {
        QList<T> all;
        std::optional<QString> next(path);
        while (next && all.size() < limit) {
            HTTPRequest request = co_await makeRequest("GET", *next, std::nullopt, std::nullopt);
            const QByteArray answer = co_await perform(std::move(request));
            auto page = decodeAnswer<GraphList<T>>(answer);
            all.append(page.value);
            next = page.nextLink;
        }
        co_return all;
    }

    // One answered sub-request of a batch: its position in the caller's list,
    // its status, the body when it succeeded and decoded, Microsoft's message.
    template<typename T>
    struct BatchAnswer {
        int position = 0;
        int status = 0;
        std::optional<T> body;
        std::optional<QString> message;
    };
    // A delta's baseline walk reads pages of 100 and gives up after 50, so
    // it reaches back this many messages at most (with room for the pages
    // that end it).
    static constexpr int deltaPageSize = 100;
    static constexpr int deltaWalkPages = 50;
    static constexpr qsizetype deltaReachable = qsizetype(deltaWalkPages - 3) * deltaPageSize;
    // At most this many sub-requests go in one batch: the service runs four
    // of a mailbox at once and throttles the rest of a batch.
    static constexpr int batchSize = 4;
    // Sends the sub-requests in batches of `batchSize`, all of a batch at
    // once and the batches one after another; throttled (429, 503) and
    // failed (5xx) sub-requests are sent again up to twice.
    template<typename T>
    QCoro::Task<QList<BatchAnswer<T>>> batch(QList<GraphBatchRequest> requests)
    {
        const QList<RawAnswer> raw = co_await batchRaw(std::move(requests), false);
        QList<BatchAnswer<T>> out;
        out.reserve(raw.size());
        for (const RawAnswer &r : raw) {
            BatchAnswer<T> a;
            a.position = r.position;
            a.status = r.status;
            a.message = r.message;
            if (r.status >= 200 && r.status < 300 && !r.body.isUndefined() && !r.body.isNull()) {
                try {
                    a.body = T::fromJson(r.body);
                } catch (const DecodingError &) {
                }
            }
            out.append(std::move(a));
        }
        co_return out;
    }
    // Changes whose answers are not read: every sub-request must be carried
    // out (2xx) or find its message gone (404); any other answer fails the
    // call with that status once the batch it was in is through.
    QCoro::Task<void> batchChanges(QList<GraphBatchRequest> requests);

private:
    explicit GraphSession(Setup setup);

    struct RawAnswer {
        int position = 0;
        int status = 0;
        QJsonValue body;
        std::optional<QString> message;
    };
    QCoro::Task<QList<RawAnswer>> batchRaw(QList<GraphBatchRequest> requests, bool changes);

    template<typename T>
    static T decodeAnswer(const QByteArray &answer)
    {
        try {
            return decodeGraph<T>(answer);
        } catch (const DecodingError &) {
            throw GraphError::badAnswer();
        }
    }

    // ---- request turns ----
    QCoro::Task<void> takeTurn();
    void endTurn();
    // Sends once in a turn of its own; the turn ends however the send does.
    QCoro::Task<HTTPResponse> sendInTurn(HTTPRequest request);
    QCoro::Task<std::optional<QString>> renewedToken(QString refused);

    // ---- folders ----
    // A folder as the session keeps it: by its Graph id, with the path
    // component of its display name and its parent; the paths follow.
    struct FolderNode {
        QString component;
        std::optional<QString> parentID;
        std::optional<QString> fixedPath; // a well-known folder's
        QString path;                     // as reported; empty when another folder holds it
    };
    QString requireFolder(const QString &path) const;
    // Works out every folder's path from the tree and the path map from
    // them: well-known folders keep their fixed paths, the others follow in
    // listing order; a path already held leaves the later folder out.
    void rebuildPaths();

    // ---- listing ----
    // Where the next older page of a folder's newest-first listing starts:
    // by date, so that a message leaving the pages already read moves no
    // other message past the reader, as an offset would.
    struct OlderPages {
        int size = 0;                  // messages a page
        std::optional<Date> before;    // the second the last page ended in; older mail is listed from its end
        QSet<QString> delivered;       // messages of that second already delivered
        std::optional<QString> link;   // the server's own next link, when a page ended without a date
        qsizetype depth = 0;           // messages listed above the page
    };
    static constexpr qsizetype wholeFolder = std::numeric_limits<qsizetype>::max();
    // The pages a baseline walk over that many messages may take.
    static int walkPages(qsizetype messages);
    QCoro::Task<GraphList<GraphMessage>> listPage(QString path);
    // Where the listing goes on after this page of messages (newest first).
    static std::optional<OlderPages> olderPagesAfter(const GraphList<GraphMessage> &page, int size,
                                                     const std::optional<OlderPages> &before);
    QString olderPagePath(const QString &folderID, const OlderPages &older) const;
    // How many messages the next older page asks for, and before when.
    static std::pair<qsizetype, Date> olderPageWindow(const OlderPages &older);
    // After an older page is read that the folder's delta doesn't reach,
    // the delta is begun again reaching back at least twice as far, so that
    // the page's messages hear of their changes too (Graph keeps a delta's
    // first filter in its links) while scrolling a folder walks it only a
    // few times; what the narrower delta still held is kept for the next
    // changes. The page's messages as the wider baseline found them (`told`:
    // their ids and dates as the page gave them) go with it, and those it no
    // longer holds as removed: what changed between the page and the
    // baseline is told too. False when the delta stays as narrow as it was.
    QCoro::Task<bool> widenDelta(QString path, QString folderID, OlderPages older, QHash<QString, Date> told);
    // Widens behind the page, one walk at a time for a folder: a page read
    // while one walks waits for the next, which reaches the deepest page.
    void widenAfter(const QString &path, const QString &folderID, const OlderPages &older, QHash<QString, Date> told);
    // The receipt date of the n-th newest message of a folder; none when the folder holds fewer.
    QCoro::Task<std::optional<Date>> dateOfNewest(QString folderID, int n);
    // Begins the folder's delta from that date, which lies `reach` messages
    // down (none: the whole folder).
    QCoro::Task<void> startDelta(QString path, QString folderID, std::optional<Date> since, qsizetype reach);
    QCoro::Task<QList<GraphMessage>> fillHeaders(QList<GraphMessage> messages);
    QCoro::Task<qint64> totalCount(QString folderID);
    QList<RemoteMessage> remoteMessages(QList<GraphMessage> messages, const QString &folderID,
                                        std::optional<int> limit);
    RemoteMessage remoteMessage(const GraphMessage &message, quint32 uid);
    QCoro::Task<QList<RemoteMessage>> filteredListing(QString path, QString folderID, QString first, QString second,
                                                      int limit);
    QHash<quint32, QString> remoteIDsOf(const QString &folderID, const UIDs &uids) const;

    // ---- bodies ----
    QCoro::Task<std::map<UID, RemoteBody>> fetchBodies(UIDs uids, QString folder, std::optional<qint64> partLimit);
    QCoro::Task<GraphMessage> bodyMessage(QString id);
    QCoro::Task<RemoteBody> remoteBody(GraphMessage message, std::optional<qint64> partLimit);
    QCoro::Task<QByteArray> invitationData(QString id);
    QCoro::Task<QByteArray> rawBytes(QString path);
    QCoro::Task<QList<GraphMessage>> fetchConcurrently(QStringList ids, int limit);

    // ---- copies ----
    // The message of that Message-ID in the folder, as a record of its id.
    QCoro::Task<std::optional<QByteArray>> messageByID(QString folderID, QString messageID);
    // One attachment added to a stored message: posted when small, else
    // uploaded in ranges through an upload session.
    QCoro::Task<void> addAttachment(QString messageID, OutgoingAttachment attachment);
    // A whole MIME message too large for one request: stored as a draft
    // without its large attachments, those uploaded, then sent.
    QCoro::Task<void> sendLarge(QByteArray mime);
    // Whether a message of that Message-ID is in Sent Items: an earlier try
    // of the send went after all. A mailbox that refuses the search (4xx)
    // counts as no; other failures are thrown.
    QCoro::Task<bool> sentBefore(QString messageID);
    // A request that carries no token (an upload address authorises itself).
    QCoro::Task<QByteArray> performUnsigned(HTTPRequest request);

    // ---- changes ----
    QCoro::Task<void> changeMessages(UIDs uids, QString folder, std::function<GraphBatchRequest(const QString &)> make);
    QCoro::Task<void> changeWholeFolder(QString folder, QString listing, QJsonObject body, QByteArray method);
    QCoro::Task<void> moveMessages(UIDs uids, QString from, QString destinationID);

    // ---- folders and counts ----
    QCoro::Task<QList<qint64>> folderCounts(QString folderID);

    // ---- raw messages and watching ----
    QCoro::Task<QString> imapPath(QString path);
    FolderWatch pollingWatch(const QString &path, const QString &folderID);
    FolderWatch idleWatch(FolderWatch doorbellWatch, const QString &path, const QString &folderID);
    // Rings when the folder's counts change or, once the folder has a delta,
    // when its own delta link brings any change at all.
    static QCoro::Task<void> pollCounts(std::weak_ptr<GraphSession> session, QString path, QString folderID,
                                        std::chrono::milliseconds interval, AsyncChannel<FolderWatch::Signal> changes,
                                        CancellationToken token, bool finishes);
    static QCoro::Task<void> forwardRings(std::weak_ptr<GraphSession> session, FolderWatch doorbellWatch, QString path,
                                          QString folderID, AsyncChannel<FolderWatch::Signal> changes,
                                          CancellationToken token);
    // One look along a watch's delta link (the folder's own when it has none
    // yet): whether anything changed, and the link to look along next.
    struct DeltaLook {
        bool changed = false;
        std::optional<QString> link;
    };
    QCoro::Task<DeltaLook> lookAlongDelta(QString path, std::optional<QString> link);

    QCoro::Task<void> sleep(std::chrono::milliseconds duration, CancellationToken token = {});
    // Waits without holding the session; false when cancelled or the session is gone.
    static QCoro::Task<bool> pause(std::weak_ptr<GraphSession> session, std::chrono::milliseconds duration,
                                   CancellationToken token);

    const QString m_accountID;
    const std::shared_ptr<RemoteIDStore> m_ids;
    const TokenSource m_accessToken;
    const std::function<void(const QString &)> m_tokenRefused;
    const std::shared_ptr<HTTPClient> m_transport;
    const std::chrono::milliseconds m_pollInterval;
    const std::shared_ptr<GraphDoorbell> m_doorbell;
    const Sleep m_sleep;

    std::map<QString, QString> m_folderIDs;     // path -> Graph folder id
    std::map<QString, FolderNode> m_folders;    // Graph folder id -> the folder
    QStringList m_folderOrder;                  // Graph folder ids in listing order
    std::map<QString, OlderPages> m_nextLinks;  // path -> where older pages go on
    struct Widening {
        std::optional<OlderPages> deepest;   // the deepest page read since the walk began
        QHash<QString, Date> told;           // its messages and those of the pages before it
        TaskHandle walk;
    };
    std::map<QString, Widening> m_widenings;    // path -> the widening of its delta under way
    struct Delta {
        QString link;
        Date since;
        // Entries read from a narrower delta this one took the place of,
        // not yet told: the next changes take them first.
        QList<GraphMessage> backlog;
        // How many of the folder's newest messages, as listed, it covers.
        qsizetype reach = 0;
    };
    std::map<QString, Delta> m_deltas;          // path -> delta link and the date it reaches back to
    // path -> the rows the store holds of the folder (the last changes'
    // known messages, or the pages listed since), which a fresh listing's
    // delta reaches back over.
    std::map<QString, qsizetype> m_heldRows;
    bool m_selectsHeaders = true;
    QHash<QString, RemotePreview> m_learned;    // Graph message id -> preview
    std::map<QString, QString> m_imapPaths;     // path -> the doorbell's path of the folder

    int m_requestsRunning = 0;
    std::deque<std::shared_ptr<Wakeup>> m_requestsWaiting;
};

} // namespace qb
