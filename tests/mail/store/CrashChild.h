#pragma once

// Crashes on purpose: a test runs one test of this executable in a child
// process, waits until the child says it reached the moment of interest,
// and kills it with SIGKILL there; the test then starts again over what the
// child left behind.

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

namespace qb::test {

class CrashChild {
public:
    // Runs `test` ("Suite.Name") alone, with `env` added to this process's environment.
    CrashChild(const QString &test, const QHash<QString, QString> &env)
    {
        auto environment = QProcessEnvironment::systemEnvironment();
        for (auto it = env.cbegin(); it != env.cend(); ++it)
            environment.insert(it.key(), it.value());
        // A killed child cleans nothing up: its temporary files (its bus's
        // folder among them) go with this folder.
        if (m_scratch.isValid())
            environment.insert(QStringLiteral("TMPDIR"), m_scratch.path());
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
    }
    ~CrashChild() { kill(); }
    CrashChild(const CrashChild &) = delete;
    CrashChild &operator=(const CrashChild &) = delete;

    // Runs the event loop until the child printed `marker` (see `tellParent`)
    // or ended; true when the marker came.
    bool waitFor(const QByteArray &marker, std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        const QByteArray line = "crash-child: " + marker + '\n';
        return waitUntil(
                   [&] {
                       m_output += m_process.readAll();
                       return m_output.contains(line) || m_process.state() == QProcess::NotRunning;
                   },
                   timeout)
            && m_output.contains(line);
    }
    // SIGKILL, and waits until the child is gone.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10000);
        m_output += m_process.readAll();
    }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    QString output() const { return QString::fromUtf8(m_output); }

private:
    QTemporaryDir m_scratch; // outlives the child
    QProcess m_process;
    QByteArray m_output;
};

// In the child: tells the parent that `marker` is reached.
inline void tellParent(const char *marker)
{
    std::printf("crash-child: %s\n", marker);
    std::fflush(stdout);
}

} // namespace qb::test
