/*
 * Supplies the benches with mail: it has a script generate a corpus when none was given, picks
 * message files from it and loads them into an IMAP server's inbox.
 */
#include "common/BenchCorpus.h"

#include "platform/base/Async.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <vector>

namespace qb::bench {

QString corpusOrMade(const QString &corpus, const QTemporaryDir &scratch, int count, const char *label)
{
    if (!corpus.isEmpty())
        return corpus;
    const QString made = scratch.filePath(QStringLiteral("corpus"));
    const QString script = test::sourceDir() + QStringLiteral("/bench/make-corpus");
    std::printf("%s: making a corpus of %d messages...\n", label, count);
    // The script can run for long, and buffered output would keep the progress line hidden until
    // it ends.
    std::fflush(stdout);
    // Blocks until the script exits; a script that cannot be started gives a negative code and so
    // stops the program too.
    if (QProcess::execute(script, {QStringLiteral("--out"), made, QStringLiteral("--count"), QString::number(count)})
        != 0)
        qFatal("make-corpus failed");
    return made;
}

QStringList corpusFiles(const QString &dir, int count)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (f.contains(QLatin1String("/cur/")) || f.contains(QLatin1String("/new/")))
            files << f;
    }
    // Directory order is arbitrary; sorting makes the first `count` files the same on each run.
    files.sort();
    return files.mid(0, count);
}

QCoro::Task<void> appendToInbox(std::shared_ptr<imap::ImapServer> server, QStringList files)
{
    std::vector<std::shared_ptr<imap::ImapConnection>> conns;
    for (int i = 0; i < 4; ++i)
        conns.push_back(co_await server->openConnection(QStringLiteral("load%1").arg(i)));
    std::vector<TaskHandle> tasks;
    for (int i = 0; i < 4; ++i) {
        auto c = conns[size_t(i)];
        tasks.push_back(TaskHandle::spawn([c, files, i](CancellationToken) -> QCoro::Task<void> {
            // Connection i takes every fourth file from i on, so connection 1 appends files 1, 5,
            // 9 and so on, and none is sent twice.
            for (qsizetype k = i; k < files.size(); k += 4) {
                QFile f(files[k]);
                if (!f.open(QIODevice::ReadOnly))
                    continue;
                co_await c->append(QStringLiteral("INBOX"), f.readAll());
            }
        }));
    }
    for (auto &t : tasks) {
        co_await t.join();
        if (t.error())
            std::rethrow_exception(t.error());
    }
}

} // namespace qb::bench
