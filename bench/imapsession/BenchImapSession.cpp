// The first sync of a large INBOX through the IMAP session (the newest page,
// then older pages to the first message) and an incremental check after a
// second client changed 100 flags, beside one raw
// `UID FETCH 1:* (UID FLAGS ENVELOPE)` of the same folder with the IMAP
// library (a subset of what the session's listing asks for, so the ratio
// is not flattered). Prints wall times, commands sent and bytes read.
// History comes without the list header fields; the second pass that asks
// for them is timed apart, after the sync. Then the mail store over the same
// session: the inbox listed and walked back to its first message a history
// page at a time, as the history backfill does it, with the Smart Inbox on
// (the default) and off: the time until the list holds every message, until
// the Smart Inbox has sorted them all (their list header fields, asked after
// the pages) and until what follows it (previews too) is in; each walk beside
// a raw fetch run just before it, the medians of the rounds printed (after
// a first walk, not counted, that warms the server's cache).
//
//     bench_imapsession [--count N] [--corpus DIR] [--pages P,Q,...] [--rounds R]
//
// Without --corpus it runs bench/make-corpus into a temporary folder. P, Q
// are sizes of an older page: the mail store's history backfill asks for
// 100 (the default), and 500 shows how much of the time is round trips.
// Beside the client's processor time it prints the server's: that of the
// Dovecot imap processes serving the step, read from /proc.
// With BENCH_DEBUG=1 it prints each first sync's span on the monotonic clock
// on stderr, to line up with `perf record -k CLOCK_MONOTONIC`. Each goal is
// said met or missed beside its figure, and the run exits 1 when one was
// missed.

#include "common/BenchCorpus.h"
#include "common/BenchFigures.h"
#include "mail/imap/ImapMailSession.h"
#include "mail/imap/ImapTranslations.h"
#include "mail/store/FolderListing.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/MailStore.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/OlderMail.h"
#include "mail/store/StoredMessages.h"
#include "platform/userdefaults/UserDefaults.h"
#include "mail/settings/MailPreferences.h"
#include "platform/base/Async.h"
#include "platform/imap/ImapServer.h"
#include "support/TestSupport.h"
#include "support/servers/DovecotServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace qb;
using namespace std::chrono_literals;
namespace {

// Runs `task` to its end in a blocking event loop: the process sleeps while
// it waits for the server, leaving the processor to Dovecot (the tests'
// runTask polls the event loop and keeps a core busy).
template<typename T>
T runTask(QCoro::Task<T> &&task, std::chrono::milliseconds = {})
{
    struct State {
        bool done = false;
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<T>, int, std::optional<T>> value{};
    };
    auto state = std::make_shared<State>();
    QEventLoop loop;
    [](QCoro::Task<T> t, std::shared_ptr<State> s, QEventLoop *l) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(t);
            else
                s->value.emplace(co_await std::move(t));
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        l->quit();
    }(std::move(task), state, &loop);
    if (!state->done)
        loop.exec();
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// Bytes read and tagged answers seen on the connections it taps. Only the
// start of each line is looked at, so that counting costs the timed sync
// next to nothing (the raw fetches it is compared with are not tapped).
struct Wire {
    qint64 bytes = 0;
    qint64 commands = 0;
    void tap(const std::shared_ptr<imap::ImapConnection> &c)
    {
        auto state = std::make_shared<int>(0); // 0: line start, 1: "A" seen, 2: digits, 3: elsewhere
        c->setWireTap([this, state](QByteArrayView data) {
            bytes += data.size();
            int &s = *state;
            const char *p = data.data();
            const char *const end = p + data.size();
            while (p < end) {
                if (s == 3) {
                    p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
                    if (!p)
                        break;
                }
                const char ch = *p++;
                if (ch == '\n')
                    s = 0;
                else if (s == 0)
                    s = ch == 'A' ? 1 : 3;
                else if (ch >= '0' && ch <= '9')
                    s = 2;
                else {
                    if (s == 2 && ch == ' ')
                        ++commands;
                    s = 3;
                }
            }
        });
    }
};

// The CPU time this thread has used: the session's own cost, apart from
// the server's and from what the machine's load does to the wall clock.
qint64 threadCPUns()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The processor time Dovecot's imap processes have used (one a connection,
// children of its master): the server's side of a step is the difference
// over it, taken while the step's connections are open. From each process's
// schedstat (nanoseconds), else its stat (clock ticks).
qint64 serverCPUns(const test::DovecotServer &d)
{
    QFile pidFile(d.folder() + QStringLiteral("/run/master.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray master = pidFile.readAll().trimmed();
    static const long ticks = sysconf(_SC_CLK_TCK);
    qint64 total = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (entry.isEmpty() || !entry.front().isDigit())
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open || line.mid(open + 1, close - open - 1) != "imap")
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');   // fields[0] is the state
        if (fields.size() < 13 || fields[1] != master)
            continue;
        QFile sched(QStringLiteral("/proc/%1/schedstat").arg(entry));
        if (sched.open(QIODevice::ReadOnly))
            total += sched.readAll().split(' ').value(0).trimmed().toLongLong();
        else if (ticks > 0)
            total += (fields[11].toLongLong() + fields[12].toLongLong()) * 1000000000 / ticks;
    }
    return total;
}

// With BENCH_DEBUG, what just ended and when, on the monotonic clock.
void debugSpan(const QString &what, qint64 ns)
{
    if (!qEnvironmentVariableIntValue("BENCH_DEBUG"))
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double end = double(now.tv_sec) + now.tv_nsec / 1e9;
    std::fprintf(stderr, "bench: %s from %.3f to %.3f\n", qPrintable(what), end - ns / 1e9, end);
}

imap::ImapServerSettings settingsFor(test::DovecotServer &d)
{
    imap::ImapServerSettings s;
    s.host = d.host();
    s.port = d.tlsPort();
    s.trustedCertificates = {d.certificate()};
    s.commandTimeout = 120s;
    return s;
}

std::shared_ptr<ImapMailSession> openSession(test::DovecotServer &d, const QString &user, Wire &wire)
{
    ImapSessionParts parts;
    parts.username = user;
    parts.host = d.host();
    parts.signIn = MailSignIn::withPassword(test::DovecotServer::password(user));
    parts.hasSignedIn = true;
    parts.settings = settingsFor(d);
    parts.usage = std::make_shared<MailUsage>();
    auto session = ImapMailSession::create(parts);
    runTask(session->connectAndSignIn(), 60s);
    if (!test::waitUntil([&] { return session->inspect().hasBackground; }, 20s))
        qFatal("no background connection");
    wire.tap(session->liveServer()->main());
    wire.tap(session->liveServer()->connection(QStringLiteral("background")));
    return session;
}

// One raw fetch of the whole folder; with `listingItems`, of everything the
// session's listing asks for (the envelope, date, size, flags and the list
// header fields), to tell the items' own cost from the session's.
qint64 rawFetch(test::DovecotServer &d, const QString &user, size_t *messages, bool listingItems = false,
               qint64 *cpu = nullptr, qint64 *serverCpu = nullptr)
{
    auto server = imap::ImapServer::create(settingsFor(d));
    runTask(server->main()->connectToServer());
    runTask(server->main()->login(user, test::DovecotServer::password(user)));
    runTask(server->main()->select(QStringLiteral("INBOX")));
    imap::ImapFetchRequest q;
    q.flags = q.envelope = true;
    if (listingItems) {
        q.internalDate = q.size = true;
        q.headerFields = imapsession::listHeaderNames();
    }
    q.timeout = 300s;
    QElapsedTimer t;
    // The server's count first: reading it (every process's entry in /proc)
    // costs the client milliseconds that are none of the step's.
    const qint64 serverBefore = serverCPUns(d);
    const qint64 cpuBefore = threadCPUns();
    t.start();
    const auto msgs = runTask(
        server->main()->fetch(imap::MessageIdentifierSet::uidRange(1, imap::MessageIdentifierSet::Star), q), 300s);
    const qint64 ns = t.nsecsElapsed();
    if (cpu)
        *cpu = threadCPUns() - cpuBefore;
    if (serverCpu)
        *serverCpu = serverCPUns(d) - serverBefore;
    debugSpan(listingItems ? QStringLiteral("raw fetch of the listing's items") : QStringLiteral("raw fetch"), ns);
    *messages = msgs.size();
    server->disconnectAll();
    return ns;
}

struct SyncResult {
    qint64 ns = 0;
    qint64 cpuNs = 0;   // on the session's thread
    qint64 serverCpuNs = 0;   // Dovecot's
    qint64 firstPageNs = 0;
    qsizetype messages = 0;
    qint64 commands = 0;
    qint64 bytes = 0;
    quint32 uidValidity = 0;
    std::optional<quint64> modSeq;
    QList<quint32> uids;
    // The second pass: the list header fields of what came without them.
    qint64 headersNs = 0;
    qsizetype headersMessages = 0;
    qint64 headersCommands = 0;
};

SyncResult firstSync(test::DovecotServer &d, const QString &user, int page)
{
    Wire wire;
    auto session = openSession(d, user, wire);
    SyncResult r;
    QElapsedTimer t;
    const qint64 serverBefore = serverCPUns(d);
    const qint64 cpuBefore = threadCPUns();
    t.start();
    const FolderPage newest = runTask(session->recentMessages(QStringLiteral("INBOX"), 50), 120s);
    r.firstPageNs = t.nsecsElapsed();
    for (const auto &m : newest.messages)
        r.uids.append(m.uid);
    quint32 before = newest.messages.isEmpty() ? 0 : newest.messages.first().uid;
    QList<quint32> lacking;
    while (before > 1) {
        const auto older = runTask(session->olderMessages(QStringLiteral("INBOX"), before, page), 120s);
        if (older.isEmpty())
            break;
        for (const auto &m : older) {
            r.uids.append(m.uid);
            if (!m.traits)
                lacking.append(m.uid);
        }
        before = older.first().uid;
    }
    r.ns = t.nsecsElapsed();
    r.cpuNs = threadCPUns() - cpuBefore;
    r.serverCpuNs = serverCPUns(d) - serverBefore;
    debugSpan(QStringLiteral("first sync (pages of %1)").arg(page), r.ns);
    r.messages = r.uids.size();
    r.commands = wire.commands;
    r.bytes = wire.bytes;
    // What the store then asks of an inbox's history with the Smart Inbox
    // on: the list header fields, a page at a time.
    t.restart();
    for (qsizetype i = 0; i < lacking.size(); i += page)
        runTask(session->listHeaders(lacking.mid(i, page), QStringLiteral("INBOX")), 120s);
    r.headersNs = t.nsecsElapsed();
    r.headersMessages = lacking.size();
    r.headersCommands = wire.commands - r.commands;
    if (!lacking.isEmpty())
        debugSpan(QStringLiteral("list header fields (pages of %1)").arg(page), r.headersNs);
    r.uidValidity = newest.uidValidity;
    r.modSeq = newest.highestModSeq;
    runTask(session->close());
    return r;
}

struct StoreWalk {
    qint64 listedNs = 0;   // until the store holds every message of the inbox
    qint64 restNs = 0;     // until their previews (and, with the Smart Inbox, list header fields) are in too
    qint64 sortedNs = 0;   // with the Smart Inbox, until every message's list header fields are in (it is sorted)
    qsizetype held = 0;
    qsizetype previewed = 0;
    qsizetype withTraits = 0;
    qint64 commands = 0;   // until listed
    qint64 restCommands = 0;
    qint64 cpuNs = 0;      // the client's thread until listed
    qint64 serverCpuNs = 0;   // Dovecot's until listed
};

// The store over a fresh session: the inbox listed, then walked back a page
// at a time to its first message as the history backfill does, then what
// follows the pages (previews, list header fields) waited for.
StoreWalk storeWalk(test::DovecotServer &d, const QString &user, bool smartInbox, int page, qsizetype expected)
{
    QTemporaryDir home;
    UserDefaults defaults(home.path() + QStringLiteral("/defaults.json"));
    MailPreferences preferences(defaults);
    preferences.setSmartInbox(smartInbox);
    MailAccount account;
    account.id = QStringLiteral("a");
    account.name = QStringLiteral("Bench");
    account.address = user + QStringLiteral("@example.org");
    preferences.setMailAccounts({account});
    Wire wire;
    auto session = openSession(d, user, wire);
    MailStore store(nullptr, &preferences, nullptr, nullptr);
    store.directoryChanges().setAccounts({account});
    const MailFolder inbox(QStringLiteral("a/INBOX"), account.id, QStringLiteral("INBOX"), MailFolder::Role::inbox,
                           QStringLiteral("INBOX"), QStringLiteral("/"));
    store.directoryChanges().setFolders({inbox});
    store.sessions().put(account.id, session);

    StoreWalk w;
    QElapsedTimer t;
    const qint64 serverBefore = serverCPUns(d);
    const qint64 cpuBefore = threadCPUns();
    t.start();
    runTask(store.folderListing().reload(inbox.id()), 120s);
    while (runTask(store.olderMail().loadOlder(inbox.id(), page, true), 300s)) {
    }
    w.listedNs = t.nsecsElapsed();
    w.cpuNs = threadCPUns() - cpuBefore;
    w.serverCpuNs = serverCPUns(d) - serverBefore;
    w.commands = wire.commands;
    const auto counted = [&] {
        w.held = w.previewed = w.withTraits = 0;
        for (const StoredMessages::Slot slot : store.storedMessages().inFolder(inbox.id())) {
            const MailMessage &m = store.storedMessages().at(slot);
            ++w.held;
            w.previewed += !m->snippet.isEmpty() || m->isBodyLoaded ? 1 : 0;
            w.withTraits += m->traits ? 1 : 0;
        }
        return w.previewed >= expected && (!smartInbox || w.withTraits >= expected);
    };
    counted();
    debugSpan(QStringLiteral("store walk, Smart Inbox %1").arg(smartInbox ? u"on" : u"off"), w.listedNs);
    if (smartInbox) {
        test::waitUntil([&] { return counted() || w.withTraits >= expected; }, 600s);
        w.sortedNs = t.nsecsElapsed() - w.listedNs;
    }
    test::waitUntil(counted, 600s);
    w.restNs = t.nsecsElapsed() - w.listedNs;
    w.restCommands = wire.commands - w.commands;
    runTask(session->close());
    return w;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int count = 10000, rounds = 3;
    QList<int> pages{100, 500};
    QString corpus;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--count"))
            count = args[++i].toInt();
        else if (args[i] == QLatin1String("--corpus"))
            corpus = args[++i];
        else if (args[i] == QLatin1String("--rounds"))
            rounds = args[++i].toInt();
        else if (args[i] == QLatin1String("--pages")) {
            pages.clear();
            for (const QString &p : args[++i].split(QLatin1Char(',')))
                pages.append(p.toInt());
        }
    }
    QTemporaryDir tmp;
    corpus = qb::bench::corpusOrMade(corpus, tmp, count, "session bench");
    const QStringList files = qb::bench::corpusFiles(corpus, count);
    std::printf("session bench: %lld messages from %s; cores %s; load %s\n", qlonglong(files.size()),
                qPrintable(corpus), qPrintable(qb::bench::coresUsed()), qPrintable(qb::bench::loadAverage()));

    test::DovecotServer dovecot;
    if (!dovecot.start())
        qFatal("dovecot: %s", qPrintable(dovecot.error()));
    const QString user = dovecot.addUser(QStringLiteral("bench"));
    auto loader = imap::ImapServer::create(settingsFor(dovecot));
    runTask(loader->main()->connectToServer());
    runTask(loader->main()->login(user, test::DovecotServer::password(user)));
    QElapsedTimer loadTimer;
    loadTimer.start();
    runTask(qb::bench::appendToInbox(loader, files), 1800s);
    std::printf("session bench: loaded in %.1f s\n", double(loadTimer.elapsed()) / 1000.0);

    // Warm Dovecot's caches once for both roads.
    size_t n = 0;
    rawFetch(dovecot, user, &n);
    firstSync(dovecot, user, pages.first());

    qint64 bestRaw = std::numeric_limits<qint64>::max(), leastRawCPU = std::numeric_limits<qint64>::max();
    qint64 leastRawServerCPU = std::numeric_limits<qint64>::max();
    for (int r = 0; r < rounds; ++r) {
        qint64 cpu = 0, serverCpu = 0;
        bestRaw = std::min(bestRaw, rawFetch(dovecot, user, &n, false, &cpu, &serverCpu));
        leastRawCPU = std::min(leastRawCPU, cpu);
        leastRawServerCPU = std::min(leastRawServerCPU, serverCpu);
    }
    const double rawMs = double(bestRaw) / 1e6;
    std::printf("session bench: raw UID FETCH 1:* (UID FLAGS ENVELOPE) of %zu messages: %.1f ms "
                "(best of %d)\n",
                n, rawMs, rounds);
    qint64 bestItems = std::numeric_limits<qint64>::max();
    for (int r = 0; r < rounds; ++r)
        bestItems = std::min(bestItems, rawFetch(dovecot, user, &n, true));
    std::printf("session bench: raw UID FETCH 1:* of the listing's items (date, size, envelope, flags, %lld header "
                "fields): %.1f ms; ratio to the raw fetch %.2f\n",
                qlonglong(imapsession::listHeaderNames().size()), double(bestItems) / 1e6,
                double(bestItems) / double(bestRaw));
    // Each goal is said met or missed beside its figure; a missed one fails the run.
    bool missed = false;
    const auto verdict = [&missed](bool met) {
        missed = missed || !met;
        return met ? "met" : "MISSED";
    };
    SyncResult best;
    for (const int page : pages) {
        best = SyncResult{};
        best.ns = std::numeric_limits<qint64>::max();
        qint64 leastCPU = std::numeric_limits<qint64>::max(), leastServerCPU = std::numeric_limits<qint64>::max();
        for (int r = 0; r < rounds; ++r) {
            SyncResult s = firstSync(dovecot, user, page);
            leastCPU = std::min(leastCPU, s.cpuNs);
            leastServerCPU = std::min(leastServerCPU, s.serverCpuNs);
            if (s.ns < best.ns)
                best = s;
        }
        const double syncMs = double(best.ns) / 1e6;
        std::printf("session bench: first sync (newest 50, then older pages of %d): %.1f ms for %lld messages, "
                    "%lld commands, %.1f MB read; ratio to the raw fetch %.2f (goal: within 2, %s); the newest 50 "
                    "in %.1f ms\n",
                    page, syncMs, qlonglong(best.messages), qlonglong(best.commands), double(best.bytes) / 1e6,
                    syncMs / rawMs, verdict(syncMs / rawMs <= 2.0), double(best.firstPageNs) / 1e6);
        std::printf("session bench: CPU of the client's thread, least of the rounds: first sync %.1f ms, raw fetch "
                    "%.1f ms; the session's own %.1f ms\n",
                    double(leastCPU) / 1e6, double(leastRawCPU) / 1e6, double(leastCPU - leastRawCPU) / 1e6);
        std::printf("session bench: CPU of the server's imap processes, least of the rounds: first sync %.1f ms, raw "
                    "fetch %.1f ms\n",
                    double(leastServerCPU) / 1e6, double(leastRawServerCPU) / 1e6);
        if (best.headersMessages > 0)
            std::printf("session bench: then the list header fields of the %lld listed without them, a page at a "
                        "time (the store's second pass for an inbox): %.1f ms, %lld commands; both passes %.1f ms, "
                        "ratio to the raw fetch %.2f\n",
                        qlonglong(best.headersMessages), double(best.headersNs) / 1e6,
                        qlonglong(best.headersCommands), syncMs + double(best.headersNs) / 1e6,
                        (syncMs + double(best.headersNs) / 1e6) / rawMs);
    }

    // The mail store's whole walk through the inbox, as the history backfill
    // takes it, with the Smart Inbox on (the default) and off. Each walk is
    // paired with a raw fetch run right before it, on the same warm server,
    // and the ratio is taken per pair: on a shared machine the raw fetch
    // alone swings by half from one minute to the next, so a best raw fetch
    // beside a best walk of other minutes says little. The two settings take
    // turns, each round starting with the other.
    struct Paired {
        StoreWalk walk;
        qint64 rawNs = 0;
        qint64 rawServerCpuNs = 0;
    };
    std::map<bool, std::vector<Paired>> pairs;
    // The first walk of a server makes it cache the newest messages' parts
    // for their previews, which the raw fetch never asks (its NOOP after
    // them took 25 ms instead of none): a walk run first, apart, leaves
    // every paired walk the same warm server.
    const StoreWalk first = storeWalk(dovecot, user, true, pages.first(), qsizetype(n));
    std::printf("session bench: a first walk of the inbox, not counted: every message listed in %.1f ms\n",
                double(first.listedNs) / 1e6);
    for (int r = 0; r < rounds; ++r)
        for (const bool smart : r % 2 ? std::array{false, true} : std::array{true, false}) {
            Paired p;
            p.rawNs = rawFetch(dovecot, user, &n, false, nullptr, &p.rawServerCpuNs);
            p.walk = storeWalk(dovecot, user, smart, pages.first(), qsizetype(n));
            pairs[smart].push_back(p);
        }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t h = v.size() / 2;
        return v.empty() ? 0.0 : v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
    };
    for (const bool smart : {true, false}) {
        const std::vector<Paired> &runs = pairs[smart];
        const auto of = [&](auto field) {
            std::vector<double> v;
            for (const Paired &p : runs)
                v.push_back(field(p));
            return v;
        };
        const auto ms = [](qint64 ns) { return double(ns) / 1e6; };
        const std::vector<double> ratios =
            of([](const Paired &p) { return double(p.walk.listedNs) / double(p.rawNs); });
        const Paired &last = runs.back();
        std::printf("session bench: the store's walk of the inbox, Smart Inbox %s (pages of %d), median of %zu: every "
                    "message listed in %.1f ms beside a raw fetch of %.1f ms just before it (%lld of %zu held, %lld "
                    "commands, client CPU %.1f ms); ratio to the raw fetch %.2f, per pair %.2f to %.2f (goal: within "
                    "2, %s)\n",
                    smart ? "on" : "off", pages.first(), runs.size(),
                    median(of([&](const Paired &p) { return ms(p.walk.listedNs); })),
                    median(of([&](const Paired &p) { return ms(p.rawNs); })), qlonglong(last.walk.held), n,
                    qlonglong(last.walk.commands), median(of([&](const Paired &p) { return ms(p.walk.cpuNs); })),
                    median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()), verdict(median(ratios) <= 2.0));
        std::printf("session bench: CPU of the server's imap processes until listed %.1f ms, for the raw fetch %.1f "
                    "ms (medians)\n",
                    median(of([&](const Paired &p) { return ms(p.walk.serverCpuNs); })),
                    median(of([&](const Paired &p) { return ms(p.rawServerCpuNs); })));
        if (smart)
            std::printf("session bench: every message sorted (its list header fields in) %.1f ms after that; listed and "
                        "sorted %.2f times the raw fetch\n",
                        median(of([&](const Paired &p) { return ms(p.walk.sortedNs); })),
                        median(of([](const Paired &p) {
                            return double(p.walk.listedNs + p.walk.sortedNs) / double(p.rawNs);
                        })));
        std::printf("session bench: and what follows it in the background: %.1f ms more, %lld commands, until %lld "
                    "previews%s are in; all of it %.2f times the raw fetch\n",
                    median(of([&](const Paired &p) { return ms(p.walk.restNs); })), qlonglong(last.walk.restCommands),
                    qlonglong(last.walk.previewed),
                    smart ? qPrintable(QStringLiteral(" and %1 messages' list header fields").arg(last.walk.withTraits))
                          : "",
                    median(of([](const Paired &p) {
                        return double(p.walk.listedNs + p.walk.restNs) / double(p.rawNs);
                    })));
    }

    // An incremental check after a second client changed 100 flags.
    Wire wire;
    auto session = openSession(dovecot, user, wire);
    const FolderPage newest = runTask(session->recentMessages(QStringLiteral("INBOX"), 50), 120s);
    QList<quint32> known = best.uids;
    std::sort(known.begin(), known.end());
    runTask(loader->main()->select(QStringLiteral("INBOX")));
    QList<quint32> picked;
    auto *rng = QRandomGenerator::global();
    while (picked.size() < 100 && picked.size() < known.size()) {
        const quint32 uid = known[rng->bounded(int(known.size()))];
        if (!picked.contains(uid))
            picked.append(uid);
    }
    // A plain connection of the library, in the same state as the session's
    // background connection: QRESYNC on, the folder selected before the change.
    auto raw = imap::ImapServer::create(settingsFor(dovecot));
    runTask(raw->main()->connectToServer());
    runTask(raw->main()->login(user, test::DovecotServer::password(user)));
    QByteArrayList wanted{"QRESYNC", "CONDSTORE"};
    runTask(raw->main()->enable(wanted));
    runTask(raw->main()->select(QStringLiteral("INBOX")));
    // A second one that also listed the newest messages, as the session did.
    auto raw2 = imap::ImapServer::create(settingsFor(dovecot));
    runTask(raw2->main()->connectToServer());
    runTask(raw2->main()->login(user, test::DovecotServer::password(user)));
    runTask(raw2->main()->enable(wanted));
    const auto sel2 = runTask(raw2->main()->select(QStringLiteral("INBOX")));
    {
        imap::ImapFetchRequest q;
        q.envelope = q.internalDate = q.flags = q.size = true;
        q.headerFields = QStringList{QStringLiteral("List-Id"), QStringLiteral("Precedence")};
        runTask(raw2->main()->fetch(imap::MessageIdentifierSet::uidRange(sel2.exists - 49, sel2.exists), q));
    }
    runTask(loader->main()->store(imap::MessageIdentifierSet::uids(picked), imap::ImapStoreMode::Add,
                                  imap::ImapFlags{imap::ImapFlag::flagged()}));
    // For comparison, first: the one SELECT (QRESYNC) the check sends, alone,
    // with the library. Dovecot brings a folder's view up to date when it is
    // selected again: the first connection to do so after a change pays for it.
    {
        imap::ImapSelectOptions options;
        options.qresync = imap::ImapSelectOptions::QResync{newest.uidValidity, *newest.highestModSeq, std::nullopt};
        QElapsedTimer t;
        t.start();
        const auto selection = runTask(raw->main()->select(QStringLiteral("INBOX"), options), 120s);
        std::printf("session bench: that SELECT (QRESYNC) alone with the library: %.1f ms, %zu changed\n",
                    double(t.nsecsElapsed()) / 1e6, selection.changed.size());
        raw->disconnectAll();
        t.restart();
        runTask(raw2->main()->select(QStringLiteral("INBOX"), options), 120s);
        std::printf("session bench: that SELECT (QRESYNC) alone with the library, after listing as the session did: "
                    "%.1f ms\n",
                    double(t.nsecsElapsed()) / 1e6);
        raw2->disconnectAll();
    }

    const qint64 commandsBefore = wire.commands, bytesBefore = wire.bytes;
    QElapsedTimer t;
    t.start();
    const auto changes = runTask(session->changes(QStringLiteral("INBOX"), known.last(), known, newest.uidValidity,
                                                  newest.highestModSeq, 500),
                                 120s);
    const double checkMs = double(t.nsecsElapsed()) / 1e6;
    std::printf("session bench: incremental check with 100 changed flags: %.1f ms, %zu flags, %lld commands, "
                "%.1f KB read (goal: under 100 ms, %s)\n",
                checkMs, changes ? changes->flags.size() : size_t(0), qlonglong(wire.commands - commandsBefore),
                double(wire.bytes - bytesBefore) / 1e3, verdict(checkMs < 100.0));

    // For comparison: the same check without a mod-sequence (every flag listed).
    const qint64 fullCommands = wire.commands, fullBytes = wire.bytes;
    t.restart();
    const auto full = runTask(session->changes(QStringLiteral("INBOX"), known.last(), known, newest.uidValidity,
                                               std::nullopt, 500),
                              120s);
    std::printf("session bench: the same check listing every flag: %.1f ms, %zu flags, %lld commands, %.1f MB read\n",
                double(t.nsecsElapsed()) / 1e6, full ? full->flags.size() : size_t(0),
                qlonglong(wire.commands - fullCommands), double(wire.bytes - fullBytes) / 1e6);
    runTask(session->close());
    loader->disconnectAll();
    dovecot.stop();
    if (missed)
        std::printf("session bench: a goal was missed\n");
    return missed ? 1 : 0;
}
