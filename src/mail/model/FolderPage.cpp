/*
 * Compares and hashes the records of a folder listing field by field. Each qHash takes the same
 * fields as the equality of its type, so that equal values hash equal, as Qt's hash containers
 * need; a new field has to go into both.
 */
#include "mail/model/FolderPage.h"

#include "mail/model/ValueSupport.h"

namespace qb {

bool operator==(const FolderPage &a, const FolderPage &b)
{
    using value::eq;
    return eq(a.messages, b.messages) && a.total == b.total && a.uidValidity == b.uidValidity
        && a.takesKeywords == b.takesKeywords && a.highestModSeq == b.highestModSeq
        && a.keywordsKnown == b.keywordsKnown && a.listedAbove == b.listedAbove;
}

bool operator==(const MessageFlags &a, const MessageFlags &b)
{
    return a.isUnread == b.isUnread && a.isFlagged == b.isFlagged && value::eq(a.keywords, b.keywords);
}

bool operator==(const FolderChanges &a, const FolderChanges &b)
{
    using value::eq;
    // The vanished UIDs are compared as a list, so their order counts: 4, 9 and 9, 4 are different
    // changes.
    return eq(a.newMessages, b.newMessages) && eq(a.flags, b.flags) && a.vanished == b.vanished && a.total == b.total
        && a.takesKeywords == b.takesKeywords && a.highestModSeq == b.highestModSeq && a.uidNext == b.uidNext;
}

size_t qHash(const FolderPage &p, size_t seed)
{
    return value::hashAll(seed, p.messages, p.total, p.uidValidity, p.takesKeywords, p.highestModSeq, p.keywordsKnown,
                          p.listedAbove);
}

size_t qHash(const MessageFlags &f, size_t seed) { return value::hashAll(seed, f.isUnread, f.isFlagged, f.keywords); }

size_t qHash(const FolderChanges &c, size_t seed)
{
    return value::hashAll(seed, c.newMessages, c.flags, c.vanished, c.total, c.takesKeywords, c.highestModSeq,
                          c.uidNext);
}

// The matching equality is the defaulted one in the header, which covers these three fields.
size_t qHash(const FolderCounts &c, size_t seed) { return value::hashAll(seed, c.total, c.unread, c.nextUID); }

} // namespace qb
