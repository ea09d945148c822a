/*
 * Collects Qt log messages in a list while a LogCapture lives, and puts the former handler back
 * afterwards. The list is shared by the process and guarded by a mutex, since messages can come
 * from several threads.
 */
#include "CacheFixture.h"

namespace qb::test {

namespace {
QMutex logMutex;
QStringList logged;
} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&logMutex);
    logged.clear();
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture() { qInstallMessageHandler(m_previous); }

void LogCapture::handler(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    QMutexLocker lock(&logMutex);
    logged.append(msg);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&logMutex);
    return logged;
}

int LogCapture::count(const QString &needle) const
{
    int n = 0;
    for (const auto &l : lines())
        if (l.contains(needle))
            ++n;
    return n;
}

} // namespace qb::test
