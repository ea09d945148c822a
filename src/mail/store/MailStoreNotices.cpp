// The sentence about missing role folders, which the toasts and the error
// line of filing actions read.

#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"

namespace qb {

// The number of names found picks the sentence: none gives "This account", one gives the name with
// "has", several give a joined list with "have". Roles other than spam and trash fall to the
// Archive wording.
QString MailStore::missingRoleFolderText(MailFolder::Role role, const QStringList &accountIDs) const
{
    QStringList names;
    // With fewer than two accounts names stays empty, whatever ids were passed.
    if (m_accounts.size() >= 2) {
        for (const QString &id : accountIDs)
            if (const auto a = account(id))
                names.append(a->displayName());
        // By their characters, not by locale.
        std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
            return QString::compare(a, b, Qt::CaseSensitive) < 0;
        });
    }
    // Also reached with several accounts when none of the ids belongs to a known one.
    if (names.isEmpty()) {
        switch (role) {
        case MailFolder::Role::spam: return localized("This account has no Spam folder.");
        case MailFolder::Role::trash: return localized("This account has no Trash folder.");
        default: return localized("This account has no Archive folder.");
        }
    }
    if (names.size() == 1) {
        const char *comment = "The placeholder is an account's name.";
        switch (role) {
        case MailFolder::Role::spam: return localized("%@ has no Spam folder.", "%@ has no Spam folder.", comment, names);
        case MailFolder::Role::trash: return localized("%@ has no Trash folder.", "%@ has no Trash folder.", comment, names);
        default: return localized("%@ has no Archive folder.", "%@ has no Archive folder.", comment, names);
        }
    }
    // At least two names are left here. The last one has to be taken out before the join, or it
    // would appear twice: A, B, C becomes "A, B" and "C", then "A, B and C"; two names give "A and
    // B".
    const QString last = names.takeLast();
    const QString list = localized("%@ and %@", "%@ and %@",
                                   "A list of names: the first placeholder is one name, or several separated by "
                                   "commas; the second is the last.",
                                   {names.join(QStringLiteral(", ")), last});
    const char *comment = "The placeholder is two or more accounts' names.";
    // The joined list fills a single placeholder, so one plural sentence per role serves two
    // accounts as well as ten.
    switch (role) {
    case MailFolder::Role::spam: return localized("%@ have no Spam folder.", "%@ have no Spam folder.", comment, {list});
    case MailFolder::Role::trash: return localized("%@ have no Trash folder.", "%@ have no Trash folder.", comment, {list});
    default: return localized("%@ have no Archive folder.", "%@ have no Archive folder.", comment, {list});
    }
}

} // namespace qb
