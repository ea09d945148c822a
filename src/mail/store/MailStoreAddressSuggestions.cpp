// Address suggestions while typing a recipient: the correspondents of the
// stored mail and the recent recipients, the user's own addresses left out.

#include "mail/store/MailStore.h"

#include "mail/store/SortKeys.h"
#include "platform/base/Text.h"

namespace qb {

QStringList MailStore::recipientSuggestions(const QString &text) const
{
    const QString typed = qb::text::trimmedSpacesAndTabs(text.toLower());
    if (typed.isEmpty())
        return {};
    QHash<QString, Correspondent> records = m_messages.correspondents();
    if (m_preferences)
        for (const QString &entry : m_preferences->recentRecipients()) {
            const auto parsed = MailAddress::parse(entry);
            if (!parsed)
                continue;
            Correspondent &c = records[parsed->email.toLower()];
            if (c.count == 0)
                c.address = parsed->email;
            if (c.name.isEmpty())
                c.name = parsed->name;
            c.count += 5;
        }
    const QSet<QString> own = ownAddresses();
    QList<AddressTally> kept;
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        if (own.contains(it.key()))
            continue;
        bool matches = it.key().startsWith(typed);
        if (!matches)
            for (const QString &word : it->name.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts))
                if (word.startsWith(typed)) {
                    matches = true;
                    break;
                }
        if (matches)
            kept.append(AddressTally{MailAddress(it->name, it->address), it->count});
    }
    sortRecentRecipients(kept);
    QStringList out;
    for (qsizetype i = 0; i < kept.size() && i < 8; ++i)
        out.append(headerAddress(kept[i].address));
    return out;
}

} // namespace qb
