#pragma once

#include "mail/store/SortKeys.h"
#include "mail/store/StoredMessages.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace qb {

// The people a recipient field suggests, best first: the correspondents of
// the stored mail, each recent recipient counted as five more messages, and
// without the user's own addresses. Keyed by lower-case address.
QList<AddressTally> recipientTallies(QHash<QString, Correspondent> correspondents,
                                     const QStringList &recentRecipients, const QSet<QString> &ownAddresses);

} // namespace qb
