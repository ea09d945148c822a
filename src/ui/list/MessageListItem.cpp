/*
 * Works out what a list row measures and says, and how one list of rows turns into the next. Rows
 * are compared field by field; lists are compared by id, giving removals in old indexes and
 * insertions in new ones. RowChange::split then sorts those indexes around the row the user is
 * looking at, using anchorAfter to find where that row lands.
 */
#include "ui/list/MessageListItem.h"

#include "mail/model/Localized.h"
#include "mail/text/ContactNames.h"
#include "platform/base/Text.h"

#include <algorithm>
#include <vector>

namespace qb {

// A full row with an account line, compact, with a login code and a heading is 88 - 18 + 24 + 28 =
// 122. A one-line row ignores all of these but the heading: 38 + 28 = 66.
int MessageListItem::height() const
{
    int h = 38;
    if (!isOneLine) {
        h = accountName ? 88 : 72;
        if (density == ListDensity::compact)
            h -= 18;
        if (loginCode)
            h += 24;
    }
    return heading ? h + headingHeight : h;
}

namespace {

// Drawn as it is: a name's direction controls never turn the next names around.
QString nameOf(const MailAddress &address)
{
    // The contacts' name wins over the one the message carries; the address itself is the last
    // resort.
    if (const auto known = ContactNames::name(address.email))
        return text::shownInLine(*known);
    return address.name.isEmpty() ? address.shownEmail() : address.shownName();
}

} // namespace

QString MessageListItem::shownName() const
{
    if (!showsRecipients)
        return nameOf(message->from);
    QStringList names;
    for (const MailAddress &a : message->to)
        names.append(nameOf(a));
    for (const MailAddress &a : message->cc)
        names.append(nameOf(a));
    for (const MailAddress &a : message->bcc)
        names.append(nameOf(a));
    return localized("To: %@", "To: %@", "A message row in Sent: the people it went to.", {names.join(QStringLiteral(", "))});
}

bool operator==(const MessageListItem &a, const MessageListItem &b)
{
    // Compares every field of the struct. A field added there has to be added here too, or rows
    // that differ only in it count as equal.
    return a.id == b.id && a.message == b.message && a.accountName == b.accountName && a.count == b.count
        && a.labels == b.labels && a.gmailLabels == b.gmailLabels && a.gmailTints == b.gmailTints
        && a.isPinned == b.isPinned && a.later == b.later && a.chip == b.chip && a.groupIcon == b.groupIcon
        && a.ids == b.ids && a.opens == b.opens && a.swipe == b.swipe && a.accountID == b.accountID
        && a.density == b.density && a.unreadLook == b.unreadLook && a.showsAvatar == b.showsAvatar
        && a.avatarSize == b.avatarSize && a.ring == b.ring && a.bar == b.bar && a.isOneLine == b.isOneLine
        && a.loginCode == b.loginCode && a.heading == b.heading && a.showsRecipients == b.showsRecipients;
}

std::optional<RowDifference> rowDifference(std::span<const QString> a, std::span<const QString> b, int limit)
{
    // Myers' shortest edit script, stopping once it needs more than `limit` edits.
    const int n = int(a.size());
    const int m = int(b.size());
    // No script is longer than n + m, removing everything and inserting everything, so a larger
    // limit gains nothing.
    const int max = std::min(n + m, limit);
    const int offset = max + 1;
    // Holds the furthest x on each diagonal k = x - y. The diagonals read run from -max - 1 to max
    // + 1, which offset maps to 0 through 2 * max + 2.
    std::vector<int> v(size_t(2 * max + 3), 0);
    std::vector<std::vector<int>> trace;
    int found = -1;
    for (int d = 0; d <= max && found < 0; ++d) {
        // Saved before round d changes it, so trace[d] is the state after d - 1 edits, which is
        // what the walk back needs.
        trace.push_back(v);
        for (int k = -d; k <= d; k += 2) {
            int x;
            // Coming from diagonal k + 1 keeps x and is an insertion; coming from k - 1 adds one
            // to x and is a removal. The side that got further wins.
            if (k == -d || (k != d && v[size_t(offset + k - 1)] < v[size_t(offset + k + 1)]))
                x = v[size_t(offset + k + 1)];
            else
                x = v[size_t(offset + k - 1)] + 1;
            int y = x - k;
            while (x < n && y < m && sameRowID(a[x], b[y])) {
                ++x;
                ++y;
            }
            v[size_t(offset + k)] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    if (found < 0)
        return std::nullopt;
    RowDifference out;
    int x = n;
    int y = m;
    // Walks back from both ends, one edit a round, prepending so that both lists come out
    // ascending. Old A B C and new A C D give removals {1} and insertions {2}.
    for (int d = found; d > 0; --d) {
        const std::vector<int> &pv = trace[size_t(d)];
        const int k = x - y;
        const bool down = k == -d || (k != d && pv[size_t(offset + k - 1)] < pv[size_t(offset + k + 1)]);
        const int pk = down ? k + 1 : k - 1;
        const int px = pv[size_t(offset + pk)];
        const int py = px - pk;
        while (x > px && y > py) {
            --x;
            --y;
        }
        if (down)
            out.insertions.prepend(y - 1);
        else
            out.removals.prepend(x - 1);
        x = px;
        y = py;
    }
    return out;
}

qsizetype RowChange::anchorAfter(const QStringList &oldIDs, const QStringList &newIDs, const QSet<int> &removals,
                                 const QSet<int> &insertions, qsizetype i, const QString &id)
{
    // Where an old row that stays lands: its index less the removals above
    // it, moved down by each insertion at or above where it then stands.
    if (i >= 0 && i < oldIDs.size() && !removals.contains(int(i))) {
        // Old A B C, new X A C, for C at 2: removing 1 gives 1, inserting at 0 gives 2, where C
        // stands.
        qsizetype j = i;
        for (int r : removals)
            j -= r < i ? 1 : 0;
        // The set has no order, yet each insertion must be tested against a position already moved
        // by the smaller ones.
        QList<int> in = insertions.values();
        std::sort(in.begin(), in.end());
        for (int s : std::as_const(in))
            if (s <= j)
                ++j;
        if (j < newIDs.size() && sameRowID(newIDs[j], id))
            return j;
    }
    return newIDs.indexOf(id);
}

RowChange RowChange::split(const QStringList &oldIDs, const QStringList &newIDs, const QSet<int> &removals,
                           const QSet<int> &insertions, const std::optional<ListPlace> &place)
{
    RowChange c;
    if (place) {
        // The remembered row is only a hint: it counts if the id still stands there, else the id
        // is searched for.
        const qsizetype i = place->row >= 0 && place->row < oldIDs.size() && sameRowID(oldIDs[place->row], place->id)
            ? place->row
            : oldIDs.indexOf(place->id);
        const qsizetype j = anchorAfter(oldIDs, newIDs, removals, insertions, i, place->id);
        // The anchor row itself leaving or moving would fall in no set.
        if (i >= 0 && j >= 0 && !removals.contains(int(i)) && !insertions.contains(int(j))) {
            for (int r : removals)
                (r > i ? c.removed : c.removedAbove).insert(r);
            for (int s : insertions)
                (s > j ? c.inserted : c.insertedAbove).insert(s);
            // Changes below the anchor don't move it, so only those above call for restoring the
            // place.
            c.keepsPlace = !c.removedAbove.isEmpty() || !c.insertedAbove.isEmpty();
            return c;
        }
        c.removed = removals;
        c.inserted = insertions;
        return c;
    }
    c.removed = removals;
    // Counts the unbroken run of new rows at the top. Insertions {0, 1, 4} among six rows give k =
    // 2: 0 and 1 arrived, 4 is merely inserted. When every row is new, none counts as arrived.
    int k = 0;
    while (k < newIDs.size() && insertions.contains(k))
        ++k;
    const bool allNew = k >= newIDs.size();
    for (int s : insertions)
        (!allNew && s < k ? c.arrived : c.inserted).insert(s);
    return c;
}

} // namespace qb
