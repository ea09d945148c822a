#pragma once

#include <QHashFunctions>
#include <QString>
#include <optional>
#include <utility>

namespace qb {

class CompactText;

// The signature of a folder's listing as the cache keeps it: the UID
// validity, the total, the number and ids of the messages in list order and
// the highest modification sequence, and the listed window's floor and top.
// Flags and other fields play no part.
// Seeded per process: compare only with signatures of the same run.
class ListingSignature {
public:
    ListingSignature(std::optional<quint32> uidValidity, qint64 total, qsizetype count);
    void addID(const QString &id);
    void addID(const CompactText &id);
    // The same for an id whose StoredMessages::textHash is worked out ahead
    // (it keys the stored messages' id index too).
    void addIDHash(size_t hash) { mix(quint64(hash)); }
    qint64 finish(std::optional<quint64> highestModSeq,
                  std::optional<std::pair<quint32, quint32>> window = std::nullopt) const;

private:
    void mix(quint64 v);
    quint64 m_hash;
};

} // namespace qb
