// The built program started as root, as on a fresh machine's first login or
// under CI: the web engine starts its first page and the program lives on.
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

using namespace qb::test;
using namespace std::chrono_literals;

namespace {

// The web engine's helper processes started by `parent`.
bool hasWebEngineChild(qint64 parent)
{
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &pid : pids) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold spaces, the parent follows its ')'.
        const QByteArray line = stat.readAll();
        const int close = line.lastIndexOf(')');
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (close < 0 || rest.size() < 2 || rest[1].toLongLong() != parent)
            continue;
        if (line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1).startsWith("QtWebEngine"))
            return true;
    }
    return false;
}

} // namespace

using RootStartTest = TempPathsTest;

TEST_F(RootStartTest, TheProgramStartsItsWebEngineAsRootAndSaysItsSandboxIsOff)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const QDir home(root());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The program decides this itself, as on a machine where nobody set it.
    env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    env.remove(QStringLiteral("QUILLBOX_ROOT"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = home.filePath(QString::fromLatin1(name).toLower());
        ASSERT_TRUE(QDir().mkpath(dir));
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QString::fromLatin1(name), dir);
    }
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::SeparateChannels);
    app.start(quillboxExecutable(), {});
    ASSERT_TRUE(app.waitForStarted(10000)) << app.errorString().toStdString();
    // The message web views are made at launch: the engine's helper
    // starts, or the program dies trying.
    const bool started = waitUntil([&] { return app.state() != QProcess::Running || hasWebEngineChild(app.processId()); }, 60s);
    const QString err = QString::fromUtf8(app.readAllStandardError());
    ASSERT_TRUE(started) << "no web engine after a minute";
    ASSERT_EQ(app.state(), QProcess::Running) << "the program died: " << err.right(2000).toStdString();
    // It keeps running with its page, and quits as asked.
    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(30000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    const QString all = err + QString::fromUtf8(app.readAllStandardError());
    const QStringList said = all.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("sandbox can't run")));
    EXPECT_EQ(said.size(), 1) << all.right(2000).toStdString();
}
