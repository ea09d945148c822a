/*
 * Plays the mail server for store tests: answers are scripted in public fields, mostly by folder
 * path, and what was asked is read back from lists. An ask is recorded before its failure or delay
 * takes effect, so refused asks count too. Queued changes and older pages are used up front to
 * back, while bodies, labels and relisted messages stay and can be asked for again. The test base
 * at the end puts such a session in for account a, so the store's own code runs against the
 * script.
 */
#pragma once

// A scripted session for folder changes, label keywords, history backfill
// and Message-ID lookups: answers per folder path, failures, delays, and a
// record of every ask.

#include "BodySession.h"
#include "ReloadFixture.h"
#include "StoreFixture.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

#include "mail/model/MailServiceError.h"
#include "platform/base/Async.h"

#include <QHash>
#include <QList>
#include <QStringList>

namespace qb::test {

class HistorySession : public FakeSession {
public:
    using ChangesAsk = ReloadSession::ChangesAsked;
    // Folder path -> answers served in turn (an empty optional: "cannot tell").
    QHash<QString, QList<std::optional<FolderChanges>>> changeAnswers;
    // The mapped text goes into the error thrown. A failure uses up no queued answer, so once the
    // path is removed the next ask still gets the first one.
    QHash<QString, QString> changesFailures;
    QList<ChangesAsk> changesAsked;

    QHash<QString, QList<RemoteMessage>> relistable;       // folder path -> messages by UID on the server
    std::optional<QString> relistFailure;
    QList<UIDs> relistAsked;

    // When the pages run out the answer is an empty page, the same as a page scripted empty.
    QHash<QString, QList<QList<RemoteMessage>>> olderPages;  // folder path -> pages served in turn
    QHash<QString, QString> olderFailures;
    QList<QPair<QString, UID>> olderAsked;

    // A UID asked for without an entry here is left out of the answer, which is still a success.
    QHash<QString, std::map<UID, RemoteBody>> serverBodies;  // folder path -> bodies
    QHash<QString, QString> prefetchFailures;
    std::chrono::milliseconds prefetchDelay{0};
    QList<UIDs> prefetchAsked;

    QHash<QString, std::map<UID, QStringList>> labelsOnServer;  // folder path -> Gmail labels
    QSet<QString> labelFailures;
    QStringList labelsAsked;                                     // folder paths

    struct KeywordWrite {
        QString keyword;
        bool add = false;
        UIDs uids;
        QString path;
        bool operator==(const KeywordWrite &) const = default;
    };
    QList<KeywordWrite> keywordWrites;
    QSet<QString> failingKeywords;   // "+kw" or "-kw"

    QHash<QString, QList<RemoteMessage>> byMessageID;   // folder path -> messages found by Message-ID
    QSet<QString> lookupTimeouts;                       // folder paths whose lookup never answers in time
    QStringList lookupsAsked;                           // folder paths

    bool throttled = false;
    int throttleAsks = 0;

    QCoro::Task<std::optional<FolderChanges>> changes(QString path, UID since, UIDs known, quint32 uidValidity,
                                                      std::optional<quint64> modSeq, int limit) override
    {
        changesAsked.append({path, since, known, uidValidity, modSeq, limit});
        if (changesFailures.contains(path))
            throw MailServiceError::sendFailed(changesFailures.value(path));
        auto it = changeAnswers.find(path);
        if (it == changeAnswers.end() || it->isEmpty())
            co_return std::nullopt;
        co_return it->takeFirst();
    }

    QCoro::Task<QList<RemoteMessage>> messages(UIDs uids, QString path) override
    {
        relistAsked.append(uids);
        if (relistFailure)
            throw MailServiceError::sendFailed(*relistFailure);
        QList<RemoteMessage> out;
        // The answer keeps the order of the scripted list, not that of `uids`, and leaves out UIDs
        // the list lacks.
        for (const RemoteMessage &r : relistable.value(path))
            if (uids.contains(r.uid))
                out.append(r);
        co_return out;
    }

    QCoro::Task<QList<RemoteMessage>> olderMessages(QString path, UID before, int) override
    {
        // The page size asked for is ignored: the next scripted page comes whole, however long it
        // is.
        olderAsked.append({path, before});
        if (olderFailures.contains(path))
            throw MailServiceError::sendFailed(olderFailures.value(path));
        auto it = olderPages.find(path);
        if (it == olderPages.end() || it->isEmpty())
            co_return QList<RemoteMessage>();
        co_return it->takeFirst();
    }

    QCoro::Task<std::map<UID, RemoteBody>> prefetchBodies(UIDs uids, QString path, qint64) override
    {
        prefetchAsked.append(uids);
        // The delay comes before the failure check, so a slow refusal can be scripted as well as a
        // slow answer.
        if (prefetchDelay.count() > 0)
            co_await sleepFor(prefetchDelay);
        if (prefetchFailures.contains(path))
            throw MailServiceError::sendFailed(prefetchFailures.value(path));
        std::map<UID, RemoteBody> out;
        // operator[] adds an empty map for an unscripted path, so the loop needs no check. The
        // reference is taken after the last co_await, since another coroutine adding a path
        // meanwhile could move the hash's values.
        const auto &all = serverBodies[path];
        for (const UID uid : uids)
            if (const auto it = all.find(uid); it != all.end())
                out.insert(*it);
        co_return out;
    }

    QCoro::Task<std::map<UID, QStringList>> gmailLabels(UIDs uids, QString path) override
    {
        labelsAsked.append(path);
        if (labelFailures.contains(path))
            throw MailServiceError::sendFailed(QStringLiteral("labels refused"));
        std::map<UID, QStringList> out;
        const auto &all = labelsOnServer[path];
        for (const UID uid : uids)
            if (const auto it = all.find(uid); it != all.end())
                out.insert(*it);
        co_return out;
    }

    QCoro::Task<void> setKeywords(std::set<QString> keywords, bool add, UIDs uids, QString path) override
    {
        for (const QString &k : keywords) {
            // Recorded one at a time before the check: with keywords a, b and c and "+b" failing,
            // a and b are recorded and c is not reached.
            keywordWrites.append({k, add, uids, path});
            if (failingKeywords.contains((add ? QStringLiteral("+") : QStringLiteral("-")) + k))
                throw MailServiceError::sendFailed(QStringLiteral("keyword refused"));
        }
        co_return;
    }

    QCoro::Task<QList<RemoteMessage>> foundByMessageID(QString, QString path) override
    {
        lookupsAsked.append(path);
        // The answer does come after five seconds; it is a timeout only to a caller that gives up
        // sooner.
        if (lookupTimeouts.contains(path))
            co_await sleepFor(std::chrono::seconds(5));
        co_return byMessageID.value(path);
    }

    QCoro::Task<bool> isThrottled() override
    {
        ++throttleAsks;
        co_return throttled;
    }
};

// Two standard accounts; account a answers through a scripted session.
class ScriptedStoreTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        standardAccounts();
        session = std::make_shared<HistorySession>();
        store->sessions().put(QStringLiteral("a"), session);
        inbox = *store->directory().folder(QStringLiteral("a/INBOX"));
    }

    // Shared with the store, so a test can still script answers after SetUp().
    std::shared_ptr<HistorySession> session;
    std::optional<MailFolder> inbox;
};

} // namespace qb::test
