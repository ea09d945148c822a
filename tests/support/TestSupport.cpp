#include "TestSupport.h"

#include "platform/base/AppPaths.h"

#include <QElapsedTimer>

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

} // namespace qb::test
