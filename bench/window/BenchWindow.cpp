// The whole window over the benchmark corpus's mail database (bench_database
// --work DIR --no-bodies, as bench/store/run-bench makes it): the real
// application state, store and widgets, started cold in a fresh home folder,
// then driven the way a person uses it. Prints, per step, the longest time
// the GUI thread's event loop stood still (the goal: under 50 ms at 100,000
// messages, under 100 ms at a million; the start is timed from the main
// window's first showing and counts until the restore is whole and the
// correspondence built after it has come back and settled), the time from
// start to All Inboxes listed (goal: under 2 s) and the resident memory with
// the window open (goal: under 600 MB, at a million under 1 GB), and what the
// idle window costs: the process's CPU time while nothing happens, and the
// paints and timer events its widgets take meanwhile (goal: none that keep
// coming).
// Beside each stall it names the outermost event (or the bench's own call)
// that held the thread longest in the step: the probe names the last event
// delivered before the loop went quiet, which is often one sent from inside
// the work that held it. Beside that event's time stands the GUI thread's
// processor time in it: a hold spent mostly off the processor waited (on
// another process, a lock, or for a core on a busy machine) rather than
// worked. With BENCH_DEBUG=1 every stall over 50 ms and every
// outermost event over 40 ms is listed on stderr with its step and its place
// on the monotonic clock (perf record -k CLOCK_MONOTONIC lines up with it).
// A hold the probe saw over the stall goal anywhere from the window's
// showing until the quit, inside a step or between two, fails the run
// (exit status 1).
//
//     bench_window WORK_DIR [CORPUS_JSON]      (see bench/window/run-bench)

#include "app/AppConfig.h"
#include "app/AppDelegate.h"
#include "platform/base/WorkPools.h"
#include "app/AppState.h"
#include "app/StoreLink.h"
#include "common/BenchFigures.h"
#include "common/BenchMailCopy.h"
#include "contacts/ContactBook.h"
#include "mail/settings/MailPreferences.h"
#include "mail/database/MailCache.h"
#include "mail/database/MailDatabase.h"
#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/ListState.h"
#include "platform/base/AppPaths.h"
#include "platform/base/StallProbe.h"
#include "platform/keychain/InMemorySecretStore.h"
#include "platform/userdefaults/UserDefaults.h"
#include "system/NewMailAlerts.h"
#include "ui/list/MessageListRows.h"
#include "ui/list/MessageTable.h"
#include "ui/web/MessageWebViewPool.h"

#include <QAbstractAnimation>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <optional>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

using namespace qb;

namespace {

// Runs the event loop for `ms` milliseconds: what comes after a step (paints,
// timers, results coming back from worker threads) counts towards its stalls.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// Runs the event loop until `done` holds; false after `limitMs`.
bool waitFor(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

MessageTable *findTable()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        for (MessageTable *t : top->findChildren<MessageTable *>())
            if (t->isVisible() && t->model())
                return t;
    }
    return nullptr;
}

QAction *findAction(const QString &text)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        for (QAction *a : top->findChildren<QAction *>())
            if (a->text() == text && a->isEnabled())
                return a;
    return nullptr;
}

struct Line {
    QString what;
    QString value;
    QString goal;
    std::optional<bool> met;
    // What held the thread longest in a step (stall lines).
    QString detail = {};
    // A stall's or the resident memory's figure: its goal depends on how
    // much mail is stored, known only at the end.
    enum class Goal { given, stall, resident } goalKind = Goal::given;
    double figure = 0;
};
QList<Line> lines;

using bench::monotonicSeconds;
using bench::threadCpuSeconds;

const bool debug = qEnvironmentVariableIntValue("BENCH_DEBUG") != 0;

// The step whose stalls the debug log names, and the outermost work that
// held the thread longest in it.
QString currentStep = QStringLiteral("start");
struct Held {
    double milliseconds = 0;
    // Of it, the GUI thread on a processor.
    double cpuMilliseconds = 0;
    QString what;
};
Held longestHeld;
int depth = 0;
// An outermost event that runs a loop of its own (a coroutine waiting, a
// dialog) does not hold the thread while the loop turns: a fine timer of the
// bench's own marks each turn, and only the longest stretch between turns counts.
QTimer *loopTurns = nullptr;
double stretchStart = 0;
double longestStretch = 0;
double stretchCpuStart = 0;
double longestStretchCpu = 0;

// BENCH_PERF_CONTROL=FIFO (perf record -D -1 --control fifo:FIFO,ACK) with
// BENCH_PERF_STEPS=archiving,... samples only those steps; the bench waits
// for perf's answer on BENCH_PERF_ACK when that is set.
void tellPerf(const char *command)
{
    static const QByteArray control = qgetenv("BENCH_PERF_CONTROL");
    static const QByteArray ack = qgetenv("BENCH_PERF_ACK");
    if (control.isEmpty())
        return;
    if (FILE *f = std::fopen(control.constData(), "w")) {
        std::fprintf(f, "%s\n", command);
        std::fclose(f);
    }
    if (!ack.isEmpty())
        if (FILE *f = std::fopen(ack.constData(), "r")) {
            char answer[16];
            (void)std::fgets(answer, sizeof answer, f);
            std::fclose(f);
        }
}

void step(const QString &name)
{
    static const QStringList sampled =
        QString::fromLocal8Bit(qgetenv("BENCH_PERF_STEPS")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const bool was = sampled.contains(currentStep);
    const bool is = sampled.contains(name);
    if (was && !is)
        tellPerf("disable");
    currentStep = name;
    longestHeld = {};
    if (is && !was)
        tellPerf("enable");
}

void begin()
{
    stretchStart = monotonicSeconds();
    stretchCpuStart = threadCpuSeconds();
    longestStretch = 0;
    longestStretchCpu = 0;
    ++depth;
}

void heldFor(double started, const QString &what)
{
    --depth;
    const double end = monotonicSeconds();
    const double last = end - stretchStart;
    const double lastCpu = threadCpuSeconds() - stretchCpuStart;
    const bool lastLongest = last >= longestStretch;
    const double ms = (lastLongest ? last : longestStretch) * 1000;
    const double cpuMs = (lastLongest ? lastCpu : longestStretchCpu) * 1000;
    if (ms > longestHeld.milliseconds)
        longestHeld = {ms, cpuMs, what};
    // BENCH_HELD_MS lists shorter ones too (the window's first Expose).
    static const int listedMs = qEnvironmentVariableIsSet("BENCH_HELD_MS") ? qEnvironmentVariableIntValue("BENCH_HELD_MS") : 40;
    if (debug && ms > listedMs)
        std::fprintf(stderr, "bench: [%s] %s held %.0f ms (%.0f ms of it on a processor) from %.3f to %.3f\n",
                     qPrintable(currentStep), qPrintable(what), ms, cpuMs, started, end);
}

// Times every outermost event; nested ones count towards the one they are in.
class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        // Only the GUI thread's events: a worker's would be timed as holds
        // of the window, and would hide the GUI thread's own meanwhile.
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (depth > 0) {
            if (receiver == loopTurns) {
                const double now = monotonicSeconds();
                const double cpu = threadCpuSeconds();
                if (now - stretchStart > longestStretch) {
                    longestStretch = now - stretchStart;
                    longestStretchCpu = cpu - stretchCpuStart;
                }
                stretchStart = now;
                stretchCpuStart = cpu;
            }
            return QApplication::notify(receiver, event);
        }
        // The receiver may be gone once the event is handled.
        const QString what = bench::eventName(receiver, event);
        const double started = monotonicSeconds();
        begin();
        const bool done = QApplication::notify(receiver, event);
        heldFor(started, what);
        return done;
    }
};

// The bench's own call into the application, timed as an outermost event.
void call(const QString &what, const std::function<void()> &run)
{
    const double started = monotonicSeconds();
    begin();
    run();
    heldFor(started, what);
}

QString ms(double v) { return QString::number(v, 'f', 0) + QStringLiteral(" ms"); }

void stallLine(const QString &what, const StallProbe::Stall &s)
{
    QString detail;
    if (!longestHeld.what.isEmpty())
        detail = QStringLiteral("(longest: %1, %2, %3 on a processor)")
                     .arg(longestHeld.what, ms(longestHeld.milliseconds), ms(longestHeld.cpuMilliseconds));
    lines.append({what, ms(double(s.milliseconds)), {}, {}, detail, Line::Goal::stall, double(s.milliseconds)});
}

double cpuSeconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// Counts the paints and timer events that reach widgets (or objects they
// own) while it lives, and the receiver that took most.
class WindowEventCount : public QObject {
public:
    WindowEventCount() { qApp->installEventFilter(this); }
    ~WindowEventCount() override { qApp->removeEventFilter(this); }
    int paints = 0;
    int timers = 0;
    // The receivers that took most (three, or all of them with BENCH_DEBUG),
    // with their parents' kinds.
    QString busiest() const
    {
        QList<std::pair<int, QString>> all;
        for (auto it = m_by.cbegin(); it != m_by.cend(); ++it)
            all.append({it.value(), it.key()});
        std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        QStringList top;
        for (qsizetype i = 0; i < std::min<qsizetype>(debug ? all.size() : 3, all.size()); ++i)
            top << QStringLiteral("%1 x%2").arg(all[i].second).arg(all[i].first);
        return top.join(QStringLiteral(", "));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool paint = event->type() == QEvent::Paint;
        if (!paint && event->type() != QEvent::Timer)
            return false;
        QObject *owner = watched;
        while (owner && !owner->isWidgetType())
            owner = owner->parent();
        if (!owner)
            return false;
        ++(paint ? paints : timers);
        QString name = QString::fromLatin1(watched->metaObject()->className());
        if (QObject *parent = watched->parent())
            name += QStringLiteral(" in ") + QString::fromLatin1(parent->metaObject()->className());
        ++m_by[name + (paint ? QStringLiteral(" paint") : QStringLiteral(" timer"))];
        return false;
    }

private:
    QHash<QString, int> m_by;
};

// The window left alone for `ms`: CPU time as a share of one core, and the
// events its widgets took, per second.
void idleLine(const QString &what, int ms)
{
    int running = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        for (QAbstractAnimation *a : top->findChildren<QAbstractAnimation *>())
            running += a->state() == QAbstractAnimation::Running;
    WindowEventCount count;
    const double from = monotonicSeconds();
    const double cpu = cpuSeconds();
    QElapsedTimer t;
    t.start();
    settle(ms);
    const double seconds = t.elapsed() / 1000.0;
    const double share = 100 * (cpuSeconds() - cpu) / seconds;
    QString value = QStringLiteral("%1 % CPU, %2 paints/s, %3 timer events/s, %4 animations")
                        .arg(share, 0, 'f', 1)
                        .arg(count.paints / seconds, 0, 'f', 0)
                        .arg(count.timers / seconds, 0, 'f', 0)
                        .arg(running);
    const QString detail = count.busiest().isEmpty() ? QString() : QStringLiteral("(") + count.busiest() + QStringLiteral(")");
    if (debug) {
        const QWidget *focus = QApplication::focusWidget();
        std::fprintf(stderr, "bench: [%s] idle from %.3f to %.3f, focus in %s%s%s\n", qPrintable(currentStep), from,
                     monotonicSeconds(),
                     focus ? focus->metaObject()->className() : "nothing", focus && focus->parent() ? " in " : "",
                     focus && focus->parent() ? focus->parent()->metaObject()->className() : "");
    }
    lines.append({what, value, QStringLiteral("< 5 % CPU"), share < 5, detail});
}

// Where the resident memory lies (BENCH_DEBUG): the mappings of /proc's
// smaps summed by file, the heap and anonymous ones on their own, with the
// private dirty part of each (what the process wrote, a library's
// relocations among it; in a file just built, also its pages not yet on disk).
void printMappings(const char *when)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return;
    QHash<QString, std::pair<qint64, qint64>> kb;   // resident, of it written
    QString current;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 5 && parts[0].contains('-')) {
            current = parts.size() >= 6 ? QString::fromUtf8(parts[5]) : QStringLiteral("[anonymous]");
        } else if (parts.size() >= 2 && parts[0] == "Rss:") {
            kb[current].first += parts[1].toLongLong();
        } else if (parts.size() >= 2 && parts[0] == "Private_Dirty:") {
            kb[current].second += parts[1].toLongLong();
        }
    }
    QList<std::pair<std::pair<qint64, qint64>, QString>> all;
    qint64 files = 0, filesWritten = 0;
    for (auto it = kb.cbegin(); it != kb.cend(); ++it) {
        all.append({it.value(), it.key()});
        if (it.key().startsWith(QLatin1Char('/'))) {
            files += it.value().first;
            filesWritten += it.value().second;
        }
    }
    std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.first.first > b.first.first; });
    std::fprintf(stderr, "bench: resident %s: %.1f MB in files (%.1f MB of it written)\n", when, files / 1024.0,
                 filesWritten / 1024.0);
    for (qsizetype i = 0; i < std::min<qsizetype>(all.size(), 20); ++i)
        std::fprintf(stderr, "bench: resident %7.1f MB (%5.1f written)  %s\n", all[i].first.first / 1024.0,
                     all[i].first.second / 1024.0, qPrintable(all[i].second));
#ifdef __GLIBC__
    // What the allocator holds beside what is in use: slack a trim could give back.
    const struct mallinfo2 info = mallinfo2();
    std::fprintf(stderr,
                 "bench: allocator: %.1f MB in use, %.1f MB free in its arenas (%.1f MB at their tops), %.1f MB in "
                 "%zu own mappings\n",
                 double(info.uordblks) / 1048576.0, double(info.fordblks) / 1048576.0,
                 double(info.keepcost) / 1048576.0, double(info.hblkhd) / 1048576.0, info.hblks);
#endif
}

// The main window's first showing and first paint. What the launch does
// before the window shows holds no window a person sees: it counts towards
// the cold start, and the start's holds are timed from the showing on.
class FirstShowing : public QObject {
public:
    explicit FirstShowing(std::function<void()> shown) : m_shown(std::move(shown)) { qApp->installEventFilter(this); }
    ~FirstShowing() override { qApp->removeEventFilter(this); }
    // Monotonic seconds; 0 until it happened.
    double shownAt = 0;
    double paintedAt = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType() || (event->type() != QEvent::Show && event->type() != QEvent::Paint))
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        QWidget *window = widget->window();
        if (window->objectName() != QLatin1String("MainWindow"))
            return false;
        if (event->type() == QEvent::Show && widget == window && shownAt == 0) {
            shownAt = monotonicSeconds();
            m_shown();
        } else if (event->type() == QEvent::Paint && shownAt > 0 && paintedAt == 0) {
            paintedAt = monotonicSeconds();
        }
        return false;
    }

private:
    std::function<void()> m_shown;
};

void clickRow(MessageTable *table, int row, Qt::KeyboardModifiers modifiers = {})
{
    const QModelIndex index = table->model()->index(row, 0);
    table->scrollTo(index);
    const QRect r = table->visualRect(index);
    call(QStringLiteral("a click on a row"),
         [&] { QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, r.center()); });
}


// ---- undoing the archive, as a person does: Ctrl+Z in the window ----
// Times the GUI thread's longest hold from the key until the list shows
// every archived message back (and a while after, for what follows).
// `before`: each message of All Inboxes with its folder, before archiving.
struct UndoRound {
    qint64 milliseconds = 0;
    QString detail;
    qsizetype undone = 0;
    bool back = false;
    qint64 backAfter = 0;
    qsizetype misplaced = 0;
    qsizetype listed = 0;
    int rows = 0;
};

UndoRound undoArchive(StallProbe &probe, MessageTable *table, MailStore &store, const QHash<QString, QString> &before)
{
    const auto inPlace = [&](const QString &id, const QString &folder) {
        const MailMessage *m = store.storedMessages().find(id);
        return m && (*m)->folderID == folder;
    };
    QList<std::pair<QString, QString>> archived;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!inPlace(it.key(), it.value()))
            archived.append({it.key(), it.value()});
    // The look-up above is the bench's own (at a million some 100 ms at
    // -Og): the probe measures from here, before the loop turns again.
    probe.resetLongest();
    QWidget *window = table->window();
    window->activateWindow();
    waitFor([&] { return QApplication::activeWindow() == window; }, 5000);
    settle(200);
    probe.resetLongest();
    longestHeld = {};
    UndoRound round;
    round.undone = archived.size();
    QElapsedTimer took;
    took.start();
    call(QStringLiteral("Ctrl+Z"), [&] { QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier); });
    // Looked up by id, which costs the window nothing beside the undo.
    round.back = waitFor([&] {
        return std::all_of(archived.cbegin(), archived.cend(), [&](const auto &a) { return inPlace(a.first, a.second); });
    }, 120000);
    round.backAfter = took.elapsed();
    settle(2000);
    round.milliseconds = probe.longest().milliseconds;
    // A hold that ends before the probe's next beat was due (up to its
    // interval, 10 ms) reads as none there; the bench's own timing of each
    // outermost event still has it.
    round.milliseconds = std::max(round.milliseconds, qint64(std::lround(longestHeld.milliseconds)));
    if (!longestHeld.what.isEmpty())
        round.detail = QStringLiteral("%1, %2, %3 on a processor")
                           .arg(longestHeld.what, ms(longestHeld.milliseconds), ms(longestHeld.cpuMilliseconds));
    // The same messages in the same folders, and the list as it was.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        round.misplaced += !inPlace(it.key(), it.value());
    round.listed = store.lists().visibleMessages(Mailbox::allInboxes()).size();
    round.rows = table->model()->rowCount();
    // The check above is the bench's own too: no later hold counts it.
    probe.resetLongest();
    return round;
}

// The Undo's line over every round: the median beside the goal's own
// figure, the worst against the goal (each Undo, not only a typical one,
// stays under it), each round's hold, and per thousand undone from the
// median, to compare across corpora (an Undo costs what it takes back, not
// what is stored).
void undoLines(const QList<UndoRound> &rounds, int rowsBefore, qsizetype listedBefore, double archiveMs)
{
    QList<qint64> held;
    for (const UndoRound &r : rounds)
        held.append(r.milliseconds);
    std::sort(held.begin(), held.end());
    const qint64 median = held[held.size() / 2];
    const qint64 worst = held.last();
    QStringList each;
    for (const UndoRound &r : rounds)
        each.append(QString::number(r.milliseconds));
    const UndoRound &first = rounds.first();
    QString value = ms(double(median));
    if (rounds.size() > 1)
        value += QStringLiteral(" median of %1 (each %2 ms; worst %3)")
                     .arg(rounds.size())
                     .arg(each.join(QStringLiteral(", ")), ms(double(worst)));
    if (first.undone > 0)
        value += QStringLiteral(" (%1 ms a thousand undone)").arg(double(median) * 1000 / double(first.undone), 0, 'f', 0);
    const auto slowest = std::max_element(rounds.cbegin(), rounds.cend(),
                                          [](const UndoRound &a, const UndoRound &b) { return a.milliseconds < b.milliseconds; });
    lines.append({QStringLiteral("undoing the archive of %1 messages").arg(first.undone), value, QStringLiteral("< 50 ms"),
                  worst < 50,
                  slowest->detail.isEmpty() ? QString() : QStringLiteral("(longest: %1)").arg(slowest->detail),
                  Line::Goal::given, double(worst)});
    lines.append({QStringLiteral("  the archive's own"), ms(archiveMs), {}, {}});
    bool allBack = true;
    QString backs;
    for (const UndoRound &r : rounds) {
        allBack &= r.back && r.misplaced == 0 && r.listed == listedBefore && r.rows >= rowsBefore
                   && r.undone == first.undone;
        backs += (backs.isEmpty() ? QString() : QStringLiteral(", "))
                 + (r.back ? ms(double(r.backAfter)) : QStringLiteral("never"));
    }
    const UndoRound &last = rounds.last();
    lines.append({QStringLiteral("  all back in the list after"),
                  backs
                      + QStringLiteral(", %1 not where they were, %2 of %3 listed, %4 rows of %5")
                            .arg(last.misplaced)
                            .arg(last.listed)
                            .arg(listedBefore)
                            .arg(last.rows)
                            .arg(rowsBefore),
                  {}, allBack});
}

} // namespace

int main(int argc, char **argv)
{
    limitAllocatorArenas();
    // As the application sets itself up before its application object.
    MessageWebViewPool::leaveOpenGLUnloaded();
    BenchApplication app(argc, argv);
    QTimer turns;
    turns.setTimerType(Qt::PreciseTimer);
    turns.start(10);
    loopTurns = &turns;
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: bench_window WORK_DIR [CORPUS_JSON]  (see bench/window/run-bench)\n");
        return 2;
    }
    std::optional<bench::BenchMail> mail = bench::copyBenchMail(args[0], args.size() > 1 ? args[1] : QString());
    if (!mail)
        return 2;

    // A fresh home: settings, secrets and the support folder of this run only.
    QTemporaryDir home;
    AppPaths::setRoot(home.path());
    UserDefaults defaults(home.path() + QStringLiteral("/defaults.json"));
    {
        // The corpus's accounts have no servers: the store works from the
        // database alone, as it does offline.
        MailPreferences preferences(defaults);
        preferences.setMailAccounts(mail->accounts);
        // A user who has used the app before: the window opens on the mail.
        preferences.setHasCompletedOnboarding(true);
    }
    // As the application's own store does.
    defaults.writeInBackground();

    StallProbe probe(std::chrono::milliseconds(50));
    // The longest hold the probe saw from the main window's showing until
    // the quit, inside a step's timing or between steps: a run with one over
    // the goal fails, whichever step it fell in.
    bool windowShown = false;
    StallProbe::Stall worstAnywhere;
    QString worstStep;
    probe.setOnStall([&](const StallProbe::Stall &s) {
        if (windowShown && currentStep != QLatin1String("quitting") && s.milliseconds > worstAnywhere.milliseconds) {
            worstAnywhere = s;
            worstStep = currentStep;
        }
        if (!debug)
            return;
        const double end = monotonicSeconds();
        std::fprintf(stderr, "bench: [%s] stall %lld ms from %.3f to %.3f, most by %s (%lld ms)\n",
                     qPrintable(currentStep), static_cast<long long>(s.milliseconds), end - s.milliseconds / 1000.0,
                     end, qPrintable(s.what), static_cast<long long>(s.whatMilliseconds));
    });
    probe.start();

    const double rssStart = bench::residentMB();
    if (debug)
        printMappings("before start");
    QElapsedTimer sinceStart;
    sinceStart.start();
    const double startedAt = monotonicSeconds();
    const double cpuAtStart = threadCpuSeconds();
    AppState::Environment env;
    env.config = AppConfig::fromBuild();
    env.defaults = &defaults;
    env.secrets = std::make_shared<InMemorySecretStore>();
    const QString root = mail->root;
    env.makeMailCache = [root] {
        // As the application's own cache does.
        auto cache = std::make_unique<MailCache>(root, true);
        cache->closeFileBehind();
        return cache;
    };
    // From the main window's showing on, the start's holds are timed afresh:
    // the probe's count and the bench's own timing of the call it falls in.
    double beforeShownCpu = 0;
    FirstShowing showing([&] {
        beforeShownCpu = threadCpuSeconds() - cpuAtStart;
        if (debug)
            std::fprintf(stderr, "bench: [start] the main window shown at %.3f, %.0f ms after the start (%.0f ms on a processor)\n",
                         monotonicSeconds(), (monotonicSeconds() - startedAt) * 1000, beforeShownCpu * 1000);
        probe.stop();
        probe.start();
        probe.resetLongest();
        longestHeld = {};
        windowShown = true;
        if (depth > 0) {
            stretchStart = monotonicSeconds();
            stretchCpuStart = threadCpuSeconds();
            longestStretch = 0;
            longestStretchCpu = 0;
        }
    });
    // Held so that quitting (the state and the store let go of) is timed.
    std::optional<AppDelegate> delegate;
    delegate.emplace(std::move(env));
    // The launch comes on the loop's first turn, as the application's entry
    // queues it: what the state queued as it was made (the restore's start)
    // runs first.
    QCoreApplication::processEvents();
    call(QStringLiteral("the launch"), [&] { delegate->launch(); });
    double restoredAt = -1;
    QObject::connect(&delegate->appState().storeLink(), &StoreLink::restored, &app,
                     [&] { restoredAt = double(sinceStart.elapsed()); }, Qt::SingleShotConnection);
    MessageTable *table = nullptr;
    const bool listed = waitFor([&] {
        table = findTable();
        return table && table->model()->rowCount() > 0;
    }, 120000);
    const double coldStart = double(sinceStart.elapsed());
    if (!listed) {
        std::fprintf(stderr, "the window did not list any message within two minutes\n");
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible()) {
                std::fprintf(stderr, "  window %s \"%s\"\n", top->metaObject()->className(),
                             qPrintable(top->windowTitle()));
                QMap<QString, int> kinds;
                for (QWidget *w : top->findChildren<QWidget *>())
                    if (w->isVisible())
                        ++kinds[QString::fromLatin1(w->metaObject()->className())];
                for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
                    if (it.key().startsWith(QLatin1String("qb::")))
                        std::fprintf(stderr, "    %s x%d\n", qPrintable(it.key()), it.value());
                for (MessageTable *t : top->findChildren<MessageTable *>())
                    std::fprintf(stderr, "    list: %s, %d rows\n", t->isVisible() ? "shown" : "hidden",
                                 t->model() ? t->model()->rowCount() : -1);
            }
        return 1;
    }
    lines.append({QStringLiteral("cold start to All Inboxes listed"), ms(coldStart), QStringLiteral("< 2000 ms"),
                  coldStart < 2000});
    lines.append({QStringLiteral("rows in the list"), QString::number(table->model()->rowCount()), {}, {}});
    MailStore &store = delegate->appState().mailStore();
    // Settled once the correspondence built after the restore has come back
    // and the contact book is built, and both stayed so for 1.5 s (a build started again meanwhile is waited
    // for too): a fixed wait would count a stall that begins in it and ends
    // after it under idle.
    // The contact book's first build, which starts after the restore, is
    // start work too, not idling.
    const ContactBook *contacts = &delegate->appState().contacts();
    // The first page of the list comes before the rest of the mail: the
    // start is done once the restore is whole.
    const auto correspondenceReady = [&] {
        return store.isRestored() && store.smartInbox().isCorrespondenceReady()
               && (!contacts || (!contacts->contacts().isEmpty() && contacts->passApplied() == contacts->passesStarted()));
    };
    bool built = false;
    for (int round = 0; round < 10 && !built; ++round) {
        if (!waitFor(correspondenceReady, 300000))
            break;
        built = !waitFor([&] { return !correspondenceReady(); }, 1500);
    }
    const double settled = double(sinceStart.elapsed());
    // The probe counts a stall from one heartbeat to the next, and its
    // first after the showing counts none: what held the thread before it
    // (the rest of the launch, a call it queued) is timed as an outermost
    // event all the same.
    StallProbe::Stall startStall = probe.longest();
    if (longestHeld.milliseconds > double(startStall.milliseconds))
        startStall = {qint64(longestHeld.milliseconds), longestHeld.what, qint64(longestHeld.milliseconds)};
    stallLine(QStringLiteral("longest stall from the window shown until settled"), startStall);
    if (showing.shownAt > 0) {
        lines.append({QStringLiteral("  the window shown after"),
                      QStringLiteral("%1 (%2 on a processor)")
                          .arg(ms((showing.shownAt - startedAt) * 1000), ms(beforeShownCpu * 1000)),
                      {}, {}});
    }
    if (showing.paintedAt > 0)
        lines.append({QStringLiteral("  its first paint after"), ms((showing.paintedAt - startedAt) * 1000), {}, {}});
    lines.append({QStringLiteral("  settled after"),
                  built ? ms(settled) : QStringLiteral("the correspondence never came back"), {}, {}});
    lines.append({QStringLiteral("  the whole restore in after"), restoredAt >= 0 ? ms(restoredAt) : QStringLiteral("never"), {}, {}});
    step(QStringLiteral("idle after start"));
    probe.resetLongest();
    idleLine(QStringLiteral("idle after start, for 3 s"), 3000);
    stallLine(QStringLiteral("longest stall while idle after start"), probe.longest());

    // ---- switching mailboxes, each folder of the first account and back ----
    // BENCH_SWITCH_ROUNDS=N goes round N times (a hold that comes now and
    // then shows in some rounds only); the first round's line stands alone.
    const int switchRounds = std::max(1, qEnvironmentVariableIntValue("BENCH_SWITCH_ROUNDS"));
    QStringList laterRounds;
    qint64 worstLater = 0;
    for (int round = 1; round <= switchRounds; ++round) {
        step(round == 1 ? QStringLiteral("switching mailboxes") : QStringLiteral("switching mailboxes, round %1").arg(round));
        probe.resetLongest();
        int switched = 0;
        for (const MailFolder &f : store.directory().folders()) {
            if (switched == 12)
                break;
            call(QStringLiteral("selecting a mailbox"), [&] { store.listState().selectMailbox(Mailbox::folder(f.id())); });
            settle(250);
            ++switched;
        }
        call(QStringLiteral("selecting a mailbox"), [&] { store.listState().selectMailbox(Mailbox::allInboxes()); });
        settle(400);
        if (round == 1) {
            stallLine(QStringLiteral("switching mailboxes (%1 and back)").arg(switched), probe.longest());
            continue;
        }
        const StallProbe::Stall s = probe.longest();
        worstLater = std::max<qint64>(worstLater, s.milliseconds);
        QString held = ms(double(s.milliseconds));
        if (!longestHeld.what.isEmpty())
            held += QStringLiteral(" (%1, %2 on a processor)").arg(ms(longestHeld.milliseconds), ms(longestHeld.cpuMilliseconds));
        laterRounds << held;
        if (debug)
            std::fprintf(stderr, "bench: [%s] longest stall %s, longest held by %s\n", qPrintable(currentStep),
                         qPrintable(held), qPrintable(longestHeld.what));
    }
    if (!laterRounds.isEmpty())
        lines.append({QStringLiteral("  switching again, %1 more rounds").arg(laterRounds.size()),
                      QStringLiteral("worst %1").arg(ms(double(worstLater))), {}, {},
                      QStringLiteral("(each: %1)").arg(laterRounds.join(QStringLiteral(", "))), Line::Goal::stall,
                      double(worstLater)});
    table = findTable();
    if (!table) {
        std::fprintf(stderr, "the list went away after switching mailboxes\n");
        return 1;
    }

    // ---- scrolling: twenty pages down, as the scroll bar's page step ----
    step(QStringLiteral("scrolling"));
    probe.resetLongest();
    QScrollBar *bar = table->verticalScrollBar();
    for (int i = 0; i < 20; ++i) {
        call(QStringLiteral("a page scrolled"), [&] { bar->setValue(bar->value() + bar->pageStep()); });
        settle(60);
    }
    call(QStringLiteral("scrolled to the top"), [&] { bar->setValue(0); });
    settle(300);
    stallLine(QStringLiteral("scrolling twenty pages"), probe.longest());

    // ---- selecting rows; the detail shows what the database has ----
    step(QStringLiteral("selecting rows"));
    probe.resetLongest();
    for (int row : {3, 4, 5, 9, 2}) {
        clickRow(table, row);
        settle(300);
    }
    stallLine(QStringLiteral("selecting five rows"), probe.longest());

    // ---- opening a cached message: bodies saved for the first rows ----
    const QList<MailMessage> top = store.lists().visibleMessages(Mailbox::allInboxes()).mid(0, 30);
    for (qsizetype i = 0; i < top.size(); ++i) {
        RemoteBody body;
        body.html = QStringLiteral("<html><body><h1>%1</h1>%2</body></html>")
                        .arg(top[i]->subject.toHtmlEscaped(),
                             QStringLiteral("<p>A paragraph of the newsletter with a <a href=\"https://example.com\">"
                                            "link</a> and some more words to lay out.</p>")
                                 .repeated(60));
        delegate->appState().mailCache().saveBody(body, top[i], Date::now());
    }
    // Waited for with the loop turning: the saves queue behind the cache's
    // other writes, and a blocking wait held the window's thread itself
    // (the probe named the last event before it, a timer's).
    bool saved = false;
    const auto flushing = [](MailCache &cache, bool *done) -> QCoro::Task<void> {
        co_await cache.flush();
        *done = true;
    };
    QCoro::Task<void> flushed = flushing(delegate->appState().mailCache(), &saved);
    waitFor([&] { return saved; }, 120000);
    settle(200);
    step(QStringLiteral("opening cached messages"));
    probe.resetLongest();
    for (int row : {12, 14, 16, 18, 20}) {
        clickRow(table, row);
        settle(600);
    }
    stallLine(QStringLiteral("opening five cached messages"), probe.longest());
    settle(1000);
    step(QStringLiteral("idle with a message open"));
    idleLine(QStringLiteral("idle with a message open, for 3 s"), 3000);

    // ---- the list grown to 1,000 rows, as a person scrolling to its end does ----
    step(QStringLiteral("scrolling to row 1000"));
    probe.resetLongest();
    for (int i = 0; i < 20 && table->model()->rowCount() < 1000; ++i) {
        call(QStringLiteral("scrolled to the end"), [&] { bar->setValue(bar->maximum()); });
        settle(150);
    }
    call(QStringLiteral("scrolled to the top"), [&] { bar->setValue(0); });
    settle(300);
    stallLine(QStringLiteral("scrolling to row %1").arg(table->model()->rowCount()), probe.longest());

    // The figures and their goals: printed at the end, or after archiving
    // with BENCH_ARCHIVE_ONLY=1 (a quicker run for that step alone).
    // Counted here: the report after quitting comes when the store is gone.
    const qsizetype stored = store.storedMessages().size();
    const auto holdAnywhere = [&] {
        const QString detail = worstAnywhere.what.isEmpty()
                                   ? QString()
                                   : QStringLiteral("(in %1, most by %2, %3)")
                                         .arg(worstStep, worstAnywhere.what, ms(double(worstAnywhere.whatMilliseconds)));
        // The probe tells only of holds over its threshold.
        const QString value = worstAnywhere.milliseconds > 0 ? ms(double(worstAnywhere.milliseconds))
                                                             : QStringLiteral("none over 50 ms");
        lines.append({QStringLiteral("longest hold anywhere, in steps or between"), value,
                      {}, {}, detail, Line::Goal::stall, double(worstAnywhere.milliseconds)});
    };
    const auto heldTooLong = [&] { return double(worstAnywhere.milliseconds) >= (stored >= 500000 ? 100 : 50); };
    // Any goal missed (a hold, the memory, the quit, the Undo's check) fails the run.
    const auto missed = [&] {
        return heldTooLong() || std::any_of(lines.cbegin(), lines.cend(), [](const Line &l) { return l.met == false; });
    };
    const auto report = [&] {
        // The goals by size (MB of 10^6 bytes): at 100,000 messages no stall
        // over 50 ms and the window under 600 MB; at a million none over
        // 100 ms and under 1,000 MB.
        const bool million = stored >= 500000;
        for (Line &l : lines) {
            if (l.goalKind == Line::Goal::stall) {
                const double goal = million ? 100 : 50;
                l.goal = QStringLiteral("< %1 ms").arg(goal);
                l.met = l.figure < goal;
            } else if (l.goalKind == Line::Goal::resident) {
                l.goal = million ? QStringLiteral("< 1000 MB") : QStringLiteral("< 600 MB");
                l.met = l.figure < (million ? 1000 : 600);
            }
        }
        std::printf("window bench: %lld stored messages, load average %s, cores %s\n", static_cast<long long>(stored),
                    qPrintable(bench::loadAverage()), qPrintable(bench::coresUsed()));
        for (const Line &l : std::as_const(lines)) {
            const char *mark = !l.met ? "" : *l.met ? "  ok" : "  MISSED";
            const QString value = l.detail.isEmpty() ? l.value : l.value + QStringLiteral("  ") + l.detail;
            std::printf("  %-44s %-48s %-10s%s\n", qPrintable(l.what), qPrintable(value), qPrintable(l.goal), mark);
        }
        std::fflush(stdout);
        // The same lines for run-bench, which sets runs on other platforms beside them.
        if (const QString table = qEnvironmentVariable("BENCH_TABLE"); !table.isEmpty()) {
            QFile out(table);
            if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                const auto field = [](QString s) { return s.replace(QLatin1Char('\t'), QLatin1Char(' ')); };
                out.write(QStringLiteral("#\t%1\t%2\t%3\t%4\n")
                              .arg(stored)
                              .arg(QGuiApplication::platformName(), bench::loadAverage(), bench::coresUsed())
                              .toUtf8());
                for (const Line &l : std::as_const(lines))
                    out.write(QStringList{field(l.what), field(l.value), field(l.goal),
                                          !l.met ? QString() : *l.met ? QStringLiteral("ok") : QStringLiteral("MISSED"),
                                          field(l.detail)}
                                  .join(QLatin1Char('\t'))
                                  .toUtf8()
                              + '\n');
            }
        }
    };

    // ---- archiving 1,000 selected messages ----
    step(QStringLiteral("selecting 1000 rows"));
    probe.resetLongest();
    clickRow(table, 0);
    settle(100);
    const int last = std::min(999, table->model()->rowCount() - 1);
    const QItemSelection range(table->model()->index(0, 0), table->model()->index(last, 0));
    call(QStringLiteral("the rows selected"),
         [&] { table->selectionModel()->select(range, QItemSelectionModel::ClearAndSelect); });
    settle(300);
    stallLine(QStringLiteral("selecting %1 rows").arg(last + 1), probe.longest());
    step(QStringLiteral("archiving"));
    const int rowsBefore = table->model()->rowCount();
    QHash<QString, QString> inboxesBefore;
    for (const MailMessage &m : store.lists().visibleMessages(Mailbox::allInboxes()))
        inboxesBefore.insert(m.id().text(), m->folderID);
    probe.resetLongest();
    QAction *archive = findAction(QStringLiteral("Archive"));
    if (archive) {
        call(QStringLiteral("the Archive command"), [&] { archive->trigger(); });
        settle(2000);
        stallLine(QStringLiteral("archiving %1 messages").arg(last + 1), probe.longest());
        const double archiveMs = lines.last().figure;
        // A few rounds of archive and Undo over the same rows: one Undo's
        // hold swings with the host from run to run, the median much less.
        const int undoRounds =
            qEnvironmentVariableIsSet("BENCH_UNDO_ROUNDS") ? std::max(1, qEnvironmentVariableIntValue("BENCH_UNDO_ROUNDS")) : 5;
        QList<UndoRound> rounds;
        for (int round = 0; round < undoRounds; ++round) {
            if (round > 0) {
                step(QStringLiteral("archiving again"));
                // The rows as they are now: the first selection's indexes went with its rows.
                const QItemSelection again(table->model()->index(0, 0), table->model()->index(last, 0));
                call(QStringLiteral("the rows selected"),
                     [&] { table->selectionModel()->select(again, QItemSelectionModel::ClearAndSelect); });
                settle(300);
                call(QStringLiteral("the Archive command"), [&] { archive->trigger(); });
                settle(2000);
            }
            step(QStringLiteral("undoing the archive"));
            rounds.append(undoArchive(probe, table, store, inboxesBefore));
        }
        undoLines(rounds, rowsBefore, inboxesBefore.size(), archiveMs);
    } else {
        lines.append({QStringLiteral("archiving"), QStringLiteral("no enabled Archive command found"), {}, false});
    }
    // The bench's own (an id and a folder for each of some 100,000 messages
    // at a million): let go of before the window's memory is read.
    inboxesBefore = {};
    if (qEnvironmentVariableIntValue("BENCH_ARCHIVE_ONLY") != 0) {
        step(QStringLiteral("leaving"));
        holdAnywhere();
        report();
        std::fflush(stderr);
        mail->copy->remove();
        home.remove();
        _exit(missed() ? 1 : 0);
    }

    // ---- the other screens and panels, over the same store ----
    step(QStringLiteral("other views"));
    AppState &state = delegate->appState();
    const auto viewLine = [&](const QString &name, const std::function<void()> &open) {
        // Each view's own longest event, not an earlier view's.
        step(name);
        probe.resetLongest();
        call(name, open);
        settle(1000);
        stallLine(name, probe.longest());
    };
    viewLine(QStringLiteral("the calendar screen"), [&] { state.showScreen(Screen::calendar); });
    viewLine(QStringLiteral("the contacts screen"), [&] { state.showScreen(Screen::contacts); });
    viewLine(QStringLiteral("the notes screen"), [&] { state.showScreen(Screen::notes); });
    viewLine(QStringLiteral("back to the mail"), [&] { state.showScreen(Screen::mail); });
    viewLine(QStringLiteral("the activity panel"), [&] { state.showActivity(); });
    if (NewMailAlerts *alerts = state.newMailAlerts(); alerts && !mail->accounts.isEmpty()) {
        const QList<MailMessage> latest = store.lists().orderedMessages(Mailbox::allInboxes()).mid(0, 5);
        viewLine(QStringLiteral("new mail on the top panel"),
                 [&] { alerts->notifyNewMail(latest, mail->accounts.first()); });
    }

    const double rss = bench::residentMB();
    if (debug) {
        printMappings("with the window open");
#ifdef __GLIBC__
        QElapsedTimer trimming;
        trimming.start();
        malloc_trim(0);
        std::fprintf(stderr, "bench: resident after a trim: %.0f MB (the trim took %lld ms)\n", bench::residentMB(),
                     static_cast<long long>(trimming.elapsed()));
#endif
    }
    // Ends here without letting anything go: under heaptrack, what it calls
    // leaked is then what the open window holds.
    if (qEnvironmentVariableIntValue("BENCH_HOLD_AT_OPEN") != 0) {
        std::fflush(stderr);
        // Leaving at once skips every destructor: the database's copy and the home too.
        mail->copy->remove();
        home.remove();
        _exit(0);
    }
    lines.append({QStringLiteral("resident memory with the window open"),
                  QString::number(rss, 'f', 0) + QStringLiteral(" MB (%1 MB before start)").arg(rssStart, 0, 'f', 0),
                  {}, {}, {}, Line::Goal::resident, rss});

    holdAnywhere();

    // ---- quitting: the window closed, then the state and the store let go of ----
    step(QStringLiteral("quitting"));
    QElapsedTimer quitting;
    quitting.start();
    call(QStringLiteral("quitting"), [&] {
        delegate->willTerminate();
        // As the application's end does once its loop has returned.
        leaveFreesToTheSystem();
        delegate.reset();
    });
    // Wall time: it waits for the database's last writes as well.
    lines.append({QStringLiteral("quit: the window closed until the state is gone"), ms(double(quitting.elapsed())), {}, {}});
    // What the process's end waits for: the frees handed to the letting-go
    // pool and the database's close behind.
    MailDatabase::waitForClosesBehind();
    const double closed = double(quitting.elapsed());
    lettingGo().waitForDone();
    const double quitWork = double(quitting.elapsed());
    lines.append({QStringLiteral("quit: until the process's work is done"), ms(quitWork), QStringLiteral("< 500 ms"),
                  quitWork < 500, QStringLiteral("(the database closed after %1)").arg(ms(closed))});

    report();
    return missed() ? 1 : 0;
}
