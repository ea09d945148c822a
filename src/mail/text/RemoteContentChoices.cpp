/*
 * Adds message IDs to the allowed set and signals only when it really grows.
 */
#include "mail/text/RemoteContentChoices.h"

namespace qb {

void RemoteContentChoices::allow(const QString &messageID)
{
    if (messageID.isEmpty() || m_allowed.contains(messageID))
        return;
    m_allowed.insert(messageID);
    emit allowedChanged();
}

} // namespace qb
