#pragma once

#include "mail/model/FolderPage.h"
#include "mail/model/FolderWatch.h"
#include "mail/model/ListHeaders.h"
#include "mail/model/MailAttachment.h"
#include "mail/model/MailUsage.h"
#include "mail/model/OutgoingMessage.h"
#include "mail/model/RemoteBody.h"
#include "mail/model/RemoteFolder.h"
#include "mail/model/RemoteMessage.h"
#include "platform/base/Clocks.h"
#include "platform/base/Date.h"
#include "mail/model/AttachmentDownload.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace qb {

// The operations' full names: how they are counted in MailUsage, logged and
// named in time-outs.
namespace MailOperation {
inline constexpr const char *foundByMessageID = "foundByMessageID(_:in:)";
inline constexpr const char *foundByKeyword = "foundByKeyword(_:in:limit:)";
inline constexpr const char *folders = "folders()";
inline constexpr const char *recentMessages = "recentMessages(in:limit:)";
inline constexpr const char *changes = "changes(in:since:known:uidValidity:modSeq:limit:)";
inline constexpr const char *olderMessages = "olderMessages(in:before:limit:)";
inline constexpr const char *plainSearch = "plainSearch(_:in:limit:)";
inline constexpr const char *search = "search(_:in:limit:until:found:)";
inline constexpr const char *flaggedMessages = "flaggedMessages(in:limit:)";
inline constexpr const char *unreadMessages = "unreadMessages(in:notIn:limit:)";
inline constexpr const char *markAllSeen = "markAllSeen(in:)";
inline constexpr const char *deleteAll = "deleteAll(in:)";
inline constexpr const char *previews = "previews(uids:in:)";
inline constexpr const char *body = "body(uid:in:)";
inline constexpr const char *bodies = "bodies(uids:in:)";
inline constexpr const char *prefetchBodies = "prefetchBodies(uids:in:partLimit:)";
inline constexpr const char *listHeaders = "listHeaders(uids:in:)";
inline constexpr const char *messages = "messages(uids:in:)";
inline constexpr const char *attachment = "attachment(_:uid:in:)";
inline constexpr const char *attachmentInto = "attachment(_:uid:in:into:)";
inline constexpr const char *move = "move(uids:from:to:)";
inline constexpr const char *setSeen = "setSeen(_:uids:in:)";
inline constexpr const char *setFlagged = "setFlagged(_:uids:in:)";
inline constexpr const char *setKeywords = "setKeywords(_:_:uids:in:)";
inline constexpr const char *deletePermanently = "deletePermanently(uids:in:)";
inline constexpr const char *counts = "counts(of:)";
inline constexpr const char *createFolder = "createFolder(_:)";
inline constexpr const char *renameFolder = "renameFolder(_:to:)";
inline constexpr const char *deleteFolder = "deleteFolder(_:)";
inline constexpr const char *append = "append(_:to:asDraft:)";
inline constexpr const char *rawMessage = "rawMessage(uid:in:)";
inline constexpr const char *gmailLabels = "gmailLabels(uids:in:)";
inline constexpr const char *setGmailLabel = "setGmailLabel(_:_:uids:messageIDs:in:)";
inline constexpr const char *isThrottled = "isThrottled()";
inline constexpr const char *appendRaw = "appendRaw(_:to:seen:flagged:date:)";
inline constexpr const char *watch = "watch(_:)";
inline constexpr const char *close = "close()";
inline constexpr const char *reset = "reset()";
inline constexpr const char *resume = "resume()";
} // namespace MailOperation

// The one interface through which the rest of the program talks to a mail
// account's server. One implementation per back-end (IMAP, Gmail, Graph).
// Folders are named by their server path, messages by a 32-bit UID within
// the folder. Every operation may fail with the back-end's error except
// isThrottled, close, reset and resume. Arguments are taken by value: a
// coroutine outlives its caller's temporaries.
//
// The non-pure operations carry the defaults that the Gmail and Graph
// sessions take; the IMAP session overrides them all.
class MailSession {
public:
    using UID = quint32;
    using UIDs = QList<UID>;
    // Hands search hits to the caller as they come.
    using Found = std::function<QCoro::Task<void>(QList<RemoteMessage>)>;

    virtual ~MailSession();

    // 1. Messages of the folder whose Message-ID is the given one (trimmed of
    //    "<", ">" and white space; an empty id finds nothing without asking).
    virtual QCoro::Task<QList<RemoteMessage>> foundByMessageID(QString messageID, QString folder);
    // 2. Messages that carry a label keyword, at most `limit`.
    virtual QCoro::Task<QList<RemoteMessage>> foundByKeyword(QString keyword, QString folder, int limit);
    // 3.
    virtual QCoro::Task<QList<RemoteFolder>> folders() = 0;
    // 4. "recentMessages(in:limit:)"
    virtual QCoro::Task<FolderPage> recentMessages(QString folder, int limit) = 0;
    // 5. "changes(in:since:known:uidValidity:modSeq:limit:)"; nothing when the known state no longer applies.
    virtual QCoro::Task<std::optional<FolderChanges>> changes(QString folder, UID since, UIDs known, quint32 uidValidity,
                                               std::optional<quint64> modSeq, int limit) = 0;
    // 6. "olderMessages(in:before:limit:)"; a page may come without the list
    // header fields (no traits): listHeaders asks for them.
    virtual QCoro::Task<QList<RemoteMessage>> olderMessages(QString folder, UID before, int limit) = 0;
    // The same page with the list header fields of each message asked in the
    // same question, where a back-end lists history without them; by
    // default as olderMessages.
    virtual QCoro::Task<QList<RemoteMessage>> olderMessagesWithListHeaders(QString folder, UID before, int limit);
    // 7. The plain server search the defaults of 1 and 8 rest on.
    virtual QCoro::Task<QList<RemoteMessage>> plainSearch(QString query, QString folder, int limit) = 0;
    // 8. "search(_:in:limit:until:found:)"
    virtual QCoro::Task<void> search(QString query, QString folder, int limit, MonotonicClock::time_point until,
                                     Found found);
    // 9.
    virtual QCoro::Task<QList<RemoteMessage>> flaggedMessages(QString folder, int limit) = 0;
    // 10. "unreadMessages(in:notIn:limit:)"; nothing when the back-end does not offer the listing.
    virtual QCoro::Task<std::optional<QList<RemoteMessage>>> unreadMessages(QString folder, UIDs notIn, int limit);
    // The UIDs of the folder's unread messages, all of them; nothing when the
    // back-end can't tell (a folder-wide change then can't name what it changed).
    virtual QCoro::Task<std::optional<UIDs>> unreadUIDs(QString folder);
    // 11. "markAllSeen(in:)"
    virtual QCoro::Task<void> markAllSeen(QString folder) = 0;
    // 12. "deleteAll(in:)"
    virtual QCoro::Task<void> deleteAll(QString folder) = 0;
    // 13. "previews(uids:in:)"
    virtual QCoro::Task<std::map<UID, RemotePreview>> previews(UIDs uids, QString folder) = 0;
    // 14. "body(uid:in:)"
    virtual QCoro::Task<RemoteBody> body(UID uid, QString folder) = 0;
    // 15. "bodies(uids:in:)"
    virtual QCoro::Task<std::map<UID, RemoteBody>> bodies(UIDs uids, QString folder) = 0;
    // 16. "prefetchBodies(uids:in:partLimit:)"
    virtual QCoro::Task<std::map<UID, RemoteBody>> prefetchBodies(UIDs uids, QString folder, qint64 partLimit) = 0;
    // 17. "listHeaders(uids:in:)"
    virtual QCoro::Task<std::map<UID, ListHeaders>> listHeaders(UIDs uids, QString folder) = 0;
    // 18. "messages(uids:in:)"
    virtual QCoro::Task<QList<RemoteMessage>> messages(UIDs uids, QString folder);
    // 19.
    virtual QCoro::Task<QByteArray> attachment(MailAttachment attachment, UID uid, QString folder) = 0;
    // 20. "attachment(_:uid:in:into:)": raises the download's byte count as data arrives.
    virtual QCoro::Task<QByteArray> attachment(MailAttachment attachment, UID uid, QString folder,
                                               std::shared_ptr<AttachmentDownload> into);
    // 21. "move(uids:from:to:)"
    virtual QCoro::Task<void> move(UIDs uids, QString from, QString to) = 0;
    // 21a. The same move, telling where the messages went as far as the
    //      server named them (COPYUID of UIDPLUS, RFC 4315): the destination's
    //      UIDVALIDITY and source UID -> new UID. By default nothing is named.
    struct MovedUIDs {
        quint32 uidValidity = 0;
        std::map<UID, UID> uids;
    };
    virtual QCoro::Task<MovedUIDs> moveNamingUIDs(UIDs uids, QString from, QString to);
    // 21b. The same move for a caller that keeps its steps across a crash.
    //      `steps` is what an earlier run of it noted (nothing: it never
    //      ran); `note`, when given, is told each step, and awaited, before
    //      the next command goes. Where a move is more than one command (a
    //      COPY, then the originals marked \Deleted and expunged) a run that
    //      ended half way is finished, not sent again: what reached the
    //      target only leaves the source. By default moveNamingUIDs, noting
    //      nothing.
    struct MoveSteps {
        bool sent = false;      // a COPY or MOVE may have reached the server
        UID targetNext = 0;     // the target's UIDNEXT before it went (0: not known)
        bool copied = false;    // the COPY was answered: only the originals are left to remove
        MovedUIDs named;        // what that answer named
    };
    using MoveNote = std::function<QCoro::Task<void>(MoveSteps)>;
    virtual QCoro::Task<MovedUIDs> moveNotingSteps(UIDs uids, QString from, QString to, MoveSteps steps,
                                                   MoveNote note);
    // 22.
    virtual QCoro::Task<void> setSeen(bool seen, UIDs uids, QString folder) = 0;
    // 23.
    virtual QCoro::Task<void> setFlagged(bool flagged, UIDs uids, QString folder) = 0;
    // 24. "setKeywords(_:_:uids:in:)": adds (true) or removes (false).
    virtual QCoro::Task<void> setKeywords(std::set<QString> keywords, bool add, UIDs uids, QString folder) = 0;
    // 25. "deletePermanently(uids:in:)"
    virtual QCoro::Task<void> deletePermanently(UIDs uids, QString folder) = 0;
    // 26. "counts(of:)": a folder that could not be asked is missing.
    virtual QCoro::Task<std::map<QString, FolderCounts>> counts(QStringList folders) = 0;
    // 27-29. Paths are already in the server's form (modified UTF-7).
    virtual QCoro::Task<void> createFolder(QString path) = 0;
    virtual QCoro::Task<void> renameFolder(QString path, QString newPath) = 0;
    virtual QCoro::Task<void> deleteFolder(QString path) = 0;
    // 30. "append(_:to:asDraft:)": the stored copy's UID when the server tells it.
    virtual QCoro::Task<std::optional<UID>> append(OutgoingMessage message, QString folder, bool asDraft) = 0;
    // 31. "rawMessage(uid:in:)"
    virtual QCoro::Task<QByteArray> rawMessage(UID uid, QString folder) = 0;
    // 32. "gmailLabels(uids:in:)"
    virtual QCoro::Task<std::map<UID, QStringList>> gmailLabels(UIDs uids, QString folder);
    // 33. "setGmailLabel(_:_:uids:messageIDs:in:)"
    virtual QCoro::Task<void> setGmailLabel(QString label, bool add, UIDs uids, QStringList messageIDs, QString folder);
    // 34-37. Fixed when the session is made; readable from any thread.
    virtual bool canAppendRaw() const = 0;
    virtual bool isIMAP() const = 0;
    virtual bool searchesPerFolder() const = 0;
    virtual std::shared_ptr<MailUsage> usage() const = 0;
    // False once the server is known to refuse the list header fields, so
    // listHeaders would only fail: callers stop asking it instead of walking
    // the inbox for an answer that never comes.
    virtual bool givesListHeaders() const { return true; }
    // 38. Whether the server asked to be left alone for now. Never fails.
    virtual QCoro::Task<bool> isThrottled();
    // 39. "appendRaw(_:to:seen:flagged:date:)"
    virtual QCoro::Task<std::optional<UID>> appendRaw(QByteArray source, QString folder, bool seen, bool flagged,
                                                      std::optional<Date> date) = 0;
    // 40.
    virtual QCoro::Task<FolderWatch> watch(QString folder) = 0;
    // 41-43. Never fail.
    virtual QCoro::Task<void> close() = 0;
    virtual QCoro::Task<void> reset() = 0;
    virtual QCoro::Task<void> resume();

    // A Message-ID without its angle brackets and surrounding white space.
    static QString trimmedMessageID(const QString &messageID);
};

} // namespace qb
