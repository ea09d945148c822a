/*
 * Plays the mail server for folder reloads: tests queue the replies beforehand, and requests are
 * written down for comparison. A listing uses up `listingThrows` first and then falls through to
 * `FakeSession`, with `hang` delaying either outcome. The other reads answer from containers
 * filled by path or UID, and `failure` wraps an error in the form the throw queue takes. Records
 * pile up until a test clears them.
 */
#pragma once

#include "StoreFixture.h"

#include "platform/base/Async.h"

#include <exception>
#include <functional>

namespace qb::test {

// A scripted session for folder reloads: listing failures in turn, changes
// answers, previews, messages listed again, keyword writes and resets.
class ReloadSession : public FakeSession {
public:
    // Thrown by the next listing calls, one per call, before the page is served.
    QList<std::exception_ptr> listingThrows;
    // Listings hang this long (a never-answering server within a test).
    std::chrono::milliseconds hang{0};
    // A path with no answers left gives no value rather than an empty set of changes.
    QHash<QString, QList<std::optional<FolderChanges>>> changeAnswers;   // path -> answers in turn
    struct ChangesAsked {
        QString path;
        UID since = 0;
        UIDs known;
        quint32 uidValidity = 0;
        std::optional<quint64> modSeq;
        int limit = 0;
    };
    QList<ChangesAsked> changesAsked;
    std::map<UID, RemoteMessage> relistable;
    QList<UIDs> relistAsked;
    std::map<UID, RemotePreview> previewAnswers;
    QList<UIDs> previewsAsked;
    QStringList keywordWrites;   // "+kw 1,2" / "-kw 3"
    int resets = 0;

    QCoro::Task<FolderPage> recentMessages(QString path, int limit) override
    {
        // With two failures queued, calls one and two throw and the third serves the page.
        if (!listingThrows.isEmpty()) {
            listingsAsked.append(path);
            // Taken before the wait, so a listing given up while it hangs has still used its
            // failure.
            const std::exception_ptr e = listingThrows.takeFirst();
            if (hang.count() > 0)
                co_await sleepFor(hang);
            std::rethrow_exception(e);
        }
        if (hang.count() > 0)
            co_await sleepFor(hang);
        co_return co_await FakeSession::recentMessages(path, limit);
    }
    QCoro::Task<std::optional<FolderChanges>> changes(QString path, UID since, UIDs known, quint32 uidValidity,
                                                      std::optional<quint64> modSeq, int limit) override
    {
        changesAsked.append({path, since, known, uidValidity, modSeq, limit});
        auto it = changeAnswers.find(path);
        // Each call removes one answer, so a test that reloads twice has to queue two.
        co_return it == changeAnswers.end() || it->isEmpty() ? std::nullopt : it->takeFirst();
    }
    QCoro::Task<QList<RemoteMessage>> messages(UIDs uids, QString) override
    {
        relistAsked.append(uids);
        QList<RemoteMessage> out;
        // UIDs without an entry are left out silently, as messages gone from the server would be.
        for (const UID uid : uids)
            if (const auto it = relistable.find(uid); it != relistable.end())
                out.append(it->second);
        co_return out;
    }
    QCoro::Task<std::map<UID, RemotePreview>> previews(UIDs uids, QString) override
    {
        previewsAsked.append(uids);
        std::map<UID, RemotePreview> out;
        for (const UID uid : uids)
            if (const auto it = previewAnswers.find(uid); it != previewAnswers.end())
                out.insert(*it);
        co_return out;
    }
    QCoro::Task<void> setKeywords(std::set<QString> keywords, bool add, UIDs uids, QString) override
    {
        QStringList numbers;
        for (const UID uid : uids)
            numbers.append(QString::number(uid));
        for (const QString &k : keywords)
            keywordWrites.append((add ? QStringLiteral("+") : QStringLiteral("-")) + k + QLatin1Char(' ') +
                                 numbers.join(QLatin1Char(',')));
        // Nothing else here awaits or returns through the coroutine, so this statement is what
        // makes the body one.
        co_return;
    }
    QCoro::Task<void> reset() override
    {
        ++resets;
        co_return;
    }
};

template<typename E>
std::exception_ptr failure(E error)
{
    return std::make_exception_ptr(std::move(error));
}

} // namespace qb::test
