#pragma once

#include "platform/base/AsyncSerialQueue.h"
#include "platform/base/Cancellation.h"
#include "platform/imap/ImapAnswers.h"
#include "platform/imap/ImapCommand.h"
#include "platform/imap/ImapEvent.h"
#include "platform/imap/ImapResponse.h"
#include "platform/imap/ImapResponseReader.h"
#include "platform/imap/ImapSettings.h"

#include <QByteArrayList>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <deque>
#include <functional>
#include <memory>

namespace qb::imap {

// What a FETCH asks for. Items go on the wire in this order: UID, ENVELOPE,
// INTERNALDATE, FLAGS, RFC822.SIZE, BODYSTRUCTURE, BODY.PEEK[HEADER.FIELDS],
// the other sections, MODSEQ, the Gmail items.
struct ImapFetchRequest {
    bool envelope = false;
    bool internalDate = false;
    bool flags = false;
    bool size = false;
    bool bodyStructure = false;
    QStringList headerFields;  // BODY.PEEK[HEADER.FIELDS (...)] when not empty
    QStringList sections;      // BODY.PEEK[<each>] as written ("1.2", "HEADER", "TEXT", "1<0.100>")
    bool modSeq = false;
    bool gmail = false;        // X-GM-MSGID X-GM-THRID X-GM-LABELS
    std::optional<quint64> changedSince;
    bool vanished = false;     // with changedSince on a UID FETCH (QRESYNC)
    // Default: InfoFetchTimeout without `sections`, the connection's command limit with them.
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<qint64> responseLimit;
};

struct ImapSelectOptions {
    bool readOnly = false;
    bool condStore = false;
    struct QResync {
        quint32 uidValidity = 0;
        quint64 modSeq = 0;
        std::optional<MessageIdentifierSet> knownUids;
    };
    std::optional<QResync> qresync;
};

enum class ImapStoreMode { Add, Remove, Replace };

// A server answer gathered for a command: its untagged responses and the tagged one.
struct ImapReply {
    std::vector<ImapResponse> untagged;
    ImapResponse tagged;
};

// One IMAP connection: commands one at a time (several may be pipelined),
// each under a time limit. A command that timed out or was cancelled leaves
// the connection usable: its late answers are read, and what they report
// goes to the listener. An untagged BYE ends every waiting command at once
// with the server's words (LOGOUT excepted, where BYE is the answer).
//
// Typed commands return what was asked for; every other change the server
// reports during them (EXISTS, EXPUNGE, VANISHED, FETCH answers nobody
// asked for, FLAGS), and everything it sends between commands, goes to the
// listener (setListener) as events, in the order it came. Removals
// (EXPUNGE, VANISHED) always go to the listener, also when the command's
// result names them; SELECT's own answers for the mailbox it selects don't.
//
// Credentials are only sent over TLS: login() and authenticateXOAuth2()
// refuse an unencrypted connection (ImapNotEncryptedError) unless the
// settings ask for no encryption to a loopback host. A failed STARTTLS
// closes the connection.
//
// Always held by a shared_ptr; a running command keeps it alive.
class ImapConnection : public QObject, public std::enable_shared_from_this<ImapConnection> {
    Q_OBJECT
public:
    // A FETCH of message information without body sections, unless the request says otherwise.
    static constexpr std::chrono::milliseconds InfoFetchTimeout{10000};

    ImapConnection(ImapServerSettings settings, std::shared_ptr<ImapAuthentication> auth, QString name);
    ~ImapConnection() override;

    const QString &name() const { return m_name; }
    const ImapServerSettings &settings() const { return m_settings; }
    const std::shared_ptr<ImapAuthentication> &authenticationState() const { return m_auth; }
    const std::optional<ImapIdentification> &identification() const { return m_identification; }

    // Transport, TLS (or STARTTLS) and the greeting; reads capabilities.
    // Any failure, STARTTLS's included, leaves the connection closed.
    QCoro::Task<void> connectToServer(CancellationToken token = {});
    // True when the transport is TLS (implicit or after STARTTLS).
    bool isEncrypted() const;
    // True while the socket is open and no BYE ended it. Cheap, never blocks.
    bool isChannelActive() const;
    // True from the start of a connect until the socket is closed: what the
    // server counts as one of the account's connections.
    bool holdsSocket() const;
    bool wasGreeted() const { return m_greeted; }
    bool isAuthenticated() const { return m_authenticated; }
    QByteArrayList capabilities() const { return m_capabilities; }
    bool hasCapability(QByteArrayView name) const;
    QString greetingText() const { return m_greetingText; }

    // Identification (RFC 2971) to send before signing in; nothing is sent when absent.
    void setIdentification(std::optional<ImapIdentification> id) { m_identification = std::move(id); }
    QCoro::Task<QList<std::pair<QString, QString>>> identify(ImapIdentification id, CancellationToken token = {});
    QCoro::Task<void> login(QString user, QString password, CancellationToken token = {});
    QCoro::Task<void> authenticateXOAuth2(QString user, QString accessToken, CancellationToken token = {});
    // Signs in with the kept authentication (for a connection opened or reopened on its own).
    QCoro::Task<void> signIn(CancellationToken token = {});
    // Connects again (after a loss) and signs in with the kept authentication.
    QCoro::Task<void> reconnect(CancellationToken token = {});
    QCoro::Task<QByteArrayList> enable(QByteArrayList capabilities, CancellationToken token = {});
    QCoro::Task<void> refreshCapabilities(CancellationToken token = {});
    QCoro::Task<void> noop(CancellationToken token = {});
    QCoro::Task<void> logout(CancellationToken token = {});
    // Closes the transport at once; commands still waiting fail.
    void disconnectFromServer();

    // SELECT (EXAMINE when read-only). When the server leaves UIDNEXT out,
    // STATUS is asked for it; `uidNext` stays empty when that fails too.
    QCoro::Task<ImapSelectInfo> select(QString mailbox, ImapSelectOptions options = {}, CancellationToken token = {});
    QCoro::Task<void> unselect(CancellationToken token = {});
    std::optional<QString> selectedMailbox() const { return m_selected; }

    QCoro::Task<QList<ImapMailbox>> list(QString reference, QString pattern, bool specialUseOnly = false,
                                         CancellationToken token = {});
    // NAMESPACE (RFC 2342); refused with ImapNotSupportedError when the server
    // does not announce it.
    QCoro::Task<ImapNamespaces> namespaces(CancellationToken token = {});
    // STATUS with MESSAGES RECENT UNSEEN UIDNEXT UIDVALIDITY (HIGHESTMODSEQ too
    // under CONDSTORE), unless `items` names others.
    QCoro::Task<ImapStatus> status(QString mailbox, QByteArrayList items = {}, CancellationToken token = {});

    // The messages of `set` the server answered for, once each (readFetch):
    // keyed by UID for a UID set, holding only UIDs of the set; messages
    // removed during the command are left out.
    QCoro::Task<std::vector<ImapMessageInfo>> fetch(MessageIdentifierSet set, ImapFetchRequest request,
                                                    CancellationToken token = {});
    // FETCH answers plus the UIDs of `set` reported gone: VANISHED (EARLIER)
    // of a CHANGEDSINCE ... VANISHED fetch, and removals during the command.
    using FetchChanges = ImapFetchChanges;
    QCoro::Task<FetchChanges> fetchChanges(MessageIdentifierSet set, ImapFetchRequest request,
                                           CancellationToken token = {});
    // One UID FETCH (BODY.PEEK[section]) per pair, all sent before any answer is read.
    // The time limit defaults to 60 s for one pair plus 30 s for each further pair, at most 300 s.
    using PartData = QList<std::pair<QString, QByteArray>>;
    // Each answer may be as large as `responseLimit` (the connection's limit
    // when absent); a part of a message whose size is in `messageSizes` (by
    // UID) can't be much larger than it (see ImapCommand::messageSize).
    QCoro::Task<QHash<quint32, PartData>> fetchParts(QList<std::pair<quint32, QString>> pairs,
                                                     std::optional<std::chrono::milliseconds> limit = {},
                                                     CancellationToken token = {},
                                                     std::optional<qint64> responseLimit = {},
                                                     QHash<quint32, quint64> messageSizes = {});
    // The complete source of a message (BODY.PEEK[]); nothing when the UID is gone.
    QCoro::Task<std::optional<QByteArray>> fetchRaw(quint32 uid, qint64 limit = 64ll * 1024 * 1024,
                                                    CancellationToken token = {});
    // BODY.PEEK[section]<offset.length>; refuses ranges beyond 32 bits before sending.
    QCoro::Task<std::optional<QByteArray>> fetchPartial(quint32 uid, QString section, quint64 offset,
                                                        quint64 length, CancellationToken token = {});

    // Plain UID SEARCH.
    QCoro::Task<QList<quint32>> search(std::vector<ImapSearchKey> criteria, CancellationToken token = {});
    // UID SEARCH RETURN (ALL COUNT MIN MAX) (RFC 4731). A BAD answer fails with a
    // command-failed error reading "Extended search failed: BAD ...".
    QCoro::Task<ImapSearchResult> extendedSearch(std::vector<ImapSearchKey> criteria, CancellationToken token = {});

    // The FETCH answers for `set` (as fetch() keeps them); empty when silent.
    QCoro::Task<std::vector<ImapMessageInfo>> store(MessageIdentifierSet set, ImapStoreMode mode, ImapFlags flags,
                                                    bool silent = false, CancellationToken token = {});
    QCoro::Task<void> storeGmailLabels(MessageIdentifierSet set, ImapStoreMode mode, QStringList labels,
                                       CancellationToken token = {});
    // UID MOVE / UID COPY; the COPYUID code when sent. An unreadable COPYUID
    // after a tagged OK throws ImapCopyUidUnreadableError.
    QCoro::Task<std::optional<ImapCopyUid>> move(MessageIdentifierSet set, QString mailbox,
                                                 CancellationToken token = {});
    QCoro::Task<std::optional<ImapCopyUid>> copy(MessageIdentifierSet set, QString mailbox,
                                                 CancellationToken token = {});
    // UID MOVE when MOVE and UIDPLUS are both announced; otherwise UID COPY,
    // UID STORE +FLAGS (\Deleted) and UID EXPUNGE (EXPUNGE without UIDPLUS).
    QCoro::Task<std::optional<ImapCopyUid>> moveOrCopyAndExpunge(MessageIdentifierSet set, QString mailbox,
                                                                 CancellationToken token = {});
    // What was removed: sequence numbers, or UIDs where the server sends
    // VANISHED (QRESYNC enabled).
    QCoro::Task<ImapExpunged> expunge(CancellationToken token = {});
    QCoro::Task<ImapExpunged> uidExpunge(MessageIdentifierSet set, CancellationToken token = {});
    QCoro::Task<std::optional<ImapAppendUid>> append(QString mailbox, QByteArray message, ImapFlags flags = {},
                                                     std::optional<QDateTime> internalDate = {},
                                                     CancellationToken token = {});
    QCoro::Task<void> createMailbox(QString mailbox, CancellationToken token = {});
    QCoro::Task<void> renameMailbox(QString from, QString to, CancellationToken token = {});
    QCoro::Task<void> deleteMailbox(QString mailbox, CancellationToken token = {});

    // Runs any command (for what the typed calls do not cover). NO/BAD throws
    // ImapCommandFailedError (the changes its answer reported go to the
    // listener first). `onUntagged`, when given, sees untagged answers as
    // they arrive (they are then not gathered); otherwise the reply holds
    // them all and none goes to the listener.
    QCoro::Task<ImapReply> execute(ImapCommand command, CancellationToken token = {},
                                   std::function<void(ImapResponse &)> onUntagged = {},
                                   std::function<void(const ImapResponse &, ImapConnection &)> onContinuation = {});

    // Hears of the changes the server reports on its own, during commands
    // (once the command's answer is complete) and between them.
    void setListener(std::function<void(const ImapEvent &)> listener) { m_listener = std::move(listener); }

    // Sees every byte received, before it is read (for capturing real answers).
    void setWireTap(std::function<void(QByteArrayView)> tap) { m_wireTap = std::move(tap); }

    // Low-level: writes a raw line (the DONE of IDLE, an AUTHENTICATE answer).
    void writeLine(const QByteArray &line);

Q_SIGNALS:
    void closed();

private:
    struct Pending;
    friend class ImapIdle;

    QCoro::Task<ImapReply> executeNow(ImapCommand command, CancellationToken token,
                                      std::function<void(ImapResponse &)> onUntagged,
                                      std::function<void(const ImapResponse &, ImapConnection &)> onContinuation);
    // Sends several commands back to back and gathers all their answers.
    QCoro::Task<std::vector<ImapReply>> executePipelined(std::vector<ImapCommand> commands,
                                                         std::chrono::milliseconds limit, CancellationToken token);
    std::shared_ptr<Pending> send(ImapCommand &command, std::function<void(ImapResponse &)> onUntagged,
                                  std::function<void(const ImapResponse &, ImapConnection &)> onContinuation);
    QCoro::Task<void> writeRest(std::shared_ptr<Pending> p, ImapCommand command);
    QCoro::Task<ImapReply> awaitReply(std::shared_ptr<Pending> p, std::chrono::milliseconds limit,
                                      CancellationToken token, bool allowNo = false);
    QCoro::Task<std::optional<ImapCopyUid>> copyOrMove(const char *verb, MessageIdentifierSet set, QString mailbox,
                                                       CancellationToken token);
    QCoro::Task<void> greeting(CancellationToken token);
    QCoro::Task<void> startTls(CancellationToken token);
    QCoro::Task<void> waitEncrypted(CancellationToken token);

    void onReadyRead();
    void onDisconnected();
    void handleFrame(ImapResponseReader::Frame &frame);
    void handleResponse(ImapResponse &r);
    void failAll(std::exception_ptr error);
    void deliver(std::vector<ImapEvent> events);
    void closeAfterBye(ImapResponse &r);
    QString selectedName() const { return m_selected.value_or(QString()); }
    // Runs a command whose untagged answers are all changes: they go to the listener.
    QCoro::Task<ImapReply> run(ImapCommand command, CancellationToken token);
    void requireEncryption() const;
    bool plainAllowed() const;
    void updateLimit();
    // Written through to the network at once, not when the event loop next
    // turns: a caller that goes on working (a walk storing the pages it has
    // while the next stretch is asked) would keep the server waiting.
    void writeOut(const QByteArray &bytes);
    void noteCodes(const ImapResponse &r);
    void makeSocket();
    QByteArray nextTag();
    bool useNonSynchronizingLiteral(qsizetype size) const;

    ImapServerSettings m_settings;
    std::shared_ptr<ImapAuthentication> m_auth;
    QString m_name;
    std::unique_ptr<QSslSocket> m_socket;
    ImapResponseReader m_reader;
    AsyncSerialQueue m_queue;
    std::deque<std::shared_ptr<Pending>> m_inflight;
    std::shared_ptr<Pending> m_greetingWaiter;
    QByteArrayList m_capabilities;
    std::optional<ImapIdentification> m_identification;
    QByteArrayList m_enabled;
    std::optional<QString> m_selected;
    std::function<void(const ImapEvent &)> m_listener;
    std::function<void(QByteArrayView)> m_wireTap;
    QString m_greetingText;
    QString m_byeText;
    bool m_greeted = false;
    bool m_authenticated = false;
    bool m_byeReceived = false;
    bool m_broken = false;
    bool m_pauseAfterTagged = false; // STARTTLS: read nothing after its answer
    bool m_readingPaused = false;
    quint64 m_tagCounter = 0;
    QByteArray m_tagPrefix;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qb::imap
