#include "TestSupport.h"

#include "platform/base/AppPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutex>

namespace qb::test {

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

void spinFor(std::chrono::milliseconds duration)
{
    QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

int openDescriptors()
{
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
        if (logged
            && (!loggedMailOnly || (context.category && QByteArrayView(context.category) == "quillbox.mail")))
            logged->append(message);
    }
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
