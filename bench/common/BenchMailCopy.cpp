/*
 * Makes a private copy of a prepared mail database and readies it for a run. The database file and
 * its write-ahead log are copied first; then the copy is opened, its folders are saved again with
 * roles worked out from their paths, and the accounts that have folders are collected. The
 * temporary folder belongs to the returned value and goes away with it, so the caller must keep
 * that value for as long as it uses the copy.
 */
#include "common/BenchMailCopy.h"

#include "mail/database/MailCache.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace qb::bench {

namespace {

// Matches the whole path exactly; anything else, a subfolder of Archive included, is a custom
// folder.
MailFolder::Role roleOf(const QString &path)
{
    static const QHash<QString, MailFolder::Role> roles = {
        {QStringLiteral("INBOX"), MailFolder::Role::inbox},     {QStringLiteral("Sent"), MailFolder::Role::sent},
        {QStringLiteral("Archive"), MailFolder::Role::archive}, {QStringLiteral("Drafts"), MailFolder::Role::drafts},
        {QStringLiteral("Junk"), MailFolder::Role::spam},       {QStringLiteral("Trash"), MailFolder::Role::trash},
    };
    return roles.value(path, MailFolder::Role::custom);
}

} // namespace

std::optional<BenchMail> copyBenchMail(const QString &workDir, const QString &corpusJson)
{
    const QString source = workDir + QStringLiteral("/Mail");
    if (!QFile::exists(source + QStringLiteral("/mail.sqlite"))) {
        std::fprintf(stderr, "no mail database in %s: run bench_database CORPUS --work DIR --no-bodies first\n",
                     qPrintable(source));
        return std::nullopt;
    }
    BenchMail mail;
    mail.copy = std::make_unique<QTemporaryDir>(workDir + QStringLiteral("/run-XXXXXX"));
    mail.root = mail.copy->path() + QStringLiteral("/Mail");
    if (!mail.copy->isValid() || !QDir().mkpath(mail.root)) {
        std::fprintf(stderr, "could not make a folder for the copy under %s\n", qPrintable(workDir));
        return std::nullopt;
    }
    // The write-ahead log holds the last writes until a checkpoint: copied too.
    for (const char *suffix : {"", "-wal"}) {
        // A missing log is passed over, but one that exists and can't be copied ends the run, as
        // the copy would lack its writes.
        const QString file = QStringLiteral("/mail.sqlite") + QLatin1String(suffix);
        if (QFile::exists(source + file) && !QFile::copy(source + file, mail.root + file)) {
            std::fprintf(stderr, "could not copy %s\n", qPrintable(source + file));
            return std::nullopt;
        }
    }

    QJsonObject corpus;
    if (!corpusJson.isEmpty()) {
        QFile f(corpusJson);
        if (f.open(QIODevice::ReadOnly))
            corpus = QJsonDocument::fromJson(f.readAll()).object();
    }
    MailCache cache(mail.root, false);
    const QJsonArray listed = corpus.value(QStringLiteral("accounts")).toArray();
    for (int i = 1; i <= 8; ++i) {
        const QString id = QStringLiteral("account%1").arg(i);
        QList<MailFolder> folders;
        for (const MailFolder &f : cache.folders(id))
            folders.append(MailFolder(f.id(), f.accountID(), f.serverName, roleOf(f.path), f.path, f.delimiter));
        if (folders.isEmpty())
            continue;
        cache.saveFolders(id, folders);
        MailAccount a;
        a.id = id;
        const QJsonObject entry = i - 1 < listed.size() ? listed[i - 1].toObject() : QJsonObject();
        a.name = entry.value(QStringLiteral("name")).toString(id);
        a.address = entry.value(QStringLiteral("address")).toString(id + QStringLiteral("@example.com"));
        mail.accounts.append(a);
    }
    // The new roles have to be written before the cache closes and the caller opens the copy.
    cache.waitForQueue();
    return mail;
}

} // namespace qb::bench
