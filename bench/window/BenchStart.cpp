// The real application's start as a person starts it: the program's own
// start path (what main runs: the single-instance socket, the standard user
// defaults, the keyring, the desktop's notifications, the calendar and the
// address book on the session bus, the network's state) over a copy of the
// corpus's mail database in a fresh home (QUILLBOX_ROOT). Whatever desktop
// services the session bus has are the ones the application meets:
// run-bench starts a notification daemon, an unlocked keyring and Evolution
// Data Server on a bus of the run's own. Prints the longest time an
// outermost event held the GUI thread from the main window's first showing,
// through its first paint, until the start has settled (the restore whole,
// the correspondence built after it back and the contact book's first build
// in, all so for 1.5 s, and at least 5 s after the showing: what the launch
// leaves for later runs by then), with that event, beside the goal (under 50 ms; at a
// million messages under 100 ms); a hold over it fails the run (exit status
// 1). With BENCH_DEBUG=1 every outermost event over 40 ms (BENCH_HELD_MS) and
// every stall over 50 ms is listed on stderr with its times on the monotonic
// clock (perf record -k CLOCK_MONOTONIC lines up with them). With
// BENCH_TABLE=FILE its lines are added to that table (bench_window's, which
// run-bench prints beside the other platform's).
//
//     bench_start WORK_DIR [CORPUS_JSON]      (see bench/window/run-bench)

#include "app/AppDelegate.h"
#include "app/AppMain.h"
#include "app/AppState.h"
#include "common/BenchFigures.h"
#include "common/BenchMailCopy.h"
#include "contacts/ContactBook.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/SmartInbox.h"
#include "platform/base/AppPaths.h"
#include "platform/base/Logging.h"
#include "platform/base/StallProbe.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <thread>
#include <time.h>
#include <unistd.h>

using namespace qb;

namespace {

using bench::monotonicSeconds;
using bench::threadCpuSeconds;

// The GUI thread's time waiting on a run queue for a core (the scheduler's
// statistics): a hold off the processor but not in it waited on something
// else (a lock, another process, the disk). Read for every event while the
// start is timed: the file stays open and is read again from its start (an
// open, a read and a close each time took a fifth of the first hold).
double threadRunDelaySeconds()
{
    static const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    char text[128];
    const ssize_t got = fd >= 0 ? ::pread(fd, text, sizeof text - 1, 0) : -1;
    if (got <= 0)
        return 0;
    text[got] = 0;
    // "time on a processor, time waiting for one, timeslices", in nanoseconds.
    unsigned long long onCpu = 0, waited = 0;
    return std::sscanf(text, "%llu %llu", &onCpu, &waited) == 2 ? double(waited) / 1e9 : 0;
}

const bool debug = qEnvironmentVariableIntValue("BENCH_DEBUG") != 0;

QByteArray readProc(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ? f.readAll().trimmed() : QByteArray();
}

// With BENCH_DEBUG, an outermost event that holds the GUI thread over
// 60 ms (BENCH_SAMPLE_MS) is caught in the act, once each: where the kernel has the thread (its
// state, where it waits, the kernel's stack: a lock, the disk, a core) and
// where it is in the process (its stack, as module+offset for addr2line -f -C
// -e MODULE OFFSET: the benchmark's own code has no dynamic symbols).
class HoldSampler {
public:
    HoldSampler()
    {
        // The unwinder is loaded now, not first inside the signal handler.
        void *warm[4];
        backtrace(warm, 4);
        m_tid = pid_t(syscall(SYS_gettid));
        struct sigaction action {};
        action.sa_handler = &HoldSampler::onSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber(), &action, nullptr);
        m_watch = std::thread([this] { watch(); });
    }
    ~HoldSampler()
    {
        m_stop = true;
        m_watch.join();
    }
    void began(double at)
    {
        m_sampled = false;
        m_began = at;
    }
    void ended() { m_began = 0; }

private:
    static int signalNumber() { return SIGRTMIN + 7; }
    static void onSignal(int)
    {
        s_depth = backtrace(s_frames, 64);
        s_done = true;
    }
    void watch()
    {
        while (!m_stop) {
            usleep(5000);
            const double began = m_began;
            if (began == 0 || m_sampled || monotonicSeconds() - began < m_after)
                continue;
            m_sampled = true;
            const QString task = QStringLiteral("/proc/self/task/%1/").arg(m_tid);
            const QList<QByteArray> stat = readProc(task + QStringLiteral("stat")).split(' ');
            const QByteArray wchan = readProc(task + QStringLiteral("wchan"));
            const QByteArray kernel = readProc(task + QStringLiteral("stack")).replace('\n', " | ");
            s_done = false;
            syscall(SYS_tgkill, getpid(), m_tid, signalNumber());
            for (int i = 0; i < 3000 && !s_done; ++i)
                usleep(1000);
            QStringList frames;
            for (int i = 0; s_done && i < s_depth; ++i) {
                Dl_info info{};
                if (dladdr(s_frames[i], &info) && info.dli_fname)
                    frames << QStringLiteral("%1+0x%2")
                                  .arg(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName())
                                  .arg(quintptr(s_frames[i]) - quintptr(info.dli_fbase), 0, 16);
            }
            std::fprintf(stderr,
                         "bench: [real start] an event held the GUI thread from %.3f: at %.3f it was %s in %s; kernel: %s; "
                         "stack: %s\n",
                         began, monotonicSeconds(), stat.size() > 2 ? stat[2].constData() : "?",
                         wchan.isEmpty() ? "?" : wchan.constData(), kernel.isEmpty() ? "?" : kernel.constData(),
                         frames.isEmpty() ? "?" : qPrintable(frames.join(QLatin1Char(' '))));
        }
    }

    static inline void *s_frames[64];
    static inline volatile sig_atomic_t s_depth = 0;
    static inline std::atomic<bool> s_done = false;
    pid_t m_tid = 0;
    // BENCH_SAMPLE_MS catches shorter ones too.
    const double m_after = (qEnvironmentVariableIsSet("BENCH_SAMPLE_MS") ? qEnvironmentVariableIntValue("BENCH_SAMPLE_MS") : 60) / 1000.0;
    std::atomic<double> m_began = 0;
    std::atomic<bool> m_sampled = false;
    std::atomic<bool> m_stop = false;
    std::thread m_watch;
};

// What held the GUI thread longest, and for how long of it on a processor.
struct Held {
    double milliseconds = 0;
    double cpuMilliseconds = 0;
    // Of it, waiting for a core.
    double queuedMilliseconds = 0;
    QString what;
};

// Times every outermost event of the GUI thread while `timing` holds; nested
// ones count towards the one they are in. Watches the main window's first
// showing and first paint too.
class StartApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool timing = false;
    Held longest;
    double shownAt = 0;
    double paintedAt = 0;
    std::function<void()> shown;
    std::unique_ptr<HoldSampler> sampler;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        // The showing comes inside an outermost event (the launch): that
        // event's rest counts from it.
        watchWindow(receiver, event);
        if (m_depth > 0)
            return QApplication::notify(receiver, event);
        // The receiver may be gone once the event is handled.
        const QString what = bench::eventName(receiver, event);
        m_started = monotonicSeconds();
        m_cpu = threadCpuSeconds();
        m_queued = timing ? threadRunDelaySeconds() : 0;
        if (sampler && timing)
            sampler->began(m_started);
        ++m_depth;
        const bool done = QApplication::notify(receiver, event);
        --m_depth;
        if (sampler)
            sampler->ended();
        if (!timing)
            return done;
        const double end = monotonicSeconds();
        const double ms = (end - m_started) * 1000;
        const double cpuMs = (threadCpuSeconds() - m_cpu) * 1000;
        const double queuedMs = m_queued > 0 ? (threadRunDelaySeconds() - m_queued) * 1000 : 0;
        if (ms > longest.milliseconds)
            longest = {ms, cpuMs, queuedMs, what};
        static const int listedMs = qEnvironmentVariableIsSet("BENCH_HELD_MS") ? qEnvironmentVariableIntValue("BENCH_HELD_MS") : 40;
        if (debug && ms > listedMs)
            std::fprintf(stderr,
                         "bench: [real start] %s held %.0f ms (%.0f ms of it on a processor, %.0f ms waiting for one) from %.3f to %.3f\n",
                         qPrintable(what), ms, cpuMs, queuedMs, m_started, end);
        return done;
    }

private:
    void watchWindow(QObject *receiver, QEvent *event)
    {
        if (paintedAt > 0 || !receiver->isWidgetType()
            || (event->type() != QEvent::Show && event->type() != QEvent::Paint))
            return;
        auto *widget = static_cast<QWidget *>(receiver);
        if (widget->window()->objectName() != QLatin1String("MainWindow"))
            return;
        if (event->type() == QEvent::Show && widget == widget->window() && shownAt == 0) {
            shownAt = monotonicSeconds();
            m_started = shownAt;
            m_cpu = threadCpuSeconds();
            m_queued = threadRunDelaySeconds();
            if (sampler)
                sampler->began(m_started);
            if (shown)
                shown();
        } else if (event->type() == QEvent::Paint && shownAt > 0) {
            paintedAt = monotonicSeconds();
        }
    }

    int m_depth = 0;
    // The outermost event's start (or the showing, when it came inside it).
    double m_started = 0;
    double m_cpu = 0;
    double m_queued = 0;
};

QString ms(double v) { return QString::number(v, 'f', 0) + QStringLiteral(" ms"); }

// The mail database copied for this run, moved to where the application
// keeps its own under QUILLBOX_ROOT, and the user defaults of a person who
// has used the app before (the corpus's accounts, the onboarding done).
bool makeHome(const bench::BenchMail &mail, const QString &home)
{
    AppPaths::setRoot(home);
    qputenv("QUILLBOX_ROOT", QFile::encodeName(home));
    const QString target = AppPaths::applicationSupport() + QStringLiteral("/Mail");
    if (!QDir().rename(mail.root, target)) {
        std::fprintf(stderr, "could not move the copied mail database to %s\n", qPrintable(target));
        return false;
    }
    UserDefaults defaults(AppPaths::userDefaultsFile());
    MailPreferences preferences(defaults);
    preferences.setMailAccounts(mail.accounts);
    preferences.setHasCompletedOnboarding(true);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // As the program's entry does.
    installLogging();
    prepareApplication();
    StartApplication app(argc, argv);
    if (debug)
        app.sampler = std::make_unique<HoldSampler>();
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: bench_start WORK_DIR [CORPUS_JSON]  (see bench/window/run-bench)\n");
        return 2;
    }
    std::optional<bench::BenchMail> mail = bench::copyBenchMail(args[0], args.size() > 1 ? args[1] : QString());
    if (!mail || !makeHome(*mail, mail->copy->path() + QStringLiteral("/home")))
        return 2;

    // Holds the probe saw between or inside events, from the showing on.
    StallProbe probe(std::chrono::milliseconds(50));
    probe.setOnStall([&](const StallProbe::Stall &s) {
        if (debug)
            std::fprintf(stderr, "bench: [real start] stall %lld ms to %.3f, most by %s (%lld ms)\n",
                         static_cast<long long>(s.milliseconds), monotonicSeconds(), qPrintable(s.what),
                         static_cast<long long>(s.whatMilliseconds));
    });
    const double startedAt = monotonicSeconds();
    const double cpuAtStart = threadCpuSeconds();
    double beforeShownCpu = 0;
    app.shown = [&] {
        beforeShownCpu = threadCpuSeconds() - cpuAtStart;
        probe.start();
        probe.resetLongest();
        app.timing = true;
        if (debug)
            std::fprintf(stderr, "bench: [real start] the main window shown at %.3f\n", monotonicSeconds());
    };

    AppDelegate *delegate = nullptr;
    // What the launch leaves for later (the icon written for the desktop
    // after 3 s, the warm web views) is start work too: counted until then.
    const double laterWork = 5;
    StallProbe::Stall worstStall;
    QTimer watch;
    double readySince = 0;
    double settledAt = 0;
    qsizetype stored = 0;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        const double now = monotonicSeconds();
        if (now - startedAt > 300) {
            std::fprintf(stderr, "the start did not settle within five minutes\n");
            QCoreApplication::exit(3);
            return;
        }
        if (!delegate || app.shownAt == 0)
            return;
        MailStore &store = delegate->appState().mailStore();
        const ContactBook &contacts = delegate->appState().contacts();
        const bool ready = store.isRestored() && store.smartInbox().isCorrespondenceReady() && !contacts.contacts().isEmpty()
                           && contacts.passApplied() == contacts.passesStarted();
        if (!ready) {
            readySince = 0;
            return;
        }
        if (readySince == 0) {
            readySince = now;
            if (debug)
                std::fprintf(stderr, "bench: [real start] ready at %.3f (the restore whole, the correspondence and the contacts in)\n", now);
        }
        if (now - readySince < 1.5 || now - app.shownAt < laterWork)
            return;
        settledAt = now;
        app.timing = false;
        worstStall = probe.longest();
        probe.stop();
        stored = store.storedMessages().size();
        watch.stop();
        QCoreApplication::quit();
    });
    const int code = runApplicationIn(app, [&](AppDelegate &made) {
        delegate = &made;
        watch.start(20);
    });
    if (code != 0 || settledAt == 0)
        return code != 0 ? code : 3;

    const double goal = stored >= 500000 ? 100 : 50;
    const Held held = app.longest;
    const double worst = std::max(held.milliseconds, double(worstStall.milliseconds));
    struct Row {
        QString what, value, goal, mark, detail;
    };
    QList<Row> rows;
    // The probe counts a stall from one heartbeat to the next (events one
    // after another without a turn between count as one); the longest
    // outermost event is what to look at.
    QString detail;
    if (!held.what.isEmpty())
        detail = QStringLiteral("(longest: %1, %2, %3 on a processor, %4 waiting for one)")
                     .arg(held.what, ms(held.milliseconds), ms(held.cpuMilliseconds), ms(held.queuedMilliseconds));
    rows.append({QStringLiteral("the real start: longest stall from shown until settled"), ms(worst),
                 QStringLiteral("< %1 ms").arg(goal), worst < goal ? QStringLiteral("ok") : QStringLiteral("MISSED"), detail});
    rows.append({QStringLiteral("  the window shown after"),
                 QStringLiteral("%1 (%2 on a processor)").arg(ms((app.shownAt - startedAt) * 1000), ms(beforeShownCpu * 1000)),
                 {}, {}, {}});
    if (app.paintedAt > 0)
        rows.append({QStringLiteral("  its first paint after"), ms((app.paintedAt - startedAt) * 1000), {}, {}, {}});
    rows.append({QStringLiteral("  settled after"), ms((settledAt - startedAt) * 1000), {}, {}, {}});

    std::printf("real start: %lld stored messages, load average %s, cores %s\n", static_cast<long long>(stored),
                qPrintable(bench::loadAverage()), qPrintable(bench::coresUsed()));
    for (const Row &r : std::as_const(rows)) {
        const QString value = r.detail.isEmpty() ? r.value : r.value + QStringLiteral("  ") + r.detail;
        std::printf("  %-54s %-48s %-10s%s\n", qPrintable(r.what), qPrintable(value), qPrintable(r.goal),
                    r.mark.isEmpty() ? "" : qPrintable(QStringLiteral("  ") + r.mark));
    }
    std::fflush(stdout);
    if (const QString table = qEnvironmentVariable("BENCH_TABLE"); !table.isEmpty()) {
        QFile out(table);
        const bool fresh = !out.exists();
        if (out.open(QIODevice::WriteOnly | QIODevice::Append)) {
            if (fresh)
                out.write(QStringLiteral("#\t%1\t%2\t%3\t%4\n")
                              .arg(stored)
                              .arg(QGuiApplication::platformName(), bench::loadAverage(), bench::coresUsed())
                              .toUtf8());
            for (const Row &r : std::as_const(rows))
                out.write(QStringList{r.what, r.value, r.goal, r.mark, r.detail}.join(QLatin1Char('\t')).toUtf8() + '\n');
        }
    }
    return worst < goal ? 0 : 1;
}
