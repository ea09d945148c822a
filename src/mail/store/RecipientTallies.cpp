/*
 * Adds the recent recipients to a private copy of the correspondents' records, leaves out the
 * user's own addresses and records without an address, and sorts the rest.
 */
#include "mail/store/RecipientTallies.h"

namespace qb {

QList<AddressTally> recipientTallies(QHash<QString, Correspondent> records, const QStringList &recentRecipients,
                                     const QSet<QString> &ownAddresses)
{
    for (const QString &entry : recentRecipients) {
        const auto parsed = MailAddress::parse(entry);
        if (!parsed)
            continue;
        // Creates the record when the address is new. A known one with 3 messages, listed twice
        // among the recent recipients, ends at 13.
        Correspondent &c = records[parsed->email.toLower()];
        if (c.count == 0)
            c.address = parsed->email;
        if (c.name.isEmpty())
            c.name = parsed->name;
        c.count += 5;
    }
    QList<AddressTally> tallies;
    tallies.reserve(records.size());
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        if (ownAddresses.contains(it.key()) || it->address.isEmpty())
            continue;
        tallies.append(AddressTally{MailAddress(it->name, it->address), it->count});
    }
    sortRecentRecipients(tallies);
    return tallies;
}

} // namespace qb
