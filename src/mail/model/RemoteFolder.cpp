/*
 * Compares and hashes folders, both as a back-end names them and as IMAP entries still without a
 * role.
 */
#include "mail/model/RemoteFolder.h"

#include "mail/model/ValueSupport.h"

namespace qb {

bool operator==(const RemoteFolder &a, const RemoteFolder &b)
{
    using value::eq;
    return eq(a.path, b.path) && eq(a.name, b.name) && a.role == b.role && eq(a.delimiter, b.delimiter);
}

// The role goes in by its raw value, while equality compares the enum itself; equal roles give
// equal raw values.
size_t qHash(const RemoteFolder &f, size_t seed)
{
    return value::hashAll(seed, f.path, f.name, MailFolder::rawValue(f.role), f.delimiter);
}

bool operator==(const ListedFolder &a, const ListedFolder &b)
{
    using value::eq;
    return eq(a.path, b.path) && eq(a.delimiter, b.delimiter) && a.specialUse == b.specialUse;
}

size_t qHash(const ListedFolder &f, size_t seed)
{
    return value::hashAll(seed, f.path, f.delimiter, f.specialUse);
}

} // namespace qb
