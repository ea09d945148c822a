/*
 * Compares and hashes outgoing messages field by field, over the same thirteen fields in both
 * functions.
 */
#include "mail/model/OutgoingMessage.h"

#include "mail/model/ValueSupport.h"

namespace qb {

bool operator==(const OutgoingMessage &a, const OutgoingMessage &b)
{
    using value::eq;
    return eq(a.from, b.from) && eq(a.to, b.to) && eq(a.cc, b.cc) && eq(a.bcc, b.bcc) && eq(a.subject, b.subject)
        && eq(a.body, b.body) && eq(a.html, b.html) && eq(a.attachments, b.attachments)
        && eq(a.messageID, b.messageID) && eq(a.inReplyTo, b.inReplyTo) && eq(a.references, b.references)
        && eq(a.headers, b.headers) && a.tracksOpens == b.tracksOpens;
}

// Every field hashed here is also compared above; hashing one that equality ignores would let
// equal messages land in different buckets.
size_t qHash(const OutgoingMessage &m, size_t seed)
{
    return value::hashAll(seed, m.from, m.to, m.cc, m.bcc, m.subject, m.body, m.html, m.attachments, m.messageID,
                          m.inReplyTo, m.references, m.headers, m.tracksOpens);
}

} // namespace qb
