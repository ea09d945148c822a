/*
 * Groups messages into conversations, newest conversation first. threads() keeps a forest over the
 * input positions and joins trees in two passes: replies to the message they answer, then trees of
 * one account and subject whose participants nest. Each tree left at the end becomes one
 * conversation, sorted by date. Subjects are compared in normalised form, which
 * normalizedSubject() remembers in a table shared between threads behind a lock.
 */
#include "ui/reading/ConversationModel.h"

#include "mail/text/ConversationSubject.h"

#include <QHash>
#include <QMutex>
#include <algorithm>
#include <numeric>
#include <vector>

namespace qb {

namespace ConversationModel {

namespace {

// The size is tested before an insert, so the table can reach 20001 entries; the next new subject
// then empties it and starts again.
constexpr qsizetype memoLimit = 20000;

QMutex &memoLock()
{
    static QMutex lock;
    return lock;
}

// Touch this only while holding memoLock().
QHash<QString, QString> &memo()
{
    static QHash<QString, QString> subjects;
    return subjects;
}

// A disjoint-set forest over input positions; joining a to b makes b's root
// the root of both.
struct Forest {
    std::vector<int> parent;
    explicit Forest(int n) : parent(std::size_t(n)) { std::iota(parent.begin(), parent.end(), 0); }
    // Shortens the path as it climbs, by pointing each visited position at its grandparent. With 0
    // under 1 under 2 under 3, root(0) puts 0 directly under 2 and returns 3.
    int root(int i)
    {
        while (parent[std::size_t(i)] != i) {
            const int grand = parent[std::size_t(parent[std::size_t(i)])];
            parent[std::size_t(i)] = grand;
            i = grand;
        }
        return i;
    }
    void join(int a, int b)
    {
        const int ra = root(a), rb = root(b);
        if (ra != rb)
            parent[std::size_t(ra)] = rb;
    }
};

// A reply header alone does not join two messages: "budget" agrees with "budget for May", but a
// reply retitled "lunch" stays apart. An empty subject agrees with everything.
bool subjectsAgree(const QString &s, const QString &t)
{
    return s.isEmpty() || t.isEmpty() || s == t || s.contains(t) || t.contains(s);
}

void addParticipant(QSet<QString> &into, const MailAddress &address, const QSet<QString> &own)
{
    // The address is lowercased before the lookup, so the own addresses must come in lower case.
    const QString email = address.email.toLower();
    if (!email.isEmpty() && !own.contains(email))
        into.insert(email);
}

// An empty inner set counts as contained, which is why threads() drops entries without people
// before asking.
bool contains(const QSet<QString> &outer, const QSet<QString> &inner)
{
    if (inner.size() > outer.size())
        return false;
    for (const QString &member : inner)
        if (!outer.contains(member))
            return false;
    return true;
}

// The id settles equal dates, so the order does not depend on how the input was arranged.
bool earlierInConversation(const MailMessage &a, const MailMessage &b)
{
    if (a->date != b->date)
        return a->date < b->date;
    return a.id() < b.id();
}

} // namespace

QString normalizedSubject(const QString &subject)
{
    {
        // The inner block frees the lock before the slow part; the text found is copied out while
        // the lock is still held.
        QMutexLocker locked(&memoLock());
        const auto found = memo().constFind(subject);
        if (found != memo().constEnd())
            return *found;
    }
    // Normalising runs unlocked: two threads may do the same subject at once
    // and store the same text.
    const QString normal = qb::normalizedSubject(subject);
    QMutexLocker locked(&memoLock());
    if (memo().size() > memoLimit)
        memo().clear();
    memo().insert(subject, normal);
    return normal;
}

qsizetype rememberedSubjects()
{
    QMutexLocker locked(&memoLock());
    return memo().size();
}

// Only a strictly earlier message after a later one breaks the order, so an empty or
// single-message list passes.
bool isConversationOrder(const QList<MailMessage> &messages)
{
    for (qsizetype i = 1; i < messages.size(); ++i)
        if (earlierInConversation(messages[i], messages[i - 1]))
            return false;
    return true;
}

QList<Conversation> threads(const QList<MailMessage> &messages, const QSet<QString> &ownAddresses)
{
    const int n = int(messages.size());
    if (n == 0)
        return {};
    Forest forest(n);

    QHash<QString, int> byMessageID;
    // If several messages carry the same Message-ID, the last in the input is the one replies are
    // joined to.
    for (int i = 0; i < n; ++i)
        if (const auto &id = messages[i]->messageID)
            byMessageID.insert(*id, i);

    std::vector<QString> subjects;
    subjects.reserve(std::size_t(n));
    for (const MailMessage &m : messages)
        subjects.push_back(normalizedSubject(m->subject.text()));

    if (!byMessageID.isEmpty())
        for (int i = 0; i < n; ++i) {
            const auto &inReplyTo = messages[i]->inReplyTo;
            if (!inReplyTo)
                continue;
            const auto found = byMessageID.constFind(*inReplyTo);
            if (found == byMessageID.constEnd())
                continue;
            if (subjectsAgree(subjects[std::size_t(i)], subjects[std::size_t(*found)]))
                forest.join(i, *found);
        }

    // Groups of one account and one subject, in order of first appearance.
    QHash<QString, int> groupOf;
    std::vector<std::vector<int>> groups;
    for (int i = 0; i < n; ++i) {
        const QString &subject = subjects[std::size_t(i)];
        // Messages without a subject can be joined by their reply headers only.
        if (subject.isEmpty())
            continue;
        const QString key = messages[i].accountID() + u'\n' + subject;
        const auto found = groupOf.constFind(key);
        if (found == groupOf.constEnd()) {
            groupOf.insert(key, int(groups.size()));
            groups.push_back({i});
        } else {
            groups[std::size_t(*found)].push_back(i);
        }
    }

    // One tree as this group sees it: people and earliest date come from the group's own messages,
    // not from those the tree holds under other subjects.
    struct Entry {
        int root;
        QSet<QString> people;
        Date earliest;
    };
    struct Cluster {
        int root;
        QSet<QString> people;
    };
    for (const auto &group : groups) {
        if (group.size() < 2)
            continue;
        std::vector<Entry> entries;
        QHash<int, std::size_t> entryOf;
        for (int i : group) {
            // Roots are looked up here, after the reply pass and the groups before, so messages
            // already joined share one entry.
            const int root = forest.root(i);
            auto found = entryOf.constFind(root);
            if (found == entryOf.constEnd()) {
                found = entryOf.insert(root, entries.size());
                entries.push_back({root, {}, messages[i]->date});
            }
            Entry &entry = entries[*found];
            entry.earliest = std::min(entry.earliest, messages[i]->date);
            const MailMessage &m = messages[i];
            addParticipant(entry.people, m->from, ownAddresses);
            for (const MailAddress &a : m->to)
                addParticipant(entry.people, a, ownAddresses);
            for (const MailAddress &a : m->cc)
                addParticipant(entry.people, a, ownAddresses);
        }
        // Oldest first, because the order decides which clusters form; the root settles equal
        // dates so that the result is repeatable.
        std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
            return a.earliest != b.earliest ? a.earliest < b.earliest : a.root < b.root;
        });
        std::vector<Cluster> clusters;
        for (Entry &entry : entries) {
            // Mail only among the user's own addresses joins nothing by subject.
            if (entry.people.isEmpty())
                continue;
            // The first cluster that nests with the entry takes it and grows by its people. In the
            // order {ann}, {ann, bob}, {bob} all three join; in the order {ann}, {bob}, {ann, bob}
            // the last joins {ann} and {bob} stays apart, since clusters are not merged with each
            // other.
            auto taker = std::find_if(clusters.begin(), clusters.end(), [&](const Cluster &c) {
                return contains(c.people, entry.people) || contains(entry.people, c.people);
            });
            if (taker == clusters.end()) {
                clusters.push_back({entry.root, std::move(entry.people)});
                continue;
            }
            forest.join(entry.root, taker->root);
            taker->root = forest.root(taker->root);
            taker->people.unite(entry.people);
        }
    }

    QHash<int, int> conversationOf;
    QList<Conversation> out;
    for (int i = 0; i < n; ++i) {
        const int root = forest.root(i);
        auto found = conversationOf.constFind(root);
        if (found == conversationOf.constEnd()) {
            found = conversationOf.insert(root, int(out.size()));
            out.append(Conversation{});
        }
        out[*found].messages.append(messages[i]);
    }
    for (Conversation &c : out) {
        // Sorting must come before the id and the final sort, which rely on the first message
        // being the oldest and the last the newest.
        std::sort(c.messages.begin(), c.messages.end(), earlierInConversation);
        // Newer mail leaves the id as it is; an older message joining the conversation changes it.
        c.id = c.messages.first().id();
    }
    // Being stable, the sort leaves conversations with equally new last messages in the order they
    // first appeared in the input.
    std::stable_sort(out.begin(), out.end(), [](const Conversation &a, const Conversation &b) {
        return a.messages.last()->date > b.messages.last()->date;
    });
    return out;
}

} // namespace ConversationModel

size_t qHash(const Conversation &conversation, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, conversation.id);
    seed = combine(seed, conversation.messages.size());
    // Messages count by id and position, so a change to a message's other content leaves the hash
    // alone.
    for (const MailMessage &m : conversation.messages)
        seed = combine(seed, m.id());
    return seed;
}

} // namespace qb
