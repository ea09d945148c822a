// The "later" table: scheduled sends, kept drafts, snoozes, follow-ups,
// woken messages, tracked messages and their activity.
#include "mail/database/MailCache.h"

#include "platform/base/Logging.h"

namespace qb {

// Stores, deletes, claims and reads JSON rows addressed by a kind and an id. Changes run as jobs
// on m_queue: the coroutines await the job, while the blocking forms wait for it in the calling
// thread. A claim is a second row with the same id under claimKind(kind), which is why releasing
// one is a plain delete and leaves the message's own row alone.
void MailCache::writeLater(MailDatabase &db, const QString &kind, const QString &id, const QJsonObject &value)
{
    const QByteArray bytes = QJsonDocument(value).toJson(QJsonDocument::Compact);
    db.run(QStringLiteral("INSERT OR REPLACE INTO later (kind, id, json) VALUES (?, ?, ?)"),
           {kind, id, MailDatabase::Value::blob(bytes)});
}

// The parameters are taken by value because the coroutine can outlive the caller's arguments while
// it is suspended.
QCoro::Task<bool> MailCache::saveLaterJson(QJsonObject value, QString kind, QString id)
{
    // The job is a named local: g++ 12 mishandles lambda temporaries inside co_await.
    auto job = [this, value, kind, id] {
        return write("a message for later", [&](MailDatabase &db) { writeLater(db, kind, id, value); });
    };
    const bool stored = co_await m_queue->run(std::move(job));
    co_return stored;
}

// make is called inside the job, so the JSON shows the state at the time of writing, not of the
// call. Whatever it captures must live until then.
QCoro::Task<bool> MailCache::saveLaterMade(std::function<QJsonObject()> make, QString kind, QString id)
{
    auto job = [this, make = std::move(make), kind, id] {
        return write("a message for later", [&](MailDatabase &db) { writeLater(db, kind, id, make()); });
    };
    const bool stored = co_await m_queue->run(std::move(job));
    co_return stored;
}

bool MailCache::saveLaterJsonBlocking(const QJsonObject &value, const QString &kind, const QString &id)
{
    // Capturing by reference works because the call waits for the job's result, so the arguments
    // outlive it.
    return m_queue->runBlocking([&] {
        return write("a message for later", [&](MailDatabase &db) { writeLater(db, kind, id, value); });
    });
}

// A DELETE that matches no row is not an error in SQLite, so true does not prove that the row
// existed.
QCoro::Task<bool> MailCache::deleteLater(QString kind, QString id)
{
    auto job = [this, kind, id] {
        return write("a message for later", [&](MailDatabase &db) {
            db.run(QStringLiteral("DELETE FROM later WHERE kind = ? AND id = ?"), {kind, id});
        });
    };
    const bool deleted = co_await m_queue->run(std::move(job));
    co_return deleted;
}

bool MailCache::deleteLaterBlocking(const QString &kind, const QString &id)
{
    return m_queue->runBlocking([&] {
        return write("a message for later", [&](MailDatabase &db) {
            db.run(QStringLiteral("DELETE FROM later WHERE kind = ? AND id = ?"), {kind, id});
        });
    });
}

// Looking for the message, checking an earlier claim and writing the new one share a transaction,
// so the decision and the write stand or fall together. The caller's stands decides whether an
// earlier claim still counts.
QCoro::Task<MailCache::LaterClaim> MailCache::claimLater(QString kind, QString id, QJsonObject claim,
                                                        std::function<bool(const QJsonObject &)> stands)
{
    auto job = [this, kind, id, claim, stands] {
        LaterClaim result;
        const bool written = transaction("a claim on a message for later", [&](MailDatabase &db) {
            result = {};
            {
                // The inner block ends this statement before the next one is prepared.
                auto row = db.prepare(QStringLiteral("SELECT json FROM later WHERE kind = ? AND id = ?"), {kind, id});
                if (!row.step()) {
                    result.outcome = LaterClaim::Outcome::gone;
                    return;
                }
                result.row = row.bytes(0).value_or(QByteArray());
            }
            {
                auto earlier = db.prepare(QStringLiteral("SELECT json FROM later WHERE kind = ? AND id = ?"),
                                          {claimKind(kind), id});
                // Unreadable JSON reaches stands as an empty object.
                if (earlier.step()
                    && stands(QJsonDocument::fromJson(earlier.bytes(0).value_or(QByteArray())).object())) {
                    // Also drops the row read above, so a caller that finds the message held gets
                    // no content.
                    result = {LaterClaim::Outcome::held, {}};
                    return;
                }
            }
            // Replaces an earlier claim that no longer stands.
            writeLater(db, claimKind(kind), id, claim);
            result.outcome = LaterClaim::Outcome::taken;
        });
        // The outcome may already say taken when the transaction fails, so it is reset and no
        // claim is reported that was not stored.
        if (!written)
            result = {};
        return result;
    };
    const LaterClaim claimed = co_await m_queue->run(std::move(job));
    co_return claimed;
}

bool MailCache::releaseLaterBlocking(const QString &kind, const QString &id)
{
    return deleteLaterBlocking(claimKind(kind), id);
}

QList<QByteArray> MailCache::loadLaterJson(const QString &kind) const
{
    QList<QByteArray> rows;
    if (!m_database)
        return rows;
    try {
        // A connection of its own: the shared one, read while the queue is
        // inside a transaction, shows what it has not committed yet (and
        // gives nothing when that transaction is rolled back meanwhile).
        const std::unique_ptr<MailDatabase> reader = ownReader();
        // The statement is declared after its connection and so is destroyed before it.
        MailDatabase &db = reader ? *reader : *m_database;
        auto st = db.prepare(QStringLiteral("SELECT json FROM later WHERE kind = ?"), {kind});
        while (st.step())
            rows.append(st.bytes(0).value_or(QByteArray()));
    } catch (const std::exception &e) {
        noteFailure(e);
        // Rows read before the failure are dropped: the caller gets the full list or an empty one.
        return {};
    }
    return rows;
}

} // namespace qb
