/*
 * Supplies the text of folder titles and count badges, and the test whether a list row holds one
 * of a set of message ids. The functions keep no state and do not depend on each other.
 */
#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"

#include <QLocale>
#include <algorithm>

namespace qb {

// ---- rows, titles and badges ----

bool rowTouches(const QStringList &row, const QSet<QString> &ids)
{
    return std::any_of(row.cbegin(), row.cend(), [&](const QString &id) { return ids.contains(id); });
}

QString allFoldersTitle(MailFolder::Role role)
{
    switch (role) {
    case MailFolder::Role::inbox: return localized("All Inboxes");
    case MailFolder::Role::sent: return localized("All Sent");
    case MailFolder::Role::drafts: return localized("All Drafts");
    case MailFolder::Role::archive: return localized("All Archive");
    case MailFolder::Role::spam: return localized("All Spam");
    case MailFolder::Role::trash: return localized("All Trash");
    case MailFolder::Role::custom: return localized("All Folders");
    }
    return {};
}

// Unread 3 of 10 gives "3/10", 0 of 10 gives "10", and two counts below 1 give no text. The total
// is raised to the unread count if it lags behind: 5 of 3 reads "5/5".
std::optional<QString> unreadOfTotalText(qint64 unread, qint64 total)
{
    const QLocale locale;
    if (unread < 1 && total < 1)
        return std::nullopt;
    if (unread < 1)
        return locale.toString(total);
    return locale.toString(unread) + QLatin1Char('/') + locale.toString(std::max(unread, total));
}

} // namespace qb
