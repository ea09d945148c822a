// Address suggestions while typing a recipient: the correspondents of the
// stored mail and the recent recipients, the user's own addresses left out.

#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/settings/StorePreferences.h"

#include "mail/store/RecipientTallies.h"
#include "platform/base/Text.h"

namespace qb {

QStringList MailStore::recipientSuggestions(const QString &text) const
{
    const QString typed = qb::text::trimmedSpacesAndTabs(text.toLower());
    if (typed.isEmpty())
        return {};
    const QList<AddressTally> tallies = recipientTallies(
        m_messages.correspondents(), m_preferences ? m_preferences->recentRecipients() : QStringList(), m_directory.ownAddresses());
    QStringList out;
    for (const AddressTally &t : tallies) {
        if (out.size() == 8)
            break;
        bool matches = t.address.email.toLower().startsWith(typed);
        if (!matches)
            for (const QString &word : t.address.name.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts))
                if (word.startsWith(typed)) {
                    matches = true;
                    break;
                }
        if (matches)
            out.append(headerAddress(t.address));
    }
    return out;
}

} // namespace qb
