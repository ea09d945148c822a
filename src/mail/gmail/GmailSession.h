#pragma once

// The MailSession of a Gmail account over Google's REST interface. Gmail has
// labels, not folders: system labels become folders with roles under
// "[Gmail]/", user labels custom folders, and "[Gmail]/All Mail" stands for
// the whole mailbox. Message ids get stable 32-bit numbers from the shared
// RemoteIDStore per account and label key. The session keeps no message
// state: flags and labels change only on the server.
//
// Its operations run on the event loop and suspend at every request, so
// several may be under way at once; each holds the session alive while it
// runs. A watch's loops hold it only weakly and end when it goes.

#include "mail/gmail/GmailClient.h"
#include "mail/gmail/GmailConversion.h"
#include "mail/gmail/GmailRecords.h"
#include "mail/model/MailSession.h"
#include "mail/service/SessionMakers.h"
#include "platform/base/Async.h"

#include <QHash>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace qb {

class RemoteIDStore;

// Where the inbox's push rings come from: IDLE on a companion IMAP
// connection of the same account.
class GmailDoorbell {
public:
    virtual ~GmailDoorbell();
    // Starts a push watch of the folder; throws when none can be set up. Its
    // `changes` ring for every push and may end, after which the Gmail
    // session polls instead.
    virtual QCoro::Task<FolderWatch> watch(QString folder) = 0;
    virtual QCoro::Task<void> close() = 0;
    virtual QCoro::Task<void> reset() = 0;

    // The doorbell of a companion IMAP session: its watch, close and reset.
    static std::shared_ptr<GmailDoorbell> of(std::shared_ptr<MailSession> session);
};

// Drops a Google access token that Gmail refused from the process's cache.
void forgetGoogleAccessToken(const QString &accessToken);

struct GmailSessionOptions {
    GmailSleep sleep = continuousSleep();
    // Told an access token Google refused with 401, so that the token source
    // gives a fresh one for the one more try.
    std::function<void(const QString &refusedToken)> tokenRefused = forgetGoogleAccessToken;
    // Replaces the doorbell made of the parts' IMAP session.
    std::shared_ptr<GmailDoorbell> doorbell;
};

class GmailSession final : public GmailSessionOpening, public std::enable_shared_from_this<GmailSession> {
public:
    using Options = GmailSessionOptions;

    // The validity stamp of every Gmail listing; changes are told only from it.
    static constexpr quint32 uidValidity = 1195461961;
    static constexpr int fetchesInFlight = 8;
    static constexpr int largestBatch = 1000;
    static constexpr std::chrono::milliseconds pollEvery{15000};
    static constexpr std::chrono::milliseconds pollBesideIdle{120000};
    static constexpr std::chrono::milliseconds secondRing{2000};
    static const QString allMailPath; // "[Gmail]/All Mail"
    static const QString allMailKey;  // "ALL"

    static std::shared_ptr<GmailSession> make(GmailSessionParts parts, Options options = {});
    ~GmailSession() override;

    // ---- the service's proving request ----
    // Not a coroutine itself: callers pass the query as a braced list, which
    // g++ 12 mishandles as a coroutine's argument.
    QCoro::Task<void> request(QString path, QList<std::pair<QString, QString>> query) override
    {
        return prove(std::move(path), std::move(query));
    }

    // ---- folders ----
    QCoro::Task<QList<RemoteFolder>> folders() override;
    QCoro::Task<std::map<QString, FolderCounts>> counts(QStringList folders) override;
    // The label id a folder path stands for, or "ALL" for All Mail; throws
    // GmailError::unknownFolder for a path the last folder listing did not give.
    QString labelKey(const QString &path) const;

    // ---- listing ----
    QCoro::Task<FolderPage> recentMessages(QString folder, int limit) override;
    QCoro::Task<QList<RemoteMessage>> olderMessages(QString folder, UID before, int limit) override;
    // Gmail's own search in a folder, newest first.
    QCoro::Task<QList<RemoteMessage>> plainSearch(QString query, QString folder, int limit) override;
    QCoro::Task<QList<RemoteMessage>> flaggedMessages(QString folder, int limit) override;
    QCoro::Task<std::map<UID, RemotePreview>> previews(UIDs uids, QString folder) override;
    QCoro::Task<std::map<UID, ListHeaders>> listHeaders(UIDs uids, QString folder) override;
    QCoro::Task<std::map<UID, QStringList>> gmailLabels(UIDs uids, QString folder) override;

    // ---- bodies ----
    QCoro::Task<RemoteBody> body(UID uid, QString folder) override;
    QCoro::Task<std::map<UID, RemoteBody>> bodies(UIDs uids, QString folder) override;
    QCoro::Task<std::map<UID, RemoteBody>> prefetchBodies(UIDs uids, QString folder, qint64 partLimit) override;
    QCoro::Task<QByteArray> attachment(MailAttachment attachment, UID uid, QString folder) override;
    using MailSession::attachment;

    // ---- changes ----
    QCoro::Task<void> setSeen(bool seen, UIDs uids, QString folder) override;
    QCoro::Task<void> setFlagged(bool flagged, UIDs uids, QString folder) override;
    QCoro::Task<void> setKeywords(std::set<QString> keywords, bool add, UIDs uids, QString folder) override;
    QCoro::Task<void> setGmailLabel(QString label, bool add, UIDs uids, QStringList messageIDs, QString folder) override;
    QCoro::Task<void> move(UIDs uids, QString from, QString to) override;
    QCoro::Task<void> deletePermanently(UIDs uids, QString folder) override;
    QCoro::Task<void> markAllSeen(QString folder) override;
    QCoro::Task<void> deleteAll(QString folder) override;

    // ---- labels as folders ----
    QCoro::Task<void> createFolder(QString path) override;
    QCoro::Task<void> renameFolder(QString path, QString newPath) override;
    QCoro::Task<void> deleteFolder(QString path) override;

    // ---- whole messages ----
    QCoro::Task<QByteArray> rawMessage(UID uid, QString folder) override;
    QCoro::Task<std::optional<UID>> appendRaw(QByteArray source, QString folder, bool seen, bool flagged,
                                              std::optional<Date> date) override;
    QCoro::Task<std::optional<UID>> append(OutgoingMessage message, QString folder, bool asDraft) override;

    // ---- history and the watch ----
    QCoro::Task<std::optional<FolderChanges>> changes(QString folder, UID since, UIDs known, quint32 validity,
                                                      std::optional<quint64> modSeq, int limit) override;
    QCoro::Task<FolderWatch> watch(QString folder) override;

    QCoro::Task<void> close() override;
    QCoro::Task<void> reset() override;

    bool canAppendRaw() const override { return true; }
    bool isIMAP() const override { return false; }
    bool searchesPerFolder() const override { return false; }
    std::shared_ptr<MailUsage> usage() const override { return nullptr; }

    // The account's Gmail signature: that of its primary send-as address,
    // else the default one, else the first; nothing when it is blank. One
    // request, no retries.
    static QCoro::Task<std::optional<QString>> gmailSignature(QString accessToken,
                                                              std::shared_ptr<HTTPClient> transport = nullptr);

private:
    GmailSession(GmailSessionParts parts, Options options);

    using Labels = gmail::Labels;
    using IDPage = std::pair<QStringList, std::optional<QString>>;
    // One message by its id; nothing when Gmail no longer has it.
    using Fetch = std::function<QCoro::Task<std::optional<GmailMessage>>(QString id)>;

    QCoro::Task<void> prove(QString path, GmailQuery query);
    // The label id of a listed path (none for All Mail); throws unknownFolder.
    std::optional<QString> labelID(const QString &path) const;

    QCoro::Task<IDPage> listMessageIDs(std::optional<QString> labelID, std::optional<QString> query, int limit,
                                       std::optional<QString> pageToken);
    QCoro::Task<std::optional<quint64>> currentHistoryID();
    QCoro::Task<qint64> messageTotal(std::optional<QString> labelID);
    // The messages of the ids that Gmail still has, in the order of the ids:
    // one deleted since it was listed is left out.
    QCoro::Task<QList<GmailMessage>> fetchMessages(QStringList ids, GmailQuery query);
    QCoro::Task<QList<GmailMessage>> fetchMessages(QStringList ids, QString format);
    static QCoro::Task<std::optional<GmailMessage>> fetchMessage(std::shared_ptr<GmailSession> self, QString id,
                                                                 GmailQuery query);
    static QCoro::Task<QList<GmailMessage>> fetchConcurrently(QStringList ids, int limit, Fetch fetch);
    QList<RemoteMessage> remoteMessages(const QList<GmailMessage> &messages, const QString &key,
                                        std::optional<int> limit);
    QHash<UID, QString> remoteIDs(const UIDs &uids, const QString &key) const;
    // Every id the folder's listing gives, page after page.
    QCoro::Task<QStringList> allMessageIDs(std::optional<QString> labelID, std::optional<QString> query);

    QCoro::Task<void> changeLabels(UIDs uids, QString folder, QStringList add, QStringList remove);
    QCoro::Task<void> batchModify(QStringList ids, QStringList add, QStringList remove);
    QCoro::Task<void> batchDelete(QStringList ids);
    // Throws GmailError::keptByGmail for the folder unless every message
    // Gmail still has carries the label (SENT, DRAFT): only Gmail files mail
    // there. `alongside`: the label they come from, which they carry too.
    QCoro::Task<void> requireLabel(QStringList messageIDs, QString label, std::optional<QString> alongside,
                                   QString folder);
    QCoro::Task<QString> labelIDNamed(QString name, bool create);
    // Creates a label, shown in Gmail's lists or hidden, and keeps it.
    QCoro::Task<QString> createLabel(QString name, bool shown);

    // The look-ups that keep a request Gmail may have carried out despite a
    // server error from making its thing twice (GmailExisting): a message by
    // its Message-ID under a label (none: anywhere), a draft by its
    // Message-ID, a label by its name, a label renamed, a label gone.
    GmailExisting storedMessage(std::optional<QString> labelID, QString messageID);
    GmailExisting storedDraft(QString messageID);
    GmailExisting labelNamed(QString name);
    GmailExisting labelRenamed(QString labelID, QString name);
    GmailExisting labelGone(QString labelID);
    static QCoro::Task<std::optional<QByteArray>> findMessage(std::shared_ptr<GmailSession> self,
                                                              std::optional<QString> labelID, QString messageID);
    static QCoro::Task<std::optional<QByteArray>> findDraft(std::shared_ptr<GmailSession> self, QString messageID);
    static QCoro::Task<std::optional<QByteArray>> findLabel(std::shared_ptr<GmailSession> self, QString name);
    static QCoro::Task<std::optional<QByteArray>> findRenamed(std::shared_ptr<GmailSession> self, QString labelID,
                                                              QString name);
    static QCoro::Task<std::optional<QByteArray>> findGone(std::shared_ptr<GmailSession> self, QString labelID);
    // messages.insert of a whole message with its metadata (labels): in the
    // JSON body when small, through the upload address when large.
    QCoro::Task<GmailMessage> insertMessage(QByteArray source, QJsonObject metadata, GmailQuery query,
                                            GmailExisting existing);
    // A message by its local number in a folder, in a format; a number
    // without a Gmail id is MailServiceError::messageNotFound.
    QCoro::Task<GmailMessage> messageByUID(UID uid, QString folder, QString format);

    QCoro::Task<std::map<UID, RemoteBody>> fetchBodies(UIDs uids, QString folder, qint64 partLimit, bool everything);
    QCoro::Task<RemoteBody> remoteBody(GmailMessage message, qint64 partLimit, bool everything);
    QCoro::Task<std::optional<QByteArray>> partData(const GmailPart *part, QString messageID, qint64 partLimit,
                                                    bool everything);
    QCoro::Task<std::optional<QString>> partText(const GmailPart *part, QString messageID, qint64 partLimit,
                                                 bool everything);

    struct HistoryCheck {
        bool changed = false;
        quint64 newest = 0;
    };
    QCoro::Task<HistoryCheck> historyChanged(quint64 since, QString labelID);
    static QCoro::Task<void> pollHistory(std::weak_ptr<GmailSession> session, QString labelID,
                                         std::chrono::milliseconds interval, AsyncChannel<FolderWatch::Signal> ring,
                                         GmailSleep sleep, CancellationToken token);
    static QCoro::Task<void> followDoorbell(std::weak_ptr<GmailSession> session, QString labelID,
                                            AsyncChannel<FolderWatch::Signal> inner,
                                            AsyncChannel<FolderWatch::Signal> ring, GmailSleep sleep,
                                            CancellationToken token);
    FolderWatch pollWatch(const QString &labelID);

    const QString m_accountID;
    const std::shared_ptr<RemoteIDStore> m_ids;
    const GmailClient m_client;
    const std::shared_ptr<GmailDoorbell> m_doorbell;
    const GmailSleep m_sleep;

    Labels m_labels;
    QHash<QString, std::optional<QString>> m_labelIDs;
    QHash<QString, QString> m_pageTokens;
    QHash<QString, RemotePreview> m_learned;
};

} // namespace qb
