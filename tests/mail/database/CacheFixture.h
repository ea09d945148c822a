/*
 * Gives the cache tests their sample messages, folders and bodies, and a fixture that opens a
 * MailCache under the test's temporary root. The cache does its work on a queue, so open() and
 * settle() wait for it before a test looks at the result. scalar() and writeFile() go round the
 * cache, straight to the database and the disk.
 */
#pragma once

#include "mail/database/MailCache.h"
#include "mail/database/MailDatabase.h"
#include "mail/model/MailMessage.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace qb::test {

inline MailMessage makeMessage(const QString &folderID, std::optional<quint32> uid, const QString &subject,
                               double secondsSince1970 = 1700000000, const QString &account = QStringLiteral("acc"))
{
    // With uid 42 in INBOX the id is "INBOX|42". Without a uid the subject takes its place, so two
    // such messages in one folder need different subjects.
    const QString id = uid ? folderID + QLatin1Char('|') + QString::number(*uid)
                           : folderID + QStringLiteral("|local-") + subject;
    MailMessageFields f(id, account);
    f.folderID = folderID;
    f.uid = uid;
    f.subject = subject;
    f.from = MailAddress(QStringLiteral("Ann Example"), QStringLiteral("ann@example.com"));
    f.to = {MailAddress(QString(), QStringLiteral("bob@example.com"))};
    f.snippet = QStringLiteral("preview of ") + subject;
    f.date = Date::fromSecondsSince1970(secondsSince1970);
    f.messageID = QStringLiteral("<%1@example.com>").arg(id);
    return MailMessage(f);
}

inline MailFolder makeFolder(const QString &id, const QString &account = QStringLiteral("acc"),
                             MailFolder::Role role = MailFolder::Role::custom)
{
    return MailFolder(id, account, id, role, id, QStringLiteral("/"));
}

inline RemoteBody makeBody(const QString &text, std::optional<QString> html = std::nullopt)
{
    RemoteBody b;
    b.text = text;
    b.html = std::move(html);
    return b;
}

class CacheTest : public TempPathsTest {
protected:
    QString cacheRoot() const { return root() + QStringLiteral("/Mail"); }
    QString dbPath() const { return cacheRoot() + QStringLiteral("/mail.sqlite"); }
    std::unique_ptr<MailCache> open(bool index = true)
    {
        auto cache = std::make_unique<MailCache>(cacheRoot(), index);
        cache->waitForQueue();
        return cache;
    }
    // Waits until the queue, including an index build, has run dry.
    static void settle(MailCache &cache)
    {
        // One wait may end before the index is ready, so it is repeated, at most 1000 times so
        // that a test cannot hang here.
        for (int i = 0; i < 1000 && !cache.searchIndexReady(); ++i)
            cache.waitForQueue();
        cache.waitForQueue();
    }
    qint64 scalar(const QString &sql, const MailDatabase::Values &values = {}) const
    {
        MailDatabase db(dbPath(), true);
        auto st = db.prepare(sql, values);
        // -1 stands for no row, which keeps it apart from a count of 0.
        return st.step() ? st.integer(0) : -1;
    }
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

} // namespace qb::test
