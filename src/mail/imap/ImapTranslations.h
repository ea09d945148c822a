#pragma once

// What the IMAP session makes of the IMAP library's values, and the small
// decisions it takes on them. Pure functions: any thread, never fail.

#include "mail/model/FolderPage.h"
#include "mail/model/ListHeaders.h"
#include "mail/model/RemoteFolder.h"
#include "mail/model/RemoteMessage.h"
#include "platform/imap/ImapSearchKey.h"
#include "platform/imap/ImapValues.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace qb::imapsession {

// The thirteen list and bulk-mail header fields, in the order they are asked for.
const QStringList &listHeaderNames();
// The bulk senders' fields: the last eight of listHeaderNames().
const QStringList &bulkSenderHeaders();
// The nine fields a listing reads when envelopes can't be decoded.
const QStringList &standardHeaderNames();
// The five fields of a second try of a message that failed alone.
const QStringList &shortHeaderNames();

// The special uses a folder's listed attributes mark.
std::set<SpecialUse> specialUses(imap::MailboxAttributes attributes);

// The flags other than \Seen, \Answered, \Flagged, \Deleted and \Draft, in
// the server's order.
QStringList keywordsOf(const imap::ImapFlags &flags);
MessageFlags messageFlagsOf(const imap::ImapFlags &flags);
// HIGHESTMODSEQ as a number; nothing beyond the 63 bits RFC 7162 allows.
std::optional<quint64> highestModSeqOf(const imap::ImapSelectInfo &selection);
// Whether a folder keeps new keywords: writable, and PERMANENTFLAGS holds \*.
bool takesKeywordsOf(const imap::ImapSelectInfo &selection);

// The UIDs of `uids` that `held` does not hold, in `uids`' order.
QList<quint32> uidsMissingFrom(const QList<quint32> &uids, const QList<quint32> &held);
void sortedNewestFirst(QList<RemoteMessage> &messages);
void sortedOldestFirst(QList<RemoteMessage> &messages);

// One folder record per listed folder and role, as far as the shorter list goes.
QList<RemoteFolder> makeRemoteFolders(const QList<ListedFolder> &folders, const QList<MailFolder::Role> &roles);

// The search keys of a search text: TEXT per word or phrase, then FROM for
// a sender; empty when there is nothing to search for.
std::vector<imap::ImapSearchKey> searchCriteria(const QString &text);

struct UIDRange {
    quint32 first = 0;
    quint32 last = 0;
    bool operator==(const UIDRange &) const = default;
};
// The UID windows of a folder search, highest first, sized from the
// folder's density of UIDs per message.
QList<UIDRange> searchWindows(qint64 exists, quint32 uidNext, qint64 firstSize, qint64 largestSize);

// Errors after which IDLE needs a fresh sign-in.
bool needsSignInForIdle(const std::exception &error);

// The entries whose flags do not yet show `flag` in the wanted state.
QList<quint32> uidsLackingFlagChange(const std::map<quint32, imap::ImapFlags> &flags, const imap::ImapFlag &flag,
                                     bool on);
// Whether any of the keywords is present (exact text) where it should be absent, or the other way round.
bool lacksKeywordChange(const imap::ImapFlags &flags, const QStringList &keywords, bool on);
QList<quint32> uidsLackingKeywordChange(const std::map<quint32, imap::ImapFlags> &flags, const QStringList &keywords,
                                        bool on);

// A fetched record carries something to list: an internal date, a date, a
// subject (even an empty one), a sender or a Message-ID.
bool isListedMessage(const imap::ImapMessageInfo &info);

// A Message-ID as "<local@domain>"; nothing when there is none. Several
// ids (an In-Reply-To with more than one) give the first.
std::optional<QString> bracketedMessageID(const QString &raw);

// The header value of the first field named `name` (case ignored).
std::optional<QString> headerValue(const QString &name, const QList<std::pair<QString, QString>> &fields);
// The unsubscribe links and traits of a message's list header fields.
ListHeaders listHeaderFields(const QList<std::pair<QString, QString>> &fields);
// The header fields a FETCH brought in its HEADER.FIELDS section.
QList<std::pair<QString, QString>> fetchedHeaderFields(const imap::ImapMessageInfo &info);

// Header mode: reads the envelope's fields from the fetched header section
// of a record that has no envelope (names, RFC 2047 words, dates decoded).
void readEnvelopeFromHeaders(imap::ImapMessageInfo &info);

// A listed message; nothing without a UID.
std::optional<RemoteMessage> remoteMessageOf(const imap::ImapMessageInfo &info);
// The same, taking what it keeps from the record; without `listFields`
// (the record wasn't asked for them) its traits and unsubscribe links stay
// unknown.
std::optional<RemoteMessage> remoteMessageOf(imap::ImapMessageInfo &&info, bool listFields = true);
// Messages listed from their internal date and flags alone.
QList<RemoteMessage> placeholderMessagesOf(const std::vector<imap::ImapMessageInfo> &records);

// Batches of `size` ids; one batch when `size` is absent, not positive or not smaller than the list.
QList<QList<quint32>> batchesOf(const QList<quint32> &ids, std::optional<int> size);

// Whether a failed FETCH is split: a time-out (which marks the batch slow)
// or an answer larger than the library takes.
bool shouldSplitFetch(const std::exception &error, bool &slow);

// A text for the log: the error's description cut to its first 160 characters.
QString logText(const std::exception &error);
QString logText(std::exception_ptr error);

} // namespace qb::imapsession
