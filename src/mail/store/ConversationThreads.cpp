#include "mail/store/ConversationThreads.h"

#include <QHash>
#include <algorithm>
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
    explicit UnionFind(int n) : parent(std::size_t(n)) { std::iota(parent.begin(), parent.end(), 0); }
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
    std::vector<QString> subjects(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        subjects[std::size_t(i)] = normalizedSubject(messages[i]->subject);

    UnionFind groups(n);
    // Reply links: to the last message of the set with that Message-ID.
    QHash<QString, int> byMessageID;
    byMessageID.reserve(n);
    for (int i = 0; i < n; ++i)
        if (const auto &mid = messages[i]->messageID; mid && !mid->isEmpty())
            byMessageID.insert(*mid, i);
    for (int i = 0; i < n; ++i) {
        const auto &irt = messages[i]->inReplyTo;
        if (!irt || irt->isEmpty())
            continue;
        auto it = byMessageID.constFind(*irt);
        if (it == byMessageID.constEnd() || *it == i)
            continue;
        if (subjectsAgree(subjects[std::size_t(i)], subjects[std::size_t(*it)])) {
            const int a = groups.root(i), b = groups.root(*it);
            if (a != b)
                groups.parent[std::size_t(std::max(a, b))] = std::min(a, b);
        }
    }

    // Each group's earliest date and participants.
    std::vector<Date> earliest(static_cast<std::size_t>(n), Date::distantFuture());
    std::vector<QSet<QString>> people(static_cast<std::size_t>(n));
    const auto participants = [&](int i) {
        QSet<QString> out;
        const auto add = [&](const MailAddress &a) {
            const QString e = a.email.toLower();
            if (!e.isEmpty() && !ownAddresses.contains(e))
                out.insert(e);
        };
        const MailMessage &m = messages[i];
        add(m->from);
        for (const auto &a : m->to)
            add(a);
        for (const auto &a : m->cc)
            add(a);
        return out;
    };

    // Same-subject buckets of one account, in order of first appearance.
    QHash<QString, int> bucketOf;
    std::vector<std::vector<int>> buckets;
    for (int i = 0; i < n; ++i) {
        if (subjects[std::size_t(i)].isEmpty())
            continue;
        const QString key = messages[i].accountID() + QLatin1Char('\n') + subjects[std::size_t(i)];
        auto it = bucketOf.constFind(key);
        if (it == bucketOf.constEnd()) {
            bucketOf.insert(key, int(buckets.size()));
            buckets.push_back({i});
        } else {
            buckets[std::size_t(*it)].push_back(i);
        }
    }
    if (!buckets.empty()) {
        for (int i = 0; i < n; ++i) {
            const int r = groups.root(i);
            earliest[std::size_t(r)] = std::min(earliest[std::size_t(r)], messages[i]->date);
            people[std::size_t(r)].unite(participants(i));
        }
    }
    const auto join = [&](int into, int from) {
        groups.parent[std::size_t(from)] = into;
        earliest[std::size_t(into)] = std::min(earliest[std::size_t(into)], earliest[std::size_t(from)]);
        auto &big = people[std::size_t(into)];
        auto &small = people[std::size_t(from)];
        if (big.size() < small.size())
            std::swap(big, small);
        big.unite(small);
        small.clear();
    };
    for (const auto &bucket : buckets) {
        if (bucket.size() < 2)
            continue;
        std::vector<int> roots;
        for (int i : bucket) {
            const int r = groups.root(i);
            if (std::find(roots.begin(), roots.end(), r) == roots.end())
                roots.push_back(r);
        }
        std::stable_sort(roots.begin(), roots.end(), [&](int a, int b) {
            return earliest[std::size_t(a)] < earliest[std::size_t(b)];
        });
        // participant -> the earliest group (by position) that holds it
        QHash<QString, int> firstWith;
        std::vector<int> rootAt(roots.size());
        for (std::size_t p = 0; p < roots.size(); ++p) {
            const int r = roots[p];
            int target = -1;
            for (const QString &who : people[std::size_t(r)]) {
                auto it = firstWith.constFind(who);
                if (it != firstWith.constEnd() && (target < 0 || *it < target))
                    target = *it;
            }
            int position = int(p);
            if (target >= 0) {
                const int into = groups.root(rootAt[std::size_t(target)]);
                const QSet<QString> joining = people[std::size_t(r)];
                join(into, r);
                position = target;
                rootAt[p] = into;
                for (const QString &who : joining) {
                    auto it = firstWith.find(who);
                    if (it == firstWith.end() || *it > position)
                        firstWith.insert(who, position);
                }
            } else {
                rootAt[p] = r;
                for (const QString &who : people[std::size_t(r)])
                    if (!firstWith.contains(who))
                        firstWith.insert(who, position);
            }
        }
    }

    QHash<int, std::vector<int>> members;
    for (int i = 0; i < n; ++i)
        members[groups.root(i)].push_back(i);
    QList<QStringList> out;
    out.reserve(members.size());
    for (auto &list : members) {
        std::sort(list.begin(), list.end(), [&](int a, int b) {
            const Date da = messages[a]->date, db = messages[b]->date;
            return da != db ? da < db : messages[a].id() < messages[b].id();
        });
        QStringList ids;
        ids.reserve(qsizetype(list.size()));
        for (int i : list)
            ids.append(messages[i].id());
        out.append(ids);
    }
    return out;
}

} // namespace qb
