/*
 * Hands over the whole message list as the first part, for stores that do not split it.
 */
#include "mail/smart/SmartStore.h"

#include "mail/model/MailMessage.h"

namespace qb {

std::optional<qsizetype> SmartStore::storedMessagesPart(qsizetype from, qsizetype most, QList<MailMessage> &out) const
{
    Q_UNUSED(most);
    if (from == 0)
        out.append(storedMessages());
    return std::nullopt;
}

} // namespace qb
