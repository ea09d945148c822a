#include "contacts/ContactEngine.h"

#include "contacts/ContactIndex.h"
#include "contacts/ContactText.h"
#include "mail/store/StoredMessages.h"
#include "mail/model/MailAddress.h"
#include "platform/base/Text.h"

#include <QVarLengthArray>
#include <algorithm>
#include <map>
#include <optional>
#include <utility>

namespace qb {

namespace {

// A text and its compact form hash alike; a compact one where it lies.
quint32 hashOf(const CompactText &text)
{
    return storedindex::NumberHash::fold(StoredMessages::textHash(text));
}

quint32 hashOf(const QString &text)
{
    return storedindex::NumberHash::fold(StoredMessages::textHash(text));
}

// Rows found by a key read where the row points, so no key is held twice:
// open addressing with linear probing, four bytes a bucket, the row alone
// (at a million rows 5.7 MB a table; 11.4 with each key's hash beside it).
// A probe reads the row's key, and what needs a held row's hash (a move
// of the run behind a removed row, a regrowth) works it out again from it
// (`hashOf`); a table made whole is placed without probing any key.
class RowTable {
public:
    // The row whose key `equal` accepts, or -1.
    template<typename Equal>
    qint32 find(quint32 hash, Equal &&equal) const
    {
        if (m_buckets.empty())
            return -1;
        for (std::size_t i = home(hash);; i = next(i)) {
            const qint32 r = m_buckets[i];
            if (r < 0 || equal(r))
                return r;
        }
    }

    // Empty, with room for `n` rows.
    void reset(qsizetype n)
    {
        m_buckets.assign(roomFor(n), -1);
        m_size = 0;
    }
    // `row` must not be held yet and must fit the room reset made.
    void place(quint32 hash, qint32 row)
    {
        std::size_t i = home(hash);
        while (m_buckets[i] >= 0)
            i = next(i);
        m_buckets[i] = row;
        ++m_size;
    }
    // `row` must not be held yet. A table made whole is filled to seven
    // tenths and grows from eight: it takes a seventh more rows one by one
    // before the regrowth, which reads every row's key.
    template<typename HashOf>
    void insert(quint32 hash, qint32 row, HashOf &&hashOf)
    {
        if (std::size_t(m_size + 1) * 10 > m_buckets.size() * 8) {
            std::vector<qint32> old = std::exchange(m_buckets, std::vector<qint32>(std::max<std::size_t>(16, m_buckets.size() * 2), -1));
            m_size = 0;
            for (const qint32 r : old)
                if (r >= 0)
                    place(hashOf(r), r);
        }
        place(hash, row);
    }
    template<typename HashOf>
    void remove(quint32 hash, qint32 row, HashOf &&hashOf)
    {
        if (m_buckets.empty())
            return;
        std::size_t hole = home(hash);
        for (;; hole = next(hole)) {
            if (m_buckets[hole] < 0)
                return;
            if (m_buckets[hole] == row)
                break;
        }
        // Backward shift: later members of the run move into the hole when
        // their home lies at or before it, so no marker is left behind.
        const std::size_t n = m_buckets.size();
        for (std::size_t i = next(hole);; i = next(i)) {
            const qint32 later = m_buckets[i];
            if (later < 0)
                break;
            const std::size_t h = home(hashOf(later));
            if ((i + n - h) % n >= (i + n - hole) % n) {
                m_buckets[hole] = later;
                hole = i;
            }
        }
        m_buckets[hole] = -1;
        --m_size;
    }
    void clear()
    {
        m_buckets = {};
        m_size = 0;
    }
    std::size_t bytes() const { return m_buckets.capacity() * sizeof(qint32); }

private:
    static std::size_t roomFor(qsizetype n) { return std::max<std::size_t>(16, std::size_t(n) * 10 / 7 + 1); }
    std::size_t home(quint32 hash) const { return std::size_t((quint64(hash) * m_buckets.size()) >> 32); }
    std::size_t next(std::size_t i) const { return i + 1 == m_buckets.size() ? 0 : i + 1; }

    std::vector<qint32> m_buckets;
    qsizetype m_size = 0;
};

const MailMessage &emptyMessage()
{
    static const MailMessage empty{MailMessageFields(QString(), QString())};
    return empty;
}

// The key one message counts under once: its Message-ID, else its id.
const CompactText &keyOf(const MailMessage &m)
{
    return m->messageID ? *m->messageID : m.id();
}

// A row beside its key's hash, the hash above: sorted, the rows of one
// hash lie side by side, in their order.
quint64 hashed(quint32 hash, qint32 row)
{
    return quint64(hash) << 32 | quint32(row);
}
quint32 hashIn(quint64 h)
{
    return quint32(h >> 32);
}
qint32 rowIn(quint64 h)
{
    return qint32(quint32(h));
}
// Leaves the hash, the row gone (-1).
void dropRow(quint64 &h)
{
    h |= 0xFFFFFFFFull;
}

// By hash, the rows of one hash in the order they came: two stable passes
// over sixteen bits each (a tenth of std::sort's time on a million, and
// as quick unoptimised).
void sortByHash(std::vector<quint64> &v)
{
    std::vector<quint64> into(v.size());
    std::vector<quint32> starts(65537);
    for (const int shift : {32, 48}) {
        std::fill(starts.begin(), starts.end(), 0);
        for (const quint64 h : v)
            ++starts[((h >> shift) & 0xFFFF) + 1];
        for (std::size_t i = 1; i < starts.size(); ++i)
            starts[i] += starts[i - 1];
        for (const quint64 h : v)
            into[starts[(h >> shift) & 0xFFFF]++] = h;
        v.swap(into);
    }
}

} // namespace

struct ContactEngine::State {
    // One stored message. Free rows hold the empty message. The copies of
    // one message (one key) are a group: a list through `next` from its
    // head, the row the key table holds. Sixteen bytes a row, a million of
    // them; what else a row has lies in `marks`, two bytes a row.
    struct Row {
        MailMessage message = emptyMessage();   // shared with the store
        qint32 order = 0;
        qint32 next = -1;                       // the group's next member
    };
    static_assert(sizeof(Row) == 16);
    struct Mark {
        qint8 rank = -1;                        // -1: never counts
        bool counted : 1 = false;
        bool head : 1 = false;                  // the first of its group
    };
    static_assert(sizeof(Mark) == 2);
    // One counted message as one address met it: its row, and whether the
    // address was a recipient of the user's own. The rest (its date, account
    // and list header) is read from the row: a million of these, four bytes each.
    struct Mention {
        quint32 row : 31 = 0;
        quint32 sent : 1 = 0;
    };
    static_assert(sizeof(Mention) == 4);
    struct Person {
        QString address;
        std::vector<Mention> mentions;   // newest first (in a bulk count: until sorted)
    };
    struct Recent {
        int rank = 0;
        QString email;
        QString name;
    };

    QHash<QString, MailFolder::Role> roles;
    QSet<QString> own;
    QStringList recentTexts;
    QList<ImportedContact> importedList;

    std::vector<Row> rows;
    std::vector<Mark> marks;           // beside each row
    std::vector<qint32> freeRows;
    qsizetype live = 0;
    RowTable byID;                     // id -> row
    RowTable byKey;                    // key -> its group's head row
    QHash<QString, qint32> personOf;   // address -> person
    std::vector<Person> persons;
    QHash<QString, quint16> accountOf;
    QStringList accounts;
    bool bulk = false;                 // mentions appended unsorted until the count ends

    QHash<QString, QList<Recent>> recent;
    QHash<QString, QList<ImportedContact>> imported;
    QSet<QString> dirty;
    std::map<QString, Contact> contacts;
    bool started = false;

    qint8 rankOf(const MailMessage &m) const
    {
        const auto role = roles.constFind(m->folderID);
        const std::optional<int> rank =
            ContactIndex::copyRank(role == roles.constEnd() ? std::nullopt : std::optional(*role));
        return rank ? qint8(*rank) : qint8(-1);
    }

    template<typename Text>
    qint32 rowOf(const Text &id) const
    {
        return byID.find(hashOf(id), [&](qint32 r) { return rows[std::size_t(r)].message.id() == id; });
    }

    // The head row of the key's group, or -1.
    qint32 groupOf(const CompactText &key, quint32 hash) const
    {
        return byKey.find(hash, [&](qint32 h) { return keyOf(rows[std::size_t(h)].message) == key; });
    }

    // A held row's hash in either table, worked out again.
    auto idHashes() const
    {
        return [this](qint32 r) { return hashOf(rows[std::size_t(r)].message.id()); };
    }
    auto keyHashes() const
    {
        return [this](qint32 r) { return hashOf(keyOf(rows[std::size_t(r)].message)); };
    }

    Date dateOf(const Mention &m) const { return rows[std::size_t(m.row)].message->date; }

    bool newer(const Mention &a, const Mention &b) const
    {
        const Row &ra = rows[std::size_t(a.row)], &rb = rows[std::size_t(b.row)];
        if (ra.message->date != rb.message->date)
            return ra.message->date > rb.message->date;
        if (ra.order != rb.order)
            return ra.order < rb.order;
        return ra.message.id() < rb.message.id();
    }

    quint16 accountNumber(const QString &accountID)
    {
        auto it = accountOf.constFind(accountID);
        if (it == accountOf.constEnd()) {
            it = accountOf.insert(accountID, quint16(accounts.size()));
            accounts.append(accountID);
        }
        return *it;
    }

    // The row's message, added to its group (uncounted); one held under its
    // id already goes first (`settle`: and its group is counted again).
    qint32 addRow(const MailMessage &message, qint64 order, bool settle)
    {
        if (const qint32 was = rowOf(message.id()); was >= 0) {
            const qint32 left = removeRow(was);
            if (settle)
                regroup(left);
        }
        qint32 r;
        if (!freeRows.empty()) {
            r = freeRows.back();
            freeRows.pop_back();
        } else {
            r = qint32(rows.size());
            rows.emplace_back();
            marks.emplace_back();
        }
        Row &row = rows[std::size_t(r)];
        Mark &mark = marks[std::size_t(r)];
        row.message = message;
        row.order = qint32(order);
        mark.rank = rankOf(message);
        mark.counted = false;
        mark.head = true;
        byID.insert(hashOf(message.id()), r, idHashes());
        // The new row heads its group, before the copies there already.
        const CompactText &key = keyOf(message);
        const quint32 hash = hashOf(key);
        const qint32 was = groupOf(key, hash);
        row.next = was;
        if (was >= 0) {
            marks[std::size_t(was)].head = false;
            byKey.remove(hash, was, keyHashes());
        }
        byKey.insert(hash, r, keyHashes());
        ++live;
        return r;
    }

    // Takes the row out (uncounted first); returns its group's head, -1
    // once that is empty.
    qint32 removeRow(qint32 r)
    {
        Row &row = rows[std::size_t(r)];
        Mark &mark = marks[std::size_t(r)];
        if (mark.counted)
            count(r, false);
        const quint32 hash = hashOf(keyOf(row.message));
        qint32 head = groupOf(keyOf(row.message), hash);
        if (head == r) {
            byKey.remove(hash, r, keyHashes());
            head = row.next;
            if (head >= 0) {
                marks[std::size_t(head)].head = true;
                byKey.insert(hash, head, keyHashes());
            }
        } else {
            qint32 *link = &rows[std::size_t(head)].next;
            while (*link != r)
                link = &rows[std::size_t(*link)].next;
            *link = row.next;
        }
        byID.remove(hashOf(row.message.id()), r, idHashes());
        row = Row();
        mark = Mark();
        freeRows.push_back(r);
        --live;
        return head;
    }

    // Counts the copy of the group (given by its head) whose folder ranks
    // first (the earliest of equals), and takes back the one counted before
    // when it changed.
    void regroup(qint32 head)
    {
        if (head < 0)
            return;
        qint32 best = -1, was = -1;
        for (qint32 r = head; r >= 0; r = rows[std::size_t(r)].next) {
            const Mark &m = marks[std::size_t(r)];
            if (m.counted)
                was = r;
            if (m.rank < 0)
                continue;
            const qint8 bestRank = best < 0 ? 0 : marks[std::size_t(best)].rank;
            if (best < 0 || m.rank < bestRank
                || (m.rank == bestRank && rows[std::size_t(r)].order < rows[std::size_t(best)].order))
                best = r;
        }
        if (was == best)
            return;
        if (was >= 0)
            count(was, false);
        if (best >= 0)
            count(best, true);
    }

    void mention(const QString &address, const Mention &m, bool adding)
    {
        auto it = personOf.constFind(address);
        if (it == personOf.constEnd()) {
            if (!adding)
                return;
            it = personOf.insert(address, qint32(persons.size()));
            persons.push_back(Person{address, {}});
        }
        Person &p = persons[std::size_t(*it)];
        std::vector<Mention> &ms = p.mentions;
        if (adding) {
            if (bulk)
                ms.push_back(m);
            else
                ms.insert(std::upper_bound(ms.begin(), ms.end(), m,
                                           [this](const Mention &a, const Mention &b) { return newer(a, b); }),
                          m);
        } else {
            auto at = std::lower_bound(ms.begin(), ms.end(), m,
                                       [this](const Mention &a, const Mention &b) { return newer(a, b); });
            const Date date = dateOf(m);
            while (at != ms.end() && at->row != m.row && dateOf(*at) == date)
                ++at;
            if (at != ms.end() && at->row == m.row)
                ms.erase(at);
            if (ms.empty())
                ms = {};
        }
        dirty.insert(p.address);
    }

    void count(qint32 r, bool adding)
    {
        Row &row = rows[std::size_t(r)];
        marks[std::size_t(r)].counted = adding;
        const MailMessageFields &f = row.message.fields();
        accountNumber(f.accountID());
        Mention base;
        base.row = quint32(r);
        const QString sender = contacts::addressKey(f.from->email);
        if (!own.isEmpty() && own.contains(sender)) {
            QVarLengthArray<QString, 8> seen;
            for (const QList<MailAddress> *list : {&f.to.list(), &f.cc.list(), &f.bcc.list()})
                for (const MailAddress &to : *list) {
                    QString address = contacts::addressKey(to.email);
                    if (!contacts::hasInnerAt(address) || own.contains(address) || seen.contains(address))
                        continue;
                    Mention m = base;
                    m.sent = 1;
                    mention(address, m, adding);
                    seen.append(std::move(address));
                }
        } else if (contacts::hasInnerAt(sender)) {
            mention(sender, base, adding);
        }
    }

    void sortMentions()
    {
        // Sorted with each date beside its mention, so the sort reads no
        // message for the comparisons most of them decide.
        std::vector<std::pair<Date, Mention>> dated;
        for (Person &p : persons) {
            dated.clear();
            dated.reserve(p.mentions.size());
            for (const Mention &m : p.mentions)
                dated.emplace_back(dateOf(m), m);
            std::sort(dated.begin(), dated.end(), [this](const auto &a, const auto &b) {
                if (a.first != b.first)
                    return a.first > b.first;
                return newer(a.second, b.second);
            });
            for (std::size_t i = 0; i < dated.size(); ++i)
                p.mentions[i] = dated[i].second;
            p.mentions.shrink_to_fit();
        }
    }

    // Every group counted afresh: after a whole table, or when what decides
    // what counts (the folders' roles, the own addresses) changed.
    void countAll(bool ranksChanged)
    {
        for (const Person &p : persons)
            if (!p.mentions.empty())
                dirty.insert(p.address);
        for (Person &p : persons)
            p.mentions = {};
        const MailMessage &empty = emptyMessage();
        for (std::size_t r = 0; r < rows.size(); ++r) {
            marks[r].counted = false;
            if (ranksChanged && !rows[r].message.sharesStorageWith(empty))
                marks[r].rank = rankOf(rows[r].message);
        }
        bulk = true;
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (marks[r].head)
                regroup(qint32(r));
        bulk = false;
        sortMentions();
    }

    void reset(const Delta &delta)
    {
        for (const auto &[id, contact] : contacts)
            dirty.insert(id);
        roles = delta.folderRoles;
        own = delta.ownAddresses;
        rows = {};
        marks = {};
        freeRows = {};
        live = 0;
        byID.clear();
        byKey.clear();
        persons = {};
        personOf.clear();
        qsizetype n = delta.messages.size();
        for (const auto &part : delta.table)
            n += qsizetype(part->size());
        rows.reserve(std::size_t(n));
        marks.reserve(std::size_t(n));
        // Every copy first, then one count per group: no copy is counted and
        // taken back again on the way. The tables are made in bulk, with no
        // look-up a row: the rows by hash, sorted, give the rows of one id
        // and the copies of one key side by side.
        std::vector<quint64> keyed;
        keyed.reserve(std::size_t(n));
        QSet<QString> removed(delta.removedIDs.cbegin(), delta.removedIDs.cend());
        const auto take = [&](const MailMessage &m, qint64 order) {
            if (!removed.isEmpty() && removed.contains(m.id()))
                return;
            const qint32 r = qint32(rows.size());
            rows.push_back(Row{m, qint32(order), -1});
            marks.push_back(Mark{rankOf(m), false, false});
            keyed.push_back(hashed(hashOf(m.id()), r));
        };
        qint64 order = 0;
        for (const auto &part : delta.table)
            for (const MailMessage &m : *part)
                take(m, order++);
        for (qsizetype i = 0; i < delta.messages.size(); ++i)
            take(delta.messages[i], delta.orders.value(i, order + i));
        // One row an id: a later one replaces an earlier.
        sortByHash(keyed);
        byID.reset(qsizetype(rows.size()));
        for (std::size_t a = 0, b = 0; a < keyed.size(); a = b) {
            for (b = a + 1; b < keyed.size() && hashIn(keyed[b]) == hashIn(keyed[a]); ++b) {
            }
            for (std::size_t i = b; i-- > a;) {
                const qint32 r = rowIn(keyed[i]);
                if (r < 0)
                    continue;
                for (std::size_t j = a; j < i; ++j)
                    if (const qint32 was = rowIn(keyed[j]);
                        was >= 0 && rows[std::size_t(was)].message.id() == rows[std::size_t(r)].message.id()) {
                        rows[std::size_t(was)] = Row();
                        marks[std::size_t(was)] = Mark();
                        freeRows.push_back(was);
                        dropRow(keyed[j]);
                    }
                byID.place(hashIn(keyed[i]), r);
            }
        }
        live = qsizetype(rows.size() - freeRows.size());
        // The copies of one key a group, the later ones first.
        keyed.clear();
        const MailMessage &empty = emptyMessage();
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (!rows[r].message.sharesStorageWith(empty))
                keyed.push_back(hashed(hashOf(keyOf(rows[r].message)), qint32(r)));
        sortByHash(keyed);
        byKey.reset(live);
        for (std::size_t a = 0, b = 0; a < keyed.size(); a = b) {
            for (b = a + 1; b < keyed.size() && hashIn(keyed[b]) == hashIn(keyed[a]); ++b) {
            }
            for (std::size_t i = a; i < b; ++i) {
                if (rowIn(keyed[i]) < 0)
                    continue;
                const CompactText &key = keyOf(rows[std::size_t(rowIn(keyed[i]))].message);
                qint32 head = -1;
                for (std::size_t j = i; j < b; ++j) {
                    const qint32 r = rowIn(keyed[j]);
                    if (r < 0 || (j > i && !(keyOf(rows[std::size_t(r)].message) == key)))
                        continue;
                    rows[std::size_t(r)].next = head;
                    head = r;
                    if (j > i)
                        dropRow(keyed[j]);
                }
                marks[std::size_t(head)].head = true;
                byKey.place(hashIn(keyed[i]), head);
            }
        }
        keyed = {};
        countAll(false);
        setRecent(delta.recentRecipients, true);
        setImported(delta.imported, true);
    }

    void upsert(const MailMessage &message, qint64 order)
    {
        // The added row heads its group.
        regroup(addRow(message, order, true));
    }

    void remove(const QString &id)
    {
        if (const qint32 r = rowOf(id); r >= 0)
            regroup(removeRow(r));
    }

    // `afresh`: also when the list is the same (the own addresses changed).
    void setRecent(const QStringList &texts, bool afresh)
    {
        if (texts == recentTexts && !afresh)
            return;
        for (auto it = recent.cbegin(); it != recent.cend(); ++it)
            dirty.insert(it.key());
        recent.clear();
        recentTexts = texts;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const auto parsed = MailAddress::parse(texts[i]);
            if (!parsed)
                continue;
            const QString address = contacts::addressKey(parsed->email);
            if (own.contains(address))
                continue;
            recent[address].append(Recent{int(i), parsed->email, parsed->name});
            dirty.insert(address);
        }
    }

    void setImported(const QList<ImportedContact> &cards, bool afresh)
    {
        if (cards == importedList && !afresh)
            return;
        for (auto it = imported.cbegin(); it != imported.cend(); ++it)
            dirty.insert(it.key());
        imported.clear();
        importedList = cards;
        for (const ImportedContact &card : cards) {
            if (own.contains(card.id))
                continue;
            imported[card.id].append(card);
            dirty.insert(card.id);
        }
    }

    // The address as the message met it: its sender, or the first of its
    // recipients with the address.
    const MailAddress &spoken(const Mention &m, const QString &address) const
    {
        const MailMessageFields &f = rows[std::size_t(m.row)].message.fields();
        if (m.sent)
            for (const QList<MailAddress> *list : {&f.to.list(), &f.cc.list(), &f.bcc.list()})
                for (const MailAddress &to : *list)
                    if (contacts::addressKey(to.email) == address)
                        return to;
        return f.from;
    }

    // As ContactIndex::Builder::add over the mentions, newest first, reading
    // a message only for what the mention doesn't hold.
    void addMentions(ContactIndex::Builder &b, const std::vector<Mention> &ms) const
    {
        Contact &c = b.contact;
        const Mention &newest = ms.front();
        c.email = text::trimmedSpacesAndTabs(spoken(newest, c.id).email);
        c.lastDate = dateOf(newest);
        c.lastAccountID = rows[std::size_t(newest.row)].message->accountID();
        c.firstDate = dateOf(ms.back());
        QVarLengthArray<bool, 8> seenAccount(accounts.size(), false);
        for (const Mention &m : ms) {
            if (m.sent) {
                ++c.sent;
                if (!c.lastSent)
                    c.lastSent = dateOf(m);
            } else {
                ++c.received;
                if (!c.lastReceived)
                    c.lastReceived = dateOf(m);
                if (rows[std::size_t(m.row)].message->unsubscribe)
                    b.sentListMail = true;
            }
            const QString &accountID = rows[std::size_t(m.row)].message->accountID();
            if (const quint16 account = accountOf.value(accountID); !seenAccount[account]) {
                seenAccount[account] = true;
                c.accountIDs.insert(accountID);
            }
        }
        for (const Mention &m : ms) {
            if (!c.name.isEmpty())
                break;
            if (auto n = ContactIndex::displayName(spoken(m, c.id).name, c.id))
                c.name = *n;
        }
        const std::size_t kept = std::min<std::size_t>(ms.size(), 40);
        c.recentMessageIDs.reserve(qsizetype(kept));
        for (std::size_t i = 0; i < kept; ++i)
            c.recentMessageIDs.append(rows[std::size_t(ms[i].row)].message.id());
    }

    std::optional<Contact> make(const QString &address) const
    {
        const auto person = personOf.constFind(address);
        const std::vector<Mention> *ms =
            person == personOf.constEnd() ? nullptr : &persons[std::size_t(*person)].mentions;
        const auto rec = recent.constFind(address);
        const auto cards = imported.constFind(address);
        const bool hasMail = ms && !ms->empty();
        const bool hasRecent = rec != recent.constEnd();
        const bool hasCards = cards != imported.constEnd();
        if (!hasMail && !hasRecent && !hasCards)
            return std::nullopt;
        const QString email = hasMail ? address : hasRecent ? rec->first().email : cards->first().email;
        ContactIndex::Builder b{Contact(address, email), false};
        if (hasMail)
            addMentions(b, *ms);
        if (hasRecent)
            for (const Recent &r : *rec) {
                if (!b.contact.recentRank)
                    b.contact.recentRank = r.rank;
                if (b.contact.name.isEmpty())
                    if (auto name = ContactIndex::displayName(r.name, address))
                        b.contact.name = *name;
            }
        if (hasCards)
            for (const ImportedContact &card : *cards) {
                b.contact.importedFrom = card.source;
                b.contact.organization = card.organization;
                b.contact.phones = card.phones;
                if (b.contact.name.isEmpty())
                    if (auto name = ContactIndex::displayName(card.name, address))
                        b.contact.name = *name;
            }
        ContactIndex::finish(b);
        return std::move(b.contact);
    }
};

ContactEngine::ContactEngine() : d(std::make_unique<State>()) {}

ContactEngine::~ContactEngine() = default;

qsizetype ContactEngine::messageCount() const
{
    return d->live;
}

std::size_t ContactEngine::heldBytes() const
{
    std::size_t bytes = d->rows.capacity() * sizeof(State::Row) + d->marks.capacity() * sizeof(State::Mark)
                        + d->freeRows.capacity() * sizeof(qint32) + d->byID.bytes() + d->byKey.bytes()
                        + d->persons.capacity() * sizeof(State::Person);
    for (const State::Person &p : d->persons)
        bytes += p.mentions.capacity() * sizeof(State::Mention) + std::size_t(p.address.capacity()) * 2;
    // A hash node of a person's number or a dirty address, roughly.
    bytes += std::size_t(d->personOf.capacity()) * 40;
    return bytes;
}

ContactEngine::Result ContactEngine::apply(const Delta &delta)
{
    State &s = *d;
    if (delta.whole || !s.started) {
        s.reset(delta);
    } else {
        // What decides what counts changed: everything is counted again from
        // the messages held, then the changes follow.
        const bool rolesChanged = delta.folderRoles != s.roles;
        const bool ownChanged = delta.ownAddresses != s.own;
        if (rolesChanged || ownChanged) {
            s.roles = delta.folderRoles;
            s.own = delta.ownAddresses;
            s.countAll(rolesChanged);
        }
        for (const QString &id : delta.removedIDs)
            s.remove(id);
        for (qsizetype i = 0; i < delta.messages.size(); ++i)
            s.upsert(delta.messages[i], delta.orders.value(i));
        // The recent recipients and cards leave out the own addresses.
        s.setRecent(delta.recentRecipients, ownChanged);
        s.setImported(delta.imported, ownChanged);
    }
    s.started = true;

    bool changed = false;
    for (const QString &address : std::as_const(s.dirty)) {
        std::optional<Contact> made = s.make(address);
        const auto it = s.contacts.find(address);
        if (!made) {
            if (it != s.contacts.end()) {
                s.contacts.erase(it);
                changed = true;
            }
        } else if (it == s.contacts.end()) {
            s.contacts.emplace(address, std::move(*made));
            changed = true;
        } else if (!(it->second == *made)) {
            it->second = std::move(*made);
            changed = true;
        }
    }
    s.dirty.clear();

    Result r;
    r.changed = changed;
    r.messageCount = s.live;
    if (changed) {
        r.contacts.reserve(qsizetype(s.contacts.size()));
        for (const auto &[id, contact] : s.contacts)
            r.contacts.append(contact);
    }
    return r;
}

} // namespace qb
