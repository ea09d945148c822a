#pragma once

#include <QString>

namespace qb {

// IMAP folder names in modified UTF-7 (RFC 3501, 5.1.3).

// A name as typed into the server's form. Never fails.
QString encodeModifiedUTF7(const QString &name);
// One component of a server path into the name shown; text that is not valid
// modified UTF-7 comes back unchanged.
QString decodeModifiedUTF7(const QString &text);

} // namespace qb
