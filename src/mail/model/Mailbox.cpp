/*
 * Defines when two mailboxes are the same key: the kind always counts, the id or role only for
 * kinds that use one. Equality and hash must change together, or lookups in hashed tables miss.
 */
#include "mail/model/Mailbox.h"

#include "platform/base/Text.h"

namespace qb {

bool operator==(const Mailbox &a, const Mailbox &b)
{
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case Mailbox::Kind::label:
    case Mailbox::Kind::folder:
    case Mailbox::Kind::smartFolder: return text::equal(a.m_id, b.m_id);
    case Mailbox::Kind::all: return a.m_role == b.m_role;
    default: return true;
    }
}

size_t qHash(const Mailbox &m, size_t seed)
{
    switch (m.kind()) {
    case Mailbox::Kind::label:
    case Mailbox::Kind::folder:
    // Hashing the NFC form gives ids that differ only in how accents are composed the same hash.
    case Mailbox::Kind::smartFolder: return qHashMulti(seed, int(m.kind()), text::nfc(m.id()));
    case Mailbox::Kind::all: return qHashMulti(seed, int(m.kind()), MailFolder::rawValue(m.role()));
    default: return qHashMulti(seed, int(m.kind()));
    }
}

} // namespace qb
