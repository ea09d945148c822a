#pragma once

// A scripted session that keeps its folders' messages the way a server
// does: UIDs handed out in order, moves that take messages out of one
// folder and give them new UIDs in another, lookups by Message-ID, STATUS
// counts, and listings of changes. It announces no CONDSTORE (no
// modification sequences) and, unless `namesMovedUIDs`, no COPYUID, as
// Courier and some Cyrus set-ups answer.

#include "StoreFixture.h"

#include "mail/model/MailSession.h"
#include "platform/base/Wakeup.h"

#include <map>

namespace qb::test {

class ServerLikeSession : public FakeSession {
public:
    struct Folder {
        quint32 uidValidity = 7;
        quint32 uidNext = 1;
        std::map<UID, RemoteMessage> messages;
    };
    std::map<QString, Folder> boxes;   // folder path -> what the server holds
    bool namesMovedUIDs = false;
    // When set, moves wait for it before the server takes them.
    std::shared_ptr<Wakeup> moveGate;
    // When set, moves wait for it after the server took them, before they answer.
    std::shared_ptr<Wakeup> moveAnswerGate;
    // Moves that fail before the server takes them (time-outs, as behind a
    // server that hangs up), one each.
    int failingMoves = 0;
    // When set, listings of this folder wait for it.
    std::optional<std::pair<QString, std::shared_ptr<Wakeup>>> listingGate;
    QStringList asked;                 // "move INBOX>Archive 3", "changes INBOX", "recent INBOX", "older INBOX", "counts INBOX"

    // Puts `count` messages into `path`; their Message-IDs name the path and the UID.
    void fill(const QString &path, int count)
    {
        Folder &f = boxes[path];
        for (int i = 0; i < count; ++i) {
            RemoteMessage r = makeRemote(f.uidNext, QStringLiteral("%1 %2").arg(path).arg(f.uidNext));
            r.messageID = QStringLiteral("<%1.%2@example.com>").arg(path).arg(f.uidNext);
            f.messages.emplace(f.uidNext, r);
            ++f.uidNext;
        }
    }
    QCoro::Task<void> passListingGate(QString path)
    {
        if (listingGate && listingGate->first == path)
            if (const auto gate = listingGate->second)
                co_await gate->wait();
    }
    qint64 held(const QString &path) const
    {
        const auto it = boxes.find(path);
        return it == boxes.end() ? 0 : qint64(it->second.messages.size());
    }

    QCoro::Task<FolderPage> recentMessages(QString path, int limit) override
    {
        asked.append(QStringLiteral("recent ") + path);
        co_await passListingGate(path);
        const Folder &f = boxes[path];
        FolderPage page;
        page.total = qint64(f.messages.size());
        page.uidValidity = f.uidValidity;
        for (auto it = f.messages.rbegin(); it != f.messages.rend() && page.messages.size() < limit; ++it)
            page.messages.prepend(it->second);
        co_return page;
    }
    QCoro::Task<QList<RemoteMessage>> olderMessages(QString path, UID before, int limit) override
    {
        asked.append(QStringLiteral("older ") + path);
        const Folder &f = boxes[path];
        QList<RemoteMessage> page;
        for (auto it = std::make_reverse_iterator(f.messages.lower_bound(before));
             it != f.messages.rend() && page.size() < limit; ++it)
            page.prepend(it->second);
        co_return page;
    }
    // What the IMAP session answers without CONDSTORE: every known message's
    // flags, what is gone, what is new, and the count.
    QCoro::Task<std::optional<FolderChanges>> changes(QString path, UID since, UIDs known, quint32 uidValidity,
                                                      std::optional<quint64>, int limit) override
    {
        asked.append(QStringLiteral("changes ") + path);
        co_await passListingGate(path);
        const Folder &f = boxes[path];
        if (uidValidity != f.uidValidity)
            co_return std::nullopt;
        FolderChanges out;
        out.total = qint64(f.messages.size());
        for (const UID uid : known) {
            const auto it = f.messages.find(uid);
            if (it == f.messages.end())
                out.vanished.append(uid);
            else
                out.flags[uid] = MessageFlags{it->second.isUnread, it->second.isFlagged, it->second.keywords};
        }
        for (auto it = f.messages.upper_bound(since); it != f.messages.end() && out.newMessages.size() < limit; ++it)
            out.newMessages.append(it->second);
        co_return out;
    }
    // When set, the unread mail the store does not hold, the newest `limit`,
    // as the unread catch-up asks it; else none offered.
    bool listsUnread = false;
    QCoro::Task<std::optional<QList<RemoteMessage>>> unreadMessages(QString path, UIDs notIn, int limit) override
    {
        if (!listsUnread)
            co_return std::nullopt;
        asked.append(QStringLiteral("unread ") + path);
        const QSet<UID> held(notIn.cbegin(), notIn.cend());
        QList<RemoteMessage> out;
        const Folder &f = boxes[path];
        for (auto it = f.messages.rbegin(); it != f.messages.rend() && out.size() < limit; ++it)
            if (it->second.isUnread && !held.contains(it->first))
                out.prepend(it->second);
        co_return out;
    }
    QCoro::Task<QList<RemoteMessage>> messages(UIDs uids, QString path) override
    {
        QList<RemoteMessage> out;
        const Folder &f = boxes[path];
        for (const UID uid : uids)
            if (const auto it = f.messages.find(uid); it != f.messages.end())
                out.append(it->second);
        co_return out;
    }
    QCoro::Task<std::map<QString, FolderCounts>> counts(QStringList paths) override
    {
        std::map<QString, FolderCounts> out;
        for (const QString &p : paths) {
            asked.append(QStringLiteral("counts ") + p);
            const auto box = boxes.find(p);
            if (box == boxes.end())
                continue;
            FolderCounts c;
            c.total = qint64(box->second.messages.size());
            c.nextUID = box->second.uidNext;
            for (const auto &[uid, r] : box->second.messages)
                c.unread += r.isUnread ? 1 : 0;
            out.emplace(p, c);
        }
        co_return out;
    }
    QCoro::Task<QList<RemoteMessage>> foundByMessageID(QString messageID, QString path) override
    {
        QList<RemoteMessage> out;
        for (const auto &[uid, r] : boxes[path].messages)
            if (r.messageID && trimmedMessageID(*r.messageID) == trimmedMessageID(messageID))
                out.append(r);
        co_return out;
    }
    QCoro::Task<void> move(UIDs uids, QString from, QString to) override
    {
        co_await moveNamingUIDs(std::move(uids), std::move(from), std::move(to));
    }
    QCoro::Task<MovedUIDs> moveNamingUIDs(UIDs uids, QString from, QString to) override
    {
        asked.append(QStringLiteral("move %1>%2 %3").arg(from, to).arg(uids.size()));
        if (const auto gate = moveGate)
            co_await gate->wait();
        if (failingMoves > 0) {
            --failingMoves;
            throw MailServiceError::timedOut();
        }
        Folder &source = boxes[from];
        Folder &target = boxes[to];
        MovedUIDs named;
        named.uidValidity = target.uidValidity;
        for (const UID uid : uids) {
            const auto it = source.messages.find(uid);
            if (it == source.messages.end())
                continue;
            RemoteMessage r = it->second;
            source.messages.erase(it);
            r.uid = target.uidNext++;
            named.uids[uid] = r.uid;
            target.messages.emplace(r.uid, r);
        }
        if (const auto gate = moveAnswerGate)
            co_await gate->wait();
        co_return namesMovedUIDs ? named : MovedUIDs{};
    }
    QCoro::Task<void> setSeen(bool seen, UIDs uids, QString path) override
    {
        for (const UID uid : uids)
            if (auto it = boxes[path].messages.find(uid); it != boxes[path].messages.end())
                it->second.isUnread = !seen;
        co_return;
    }
    QCoro::Task<void> deletePermanently(UIDs uids, QString path) override
    {
        for (const UID uid : uids)
            boxes[path].messages.erase(uid);
        co_return;
    }
};

} // namespace qb::test
