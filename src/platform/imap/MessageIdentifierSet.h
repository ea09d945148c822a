#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace qb::imap {

// A set of UIDs or message sequence numbers, kept as sorted, merged, closed
// ranges. 4294967295 stands for "*" (the largest number in use).
class MessageIdentifierSet {
public:
    enum class Kind { Uid, Sequence };
    static constexpr quint32 Star = 4294967295u;

    struct Range {
        quint32 first;
        quint32 last;
        bool operator==(const Range &) const = default;
    };

    explicit MessageIdentifierSet(Kind kind = Kind::Uid) : m_kind(kind) {}
    static MessageIdentifierSet uids(const QList<quint32> &ids);
    static MessageIdentifierSet uidRange(quint32 first, quint32 last);
    static MessageIdentifierSet sequence(const QList<quint32> &ids);
    static MessageIdentifierSet sequenceRange(quint32 first, quint32 last);
    // Reads the wire form ("1:3,7,9:*"); nothing when malformed. "*" reads as Star.
    static std::optional<MessageIdentifierSet> parse(QByteArrayView text, Kind kind = Kind::Uid);

    Kind kind() const { return m_kind; }
    bool isUid() const { return m_kind == Kind::Uid; }
    bool isEmpty() const { return m_ranges.empty(); }
    const std::vector<Range> &ranges() const { return m_ranges; }

    void insert(quint32 id) { insert(id, id); }
    void insert(quint32 first, quint32 last);
    void insert(const MessageIdentifierSet &other);
    bool contains(quint32 id) const;
    // Number of identifiers (a range ending at Star counts as written).
    quint64 count() const;
    // Every identifier, lowest first. Refuses (returns empty) beyond `limit` items.
    QList<quint32> toList(quint64 limit = 10'000'000) const;

    // The wire form; ranges compressed, Star written "*".
    QByteArray toImapString() const;

    bool operator==(const MessageIdentifierSet &) const = default;

private:
    Kind m_kind;
    std::vector<Range> m_ranges;
};

} // namespace qb::imap
