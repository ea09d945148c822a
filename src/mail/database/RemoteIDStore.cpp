/*
 * Maps text ids to numbers and back through one SQLite table keyed by account, label and remote
 * id. localIDs first looks up everything it is given, then opens a transaction just for the ids
 * still missing, in which it looks again, takes the highest number and inserts. Both list calls
 * hold m_lock while they use the shared connection, and the single-id calls go through them. A
 * database failure while numbering leaves localIDs as Failure, while in remoteIDs it costs one
 * batch of results.
 */
#include "mail/database/RemoteIDStore.h"

#include "mail/database/MailDatabase.h"
#include "platform/base/Logging.h"

#include <QCoreApplication>
#include <QSet>

namespace qb {

namespace {

// Each id is a bound parameter next to the account and the label, so a full batch binds 402
// values. This keeps a statement below SQLite's cap on bound parameters however long the caller's
// list is.
constexpr qsizetype batchSize = 400;

} // namespace

RemoteIDStore::Failure::Failure(const QString &detail)
    : Error(QCoreApplication::translate("RemoteIDStore", "Messages could not be numbered on this device."), detail)
{
}

// Never throws for a file that can't be opened: m_database stays null, isOpen() tells so, and the
// list calls throw Failure once they are asked for something.
RemoteIDStore::RemoteIDStore(const QString &path)
{
    try {
        m_database = std::make_unique<MailDatabase>(path, false);
    } catch (const std::exception &e) {
        qCWarning(lcMail) << "remote ids: could not open" << priv(path) << ":" << e.what();
        return;
    }
    try {
        // The primary key allows one row per remote id. The index serves the search by number and
        // MAX(local), but it is not unique: that two ids never share a number rests on localIDs
        // choosing numbers inside its transaction.
        m_database->execute(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS ids (account TEXT NOT NULL, label TEXT NOT NULL, remote TEXT NOT NULL, "
            "local INTEGER NOT NULL, PRIMARY KEY (account, label, remote));\n"
            "CREATE INDEX IF NOT EXISTS ids_local ON ids(account, label, local);"));
    } catch (const MailDatabase::Failure &) {
        // Another process may hold the lock while making the same tables; the
        // statements below fail plainly if the tables are really missing.
    }
}

// Defined here because the header only declares MailDatabase, and destroying the unique_ptr needs
// the whole type.
RemoteIDStore::~RemoteIDStore() = default;

// Adds what it finds to `into` without clearing it; ids with no row are simply absent. The caller
// holds m_lock and has made sure that the database is open. 900 ids run as three statements, of
// 400, 400 and 100.
void RemoteIDStore::lookUp(const QString &account, const QString &label, const QStringList &ids,
                           QHash<QString, quint32> &into)
{
    for (qsizetype start = 0; start < ids.size(); start += batchSize) {
        const auto batch = ids.mid(start, batchSize);
        // The order must follow the question marks: account, label, then the ids of the batch.
        MailDatabase::Values values{account, label};
        values.append(MailDatabase::textValues(batch));
        auto st = m_database->prepare(
            QStringLiteral("SELECT remote, local FROM ids WHERE account = ? AND label = ? AND remote IN (")
                + MailDatabase::placeholders(batch.size()) + QLatin1Char(')'),
            values);
        while (st.step())
            into.insert(st.text(0), quint32(st.integer(1)));
    }
}

QHash<QString, quint32> RemoteIDStore::localIDs(const QString &account, const QString &label,
                                                const QStringList &remoteIDs)
{
    // Tested before the lock and the open check, so an empty request succeeds even when the file
    // is not open.
    if (remoteIDs.isEmpty())
        return {};
    std::lock_guard guard(m_lock);
    if (!m_database)
        throw Failure(QStringLiteral("remote-ids.sqlite is not open"));

    QHash<QString, quint32> result;
    // Most calls find every id already numbered: look them up without the write lock.
    try {
        lookUp(account, label, remoteIDs, result);
    } catch (const MailDatabase::Failure &e) {
        throw Failure(e.description());
    }
    QStringList missing;
    // An id given twice is listed once, and `missing` keeps the caller's order, so new numbers
    // rise in that order.
    QSet<QString> seen;
    for (const auto &id : remoteIDs)
        if (!result.contains(id) && !seen.contains(id)) {
            seen.insert(id);
            missing.append(id);
        }
    if (missing.isEmpty())
        return result;
    // m_lock is held here and is not recursive, so the hook must not call back into this store.
    if (m_beforeNumbering)
        m_beforeNumbering();

    // Look up again, read the highest number and insert, all under the
    // write lock, so that a number handed out here is the one stored even
    // when another process numbered some of these ids meanwhile.
    QHash<QString, quint32> numbered;
    try {
        m_database->transaction([&] {
            lookUp(account, label, missing, numbered);
            qint64 highest = 0;
            {
                auto st = m_database->prepare(QStringLiteral("SELECT MAX(local) FROM ids WHERE account = ? AND label = ?"),
                                              {account, label});
                // MAX over no rows yields one row holding NULL, which becomes 0 here, so the first
                // number of a new account and label is 1.
                if (st.step())
                    highest = st.optionalInteger(0).value_or(0);
            }
            qint64 next = highest + 1;
            auto insert = m_database->prepare(
                QStringLiteral("INSERT OR IGNORE INTO ids (account, label, remote, local) VALUES (?, ?, ?, ?)"));
            for (const auto &id : missing) {
                if (numbered.contains(id))
                    continue;
                // Once the range is used up the remaining ids get no entry, instead of wrapping
                // round to 0 or to a number in use.
                if (next > qint64(highestNumber))
                    break;
                // One prepared statement serves all the inserts, and SQLite wants it reset before
                // values are bound again.
                insert.reset();
                insert.bind({account, label, id, MailDatabase::Value::integer(next)});
                insert.step();
                // The number counts as used only when a row went in. With 7 as the highest, two
                // new ids get 8 and 9; if the first insert is ignored, the second id gets 8.
                if (m_database->changes() == 1) {
                    numbered.insert(id, quint32(next));
                    ++next;
                } else {
                    // Ignored: the id has a row after all; use what is stored.
                    auto back = m_database->prepare(
                        QStringLiteral("SELECT local FROM ids WHERE account = ? AND label = ? AND remote = ?"),
                        {account, label, id});
                    if (!back.step())
                        throw MailDatabase::Failure(QStringLiteral("an ignored number has no row"));
                    numbered.insert(id, quint32(back.integer(0)));
                }
            }
        });
    } catch (const MailDatabase::Failure &e) {
        throw Failure(e.description());
    }
    // Reached only after the transaction returned without a failure, so numbers from a failed one
    // never get to the caller.
    result.insert(numbered);
    return result;
}

QHash<quint32, QString> RemoteIDStore::remoteIDs(const QString &account, const QString &label,
                                                 const QList<quint32> &numbers)
{
    if (numbers.isEmpty())
        return {};
    std::lock_guard guard(m_lock);
    if (!m_database)
        throw Failure(QStringLiteral("remote-ids.sqlite is not open"));
    QHash<quint32, QString> result;
    for (qsizetype start = 0; start < numbers.size(); start += batchSize) {
        const auto batch = numbers.mid(start, batchSize);
        MailDatabase::Values values{account, label};
        for (auto n : batch)
            values.append(MailDatabase::Value::integer(qint64(n)));
        try {
            auto st = m_database->prepare(
                QStringLiteral("SELECT local, remote FROM ids WHERE account = ? AND label = ? AND local IN (")
                    + MailDatabase::placeholders(batch.size()) + QLatin1Char(')'),
                values);
            // Rows are gathered apart and merged once the batch has been read through, so a batch
            // that fails halfway adds nothing.
            QHash<quint32, QString> rows;
            while (st.step())
                rows.insert(quint32(st.integer(0)), st.text(1));
            result.insert(rows);
        } catch (const MailDatabase::Failure &) {
            // This batch finds nothing; the others still run.
        }
    }
    return result;
}

quint32 RemoteIDStore::localID(const QString &account, const QString &label, const QString &remoteID)
{
    // An id that was left out because the numbers ran out gives 0; a Failure from localIDs passes
    // through.
    return localIDs(account, label, {remoteID}).value(remoteID, 0);
}

std::optional<QString> RemoteIDStore::remoteID(const QString &account, const QString &label, quint32 number)
{
    const auto map = remoteIDs(account, label, {number});
    const auto it = map.constFind(number);
    if (it == map.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace qb
