#include "mail/store/ConversationThreads.h"

#include <QHash>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <numeric>
#include <vector>

namespace qb {

namespace {

QChar lowerASCII(QChar c)
{
    const char16_t u = c.unicode();
    return u >= 'A' && u <= 'Z' ? QChar(u + ('a' - 'A')) : c;
}

// Length of one leading reply prefix at `from`, or 0.
qsizetype prefixLength(QStringView s, qsizetype from)
{
    static const char *const words[] = {"re", "fw", "fwd", "aw", "wg", "sv", "vs", "ynt", "ilt"};
    for (const char *w : words) {
        const qsizetype n = qsizetype(std::strlen(w));
        if (from + n > s.size())
            continue;
        bool same = true;
        for (qsizetype k = 0; k < n && same; ++k) {
            QChar c = s[from + k];
            // "İlt" is the Turkish form of the same prefix.
            if (k == 0 && w[0] == 'i' && c == QChar(0x0130))
                c = u'i';
            same = lowerASCII(c) == QLatin1Char(w[k]);
        }
        if (!same)
            continue;
        qsizetype i = from + n;
        while (i < s.size() && s[i].isSpace())
            ++i;
        if (i < s.size() && s[i] == u'[') {
            qsizetype j = i + 1;
            while (j < s.size() && s[j].isDigit())
                ++j;
            if (j > i + 1 && j < s.size() && s[j] == u']')
                i = j + 1;
        }
        while (i < s.size() && s[i].isSpace())
            ++i;
        if (i < s.size() && s[i] == u':') {
            ++i;
            while (i < s.size() && s[i].isSpace())
                ++i;
            return i - from;
        }
    }
    return 0;
}

struct UnionFind {
    std::vector<int> parent;
    explicit UnionFind(int n) : parent(static_cast<std::size_t>(n)) { std::iota(parent.begin(), parent.end(), 0); }
    int root(int i)
    {
        while (parent[std::size_t(i)] != i) {
            parent[std::size_t(i)] = parent[std::size_t(parent[std::size_t(i)])];
            i = parent[std::size_t(i)];
        }
        return i;
    }
};

bool subjectsAgree(const QString &a, const QString &b)
{
    return a == b || a.isEmpty() || b.isEmpty() || a.contains(b) || b.contains(a);
}

} // namespace

QString normalizedSubject(const QString &subject)
{
    QStringView s(subject);
    qsizetype start = 0;
    while (start < s.size() && s[start].isSpace())
        ++start;
    while (qsizetype n = prefixLength(s, start))
        start += n;
    QString out;
    out.reserve(s.size() - start);
    bool space = false;
    for (qsizetype i = start; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c.isSpace()) {
            space = !out.isEmpty();
            continue;
        }
        if (space)
            out.append(u' ');
        space = false;
        out.append(c);
    }
    return out.toLower();
}

QList<QStringList> conversationThreads(const QList<MailMessage> &messages, const QSet<QString> &ownAddresses)
{
    const int n = int(messages.size());
    std::vector<QString> subjects;
    subjects.reserve(std::size_t(n));
    for (const MailMessage &m : messages)
        subjects.push_back(normalizedSubject(m->subject));
    QHash<QString, int> byMessageID;
    byMessageID.reserve(n);
    for (int i = 0; i < n; ++i)
        if (const auto &mid = messages[i]->messageID; mid && !mid->isEmpty())
            byMessageID.insert(*mid, i);
    QHash<std::pair<QString, QString>, int> bucketOf;
    std::vector<std::vector<int>> buckets;
    for (int i = 0; i < n; ++i) {
        const QString &subject = subjects[std::size_t(i)];
        if (subject.isEmpty())
            continue;
        const auto key = std::make_pair(messages[i].accountID(), subject);
        auto it = bucketOf.constFind(key);
        if (it == bucketOf.constEnd()) {
            bucketOf.insert(key, int(buckets.size()));
            buckets.push_back({i});
        } else {
            buckets[std::size_t(*it)].push_back(i);
        }
    }
    ThreadSource source;
    source.messages = &messages;
    source.subjects = &subjects;
    source.repliesTo = [&](int i) {
        const auto &irt = messages[i]->inReplyTo;
        if (!irt || irt->isEmpty())
            return -1;
        return byMessageID.value(*irt, -1);
    };
    source.forEachSubjectBucket = [&](const std::function<void(const std::vector<int> &)> &visit) {
        for (const auto &bucket : buckets)
            visit(bucket);
    };
    const ThreadGroups groups = conversationThreads(source, ownAddresses);
    QList<QStringList> out;
    for (qsizetype g = 0; g < groups.count(); ++g) {
        QStringList ids;
        for (int k = groups.starts[std::size_t(g)]; k < groups.starts[std::size_t(g) + 1]; ++k)
            ids.append(messages[groups.members[std::size_t(k)]].id());
        out.append(ids);
    }
    return out;
}

ThreadGroups conversationThreads(const ThreadSource &source, const QSet<QString> &ownAddresses)
{
    const QList<MailMessage> &messages = *source.messages;
    const std::vector<QString> &subjects = *source.subjects;
    const int n = int(messages.size());
    UnionFind groups(n);
    const auto join = [&](int a, int b) {
        a = groups.root(a);
        b = groups.root(b);
        if (a != b)
            groups.parent[std::size_t(std::max(a, b))] = std::min(a, b);
        return std::min(a, b);
    };

    for (int i = 0; i < n; ++i) {
        const int target = source.repliesTo(i);
        if (target >= 0 && target != i && subjectsAgree(subjects[std::size_t(i)], subjects[std::size_t(target)]))
            join(i, target);
    }
    std::vector<std::vector<int>> buckets;
    source.forEachSubjectBucket([&](const std::vector<int> &bucket) {
        if (bucket.size() > 1)
            buckets.push_back(bucket);
    });

    // Only groups that meet another group of their subject need their
    // earliest date and participants: participants become small numbers.
    std::vector<int> rootsOfBucket;
    std::vector<char> needed(static_cast<std::size_t>(n), 0);
    for (const auto &bucket : buckets) {
        if (bucket.size() < 2)
            continue;
        const int first = groups.root(bucket.front());
        for (int i : bucket)
            if (groups.root(i) != first) {
                for (int k : bucket)
                    needed[std::size_t(groups.root(k))] = 1;
                break;
            }
    }
    QHash<QString, int> personID;
    std::vector<std::vector<int>> people(static_cast<std::size_t>(n));
    std::vector<Date> earliest(static_cast<std::size_t>(n), Date::distantFuture());
    for (int i = 0; i < n; ++i) {
        const int r = groups.root(i);
        if (!needed[std::size_t(r)])
            continue;
        earliest[std::size_t(r)] = std::min(earliest[std::size_t(r)], messages[i]->date);
        const auto add = [&](const MailAddress &a) {
            const QString e = a.email.toLower();
            if (e.isEmpty() || ownAddresses.contains(e))
                return;
            auto id = personID.constFind(e);
            if (id == personID.constEnd())
                id = personID.insert(e, int(personID.size()));
            people[std::size_t(r)].push_back(*id);
        };
        const MailMessage &m = messages[i];
        add(m->from);
        for (const auto &a : m->to)
            add(a);
        for (const auto &a : m->cc)
            add(a);
    }
    for (auto &list : people) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }

    // person -> the earliest group (by position in the bucket) holding them
    std::vector<int> firstWith(std::size_t(personID.size()), -1);
    std::vector<int> touched;
    for (const auto &bucket : buckets) {
        if (bucket.size() < 2)
            continue;
        std::vector<int> roots;
        for (int i : bucket) {
            const int r = groups.root(i);
            if (std::find(roots.begin(), roots.end(), r) == roots.end())
                roots.push_back(r);
        }
        if (roots.size() < 2)
            continue;
        std::stable_sort(roots.begin(), roots.end(), [&](int a, int b) {
            return earliest[std::size_t(a)] < earliest[std::size_t(b)];
        });
        std::vector<int> rootAt(roots.size());
        for (std::size_t p = 0; p < roots.size(); ++p) {
            const int r = roots[p];
            int target = -1;
            for (int who : people[std::size_t(r)])
                if (const int at = firstWith[std::size_t(who)]; at >= 0 && (target < 0 || at < target))
                    target = at;
            const int position = target >= 0 ? target : int(p);
            if (target >= 0) {
                const int into = groups.root(rootAt[std::size_t(target)]);
                const int merged = join(into, r);
                earliest[std::size_t(merged)] = std::min(earliest[std::size_t(into)], earliest[std::size_t(r)]);
                std::vector<int> both;
                std::set_union(people[std::size_t(into)].begin(), people[std::size_t(into)].end(),
                               people[std::size_t(r)].begin(), people[std::size_t(r)].end(), std::back_inserter(both));
                for (int who : people[std::size_t(r)])
                    if (int &at = firstWith[std::size_t(who)]; at < 0 || at > position) {
                        if (at < 0)
                            touched.push_back(who);
                        at = position;
                    }
                people[std::size_t(into)].clear();
                people[std::size_t(r)].clear();
                people[std::size_t(merged)] = std::move(both);
                rootAt[p] = merged;
                rootAt[std::size_t(target)] = merged;
            } else {
                rootAt[p] = r;
                for (int who : people[std::size_t(r)])
                    if (int &at = firstWith[std::size_t(who)]; at < 0) {
                        touched.push_back(who);
                        at = position;
                    }
            }
        }
        for (int who : touched)
            firstWith[std::size_t(who)] = -1;
        touched.clear();
    }

    // Members of each group, oldest first (equal dates by id).
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::vector<int> rootOf(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        rootOf[std::size_t(i)] = groups.root(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        if (rootOf[std::size_t(a)] != rootOf[std::size_t(b)])
            return rootOf[std::size_t(a)] < rootOf[std::size_t(b)];
        const Date da = messages[a]->date, db = messages[b]->date;
        return da != db ? da < db : messages[a].id() < messages[b].id();
    });
    ThreadGroups out;
    for (std::size_t k = 0; k < order.size(); ++k)
        if (k == 0 || rootOf[std::size_t(order[k])] != rootOf[std::size_t(order[k - 1])])
            out.starts.push_back(int(k));
    out.starts.push_back(int(order.size()));
    out.members = std::move(order);
    return out;
}

} // namespace qb
