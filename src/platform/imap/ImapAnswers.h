#pragma once

#include "platform/imap/ImapEvent.h"
#include "platform/imap/ImapResponse.h"

#include <QByteArrayList>
#include <vector>

// What the server's answer to a command means, as pure functions from the
// answer's responses to a typed value. They take the untagged responses
// (moving out of them what they keep) and give, beside the value, the
// responses that report other changes, as events for the connection's
// listener in the order they came.

namespace qb::imap {

template <typename T>
struct ImapAnswer {
    T value;
    std::vector<ImapEvent> events;
};

// What an EXPUNGE removed: the sequence numbers as the server sent them
// (each counted after the ones before it were removed), and under QRESYNC,
// where the server names UIDs instead (VANISHED), those UIDs.
struct ImapExpunged {
    QList<quint32> sequenceNumbers;
    MessageIdentifierSet uids{MessageIdentifierSet::Kind::Uid};
    bool isEmpty() const { return sequenceNumbers.isEmpty() && uids.isEmpty(); }
};

// FETCH answers and the UIDs reported gone (VANISHED, EARLIER or not).
struct ImapFetchChanges {
    std::vector<ImapMessageInfo> messages;
    MessageIdentifierSet vanished{MessageIdentifierSet::Kind::Uid};
};

// Every change reported in an answer whose value uses none of them.
std::vector<ImapEvent> readEvents(std::vector<ImapResponse> &untagged, const QString &mailbox);

// The answer to FETCH or STORE of `requested`. For a UID set, messages are
// keyed by UID and only UIDs in the set are kept ("n:*" is read as n and
// up: the message a server adds when n is beyond its highest UID is not
// kept); a FETCH without a UID, or of another UID, is an event. For a
// sequence set, messages are keyed by sequence number. An EXPUNGE moves
// the later sequence numbers down and removes its message; a VANISHED
// removes its UIDs.
ImapAnswer<ImapFetchChanges> readFetch(std::vector<ImapResponse> &untagged, const MessageIdentifierSet &requested,
                                       const QString &mailbox);

// The answer to SELECT or EXAMINE of `mailbox`. Under QRESYNC, what comes
// before "OK [CLOSED]" belongs to the mailbox selected before (`previous`)
// and is given as its events. `uidNext` stays empty when the server left
// UIDNEXT out.
ImapAnswer<ImapSelectInfo> readSelect(std::vector<ImapResponse> &untagged, const ImapResponse &tagged,
                                      bool readOnly, const QString &mailbox, const QString &previous);

// The STATUS data for `mailbox` (INBOX in any case); the last one when none names it.
ImapAnswer<ImapStatus> readStatus(std::vector<ImapResponse> &untagged, const QByteArray &mailbox,
                                  const QString &selected);

// LIST answers; with `specialUseOnly`, only mailboxes with a special use.
ImapAnswer<QList<ImapMailbox>> readList(std::vector<ImapResponse> &untagged, bool specialUseOnly,
                                        const QString &selected);

// UID SEARCH: the UIDs, sorted, each once.
ImapAnswer<QList<quint32>> readSearch(std::vector<ImapResponse> &untagged, const QString &selected);

// UID SEARCH RETURN (...): the ESEARCH answer for `tag` (or untagged), or a plain SEARCH's UIDs.
ImapAnswer<ImapSearchResult> readExtendedSearch(std::vector<ImapResponse> &untagged, const QByteArray &tag,
                                                const QString &selected);

// EXPUNGE or UID EXPUNGE. The removals are events as well: the listener
// hears of every removal, whichever command brought it.
ImapAnswer<ImapExpunged> readExpunge(std::vector<ImapResponse> &untagged, const QString &selected);

// COPYUID from the tagged answer or an untagged OK (MOVE sends it before its
// expunges). Throws ImapCopyUidUnreadableError when present but unreadable.
std::optional<ImapCopyUid> readCopyUid(const std::vector<ImapResponse> &untagged, const ImapResponse &tagged);

// APPENDUID of the tagged answer; nothing when absent or unreadable.
std::optional<ImapAppendUid> readAppendUid(const ImapResponse &tagged);

// ENABLED: the capabilities the server enabled.
QByteArrayList readEnabled(const std::vector<ImapResponse> &untagged);

// ID: the server's fields.
QList<std::pair<QString, QString>> readId(const std::vector<ImapResponse> &untagged);

// NAMESPACE: the server's namespaces (the last answer when it sent several).
ImapAnswer<ImapNamespaces> readNamespace(std::vector<ImapResponse> &untagged, const QString &selected);

} // namespace qb::imap
