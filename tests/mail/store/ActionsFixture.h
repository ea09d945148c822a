#pragma once

// A scripted session for the store's server writes: it records every write,
// hands out scripted failures in turn, can answer slowly, and keeps raw
// sources for moves across accounts. With a store fixture of standard
// accounts whose sessions are scripted.

#include "StoreFixture.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/FolderIndex.h"
#include "mail/store/KeptWrite.h"
#include "mail/store/AccountSessions.h"

#include "mail/model/BackendError.h"
#include "mail/model/MailErrors.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/Async.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/KeptWrites.h"

#include <QHash>
#include <algorithm>
#include <QList>
#include <QString>
#include <exception>
#include <functional>

namespace qb::test {

class ScriptedSession : public FakeSession {
public:
    struct Call {
        QString op;            // "move", "setSeen", "setFlagged", "deletePermanently", "rawMessage", "appendRaw", "setKeywords"
        QList<quint32> uids;
        QString folder;
        QString to;            // move: destination; appendRaw: the folder
        bool value = false;    // setSeen / setFlagged / appendRaw's seen
        bool flagged = false;  // appendRaw
        QByteArray source;     // appendRaw
        std::optional<Date> date;
    };
    QList<Call> calls;
    // Failures per operation, handed out one per call while any are left.
    QHash<QString, QList<std::exception_ptr>> failures;
    // Answers take this long.
    std::chrono::milliseconds answerDelay{0};
    // Raw sources by "path|uid"; a missing one is an empty answer.
    QHash<QString, QByteArray> raws;
    std::function<void(const Call &)> onCall;
    int foldersAsked = 0;

    QCoro::Task<QList<RemoteFolder>> folders() override
    {
        ++foldersAsked;
        co_return folderList;
    }

    template<typename E>
    void fail(const QString &op, const E &error, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            failures[op].append(std::make_exception_ptr(error));
    }
    QList<Call> callsOf(const QString &op) const
    {
        QList<Call> out;
        for (const Call &c : calls)
            if (c.op == op)
                out.append(c);
        return out;
    }

    QCoro::Task<void> move(UIDs uids, QString from, QString to) override
    {
        Call c{QStringLiteral("move"), uids, from, to};
        co_await answer(c);
    }
    // Message-ID lookups: "path|trimmed id" -> the message there.
    QHash<QString, RemoteMessage> byMessageID;
    QStringList lookupsAsked;
    QCoro::Task<QList<RemoteMessage>> foundByMessageID(QString messageID, QString folder) override
    {
        const QString key = folder + QLatin1Char('|') + trimmedMessageID(messageID);
        lookupsAsked.append(key);
        if (const auto hit = byMessageID.constFind(key); hit != byMessageID.constEnd())
            co_return QList<RemoteMessage>{*hit};
        co_return QList<RemoteMessage>{};
    }
    QCoro::Task<void> setSeen(bool seen, UIDs uids, QString folder) override
    {
        Call c{QStringLiteral("setSeen"), uids, folder, {}, seen};
        co_await answer(c);
    }
    QCoro::Task<void> setFlagged(bool flagged, UIDs uids, QString folder) override
    {
        Call c{QStringLiteral("setFlagged"), uids, folder, {}, flagged};
        co_await answer(c);
    }
    QCoro::Task<void> setKeywords(std::set<QString> keywords, bool add, UIDs uids, QString folder) override
    {
        Call c{QStringLiteral("setKeywords"), uids, folder, {}, add};
        for (const QString &k : keywords)
            c.to += k + QLatin1Char(' ');
        co_await answer(c);
    }
    QCoro::Task<void> deletePermanently(UIDs uids, QString folder) override
    {
        Call c{QStringLiteral("deletePermanently"), uids, folder};
        co_await answer(c);
    }
    QCoro::Task<QByteArray> rawMessage(UID uid, QString folder) override
    {
        Call c{QStringLiteral("rawMessage"), UIDs{uid}, folder};
        co_await answer(c);
        co_return raws.value(folder + QLatin1Char('|') + QString::number(uid));
    }
    QCoro::Task<std::optional<UID>> appendRaw(QByteArray source, QString folder, bool seen, bool flagged,
                                              std::optional<Date> date) override
    {
        Call c{QStringLiteral("appendRaw"), {}, folder, folder, seen, flagged, source, date};
        co_await answer(c);
        co_return std::nullopt;
    }

private:
    QCoro::Task<void> answer(Call call)
    {
        calls.append(call);
        if (onCall)
            onCall(call);
        if (answerDelay.count() > 0)
            co_await sleepFor(answerDelay);
        auto it = failures.find(call.op);
        if (it != failures.end() && !it->isEmpty())
            std::rethrow_exception(it->takeFirst());
    }
};

// Standard accounts "a" and "b", each with a scripted session, pacing
// without pauses and kept writes on a clock the test moves.
class ActionsTest : public StoreTest {
protected:
    void begin(bool withCache = false)
    {
        makeStore(withCache);
        standardAccounts();
        store->sessions().put(QStringLiteral("a"), sessionA);
        store->sessions().put(QStringLiteral("b"), sessionB);
        quickPacing();
        store->hooks().onErrorReport = [this](const MailStore::ErrorReport &r) { reports.append(r); };
    }
    void quickPacing()
    {
        store->writes().writePacer().persistDelays = {1ms, 1ms, 1ms, 1ms};
        store->writes().writePacer().limitMargin = 0;
        store->keptWriteQueue().clock = [this] { return clock; };
    }
    // Moves the kept writes' clock on by `seconds`.
    void advance(double seconds)
    {
        clock += std::chrono::duration_cast<ContinuousClock::duration>(std::chrono::duration<double>(seconds));
    }
    const MailMessage *stored(const QString &id) const { return store->storedMessages().find(id); }

    std::shared_ptr<ScriptedSession> sessionA = std::make_shared<ScriptedSession>();
    std::shared_ptr<ScriptedSession> sessionB = std::make_shared<ScriptedSession>();
    ContinuousClock::time_point clock = ContinuousClock::now();
    QList<MailStore::ErrorReport> reports;
};

inline MailServiceError passing() { return MailServiceError::timedOut(); }
inline BackendError refusal() { return BackendError::commandFailed(QStringLiteral("NO"), QStringLiteral("Busy right now")); }
inline MailServiceError refusedForGood() { return MailServiceError::cannotMoveBetweenAccounts(); }

// One batch per folder of the messages that have a UID, in the order the
// folders first come, as the store hands them to a server write.
inline QList<store::FolderBatch> batchesByFolder(const QList<MailMessage> &list, std::shared_ptr<MailSession> session,
                                                 const FolderIndex &folders)
{
    QList<store::FolderBatch> out;
    for (const MailMessage &m : list) {
        if (!m->uid)
            continue;
        auto it = std::find_if(out.begin(), out.end(), [&](const store::FolderBatch &b) { return b.folderID == m->folderID; });
        if (it == out.end()) {
            store::FolderBatch b;
            b.session = session;
            b.accountID = m.accountID();
            b.folderID = m->folderID;
            b.path = folders.byID(m->folderID)->path;
            out.append(b);
            it = out.end() - 1;
        }
        it->uids.append(*m->uid);
        it->ids.append(m.id());
    }
    return out;
}

} // namespace qb::test
