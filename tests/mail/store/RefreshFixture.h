/*
 * Answers a store's questions about folders from tables the test fills by folder path, and records
 * each question so that the test can check what was asked. The lists of questions grow before a
 * failure is thrown or a delay begins, so failed and unfinished asks are in them too. Hooks,
 * delays and a gate let a test act while an answer is still out. The free functions at the end
 * build the remote messages and pages to script, and add folders to a store.
 */
#pragma once

// A scripted session for refreshing, counting and loading older mail: what
// each folder answers to those questions, and a record of what was asked.

#include "StoreFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include "mail/model/MailServiceError.h"
#include "platform/base/Async.h"

namespace qb::test {

// Answers are not used up: a table entry or a failure holds for every later ask until the test
// changes it. A folder with no entry gives an empty answer, not an error.
class RefreshSession : public FakeSession {
public:
    // Older mail: every message of the folder, answered below the UID asked.
    QHash<QString, QList<RemoteMessage>> olderOf;       // folder path -> messages, any order
    QHash<QString, MailServiceError> olderFailures;     // folder path -> failure
    QStringList olderAsked;                             // "path < uid"
    QHash<QString, FolderCounts> countsOf;              // folder path -> counts
    std::optional<QString> countsFailure;
    QList<QStringList> countsAsked;
    std::function<void()> whileCounting;                // runs while a count question is out
    QHash<QString, QList<RemoteMessage>> flaggedOf;     // folder path -> flagged messages
    QHash<QString, MailServiceError> flaggedFailures;   // folder path -> failure
    QStringList flaggedAsked;                           // "path limit"
    QHash<QString, QList<RemoteMessage>> keywordOf;     // folder path -> messages with the keyword
    QStringList keywordAsked;                           // "keyword @ path"
    QHash<QString, QList<RemoteMessage>> unreadOf;      // folder path -> unread messages
    QList<QPair<QString, int>> unreadAsked;             // (path, known UIDs)
    std::chrono::milliseconds unreadDelay{0};
    // When set, the unread answer waits for it; `unreadAnswered` counts the answers given.
    std::shared_ptr<Wakeup> unreadGate;
    int unreadAnswered = 0;
    QHash<QString, std::map<UID, RemotePreview>> previewsOf;
    std::chrono::milliseconds previewDelay{0};
    QList<UIDs> previewsAsked;
    QHash<QString, std::map<UID, ListHeaders>> headersOf;
    QList<UIDs> headersAsked;
    std::optional<MailServiceError> headersFailure;
    bool refusesListHeaders = false;                    // what givesListHeaders answers, turned round
    std::function<void(const UIDs &)> whileAskingHeaders; // runs while a header question is out
    QHash<QString, QByteArray> rawOf;                   // "path|uid" -> source
    int resets = 0;
    // Older pages asked with their list header fields (from headersOf) answer with traits.
    bool listsHistoryWithHeaders = false;
    int olderWithHeadersAsked = 0;

    QCoro::Task<QList<RemoteMessage>> olderMessages(QString path, UID before, int limit) override
    {
        olderAsked.append(path + QStringLiteral(" < ") + QString::number(before));
        if (olderFailures.contains(path))
            throw *olderFailures.constFind(path);
        // The table may be in any order, so the answer is sorted newest first before it is cut:
        // from UIDs 1 to 10, asking below 8 with a limit of 3 gives 7, 6, 5.
        QList<RemoteMessage> below;
        for (const RemoteMessage &r : olderOf.value(path))
            if (r.uid < before)
                below.append(r);
        std::sort(below.begin(), below.end(), [](const RemoteMessage &a, const RemoteMessage &b) { return a.uid > b.uid; });
        co_return below.mid(0, limit);
    }
    QCoro::Task<QList<RemoteMessage>> olderMessagesWithListHeaders(QString path, UID before, int limit) override
    {
        if (!listsHistoryWithHeaders)
            co_return co_await olderMessages(path, before, limit);
        // Counted before the page is fetched, so a failing one counts as well. The fetch goes
        // through olderMessages, so olderAsked gains an entry with or without headers, and only
        // this counter tells the two apart.
        ++olderWithHeadersAsked;
        QList<RemoteMessage> page = co_await olderMessages(path, before, limit);
        const auto known = headersOf.value(path);
        for (RemoteMessage &r : page) {
            const auto h = known.find(r.uid);
            // A message without scripted headers still gets default traits, so that the whole page
            // comes back with traits set.
            r.traits = h != known.end() ? h->second.traits : MailTraits();
            r.unsubscribe = h != known.end() ? h->second.unsubscribe : std::nullopt;
        }
        co_return page;
    }
    QCoro::Task<std::map<QString, FolderCounts>> counts(QStringList paths) override
    {
        countsAsked.append(paths);
        // Runs before the failure and the counts are looked up, so what the hook changes in them
        // already shows in this answer.
        if (whileCounting)
            whileCounting();
        if (countsFailure)
            throw MailServiceError::sendFailed(*countsFailure);
        std::map<QString, FolderCounts> out;
        // A path without scripted counts is left out of the answer, not given as zero: asking for
        // two folders with one known returns one entry.
        for (const QString &p : paths)
            if (countsOf.contains(p))
                out.emplace(p, countsOf.value(p));
        co_return out;
    }
    QCoro::Task<QList<RemoteMessage>> flaggedMessages(QString path, int limit) override
    {
        flaggedAsked.append(path + QLatin1Char(' ') + QString::number(limit));
        if (flaggedFailures.contains(path))
            throw *flaggedFailures.constFind(path);
        // Cut in the order the test listed them; unlike older mail, nothing is sorted here.
        co_return flaggedOf.value(path).mid(0, limit);
    }
    QCoro::Task<QList<RemoteMessage>> foundByKeyword(QString keyword, QString path, int limit) override
    {
        keywordAsked.append(keyword + QStringLiteral(" @ ") + path);
        co_return keywordOf.value(path).mid(0, limit);
    }
    QCoro::Task<std::optional<QList<RemoteMessage>>> unreadMessages(QString path, UIDs notIn, int limit) override
    {
        // Only the number of known UIDs is recorded, not which ones they were.
        unreadAsked.append({path, int(notIn.size())});
        if (unreadDelay.count() > 0)
            co_await sleepFor(unreadDelay);
        // The local copy keeps the gate alive while this waits, even if the test clears or
        // replaces unreadGate meanwhile. With a delay set too, the gate is waited for after it.
        if (const auto gate = unreadGate)
            co_await gate->wait();
        QList<RemoteMessage> out;
        // Read only after the waits, so messages the test adds meanwhile are in the answer. Known
        // UIDs don't use up the limit.
        for (const RemoteMessage &r : unreadOf.value(path))
            if (!notIn.contains(r.uid) && out.size() < limit)
                out.append(r);
        ++unreadAnswered;
        co_return out;
    }
    QCoro::Task<std::map<UID, RemotePreview>> previews(UIDs uids, QString path) override
    {
        previewsAsked.append(uids);
        if (previewDelay.count() > 0)
            co_await sleepFor(previewDelay);
        // Looked up after the delay. UIDs without a scripted preview are missing from the answer,
        // so a caller may get fewer than it asked for.
        std::map<UID, RemotePreview> out;
        const auto known = previewsOf.value(path);
        for (UID u : uids)
            if (auto it = known.find(u); it != known.end())
                out.emplace(u, it->second);
        co_return out;
    }
    QCoro::Task<std::map<UID, ListHeaders>> listHeaders(UIDs uids, QString path) override
    {
        headersAsked.append(uids);
        // Runs before the failure check and the lookup, so the hook can still decide how this very
        // question is answered.
        if (whileAskingHeaders)
            whileAskingHeaders(uids);
        if (headersFailure)
            throw *headersFailure;
        std::map<UID, ListHeaders> out;
        const auto known = headersOf.value(path);
        for (UID u : uids)
            if (auto it = known.find(u); it != known.end())
                out.emplace(u, it->second);
        co_return out;
    }
    bool givesListHeaders() const override { return !refusesListHeaders; }
    QCoro::Task<QByteArray> rawMessage(UID uid, QString path) override
    {
        // The key for UID 12 of INBOX is "INBOX|12"; an unknown one gives an empty source.
        co_return rawOf.value(path + QLatin1Char('|') + QString::number(uid));
    }
    QCoro::Task<void> reset() override
    {
        ++resets;
        co_return;
    }
};

// `count` remote messages with UIDs first..first+count-1.
inline QList<RemoteMessage> remoteRange(quint32 first, int count, bool unread = false)
{
    // UIDs rise through the list: first 5 and count 3 give 5, 6 and 7, with subjects "Older 5" to
    // "Older 7".
    QList<RemoteMessage> out;
    for (int i = 0; i < count; ++i) {
        RemoteMessage r = makeRemote(first + quint32(i), QStringLiteral("Older %1").arg(first + quint32(i)));
        r.isUnread = unread;
        out.append(r);
    }
    return out;
}

inline void addFolders(MailStore &store, const QList<MailFolder> &more)
{
    // setFolders takes the whole list, so the present folders are read first and passed along;
    // `more` alone would replace them. Folders already there are not filtered out.
    QList<MailFolder> folders = store.directory().folders();
    folders.append(more);
    store.directoryChanges().setFolders(folders);
}

// The total is given apart from the messages, so a page can stand for part of a larger folder,
// such as 50 of 200. The default UIDVALIDITY keeps successive pages of a folder consistent; pass
// another to script a changed one.
inline FolderPage pageOf(const QList<RemoteMessage> &messages, qint64 total, quint32 uidValidity = 7)
{
    FolderPage p;
    p.messages = messages;
    p.total = total;
    p.uidValidity = uidValidity;
    return p;
}

} // namespace qb::test
