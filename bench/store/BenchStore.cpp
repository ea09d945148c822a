// Restores the mail store from a mail database of the benchmark corpus (made
// by bench_database --work DIR --no-bodies) and times what a user feels:
// the restore to the first list of All Inboxes, switching mailboxes, applying
// a filter, grouping conversations, every unread count of the sidebar, the
// local part of archiving 1,000 selected messages, and the Smart Inbox: its
// category and needs-reply counts and the upkeep of the correspondence and
// of smart-folder counts per changed message. The database is copied first:
// what the run changes never reaches WORK_DIR's own. With BENCH_DEBUG=1 the
// spans of the restore, grouping, counts, archiving and smart counts are
// printed on stderr on the monotonic clock, to line perf samples up with.
//
//     bench_store WORK_DIR [CORPUS_JSON]

#include "common/BenchFigures.h"
#include "common/BenchMailCopy.h"
#include "mail/settings/MailPreferences.h"
#include "mail/database/MailCache.h"
#include "mail/database/MailDatabase.h"
#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/ConversationGroups.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/ListState.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/TellPacer.h"
#include "platform/base/WorkPools.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace qb;

namespace {

double msSince(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// CPU time of the calling (GUI) thread: what the work costs whatever else
// the machine is doing.
double threadCPUms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// CPU time of every thread of the process: what the work on the workers costs.
double processCPUms()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

QString ms(double v) { return QString::number(v, 'f', v < 10 ? 2 : 0) + QStringLiteral(" ms"); }

struct Row {
    QString what;
    QString value;
    QString cpu;
    QString goal;
    std::optional<bool> met;
    bool fails = true;   // false: says whether it is met, but fails nothing
};
QList<Row> rows;

struct Timing {
    double wall = 0;
    double cpu = 0;
};

double monotonicSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

const bool debug = qEnvironmentVariableIntValue("BENCH_DEBUG") != 0;

template<typename F>
Timing timed(F &&work)
{
    QElapsedTimer clock;
    clock.start();
    const double cpu = threadCPUms();
    work();
    return {msSince(clock), threadCPUms() - cpu};
}

// Timed, and with BENCH_DEBUG its span on the monotonic clock on stderr
// (perf record -k CLOCK_MONOTONIC samples line up with it).
template<typename F>
Timing spanned(const char *what, F &&work)
{
    const double from = monotonicSeconds();
    const Timing t = timed(std::forward<F>(work));
    if (debug)
        std::fprintf(stderr, "bench: %s from %.3f to %.3f\n", what, from, monotonicSeconds());
    return t;
}

void row(const QString &what, Timing t, double goal)
{
    rows.append({what, ms(t.wall), ms(t.cpu), QStringLiteral("< ") + ms(goal), t.wall < goal});
}

void info(const QString &what, const QString &value) { rows.append({what, value, QString(), QString(), std::nullopt}); }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // As the app does, so the figures are the app's.
    limitAllocatorArenas();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: bench_store WORK_DIR [CORPUS_JSON]  (see bench/store/run-bench)\n");
        return 2;
    }
    std::optional<bench::BenchMail> mail = bench::copyBenchMail(args[0], args.size() > 1 ? args[1] : QString());
    if (!mail)
        return 2;
    const QString root = mail->root;
    const QList<MailAccount> accounts = mail->accounts;

    QTemporaryDir settingsDir;
    UserDefaults defaults(settingsDir.path() + QStringLiteral("/defaults.json"));
    MailPreferences preferences(defaults);
    preferences.setMailAccounts(accounts);
    // BENCH_GROUPED_START=1: started grouped, the restore threads All Inboxes on its worker.
    preferences.setGroupsConversations(qEnvironmentVariableIntValue("BENCH_GROUPED_START") != 0);

    // ---- restore: database -> memory -> the first ordered list of All Inboxes ----
    const double rssBefore = bench::residentMB();
    std::unique_ptr<MailCache> cache;
    std::unique_ptr<MailStore> storeHolder;
    QList<MailMessage> first;
    Timing openT, restoreT, firstListT, wholeT;
    // The first list is shown as soon as the store holds it: the first page
    // from the database, else the inboxes whole; the rest comes in after.
    bool restored = false;
    bool paged = false;
    qsizetype pageRows = 0;
    double longestEventDuringRest = 0;
    const auto restoring = [](MailStore *store, bool *done) -> QCoro::Task<void> {
        co_await store->restore();
        *done = true;
    };
    std::optional<QCoro::Task<void>> restoreTask;
    const double restoreCPUFrom = processCPUms();
    const Timing restoreAll = spanned("restore to the first list", [&] {
        openT = timed([&] { cache = std::make_unique<MailCache>(root, false); });
        restoreT = timed([&] {
            storeHolder = std::make_unique<MailStore>(nullptr, &preferences, nullptr, cache.get());
            storeHolder->tells().setQuietWindow(0);
            restoreTask.emplace(restoring(storeHolder.get(), &restored));
            while (!restored && storeHolder->storedMessages().isEmpty())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        });
        paged = storeHolder->isShowingFirstPage();
        pageRows = paged ? storeHolder->storedMessages().size() : 0;
        firstListT = timed([&] { first = storeHolder->lists().visibleMessages(Mailbox::allInboxes()); });
    });
    wholeT = spanned("the rest of the restore", [&] {
        while (!restored)
            longestEventDuringRest = std::max(
                longestEventDuringRest,
                timed([] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }).cpu);
    });
    // Every count and badge the sidebar shows, as it asks for them once the
    // restore is whole: the end of the whole restore.
    const auto sidebarMailboxes = [](const MailStore &store) {
        QList<Mailbox> counted = {Mailbox::allInboxes(), Mailbox::starred(), Mailbox::snoozed(), Mailbox::vip()};
        for (MailFolder::Role r : {MailFolder::Role::inbox, MailFolder::Role::sent, MailFolder::Role::drafts,
                                   MailFolder::Role::archive, MailFolder::Role::spam, MailFolder::Role::trash})
            counted.append(Mailbox::all(r));
        for (const MailFolder &f : store.directory().folders())
            counted.append(Mailbox::folder(f.id()));
        return counted;
    };
    const Timing badgesT = spanned("the restore's counts", [&] {
        for (const Mailbox &m : sidebarMailboxes(*storeHolder))
            storeHolder->mailboxCounts().unreadCount(m);
    });
    const Timing wholeRestoreT{restoreAll.wall + wholeT.wall + badgesT.wall, restoreAll.cpu + wholeT.cpu + badgesT.cpu};
    const double restoreProcessCPU = processCPUms() - restoreCPUFrom;
    // The first list's head again, once everything is in: the page must have been it.
    bool pageHeld = true;
    const QList<MailMessage> whole = storeHolder->lists().visibleMessages(Mailbox::allInboxes());
    if (paged) {
        for (qsizetype i = 0; i < first.size(); ++i)
            pageHeld = pageHeld && i < whole.size() && whole[i].id() == first[i].id();
    }
    MailStore &store = *storeHolder;
    const double rssAfter = bench::residentMB();
    const qsizetype stored = store.storedMessages().size();
    // Ends here, letting nothing go: under heaptrack, what it calls leaked is
    // what the restored store holds.
    if (qEnvironmentVariableIsSet("BENCH_HOLD_AFTER_RESTORE")) {
        std::printf("resident memory after restore: %.0f MB, the store's own %.0f MB\n", rssAfter, rssAfter - rssBefore);
#ifdef __GLIBC__
        const struct mallinfo2 heap = mallinfo2();
        std::printf("the allocator: %.0f MB in use, %.0f MB free, %.0f MB mapped whole\n", double(heap.uordblks) / 1048576.0,
                    double(heap.fordblks) / 1048576.0, double(heap.hblkhd) / 1048576.0);
#endif
        std::fflush(stdout);
        // Leaving at once skips every destructor: the database's copy too.
        mail->copy->remove();
        std::_Exit(0);
    }
    // What the restore lets go of (the tables and builds it replaced) is
    // freed on its own pool a moment after it ends: the store's share once a
    // person could start reading, a few seconds on.
    {
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        lettingGo().waitForDone();
    }
    const double rssSettled = bench::residentMB();
    // The database's own share: the same read and decode once more.
    QList<QPair<QString, QString>> pairs;
    for (const MailFolder &f : store.directory().folders())
        pairs.append({f.id(), f.accountID()});
    double databaseCPU = processCPUms();
    const Timing databaseT = timed([&] { cache->listings(pairs); });
    databaseCPU = processCPUms() - databaseCPU;
    // The rows alone, as many connections side by side as the restore reads
    // with, each folder's rows in their order: what the decode adds is the rest.
    double rowsCPU = processCPUms();
    qint64 rowBytes = 0;
    const Timing rowsT = timed([&] {
        std::atomic<qsizetype> next = 0;
        std::atomic<qint64> bytes = 0;
        std::vector<std::function<void()>> jobs;
        for (int t = 0; t < std::min(usableCores(), 8); ++t)
            jobs.push_back([&] {
                MailDatabase db(root + QStringLiteral("/") + QLatin1String(MailCache::fileName), true);
                qint64 mine = 0;
                for (qsizetype k = next++; k < pairs.size(); k = next++) {
                    auto st = db.prepare(QStringLiteral("SELECT position, json FROM messages WHERE folder = ? ORDER BY position"),
                                         {pairs[k].first});
                    while (st.step())
                        if (const auto row = st.bytes(1))
                            mine += row->size();
                }
                bytes += mine;
            });
        runTogether(jobs);
        rowBytes = bytes;
    });
    rowsCPU = processCPUms() - rowsCPU;
    StoredMessages::BuildTimes indexParts;
    const Timing indexT = timed([&] {
        const QList<MailMessage> all = store.storedMessages().all();
        StoredMessages::loaded(std::vector<MailMessage>(all.begin(), all.end()), indexParts);
    });

    // ---- switching mailboxes: the first visit of each ----
    std::vector<double> switches, switchesCPU;
    QList<Mailbox> mailboxes;
    for (const MailFolder &f : store.directory().folders())
        mailboxes.append(Mailbox::folder(f.id()));
    for (MailFolder::Role r : {MailFolder::Role::inbox, MailFolder::Role::sent, MailFolder::Role::archive,
                               MailFolder::Role::trash})
        mailboxes.append(Mailbox::all(r));
    mailboxes.append(Mailbox::starred());
    QString worstSwitch;
    qsizetype worstListed = 0;
    // The first visit of the longest list, for the growth from a run over
    // less mail (the worst by wall time is whichever a busy machine held).
    Timing longestVisit;
    qsizetype longestListed = -1;
    for (const Mailbox &m : std::as_const(mailboxes)) {
        qsizetype listed = 0;
        const Timing t = spanned("first visit", [&] {
            store.listState().selectMailbox(m);
            listed = store.lists().visibleMessages(m).size();
        });
        if (switches.empty() || t.wall > *std::max_element(switches.begin(), switches.end())) {
            worstSwitch = m.kind() == Mailbox::Kind::folder ? m.id() : QString::number(int(m.kind()));
            worstListed = listed;
        }
        switches.push_back(t.wall);
        switchesCPU.push_back(t.cpu);
        if (listed > longestListed) {
            longestListed = listed;
            longestVisit = t;
        }
    }
    const Timing backT = timed([&] {
        store.listState().selectMailbox(Mailbox::allInboxes());
        store.lists().visibleMessages(Mailbox::allInboxes());
    });

    // ---- applying filters to All Inboxes ----
    qsizetype unreadListed = 0, senderListed = 0;
    const Timing unreadT = timed([&] {
        store.listState().setShowsUnreadOnly(true);
        unreadListed = store.lists().visibleMessages(Mailbox::allInboxes()).size();
    });
    store.listState().setShowsUnreadOnly(false);
    const QString sender = first.isEmpty() ? QString() : first.first()->from->email.toLower();
    const Timing senderT = timed([&] {
        store.listState().setSenderFilter(SenderFilter{sender, false, sender});
        senderListed = store.lists().visibleMessages(Mailbox::allInboxes()).size();
    });
    store.listState().setSenderFilter(std::nullopt);
    const Timing attachmentsT = timed([&] {
        store.listState().setShowsAttachmentsOnly(true);
        store.lists().visibleMessages(Mailbox::allInboxes());
    });
    store.listState().setShowsAttachmentsOnly(false);

    // ---- grouping conversations ----
    // All Inboxes as the list and the selection read it: a long list is
    // listed at once, its messages alone, and threaded on a worker; the
    // GUI thread's part is the first list, the events while the worker
    // threads (the pool made, the groups taken in) and the list again.
    qsizetype conversationCount = 0;
    Timing groupFirst, groupRelist;
    double groupLongestEvent = 0;
    // Grouped from nothing several times over (every kept grouping let go
    // of before each round, the list as it stands; the grouping's view of
    // the table, made once per numbering of it, only in the first): the
    // growth rows read the medians, which one busy moment of the machine
    // does not move. The mail is left as it is between rounds: a change of
    // it would have the first list order All Inboxes again, which is not
    // the grouping's. The GUI thread's steps are the first round's. The
    // rounds after the first come once the steps below that read its
    // grouping are done.
    constexpr int groupRounds = 5;
    std::vector<double> groupWalls, groupCPUs;
    const auto groupRound = [&](int round) {
        if (round > 0) {
            store.listState().setGroupsConversations(false);
            store.lists().conversationGroups().clear();
            // Until what the clear let go of is freed, the pool's thread
            // kept: waitForDone() would join it, and the next round would
            // pay for a new thread's start and its exit, as the app, whose
            // pool keeps its thread between groupings, never does.
            while (lettingGo().activeThreadCount() > 0)
                QThread::msleep(1);
        }
        // Every thread's processor time while it groups: the worker's own
        // work, which the wall time of a loaded machine stretches.
        const double cpuFrom = processCPUms();
        const Timing t = spanned("grouping", [&] {
            store.listState().setGroupsConversations(true);
            const Timing first = timed([&] { store.lists().conversations(Mailbox::allInboxes()); });
            double longest = 0;
            while (store.lists().isGroupingOnWorker())
                longest = std::max(longest,
                                   timed([] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }).cpu);
            const Timing again
                = timed([&] { conversationCount = store.lists().conversations(Mailbox::allInboxes()).size(); });
            if (round == 0) {
                groupFirst = first;
                groupLongestEvent = longest;
                groupRelist = again;
            }
        });
        groupCPUs.push_back(processCPUms() - cpuFrom);
        groupWalls.push_back(t.wall);
        if (debug)
            std::fprintf(stderr, "bench: grouping round %d: %.1f ms, %.1f ms CPU\n", round, t.wall, groupCPUs.back());
    };
    groupRound(0);
    const qsizetype groupPooled = store.lists().conversationGroups().pooled();
    const Timing regroupT = spanned("regroup after a read change", [&] {
        store.changeMessages(MailStore::ChangeHints{true, false, true, true, false}, [](StoredMessages &) {});
        store.lists().conversations(Mailbox::allInboxes());
    });
    // The same on a worker, for every inbox by role (a list not grouped
    // yet): the GUI thread makes the pool before (with the list's first
    // ordering) and takes the groups in after, in an event of its own,
    // until the list is handed out grouped; the longest of these steps is
    // what the GUI thread is held.
    qsizetype workerCount = 0;
    Timing workerFirst, workerRelist;
    double workerLongestEvent = 0;
    const Timing workerT = timed([&] {
        const Mailbox inboxes = Mailbox::all(MailFolder::Role::inbox);
        // As the message list reads it: until the groups come it lists the
        // visible messages as they are, never a conversation made for each.
        workerFirst = timed([&] { store.lists().groupedConversations(inboxes); });
        while (store.lists().isGroupingOnWorker())
            workerLongestEvent = std::max(workerLongestEvent,
                                          timed([] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }).cpu);
        workerRelist = timed([&] {
            if (const std::optional<QList<Conversation>> grouped = store.lists().groupedConversations(inboxes))
                workerCount = grouped->size();
        });
    });
    for (int round = 1; round < groupRounds; ++round)
        groupRound(round);
    const Timing groupT{median(groupWalls), 0};
    const double groupCPU = median(groupCPUs);
    store.listState().setGroupsConversations(false);

    // ---- every unread count the sidebar shows ----
    const QList<Mailbox> counted = sidebarMailboxes(store);
    store.changeMessages({}, [](StoredMessages &) {});   // nothing memoised from before
    qint64 unreadTotal = 0;
    const Timing countsT = spanned("sidebar counts", [&] {
        for (const Mailbox &m : std::as_const(counted))
            unreadTotal += store.mailboxCounts().unreadCount(m);
    });

    // ---- archiving 1,000 selected messages: the local part ----
    store.listState().selectMailbox(Mailbox::allInboxes());
    const QList<MailMessage> shown = store.lists().visibleMessages(Mailbox::allInboxes());
    QSet<QString> chosen;
    for (qsizetype i = 0; i < shown.size() && chosen.size() < 1000; ++i)
        chosen.insert(shown[i].id());
    store.listState().setSelection(chosen);
    QHash<QString, QString> archiveOf;
    for (const MailAccount &a : accounts)
        if (const auto f = store.directory().roleFolder(MailFolder::Role::archive, a.id))
            archiveOf.insert(a.id, f->id());
    // The selected messages archived as a move does it locally, the
    // selection after them chosen.
    const auto archiveSelected = [&](const QSet<QString> &ids) {
        store.listState().advanceAfterMove(ids, [&] {
            store.changeMessages({}, [&](StoredMessages &table) {
                for (const QString &id : ids)
                    if (const auto slot = table.slotOf(id))
                        table.update(*slot, [&](MailMessageFields &f) {
                            f.folderID = archiveOf.value(table.at(*slot).accountID());
                            f.uid.reset();
                        });
            });
        });
    };
    qsizetype afterArchive = 0;
    const Timing archiveT = spanned("archive", [&] {
        archiveSelected(chosen);
        afterArchive = store.lists().visibleMessages(Mailbox::allInboxes()).size();
    });

    // ---- the Smart Inbox: correspondence, category counts, smart folders ----
    // The correspondence is built off the GUI thread after the restore;
    // once it answered, counts decide each inbox message once and then
    // answer from their memos; a change costs the messages it touched.
    QElapsedTimer correspondenceClock;
    correspondenceClock.start();
    while (!store.smartInbox().isCorrespondenceReady())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double correspondenceWait = msSince(correspondenceClock);
    // The first count decides every inbox message; a sender rule set after
    // it decides them again under the new rule, timed apart.
    SmartInbox::SmartCounts smart;
    const Timing smartFirstT = spanned("smart counts", [&] { smart = store.smartInbox().smartCounts(Mailbox::allInboxes()); });
    // The rule's setting is timed with the count: its change decides that
    // sender's mail again and carries the kept counts.
    SmartInbox::SmartCounts ruled;
    const Timing smartRuleT = spanned("smart counts after a sender rule", [&] {
        preferences.setSmartSenderRules({{sender, QStringLiteral("promotions")}});
        ruled = store.smartInbox().smartCounts(Mailbox::allInboxes());
    });
    const Timing smartAgainT = timed([&] {
        store.changeMessages(MailStore::ChangeHints{true, false, true, true, false}, [&](StoredMessages &table) {
            if (const auto slot = table.slotOf(shown.isEmpty() ? QString() : shown.last().id()))
                table.update(*slot, [](MailMessageFields &f) { f.isUnread = !f.isUnread; });
        });
        store.smartInbox().smartCounts(Mailbox::allInboxes());
    });
    qint64 smartUnread = 0;
    for (const auto &[c, n] : smart.unread)
        smartUnread += n;
    // One message of the user's own arrives in Sent: the correspondence
    // takes it in, only its recipient's messages are decided again.
    const QString ownAddress = accounts.isEmpty() ? QString() : accounts.first().address;
    const auto sentFolder = accounts.isEmpty() ? std::nullopt : store.directory().roleFolder(MailFolder::Role::sent, accounts.first().id);
    const Timing sentAddT = timed([&] {
        store.changeMessages({}, [&](StoredMessages &table) {
            MailMessageFields f(QStringLiteral("bench|sent"), accounts.isEmpty() ? QString() : accounts.first().id);
            f.folderID = sentFolder ? sentFolder->id() : QString();
            f.from = MailAddress(QString(), ownAddress);
            f.to = {MailAddress(QString(), sender)};
            f.subject = QStringLiteral("Re: the benchmark");
            f.date = Date::now();
            table.append(MailMessage(std::move(f)));
        });
    });
    const Timing recategoriseT = timed([&] { store.smartInbox().smartCounts(Mailbox::allInboxes()); });
    // Smart folders: the first count runs off the GUI thread; then each
    // change is matched message by message.
    SmartFolder smartFolder = SmartFolder::makeNew();
    smartFolder.name = QStringLiteral("From one sender");
    smartFolder.rules.first().value = sender;
    SmartFolder unreadFolder = SmartFolder::makeNew();
    unreadFolder.name = QStringLiteral("Unread");
    unreadFolder.rules.first().field = SmartRule::Field::unread;
    QElapsedTimer folderClock;
    folderClock.start();
    preferences.setSmartFolders({smartFolder, unreadFolder});
    const SmartFolderCounts &folderCounts = store.smartInbox().smartFolderCounts();
    while (!folderCounts.count(smartFolder.id) || folderCounts.isCounting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double folderCountWait = msSince(folderClock);
    const Timing folderChangeT = timed([&] {
        store.changeMessages(MailStore::ChangeHints{true, false, true, true, false}, [&](StoredMessages &table) {
            for (qsizetype i = 0; i < shown.size() && i < 100; ++i)
                if (const auto slot = table.slotOf(shown[i].id()))
                    table.update(*slot, [](MailMessageFields &f) { f.isUnread = !f.isUnread; });
        });
    });
    qsizetype folderListed = 0;
    const Timing folderListT = timed([&] { folderListed = store.lists().visibleMessages(Mailbox::smartFolder(smartFolder.id)).size(); });
    // Archiving grouped, as the window lists All Inboxes (last: it moves a
    // thousand more): the selection after the move is found among the
    // conversations, and the grouping follows the move.
    store.listState().setGroupsConversations(true);
    store.lists().conversations(Mailbox::allInboxes());
    while (store.lists().isGroupingOnWorker())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QSet<QString> chosenGrouped;
    {
        const QList<Conversation> rows = store.lists().conversations(Mailbox::allInboxes());
        for (qsizetype i = 0; i < rows.size() && chosenGrouped.size() < 1000; ++i)
            for (const MailMessage &m : rows[i].messages)
                if (store.lists().isInMailbox(Mailbox::allInboxes(), m))
                    chosenGrouped.insert(m.id());
    }
    store.listState().setSelection(chosenGrouped);
    const Timing archiveGroupedT = spanned("archive grouped", [&] {
        archiveSelected(chosenGrouped);
        store.lists().conversations(Mailbox::allInboxes());
    });
    store.listState().setGroupsConversations(false);

    std::printf("\nmail store benchmark: %lld stored messages, %lld folders, %lld accounts\n\n", qint64(stored),
                qint64(store.directory().folders().size()), qint64(accounts.size()));
    row(QStringLiteral("restore to the first list of All Inboxes"), restoreAll, 500);
    info(QStringLiteral("  of which: open the database"), ms(openT.wall));
    info(QStringLiteral("  of which: restore (read, decode, index)"), ms(restoreT.wall));
    info(QStringLiteral("    the database's read and decode alone"), ms(databaseT.wall));
    info(QStringLiteral("      processor time, every thread"), ms(databaseCPU));
    info(QStringLiteral("      the rows read alone (%1 MB)").arg(double(rowBytes) / 1048576.0, 0, 'f', 0), ms(rowsT.wall));
    info(QStringLiteral("        processor time, every thread"), ms(rowsCPU));
    info(QStringLiteral("      the decode's processor time (the rest)"), ms(std::max(0.0, databaseCPU - rowsCPU)));
    info(QStringLiteral("    the store's index building alone"), ms(indexT.wall));
    info(QStringLiteral("      the keys (subjects normalised, hashes)"), ms(indexParts.keys));
    info(QStringLiteral("      then side by side: the id index"), ms(indexParts.ids));
    info(QStringLiteral("        the Message-ID and In-Reply-To links"), ms(indexParts.links));
    info(QStringLiteral("        the subject index"), ms(indexParts.subjects));
    info(QStringLiteral("        the folders' members"), ms(indexParts.folders));
    info(QStringLiteral("      then the sender and correspondent indexes"), ms(indexParts.people));
    info(QStringLiteral("    GUI thread busy during the restore"), ms(restoreT.cpu));
    info(QStringLiteral("  of which: order All Inboxes"), ms(firstListT.wall));
    info(QStringLiteral("  the first list from"),
         paged ? QStringLiteral("the first page (%1 messages)").arg(pageRows) : QStringLiteral("the inboxes whole"));
    info(QStringLiteral("  messages in that first list"), QString::number(first.size()));
    if (paged)
        info(QStringLiteral("  the first list is the head of the whole one"), pageHeld ? QStringLiteral("yes") : QStringLiteral("NO"));
    info(QStringLiteral("restore of the rest, after the first list"), ms(wholeT.wall));
    info(QStringLiteral("  GUI thread busy meanwhile"), ms(wholeT.cpu));
    info(QStringLiteral("  longest GUI-thread event meanwhile"), ms(longestEventDuringRest));
    info(QStringLiteral("  messages in All Inboxes"), QString::number(whole.size()));
    row(QStringLiteral("the whole restore, every folder and count in"), wholeRestoreT, 3000);
    info(QStringLiteral("  processor time, every thread"), ms(restoreProcessCPU));
    // Which part costs what, in the order they ended; those on workers overlap.
    info(QStringLiteral("  its steps (wall; on workers side by side)"), QString());
    for (const RestoreStep &s : store.restoreSteps())
        info(QStringLiteral("    ") + s.what, ms(s.ms));
    // The goals by size (MB of 10^6 bytes): 400 MB in all at 100,000
    // messages; at a million 1,000 MB in all and the store's own share under 700 MB.
    const bool million = stored >= 500000;
    const double residentGoal = million ? 1000 : 400;
    // A step on the GUI thread: its own goal at 100,000 messages; at a
    // million the 100 ms the window bench holds every step to.
    const auto step = [million](double goal) { return million ? std::max(goal, 100.0) : goal; };
    rows.append({QStringLiteral("resident memory after restore"), QStringLiteral("%1 MB").arg(rssAfter, 0, 'f', 0),
                 QString(), million ? QStringLiteral("< 1000 MB") : QStringLiteral("< 400 MB"), rssAfter < residentGoal});
    if (million)
        rows.append({QStringLiteral("  of which: the store's own"), QStringLiteral("%1 MB").arg(rssAfter - rssBefore, 0, 'f', 0),
                     QString(), QStringLiteral("< 700 MB"), rssAfter - rssBefore < 700});
    else
        info(QStringLiteral("  of which: the store's own"), QStringLiteral("%1 MB").arg(rssAfter - rssBefore, 0, 'f', 0));
    if (million)
        rows.append({QStringLiteral("  the store's own, 3 s later"), QStringLiteral("%1 MB").arg(rssSettled - rssBefore, 0, 'f', 0),
                     QString(), QStringLiteral("< 700 MB"), rssSettled - rssBefore < 700});
    else
        info(QStringLiteral("  the store's own, 3 s later"), QStringLiteral("%1 MB").arg(rssSettled - rssBefore, 0, 'f', 0));
    row(QStringLiteral("switch mailbox: median first visit"), Timing{median(switches), median(switchesCPU)}, step(16));
    row(QStringLiteral("switch mailbox: worst first visit"),
        Timing{*std::max_element(switches.begin(), switches.end()),
               *std::max_element(switchesCPU.begin(), switchesCPU.end())}, step(16));
    info(QStringLiteral("  the worst mailbox"), worstSwitch);
    info(QStringLiteral("  messages it lists"), QString::number(worstListed));
    row(QStringLiteral("  first visit of the longest list"), longestVisit, step(16));
    info(QStringLiteral("    messages it lists"), QString::number(longestListed));
    row(QStringLiteral("switch back to All Inboxes"), backT, step(16));
    row(QStringLiteral("filter: unread only"), unreadT, step(16));
    info(QStringLiteral("  unread messages listed"), QString::number(unreadListed));
    row(QStringLiteral("filter: one sender"), senderT, step(16));
    info(QStringLiteral("  messages of that sender"), QString::number(senderListed));
    row(QStringLiteral("filter: with attachments"), attachmentsT, step(16));
    info(QStringLiteral("group conversations of All Inboxes, until listed"), ms(groupT.wall));
    info(QStringLiteral("  processor time meanwhile, every thread"), ms(groupCPU));
    info(QStringLiteral("  of %1 rounds, the median above: the first, the least-the most").arg(groupRounds),
         QStringLiteral("%1, %2-%3 (CPU %4, %5-%6)")
             .arg(ms(groupWalls.front()), ms(*std::min_element(groupWalls.begin(), groupWalls.end())),
                  ms(*std::max_element(groupWalls.begin(), groupWalls.end())), ms(groupCPUs.front()),
                  ms(*std::min_element(groupCPUs.begin(), groupCPUs.end())),
                  ms(*std::max_element(groupCPUs.begin(), groupCPUs.end()))));
    row(QStringLiteral("  first list (its messages alone)"), groupFirst, step(50));
    row(QStringLiteral("  longest event while the worker threads"), Timing{groupLongestEvent, groupLongestEvent}, step(50));
    row(QStringLiteral("  the list again, grouped"), groupRelist, step(50));
    info(QStringLiteral("  conversations"), QString::number(conversationCount));
    // What it threads: the shown messages and the companions they reach, by
    // reply or by subject (the time follows these, a corpus's subjects
    // reaching further as it grows).
    info(QStringLiteral("  messages grouped (the shown and what they reach)"), QString::number(groupPooled));
    if (groupPooled > 0) {
        info(QStringLiteral("  until listed, a thousand grouped"), ms(groupT.wall * 1000 / double(groupPooled)));
        info(QStringLiteral("  processor time, a thousand grouped"), ms(groupCPU * 1000 / double(groupPooled)));
    }
    info(QStringLiteral("group every inbox on a worker, until listed"), ms(workerT.wall));
    row(QStringLiteral("  first list (ordered, pool made)"), workerFirst, step(50));
    row(QStringLiteral("  longest event while the worker threads"), Timing{workerLongestEvent, workerLongestEvent}, step(50));
    row(QStringLiteral("  the list again, grouped"), workerRelist, step(50));
    info(QStringLiteral("  conversations"), QString::number(workerCount));
    row(QStringLiteral("regroup after a read change"), regroupT, step(50));
    row(QStringLiteral("all unread counts of the sidebar"), countsT, step(16));
    info(QStringLiteral("  mailboxes counted"), QString::number(counted.size()));
    row(QStringLiteral("archive 1,000 selected (local part)"), archiveT, step(20));
    info(QStringLiteral("  messages in All Inboxes after"), QString::number(afterArchive));
    row(QStringLiteral("archive 1,000 selected, grouped (local part)"), archiveGroupedT, step(20));
    info(QStringLiteral("correspondence built off the GUI thread"), ms(correspondenceWait));
    row(QStringLiteral("smart counts of All Inboxes, first"), smartFirstT, 100);
    info(QStringLiteral("  unread in categories, needs reply"),
         QStringLiteral("%1, %2").arg(smartUnread).arg(smart.needsReply));
    row(QStringLiteral("smart counts after a sender rule is set"), smartRuleT, 100);
    row(QStringLiteral("smart counts after a read change"), smartAgainT, step(16));
    row(QStringLiteral("own sent message taken in"), sentAddT, step(16));
    row(QStringLiteral("smart counts after it (its recipient decided again)"), recategoriseT, 100);
    info(QStringLiteral("smart folders counted off the GUI thread"), ms(folderCountWait));
    row(QStringLiteral("smart folders: 100 messages changed"), folderChangeT, step(16));
    row(QStringLiteral("smart folder list from its kept members"), folderListT, step(16));
    info(QStringLiteral("  messages in that smart folder"), QString::number(folderListed));
    Q_UNUSED(unreadTotal);

    // Growth against a run over less mail: each figure's growth beside the
    // growth of the rows it handles, met when within a tenth more. Saved
    // for a later run to compare with (QB_BENCH_FIGURES), read from an
    // earlier one (QB_BENCH_GROWTH_FROM); run-bench passes both. A missed
    // growth fails the run, but for the wall times, which a busy moment of
    // the machine stretches (their processor times count; the grouping's
    // is its rounds' median, which the machine's other work on the shared
    // cache still moves by a fifth from one run to the next at a million).
    struct Figure {
        QString what;
        double value;
        double rows;
        bool counts;
    };
    const QList<Figure> figures = {
        {QStringLiteral("first visit of the longest list, wall"), longestVisit.wall, double(longestListed), false},
        {QStringLiteral("first visit of the longest list, GUI CPU"), longestVisit.cpu, double(longestListed), true},
        {QStringLiteral("grouping of All Inboxes, wall"), groupT.wall, double(groupPooled), false},
        {QStringLiteral("grouping of All Inboxes, every thread's CPU"), groupCPU, double(groupPooled), true},
        {QStringLiteral("archive 1,000 (local part), wall"), archiveT.wall, double(whole.size()), false},
        {QStringLiteral("archive 1,000 (local part), GUI CPU"), archiveT.cpu, double(whole.size()), true},
    };
    if (const QString to = qEnvironmentVariable("QB_BENCH_FIGURES"); !to.isEmpty()) {
        QFile out(to);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            out.write(QByteArray::number(qint64(stored)) + '\n');
            for (const Figure &f : figures)
                out.write(f.what.toUtf8() + '\t' + QByteArray::number(f.value, 'g', 8) + '\t' + QByteArray::number(f.rows, 'g', 10) + '\n');
        }
    }
    QFile earlierFigures(qEnvironmentVariable("QB_BENCH_GROWTH_FROM"));
    if (!earlierFigures.fileName().isEmpty() && earlierFigures.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = earlierFigures.readAll().split('\n');
        const qint64 earlier = lines.first().toLongLong();
        QHash<QString, std::pair<double, double>> before;
        for (qsizetype i = 1; i < lines.size(); ++i)
            if (const QList<QByteArray> parts = lines[i].split('\t'); parts.size() == 3)
                before.insert(QString::fromUtf8(parts[0]), {parts[1].toDouble(), parts[2].toDouble()});
        // Only from less mail (the standard cases are two corpora of one size).
        if (earlier > 0 && earlier < qint64(stored)) {
            info(QStringLiteral("growth from %1 to %2 messages (%3x the mail)")
                     .arg(earlier).arg(qint64(stored)).arg(double(stored) / double(earlier), 0, 'f', 2),
                 QString());
            for (const Figure &f : figures) {
                const auto b = before.constFind(f.what);
                if (b == before.constEnd() || b->first <= 0 || b->second <= 0)
                    continue;
                const double grew = f.value / b->first;
                const double rowsGrew = f.rows / b->second;
                rows.append({QStringLiteral("  ") + f.what + (f.counts ? QString() : QStringLiteral(" (fails nothing)")),
                             QStringLiteral("%1x").arg(grew, 0, 'f', 1), QStringLiteral("rows %1x").arg(rowsGrew, 0, 'f', 1),
                             QStringLiteral("< %1x").arg(rowsGrew * 1.1, 0, 'f', 1), grew < rowsGrew * 1.1, f.counts});
            }
        }
    }

    std::printf("| %-44s | %10s | %10s | %10s | %4s |\n|%s|%s|%s|%s|%s|\n", "measure", "wall", "GUI CPU", "goal", "met",
                QByteArray(46, '-').constData(), QByteArray(12, '-').constData(), QByteArray(12, '-').constData(),
                QByteArray(12, '-').constData(), QByteArray(6, '-').constData());
    for (const Row &r : std::as_const(rows))
        std::printf("| %-44s | %10s | %10s | %10s | %4s |\n", r.what.toUtf8().constData(), r.value.toUtf8().constData(),
                    r.cpu.toUtf8().constData(), r.goal.toUtf8().constData(), !r.met ? "" : *r.met ? "yes" : "no");
    std::printf("\nload average while running: %s\n", bench::loadAverage().toUtf8().constData());
    std::printf("cores: %s\n", bench::coresUsed().toUtf8().constData());
    // A missed goal fails the run, as run-bench and a person's script see it.
    const bool missed = std::any_of(rows.cbegin(), rows.cend(), [](const Row &r) { return r.fails && r.met == false; });
    if (missed)
        std::printf("bench_store: a goal was missed\n");
    return missed ? 1 : 0;
}
