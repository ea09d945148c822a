#pragma once

#include "mail/model/MailAddress.h"
#include "mail/model/MailMessageStorage.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>
#include <string_view>

namespace qb {

// Equal texts and address lists share one storage while many messages are
// decoded at once (the restore): senders, recipients, labels and the
// Message-IDs replies name recur across the mail, and each would
// otherwise be an allocation of its own per message. Equal means the same
// code units, so a pooled value is always exactly the one decoded. Safe to
// use from several threads at once; the values outlive the pool (each
// thread keeps a few it met last in front of it).
class TextPool {
public:
    TextPool();
    ~TextPool();
    TextPool(const TextPool &) = delete;
    TextPool &operator=(const TextPool &) = delete;

    QString text(const QString &value);
    // The same from well-formed UTF-8, read without a text of its own:
    // a new text is made only when the pool has none equal to it.
    QString textFromUtf8(std::string_view utf8);
    // A Message-ID, or the In-Reply-To naming one: a parent's and its
    // replies' share one text, whichever was read first. Kept apart from the
    // other texts and with no per-thread front (most are met once or twice),
    // so that these don't crowd out the senders that recur.
    // Held compact, as the message holds them.
    CompactText link(QStringView value);
    CompactText linkFromUtf8(std::string_view utf8);
    // linkFromUtf8 in two steps, for a reader with more to do between them:
    // the first hashes an ASCII text and has the processor fetch where the
    // pool keeps it (a table far larger than the caches), the second pools
    // it, by then mostly without waiting on memory. `utf8` must stay valid
    // until then. Not ASCII: none, and linkFromUtf8 pools it.
    struct LinkAhead {
        std::string_view ascii;
        size_t hash = 0;
    };
    std::optional<LinkAhead> linkAhead(std::string_view utf8) const;
    CompactText link(const LinkAhead &ahead);
    MailAddress address(const MailAddress &value);
    // Pools the names and addresses, then the list itself.
    // Equal lists are one list: the messages hold it shared.
    OutOfLineList<MailAddress> addresses(const QList<MailAddress> &value);
    // The same for a list whose names and addresses this pool gave already:
    // equal pooled texts share one storage, so the list is hashed and
    // compared by where its texts lie, without reading them again.
    OutOfLineList<MailAddress> addressesOfPooled(const QList<MailAddress> &value);
    // The same, with the texts of `value` moved into the list when it is new
    // to the pool (a decoder's scratch list: copied, each text's share count
    // would be written once for the copy and once more as the scratch lets
    // go of it, a count other threads write too). `value` is left to clear.
    OutOfLineList<MailAddress> addressesOfPooled(QList<MailAddress> &&value);
    QStringList texts(const QStringList &value);
    // The pooled list this thread last read from the same bytes of JSON (a
    // sender or a list of addresses), if any: equal bytes read as one list,
    // so the senders and recipients that recur cost no texts made, no share
    // counts written and no lock. `note` keeps what those bytes read as.
    std::optional<OutOfLineList<MailAddress>> addressesReadAs(std::string_view json);
    void noteAddressesReadAs(std::string_view json, const OutOfLineList<MailAddress> &list);

private:
    struct Shard;
    struct LinkShard;
    // `Key`: a QStringView, or a QLatin1StringView of an ASCII text.
    template<typename Key>
    static const QString &pooled(Shard &shard, Key key, size_t hash, QString &recent);
    template<typename Key>
    CompactText pooledLink(Key key, size_t hash);
    OutOfLineList<MailAddress> pooledAddresses(const QList<MailAddress> &value, QList<MailAddress> *takeFrom);
    static constexpr std::size_t shardCount = 128;
    std::array<std::unique_ptr<Shard>, shardCount> m_shards;
    std::array<std::unique_ptr<LinkShard>, shardCount> m_linkShards;
    quint64 m_generation;
};

// True when every byte is ASCII, eight at a time.
bool isAsciiText(std::string_view bytes);

} // namespace qb
