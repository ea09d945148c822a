#pragma once

#include "mail/database/MailDatabase.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qb {

// The file's `PRAGMA data_version` as `db` sees it: it changes when another
// connection commits. Nothing when it can't be read.
std::optional<qint64> dataVersion(MailDatabase &db);

// Read-only connections of one file, each inside a read transaction, that
// all see the same committed state: so that one large read (the restore)
// can be split over several threads and still read one snapshot. SQLite as
// Debian builds it has no snapshot API; instead the transactions are begun
// one after the other and a connection of its own checks, through
// `PRAGMA data_version`, that no other connection committed meanwhile
// (else they are begun again). No lock is taken: a writer is never held up.
class SnapshotReaders {
public:
    // Up to `count` connections (at least one when the file opens). Fewer
    // than asked when no common start was found in a few tries or not all
    // could be opened: then the first alone, in a read transaction of its
    // own. Throws MailDatabase::Failure when not even one opens.
    // `between` (for tests) runs after the first transaction began, at
    // every try, with the try's number from 0.
    static SnapshotReaders open(const QString &path, int count, const std::function<void(int)> &between = {});

    SnapshotReaders(SnapshotReaders &&) noexcept = default;
    SnapshotReaders &operator=(SnapshotReaders &&) noexcept = default;
    // Ends the read transactions.
    ~SnapshotReaders();

    int size() const { return int(m_readers.size()); }
    MailDatabase &at(int i) const { return *m_readers[std::size_t(i)]; }
    // Ends the read transactions and closes the connections.
    void close();

private:
    SnapshotReaders() = default;
    std::vector<std::unique_ptr<MailDatabase>> m_readers;
};

} // namespace qb
