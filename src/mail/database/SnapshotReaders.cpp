/*
 * Builds a set of read transactions that agree by comparing the data version a separate probe
 * connection sees before the first begins and after the last has begun. A try that fails or sees a
 * change ends all the transactions and starts over, up to five times, after which the first reader
 * goes on alone. close() ends what open() began, and the destructor calls it.
 */
#include "mail/database/SnapshotReaders.h"

namespace qb {

std::optional<qint64> dataVersion(MailDatabase &db)
{
    auto st = db.prepare(QStringLiteral("PRAGMA data_version"));
    return st.step() ? st.optionalInteger(0) : std::nullopt;
}

namespace {

constexpr int tries = 5;

qint64 versionOrFail(MailDatabase &db)
{
    // An unreadable version can't be compared, so it fails the try rather than passing for
    // unchanged.
    if (const std::optional<qint64> v = dataVersion(db))
        return *v;
    throw MailDatabase::Failure(QStringLiteral("no data version"));
}

// A read transaction holds its snapshot from its first read on.
void beginRead(MailDatabase &db)
{
    db.execute(QStringLiteral("BEGIN"));
    auto st = db.prepare(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1"));
    st.step();
}

// COMMIT fails on a reader whose transaction never began, as after a try that stopped early. The
// failure is swallowed so that the remaining readers are still ended and the destructor doesn't
// throw.
void endRead(MailDatabase &db)
{
    try {
        db.execute(QStringLiteral("COMMIT"));
    } catch (const std::exception &) {
    }
}

} // namespace

SnapshotReaders SnapshotReaders::open(const QString &path, int count, const std::function<void(int)> &between)
{
    SnapshotReaders out;
    // Outside the try: with no first reader there is nothing to return, so this failure goes to
    // the caller.
    out.m_readers.push_back(std::make_unique<MailDatabase>(path, true));
    std::unique_ptr<MailDatabase> probe;
    try {
        for (int i = 1; i < count; ++i)
            out.m_readers.push_back(std::make_unique<MailDatabase>(path, true));
        if (count > 1)
            probe = std::make_unique<MailDatabase>(path, true);
    } catch (const std::exception &) {
        // One failed opening, the probe's included, gives up all the extra readers; `probe` is
        // then null and the single-reader branch below runs.
        out.m_readers.resize(1);
    }
    if (!probe) {
        beginRead(*out.m_readers.front());
        return out;
    }
    for (int attempt = 0; attempt < tries; ++attempt) {
        try {
            // Must be read before the first transaction begins, or a commit between the two would
            // go unnoticed.
            const qint64 before = versionOrFail(*probe);
            beginRead(*out.m_readers.front());
            if (between)
                between(attempt);
            for (std::size_t i = 1; i < out.m_readers.size(); ++i)
                beginRead(*out.m_readers[i]);
            // Unchanged: nothing was committed from before the first began
            // until after the last did, so every one reads the same.
            if (versionOrFail(*probe) == before)
                return out;
        } catch (const std::exception &) {
        }
        for (const auto &reader : out.m_readers)
            endRead(*reader);
    }
    // Writes kept landing in between: the first reads alone.
    out.m_readers.resize(1);
    beginRead(*out.m_readers.front());
    return out;
}

SnapshotReaders::~SnapshotReaders() { close(); }

void SnapshotReaders::close()
{
    for (const auto &reader : m_readers)
        endRead(*reader);
    // The list is empty afterwards, so closing again, or destroying the object later, does nothing
    // more.
    m_readers.clear();
}

} // namespace qb
