/*
 * Gives tests waits that keep the event loop turning, a capture of log messages and a scratch root
 * for the application's paths. Each waitPast function starts a probe of its own kind and passes
 * waitUntil a condition that the probe fulfils; waitUntil turns the loop through LoopTurns between
 * checks. LogCapture installs a message handler whose list and settings are shared by the whole
 * process, so only one capture may exist at a time.
 */
#include "TestSupport.h"

#include "platform/base/AppPaths.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>

namespace qb::test {

LoopTurns::LoopTurns()
{
    // A thread with no event loop has nothing to sleep on.
    if (!QAbstractEventDispatcher::instance())
        return;
    // The repeating tick wakes a sleeping turn() at least about every 5 ms, so that waitUntil
    // looks at its condition and deadline again even when nothing else happens.
    m_tick = std::make_unique<QTimer>();
    m_tick->setTimerType(Qt::PreciseTimer);
    m_tick->start(5);
}

LoopTurns::~LoopTurns() = default;

void LoopTurns::turn()
{
    // The timed processEvents never sleeps (it drops WaitForMoreEvents), so
    // a wait built on it alone keeps a core busy the whole time: sleep until
    // something happens, then take what it set off until the loop is idle.
    if (m_tick)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    // A timeout shorter than leastWaitGuard is raised to it.
    QDeadlineTimer deadline(std::max(timeout, leastWaitGuard));
    LoopTurns turns;
    // The condition is asked before the deadline, so one that came true during the last turn still
    // counts.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        turns.turn();
    }
    return true;
}

void spinFor(std::chrono::milliseconds duration)
{
    if (!QAbstractEventDispatcher::instance()) {
        // A negative duration becomes 0 first; cast to unsigned as it is, it would sleep for ages.
        QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, duration.count())));
        return;
    }
    // Not until the clock says so but until a timer of that length has
    // fired: a loaded machine may hand the loop no turn at all in the time.
    if (!waitPastTimers(duration))
        ADD_FAILURE() << "the event loop did not come round in " << duration.count() << " ms and more";
}

namespace {

// Long enough for any loop that still turns; a hang guard only.
constexpr std::chrono::milliseconds pastGuard = std::chrono::minutes(2);

bool deliveredAfter(bool ended)
{
    // Handlers that ran beside the probe may have posted more events; these go out before the test
    // looks at the result.
    if (ended)
        QCoreApplication::sendPostedEvents();
    return ended;
}

} // namespace

bool waitPastTimers(std::chrono::milliseconds span)
{
    bool fired = false;
    QTimer probe;
    probe.setSingleShot(true);
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] { fired = true; });
    probe.start(span);
    return deliveredAfter(waitUntil([&] { return fired; }, span + pastGuard));
}

bool waitPastPostedEvents()
{
    bool ran = false;
    QObject receiver;
    // Qt delivers events of equal priority in the order they were posted, so when this call runs,
    // those posted to this thread before it have been handled.
    QMetaObject::invokeMethod(&receiver, [&] { ran = true; }, Qt::QueuedConnection);
    return deliveredAfter(waitUntil([&] { return ran; }, pastGuard));
}

bool waitPastClock(ClockKind kind, std::chrono::milliseconds span)
{
    bool fired = false;
    ClockTimer probe(kind);
    QObject::connect(&probe, &ClockTimer::timeout, [&] { fired = true; });
    probe.start(span);
    return deliveredAfter(waitUntil([&] { return fired; }, span + pastGuard));
}

bool waitPastAnimations(std::chrono::milliseconds span)
{
    bool ended = false;
    // Animations advance on Qt's own animation clock, so a plain timer of the same length could
    // fire before they end; the probe is an animation itself.
    QVariantAnimation probe;
    probe.setStartValue(0.0);
    probe.setEndValue(1.0);
    probe.setDuration(int(span.count()));
    QObject::connect(&probe, &QAbstractAnimation::finished, [&] { ended = true; });
    probe.start();
    return deliveredAfter(waitUntil([&] { return ended; }, span + pastGuard));
}

int openDescriptors()
{
    // Sockets and pipes show up here as links to nothing, which QDir lists only with System. The
    // listing's own descriptor is counted too, so compare two counts.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

namespace {

QMutex logLock;
QStringList *logged = nullptr;
bool loggedMailOnly = true;
QtMessageHandler replacedHandler = nullptr;

void gatherLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker locker(&logLock);
        // Messages can come from any thread, hence the lock. The category must match exactly: a
        // subcategory's lines are left out.
        if (logged
            && (!loggedMailOnly || (context.category && QByteArrayView(context.category) == "quillbox.mail")))
            logged->append(message);
    }
    // Debug and info lines end here; warnings and worse still reach the earlier handler, called
    // after the lock is released.
    if (replacedHandler && (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg))
        replacedHandler(type, context, message);
}

} // namespace

LogCapture::LogCapture(Lines which) : m_which(which)
{
    {
        QMutexLocker locker(&logLock);
        logged = new QStringList;
        loggedMailOnly = which != Lines::all;
    }
    replacedHandler = qInstallMessageHandler(gatherLog);
    if (which == Lines::mailWithDebug)
        QLoggingCategory::setFilterRules(QStringLiteral("quillbox.mail.debug=true"));
}

LogCapture::~LogCapture()
{
    // The handler is put back before the list goes; a thread still inside gatherLog then finds
    // either the list or null, under the lock.
    qInstallMessageHandler(replacedHandler);
    if (m_which == Lines::mailWithDebug)
        QLoggingCategory::setFilterRules(QString());
    QMutexLocker locker(&logLock);
    delete logged;
    logged = nullptr;
}

QStringList LogCapture::lines() const
{
    QMutexLocker locker(&logLock);
    return logged ? *logged : QStringList();
}

int LogCapture::count(const QString &fragment) const
{
    int n = 0;
    // lines() returns a copy, so the lock isn't held during the search. A line holding the
    // fragment twice counts once.
    for (const QString &line : lines())
        if (line.contains(fragment))
            ++n;
    return n;
}

void TempPathsTest::SetUp()
{
    m_dir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_dir->isValid());
    m_previousRoot = AppPaths::root();
    AppPaths::setRoot(m_dir->path());
}

void TempPathsTest::TearDown()
{
    // The earlier root returns before the folder is deleted, so the paths don't point into a
    // removed folder.
    AppPaths::setRoot(m_previousRoot);
    m_dir.reset();
}

QString sourceDir()
{
    const auto env = qEnvironmentVariable("QB_SOURCE_DIR");
    return env.isEmpty() ? QStringLiteral(QB_SOURCE_DIR_DEFAULT) : env;
}

QString nodeModulesDir()
{
    return sourceDir() + QStringLiteral("/tests/node/node_modules");
}

QString quillboxExecutable()
{
    return qEnvironmentVariable("QB_QUILLBOX_EXE");
}

} // namespace qb::test
