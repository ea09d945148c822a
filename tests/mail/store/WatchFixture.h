/*
 * Lets a test play the mail server while the store goes through its real service code. WatchTest
 * replaces the service's IMAP maker with one that takes the next queued WatchedSession and wraps
 * it in an OpeningSession, which passes the calls on. The session answers from fields the test
 * fills in, notes what it was asked, and hands out watches whose streams the test feeds by hand.
 * Test and service share each session by shared pointer, so answers can be changed and records
 * read while the store runs. Sessions have to be queued before the account connects, as each
 * opening takes its session at once.
 */
#pragma once

// Scripted sessions that open through the real mail service, with push
// watches the test rings by hand, for the tests of connecting, watching and
// accounts.

#include "StoreFixture.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/StoreTuning.h"
#include "mail/model/MailServiceError.h"
#include "mail/service/ImapMailService.h"
#include "mail/store/AccountStatus.h"

#include <QHash>
#include <QList>
#include <deque>
#include <exception>
#include <memory>

namespace qb::test {

// Held through a shared pointer: a watch stopped after its session went
// touches nothing.
class WatchedSession : public FakeSession, public std::enable_shared_from_this<WatchedSession> {
public:
    // Opening: the error the sign-in fails with, if any.
    std::exception_ptr openFailure;
    // Stays in force until cleared, so each request for folders fails while it is set.
    std::exception_ptr foldersFailure;
    std::chrono::milliseconds foldersDelay{0};
    // Counts requests as they begin, including those that are still waiting or fail afterwards.
    int foldersAsked = 0;
    bool closed = false;
    int resets = 0;
    // A path without an entry is left out of the answer, not reported as zero.
    std::map<QString, FolderCounts> serverCounts;   // path -> counts
    QList<QStringList> countsAsked;
    QList<RemoteMessage> older;                      // served by olderMessages, newest first
    // Each entry is reported once: changes takes it out of the map as it answers.
    std::map<QString, std::map<quint32, MessageFlags>> changedFlags;   // path -> flags the next changes report
    std::exception_ptr changesFailure;                                 // thrown by every changes while set
    std::optional<quint32> uidNext;                                    // what changes tell of the server's next UID
    QList<UID> sinceAsked;                                             // the highest known UID each changes gave
    QList<std::pair<UID, int>> olderAsked;

    // Watching: each opening takes the next failure (if any) and otherwise
    // gives a watch whose streams the test drives.
    std::deque<std::exception_ptr> watchFailures;
    int watchesAsked = 0;
    std::chrono::milliseconds watchDelay{0};
    // Every watch given so far, oldest first. Stopped ones stay in the list, so an index keeps
    // meaning the same watch.
    QList<FolderWatch> watches;
    int watchesStopped = 0;
    int watchesRenewed = 0;
    // Held by every copy of the watches given: expired once none is left.
    std::shared_ptr<int> watchHolders = std::make_shared<int>();

    // Thrown by moves, flag writes and appends while set (a server away).
    std::exception_ptr writeFailure;
    // Batches that failed aren't listed, and the number of messages in a batch isn't told.
    QStringList moved;      // "from to", one a batch that went through
    QStringList appended;   // the subjects of messages that went up

    // Without an index the newest watch is meant, here and in the helpers below. A watch must have
    // been opened first, as the list is read without a check.
    void ring(int index = -1) const { watchAt(index).changes.send({}); }
    // The watch lost its server, or is back on it.
    void lose(int index = -1) const { watchAt(index).reach->send(false); }
    // This stream keeps just its newest value, so a loss followed at once by a return may reach
    // the store as the return alone.
    void reachAgain(int index = -1) const { watchAt(index).reach->send(true); }
    void ringFlags(int index = -1) const { watchAt(index).flagChanges->send({}); }
    // The store has read every ring sent so far (and begun answering it).
    bool ringsTaken(int index = -1) const
    {
        // An empty buffer means that the rings have been picked up, not that the listing they
        // cause is done. Tests still have to wait for its result.
        const FolderWatch &w = watchAt(index);
        return w.changes.buffered() == 0 && (!w.flagChanges || w.flagChanges->buffered() == 0);
    }
    void endWatch(int index = -1) const
    {
        // All three streams have to finish, or a reader of one of them would go on waiting for a
        // watch that is over.
        watchAt(index).changes.finish();
        watchAt(index).flagChanges->finish();
        watchAt(index).reach->finish();
    }

    QCoro::Task<void> move(UIDs, QString from, QString to) override
    {
        // The failure comes before the batch is noted, so moved tells only of moves that went
        // through.
        if (writeFailure)
            std::rethrow_exception(writeFailure);
        moved.append(from + QLatin1Char(' ') + to);
        co_return;
    }
    QCoro::Task<void> setFlagged(bool, UIDs, QString) override
    {
        if (writeFailure)
            std::rethrow_exception(writeFailure);
        co_return;
    }
    QCoro::Task<std::optional<UID>> append(OutgoingMessage message, QString, bool) override
    {
        // As with moves, a failed append leaves no trace in appended. One that succeeds tells no
        // UID, as with a server that doesn't report it.
        if (writeFailure)
            std::rethrow_exception(writeFailure);
        appended.append(message.subject);
        co_return std::nullopt;
    }

    QCoro::Task<QList<RemoteFolder>> folders() override
    {
        // Counted before the wait, so a test can see that the request is under way. The failure is
        // read after the wait and can still be set in the meantime.
        ++foldersAsked;
        if (foldersDelay.count() > 0)
            co_await sleepFor(foldersDelay);
        if (foldersFailure)
            std::rethrow_exception(foldersFailure);
        co_return folderList;
    }
    // A known folder's changes come from the same scripted pages as its listings.
    QCoro::Task<std::optional<FolderChanges>> changes(QString path, UID since, UIDs, quint32 uidValidity,
                                                      std::optional<quint64>, int) override
    {
        // Noted before any failure is thrown, so attempts that fail are counted as well.
        listingsAsked.append(path);
        sinceAsked.append(since);
        // This failure holds for all folders until cleared. The one below is for a single path and
        // reaches the store as a service error with its text.
        if (changesFailure)
            std::rethrow_exception(changesFailure);
        if (listingFailures.contains(path))
            throw MailServiceError::sendFailed(listingFailures.value(path));
        // With no page left in the script the folder reports no news, which lets a test list again
        // without scripting each listing.
        auto it = pages.find(path);
        if (it == pages.end() || it->isEmpty())
            co_return FolderChanges();
        // The page is used up even if its UIDVALIDITY turns out to differ below. The full listing
        // that follows needs a page of its own.
        const FolderPage page = it->takeFirst();
        // Under another UIDVALIDITY the UIDs known so far no longer name the same messages, so
        // there is no set of changes to give.
        if (page.uidValidity != uidValidity)
            co_return std::nullopt;
        FolderChanges c;
        // Only messages above the highest known UID are new: with since at 5, a page holding 4, 5
        // and 6 gives just 6.
        for (const RemoteMessage &r : page.messages)
            if (r.uid > since)
                c.newMessages.append(r);
        c.total = page.total;
        // Taking the entry out of the map makes these flags part of one answer only.
        if (const auto flags = changedFlags.extract(path))
            c.flags = flags.mapped();
        c.uidNext = uidNext;
        co_return c;
    }
    QCoro::Task<FolderWatch> watch(QString) override
    {
        // The count goes up before the wait and before any failure, so it tells of attempts, not
        // of watches opened.
        ++watchesAsked;
        if (watchDelay.count() > 0)
            co_await sleepFor(watchDelay);
        if (!watchFailures.empty()) {
            // Copied and removed before it is thrown, so the next attempt moves on to the next
            // entry. A null entry lets its attempt succeed: null followed by an error opens the
            // first watch and fails the second.
            std::exception_ptr failure = watchFailures.front();
            watchFailures.pop_front();
            if (failure)
                std::rethrow_exception(failure);
        }
        FolderWatch w;
        w.flagChanges = AsyncChannel<FolderWatch::Signal>(BufferPolicy::NewestOnly);
        w.reach = AsyncChannel<bool>(BufferPolicy::NewestOnly);
        // The weak pointer keeps a watch from holding its session alive; once the session is gone,
        // stopping counts nothing. The captured holder lets a test see whether copies of the watch
        // are still about. The session's own field and its list of watches hold it too, so a weak
        // pointer to it expires only after those have let go.
        w.stop = [self = weak_from_this(), held = watchHolders]() -> QCoro::Task<void> {
            if (const auto session = self.lock())
                ++session->watchesStopped;
            co_return;
        };
        w.renew = [self = weak_from_this()] {
            if (const auto session = self.lock())
                ++session->watchesRenewed;
        };
        // Kept before it is returned, so the test can ring as soon as the store has its watch.
        watches.append(w);
        co_return w;
    }
    QCoro::Task<std::map<QString, FolderCounts>> counts(QStringList paths) override
    {
        // Each request is noted with its whole list of paths, so a test can tell one question
        // about many folders from many questions.
        countsAsked.append(paths);
        std::map<QString, FolderCounts> out;
        for (const QString &p : paths)
            if (auto it = serverCounts.find(p); it != serverCounts.end())
                out.insert(*it);
        co_return out;
    }
    QCoro::Task<QList<RemoteMessage>> olderMessages(QString, UID before, int limit) override
    {
        // The list isn't used up, unlike the scripted pages. As it runs newest first, taking the
        // first that fit gives the nearest older mail: from 9, 8, 7, 6 with before at 9 and a
        // limit of 2 come 8 and 7.
        olderAsked.append({before, limit});
        QList<RemoteMessage> page;
        for (const RemoteMessage &r : std::as_const(older))
            if (r.uid < before && page.size() < limit)
                page.append(r);
        co_return page;
    }
    QCoro::Task<void> close() override
    {
        closed = true;
        co_return;
    }
    QCoro::Task<void> reset() override
    {
        // Only counts. The scripted answers and the open watches stay as they are.
        ++resets;
        co_return;
    }

private:
    // Any negative index means the newest watch; others count from the first one opened.
    const FolderWatch &watchAt(int index) const { return index < 0 ? watches.back() : watches[index]; }
};

// The scripted session as the mail service opens an IMAP session.
class OpeningSession : public ImapSessionOpening {
public:
    // The wrapper shares the session with the test, so what the test sets on it later still takes
    // effect.
    explicit OpeningSession(std::shared_ptr<WatchedSession> inner) : s(std::move(inner)) {}
    std::shared_ptr<WatchedSession> s;

    QCoro::Task<void> open() override
    {
        // Read at the time of opening, so it can be set up to that moment.
        if (s->openFailure)
            std::rethrow_exception(s->openFailure);
        co_return;
    }
    bool greeted() const override { return true; }
    // A failed opening closes the scripted session, which a test can see by its closed field.
    QCoro::Task<void> closeAfterFailedOpening() override { return s->close(); }

    // From here on calls go straight to the scripted session. An override added there also needs
    // its line here, or the service won't reach it.
    QCoro::Task<QList<RemoteFolder>> folders() override { return s->folders(); }
    QCoro::Task<FolderPage> recentMessages(QString p, int l) override { return s->recentMessages(p, l); }
    QCoro::Task<std::optional<FolderChanges>> changes(QString f, UID a, UIDs k, quint32 v, std::optional<quint64> m,
                                                      int l) override
    {
        return s->changes(f, a, k, v, m, l);
    }
    QCoro::Task<QList<RemoteMessage>> olderMessages(QString f, UID b, int l) override
    {
        return s->olderMessages(f, b, l);
    }
    QCoro::Task<QList<RemoteMessage>> plainSearch(QString q, QString f, int l) override
    {
        return s->plainSearch(q, f, l);
    }
    QCoro::Task<QList<RemoteMessage>> flaggedMessages(QString f, int l) override { return s->flaggedMessages(f, l); }
    QCoro::Task<void> markAllSeen(QString f) override { return s->markAllSeen(f); }
    QCoro::Task<void> deleteAll(QString f) override { return s->deleteAll(f); }
    QCoro::Task<std::map<UID, RemotePreview>> previews(UIDs u, QString f) override { return s->previews(u, f); }
    QCoro::Task<RemoteBody> body(UID u, QString f) override { return s->body(u, f); }
    QCoro::Task<std::map<UID, RemoteBody>> bodies(UIDs u, QString f) override { return s->bodies(u, f); }
    QCoro::Task<std::map<UID, RemoteBody>> prefetchBodies(UIDs u, QString f, qint64 l) override
    {
        return s->prefetchBodies(u, f, l);
    }
    QCoro::Task<std::map<UID, ListHeaders>> listHeaders(UIDs u, QString f) override { return s->listHeaders(u, f); }
    QCoro::Task<QByteArray> attachment(MailAttachment a, UID u, QString f) override { return s->attachment(a, u, f); }
    QCoro::Task<void> move(UIDs u, QString a, QString b) override { return s->move(u, a, b); }
    QCoro::Task<void> setSeen(bool v, UIDs u, QString f) override { return s->setSeen(v, u, f); }
    QCoro::Task<void> setFlagged(bool v, UIDs u, QString f) override { return s->setFlagged(v, u, f); }
    QCoro::Task<void> setKeywords(std::set<QString> k, bool a, UIDs u, QString f) override
    {
        return s->setKeywords(k, a, u, f);
    }
    QCoro::Task<void> deletePermanently(UIDs u, QString f) override { return s->deletePermanently(u, f); }
    QCoro::Task<std::map<QString, FolderCounts>> counts(QStringList f) override { return s->counts(f); }
    QCoro::Task<void> createFolder(QString p) override { return s->createFolder(p); }
    QCoro::Task<void> renameFolder(QString a, QString b) override { return s->renameFolder(a, b); }
    QCoro::Task<void> deleteFolder(QString p) override { return s->deleteFolder(p); }
    QCoro::Task<std::optional<UID>> append(OutgoingMessage m, QString f, bool d) override
    {
        return s->append(m, f, d);
    }
    QCoro::Task<QByteArray> rawMessage(UID u, QString f) override { return s->rawMessage(u, f); }
    bool canAppendRaw() const override { return s->canAppendRaw(); }
    bool isIMAP() const override { return s->isIMAP(); }
    bool searchesPerFolder() const override { return s->searchesPerFolder(); }
    std::shared_ptr<MailUsage> usage() const override { return s->usage(); }
    QCoro::Task<std::optional<UID>> appendRaw(QByteArray b, QString f, bool seen, bool flagged,
                                              std::optional<Date> d) override
    {
        return s->appendRaw(b, f, seen, flagged, d);
    }
    // The watch refers to the scripted session and not to this wrapper, so it goes on working when
    // the wrapper is gone.
    QCoro::Task<FolderWatch> watch(QString f) override { return s->watch(f); }
    QCoro::Task<void> close() override { return s->close(); }
    QCoro::Task<void> reset() override { return s->reset(); }
};

// A store whose mail service opens scripted sessions: each opening of an
// account takes the next session queued for it (a fresh one when none is).
class WatchTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        service->timeout = std::chrono::seconds(5);
        // Runs once for each opening. It holds the fixture by its bare pointer, so the service
        // must not open sessions after the test has ended.
        service->makers.imap = [this](ImapSessionParts parts) -> std::shared_ptr<ImapSessionOpening> {
            opened.append(parts);
            // An account met for the first time gets an empty queue here and so a fresh session.
            auto &queue = sessions[parts.account.id];
            // The front is copied out before it is removed, which keeps the session alive in
            // between.
            std::shared_ptr<WatchedSession> s = queue.empty() ? std::make_shared<WatchedSession>() : queue.front();
            if (!queue.empty())
                queue.pop_front();
            // Lets a test reach sessions it never queued, in the order they were opened.
            made[parts.account.id].append(s);
            return std::make_shared<OpeningSession>(s);
        };
    }

    MailStore &makeWatchedStore(bool withCache = false)
    {
        MailStore &s = makeStore(withCache);
        s.sessions().setService(service);
        // The current tuning is changed and set back whole, so the values not named here stay as
        // they were.
        StoreTuning tuning = s.tuning();
        // Delays this short let a test run through several retries within its own waiting time.
        // They still grow from one to the next, so the backing off stays in play.
        tuning.rewatchDelays = {0.02, 0.04, 0.08, 0.2};
        tuning.flagRingPause = 0.02;
        tuning.secondLookDelay = 0.02;
        tuning.retryDelays = {0.02, 0.05, 0.1, 0.2};
        tuning.loadRetryDelays = {std::chrono::milliseconds(10), std::chrono::milliseconds(20)};
        s.setTuning(tuning);
        return s;
    }
    // A session for the account's next opening, listing the usual folders.
    std::shared_ptr<WatchedSession> queueSession(const QString &accountID)
    {
        auto s = std::make_shared<WatchedSession>();
        s->folderList = standardFolders();
        // Added at the back: two calls for one account serve its first and second opening, in that
        // order.
        sessions[accountID].push_back(s);
        return s;
    }
    // One folder for each of five roles, with path and name alike, so tests can use the name as
    // the path.
    static QList<RemoteFolder> standardFolders()
    {
        return {{"INBOX", "INBOX", MailFolder::Role::inbox, "/"},   {"Sent", "Sent", MailFolder::Role::sent, "/"},
                {"Archive", "Archive", MailFolder::Role::archive, "/"}, {"Drafts", "Drafts", MailFolder::Role::drafts, "/"},
                {"Trash", "Trash", MailFolder::Role::trash, "/"}};
    }
    void savePassword(const QString &accountID, const QString &password = QStringLiteral("secret"))
    {
        // Has to be done before connecting if the sign-in is to find a password.
        runTask(secrets->write(password, SecretStore::accountPasswordName(accountID)));
    }
    std::optional<QString> storedSecret(const QString &name) { return runTask(secrets->read(name)); }
    MailStore::AccountStatus::Kind statusOf(const QString &accountID) const
    {
        // An account without a status yet reads as a default one, so a test can ask at any time.
        return store->folderSyncState().status().value(accountID).kind;
    }

    std::shared_ptr<ImapMailService> service = std::make_shared<ImapMailService>();
    // Sessions still waiting to be opened, by account id; made holds those already handed out.
    QHash<QString, std::deque<std::shared_ptr<WatchedSession>>> sessions;
    QHash<QString, QList<std::shared_ptr<WatchedSession>>> made;
    // What the service passed for each opening, over all accounts in order, noted even if the
    // opening then fails.
    QList<ImapSessionParts> opened;
};

} // namespace qb::test
