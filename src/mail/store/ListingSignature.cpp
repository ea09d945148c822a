/*
 * Folds a folder listing into one 64-bit number by chaining a mixer over its parts, so the order
 * of the ids counts. The ids are added between construction and finish, which works on a copy and
 * leaves the running hash unchanged.
 */
#include "mail/store/ListingSignature.h"

#include "mail/model/MailMessageStorage.h"
#include "mail/store/StoredMessages.h"

namespace qb {

namespace {

quint64 mixed(quint64 h, quint64 v)
{
    // splitmix64 over the running value
    quint64 z = h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

} // namespace

ListingSignature::ListingSignature(std::optional<quint32> uidValidity, qint64 total, qsizetype count)
    : m_hash(quint64(QHashSeed::globalSeed()))
{
    // The leading 1 or 0 keeps a missing validity apart from a validity of 0; finish does likewise
    // for the modification sequence.
    mix(uidValidity ? 1 : 0);
    if (uidValidity)
        mix(*uidValidity);
    mix(quint64(total));
    mix(quint64(count));
}

void ListingSignature::mix(quint64 v) { m_hash = mixed(m_hash, v); }

void ListingSignature::addID(const QString &id) { addIDHash(StoredMessages::textHash(id)); }
// Hashes as its QString, without making one.
void ListingSignature::addID(const CompactText &id) { addIDHash(StoredMessages::textHash(id)); }

qint64 ListingSignature::finish(std::optional<quint64> highestModSeq,
                                std::optional<std::pair<quint32, quint32>> window) const
{
    quint64 h = mixed(m_hash, highestModSeq ? 1 : 0);
    if (highestModSeq)
        h = mixed(h, *highestModSeq);
    if (window)
        h = mixed(mixed(h, window->first), window->second);
    return qint64(h);
}

} // namespace qb
