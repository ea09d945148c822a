#pragma once

// FETCH by message sequence numbers with the UID among the items: the IMAP
// library's own fetch() asks for UID only in a UID FETCH, and a listing by
// sequence numbers needs each message's UID.

#include "platform/imap/ImapConnection.h"

namespace qb::imapsession {

// The header-field names and items of `request` that a listing uses
// (ENVELOPE, INTERNALDATE, FLAGS, RFC822.SIZE, BODYSTRUCTURE, HEADER.FIELDS).
QCoro::Task<std::vector<imap::ImapMessageInfo>> fetchBySequence(std::shared_ptr<imap::ImapConnection> connection,
                                                                imap::MessageIdentifierSet set,
                                                                imap::ImapFetchRequest request);

} // namespace qb::imapsession
