/*
 * Compares text by Unicode scalar value and applies that order, with counts or dates, to several
 * of the store's lists. compareScalars is the shared tie-breaker, so equal counts or dates don't
 * fall back on a locale. Sorting is in place, and elements that compare equal keep the order the
 * caller gave them.
 */
#include "mail/store/SortKeys.h"

#include "mail/store/ConversationThreads.h"
#include "platform/base/Text.h"

#include <algorithm>

namespace qb {

namespace {

bool isASCII(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

} // namespace

int compareScalars(const QString &a, const QString &b)
{
    // ASCII text is unchanged by NFC and its UTF-16 units are its scalar values, so the plain
    // comparison gives the same order without converting.
    if (isASCII(a) && isASCII(b))
        return QString::compare(a, b, Qt::CaseSensitive);
    // Comparing UTF-16 units would go wrong above U+FFFF: U+1F600 starts with the surrogate D83D
    // and would sort before U+FF5E, though its scalar value is greater.
    const QList<uint> x = qb::text::nfc(a).toUcs4();
    const QList<uint> y = qb::text::nfc(b).toUcs4();
    const auto r = std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end());
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

QString headerAddress(const MailAddress &address)
{
    if (address.name.isEmpty())
        return address.email;
    static const QString special = QStringLiteral(",;<>\"@:()[]\\");
    bool quote = false;
    for (QChar c : address.name)
        if (special.contains(c)) {
            quote = true;
            break;
        }
    if (!quote)
        return address.name + QStringLiteral(" <") + address.email + QLatin1Char('>');
    // Backslashes are doubled before quotes are escaped; the other way round, the backslash added
    // before each quote would be doubled too.
    QString name = address.name;
    name.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    name.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + name + QStringLiteral("\" <") + address.email + QLatin1Char('>');
}

void sortRecentRecipients(QList<AddressTally> &tallies)
{
    std::stable_sort(tallies.begin(), tallies.end(), [](const AddressTally &a, const AddressTally &b) {
        if (a.count != b.count)
            return a.count > b.count;
        // A quoted name compares from its opening quote, so "Doe, Jane" comes before Adam when the
        // counts are equal.
        return compareScalars(headerAddress(a.address), headerAddress(b.address)) < 0;
    });
}

void sortSendAsSuggestions(QList<AddressTally> &tallies)
{
    std::stable_sort(tallies.begin(), tallies.end(), [](const AddressTally &a, const AddressTally &b) {
        if (a.count != b.count)
            return a.count > b.count;
        return compareScalars(a.address.email, b.address.email) < 0;
    });
}

void sortUIDGroups(QList<UIDGroup> &groups)
{
    std::stable_sort(groups.begin(), groups.end(),
                     [](const UIDGroup &a, const UIDGroup &b) { return compareScalars(a.keyword, b.keyword) < 0; });
}

void sortDatedConversations(QList<QPair<Conversation, Date>> &conversations)
{
    std::stable_sort(conversations.begin(), conversations.end(), [](const auto &a, const auto &b) {
        if (a.second != b.second)
            return a.second > b.second;
        // Ids compare as text, not numbers: at the same date, 9 comes before 10.
        return compareScalars(a.first.id, b.first.id) > 0;
    });
}

void sortScheduledSends(QList<ScheduledSend> &sends)
{
    std::stable_sort(sends.begin(), sends.end(),
                     [](const ScheduledSend &a, const ScheduledSend &b) { return a.sendAt < b.sendAt; });
}

void sortByDateOldestFirst(QList<RemoteMessage> &messages)
{
    std::stable_sort(messages.begin(), messages.end(),
                     [](const RemoteMessage &a, const RemoteMessage &b) { return a.date < b.date; });
}

} // namespace qb
