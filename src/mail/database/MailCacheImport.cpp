// Taking in the older JSON files that earlier versions kept beside mail.sqlite.
#include "mail/database/MailCache.h"
#include "mail/database/MailCacheSearchIndex.h"

#include "mail/model/MailMessage.h"
#include "platform/base/Logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qb {

namespace {

// Moves the old JSON files into the database, in two passes over the folders that
// oldAccountFolders gives. importOldFiles stores an account's folder list first and then its
// message listings; importOldBodies takes the message bodies. The second pass finds its accounts
// and folders in the database, so an account has to be stored there before its bodies can be
// matched. In both passes a source file is removed after its data has been stored, so a failed
// write leaves it on disk for another run.
std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Hidden and system entries count as content here, so a folder holding just a dotfile stays.
void removeIfEmpty(const QString &path)
{
    QDir dir(path);
    if (!dir.exists())
        return;
    if (dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty())
        QDir().rmdir(path);
}

// An unsigned 32-bit decimal: digits, leading zeros and one leading "+" allowed.
std::optional<quint32> readUID(const QString &text)
{
    QStringView s(text);
    if (s.startsWith(QLatin1Char('+')))
        s = s.mid(1);
    if (s.isEmpty())
        return std::nullopt;
    quint64 v = 0;
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // The limit is checked after every digit, so v is at most 4294967295 before the
        // multiplication and cannot overflow 64 bits. "+007" gives 7, while "4294967296" and a
        // lone "+" give none.
        v = v * 10 + quint64(c.unicode() - '0');
        if (v > 4294967295ull)
            return std::nullopt;
    }
    return quint32(v);
}

QString describe(const std::exception &e)
{
    // The pointer form of dynamic_cast gives null for other exception types, which then fall back
    // to what().
    if (auto f = dynamic_cast<const MailDatabase::Failure *>(&e))
        return f->description();
    return QString::fromUtf8(e.what());
}

} // namespace

// Without folders.json an account is skipped, because the folder ids in it are what lead to the
// listing files.
void MailCache::importOldFiles()
{
    if (!m_database)
        return;
    auto &db = *m_database;
    for (const auto &a : oldAccountFolders()) {
        const QString accountFolder = m_root + QLatin1Char('/') + a;
        const QString foldersFile = accountFolder + QStringLiteral("/folders.json");
        const auto bytes = readFile(foldersFile);
        if (!bytes)
            continue;
        QList<MailFolder> folders;
        try {
            folders = json::decodeBytes<QList<MailFolder>>(*bytes);
        } catch (const std::exception &) {
            continue;
        }
        if (folders.isEmpty())
            continue;
        // The first folder's account stands for the whole list. The check for an empty list above
        // must come first, since first() needs an element.
        const QString accountID = folders.first().accountID();

        // Turns a thrown failure into false, so one account's trouble is logged and the loop can
        // go on to the next.
        auto inTransaction = [&](const std::function<void()> &work) -> bool {
            try {
                db.transaction(work);
                return true;
            } catch (const std::exception &e) {
                qCCritical(lcMail).noquote() << "cache: could not take the old files in:" << describe(e);
                return false;
            }
        };

        // The folder list goes in with its own transaction, before any listing; if it fails, none
        // of this account's files are touched.
        if (!inTransaction([&] { saveFoldersNow(db, accountID, folders); }))
            continue;
        bool stopped = false;
        for (const auto &folder : folders) {
            const QString listingFile = accountFolder + QLatin1Char('/') + oldName(folder.id()) + QStringLiteral(".json");
            const auto listingBytes = readFile(listingFile);
            if (!listingBytes)
                continue;
            Folder listing;
            try {
                listing = json::decodeBytes<Folder>(*listingBytes);
            } catch (const std::exception &) {
                continue;
            }
            // One transaction per listing, so finished ones stay stored when a later one fails. If
            // the third of five fails, the first two files are gone and the other three wait for
            // another run, which passes over the missing two.
            if (!inTransaction([&] { saveListingNow(db, listing, folder.id(), accountID, m_indexesForSearch); })) {
                stopped = true;
                break;
            }
            QFile::remove(listingFile);
        }
        // Removed last, since another run needs this file to reach the listings that are left.
        if (!stopped)
            QFile::remove(foldersFile);
    }
}

// Expects the folders table to be filled already: the account id and the folder ids both come from
// the database.
void MailCache::importOldBodies()
{
    if (!m_database)
        return;
    auto &db = *m_database;
    for (const auto &a : oldAccountFolders()) {
        const QString accountFolder = m_root + QLatin1Char('/') + a;
        QStringList accounts;
        try {
            auto st = db.prepare(QStringLiteral("SELECT DISTINCT account FROM folders"));
            while (st.step())
                accounts << st.text(0);
        } catch (const std::exception &) {
            // A failed query may have left part of the list; clearing it makes the account count
            // as unknown, and its files stay.
            accounts.clear();
        }
        std::optional<QString> accountID;
        // Old names are not turned back into ids. Each known id is put through oldName and
        // compared with the folder on disk.
        for (const auto &id : accounts)
            if (oldName(id) == a) {
                accountID = id;
                break;
            }
        if (!accountID) {
            removeIfEmpty(accountFolder);
            continue;
        }
        const QString bodiesFolder = accountFolder + QStringLiteral("/bodies");
        QDir bodiesDir(bodiesFolder);
        if (!bodiesDir.exists()) {
            removeIfEmpty(accountFolder);
            continue;
        }
        QHash<QString, QString> folderByOldName;
        for (const auto &f : folders(*accountID))
            folderByOldName.insert(oldName(f.id()), f.id());

        for (const auto &entry : bodiesDir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort)) {
            const auto it = folderByOldName.constFind(entry.fileName());
            // Nothing in the database belongs to this name, so the entry is deleted with all it
            // holds.
            if (it == folderByOldName.constEnd()) {
                if (entry.isDir())
                    QDir(entry.filePath()).removeRecursively();
                else
                    QFile::remove(entry.filePath());
                continue;
            }
            const QString folderID = *it;
            bool failed = false;
            const auto files = QDir(entry.filePath()).entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort);
            for (const auto &file : files) {
                // Accepts names such as "12.json"; a second dot, as in "12.tmp.json", rules a file
                // out.
                if (file.suffix() != QLatin1String("json") || file.fileName().count(QLatin1Char('.')) != 1)
                    continue;
                const auto uid = readUID(file.completeBaseName());
                if (!uid)
                    continue;
                const auto bytes = readFile(file.filePath());
                if (!bytes)
                    continue;
                try {
                    // The id is built from the parsed number, so "007.json" becomes the folder id,
                    // "|" and "7". OR IGNORE lets a row already stored win over the old file. The
                    // time is kept in seconds with a fraction: 1500 ms becomes 1.5.
                    db.run(QStringLiteral("INSERT OR IGNORE INTO bodies (id, account, folder, json, saved) VALUES (?, ?, ?, ?, ?)"),
                           {folderID + QLatin1Char('|') + QString::number(*uid), *accountID, folderID,
                            MailDatabase::Value::blob(*bytes),
                            MailDatabase::Value::real(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0)});
                } catch (const std::exception &e) {
                    qCCritical(lcMail).noquote() << "cache: could not take an old body in:" << describe(e);
                    failed = true;
                    // Leaves this file in place and goes on with the others; the flag keeps the
                    // folder from being deleted below.
                    continue;
                }
                // A body taken in after its listing gives its document the
                // body text, as storing a body does; when that fails the
                // document keeps an empty body and the body itself is stored.
                if (m_indexesForSearch && db.changes() == 1) {
                    try {
                        m_searchIndex->fillSearchBody(db, folderID + QLatin1Char('|') + QString::number(*uid),
                                       RemoteBody::fromJson(json::parseObject(*bytes)));
                    } catch (const std::exception &) {
                    }
                }
                // Reached also when the row was already there, as the old copy is then no longer
                // needed.
                QFile::remove(file.filePath());
            }
            // Files skipped above for their name go with the folder.
            if (!failed)
                QDir(entry.filePath()).removeRecursively();
        }
        // The inner folder goes first, otherwise the account folder could not be empty.
        removeIfEmpty(bodiesFolder);
        removeIfEmpty(accountFolder);
    }
}

} // namespace qb
