/*
 * Compares and hashes listed messages over all their fields, so a change of flags or labels alone
 * already makes two copies of the same message unequal.
 */
#include "mail/model/RemoteMessage.h"

#include "mail/model/ValueSupport.h"

namespace qb {

bool operator==(const RemoteMessage &a, const RemoteMessage &b)
{
    using value::eq;
    return a.uid == b.uid && eq(a.from, b.from) && eq(a.to, b.to) && eq(a.subject, b.subject) && a.date == b.date
        && a.isUnread == b.isUnread && a.isFlagged == b.isFlagged && eq(a.cc, b.cc) && eq(a.bcc, b.bcc)
        && eq(a.replyTo, b.replyTo) && eq(a.messageID, b.messageID) && eq(a.inReplyTo, b.inReplyTo)
        && eq(a.keywords, b.keywords) && eq(a.gmailLabels, b.gmailLabels) && eq(a.traits, b.traits)
        && eq(a.unsubscribe, b.unsubscribe);
}

// The date enters as its seconds since the reference date. The mutable flags are hashed as well,
// so a message used as a key must not be altered in place.
size_t qHash(const RemoteMessage &m, size_t seed)
{
    return value::hashAll(seed, m.uid, m.from, m.to, m.subject, m.date.secondsSinceReferenceDate(), m.isUnread,
                          m.isFlagged, m.cc, m.bcc, m.replyTo, m.messageID, m.inReplyTo, m.keywords, m.gmailLabels,
                          m.traits, m.unsubscribe);
}

} // namespace qb
