#pragma once

#include "platform/imap/ImapResponse.h"

#include <optional>

namespace qb::imap {

// A change the server reported on its own: mail arrived or went, flags
// changed, the server is closing. Connections hand these to their listener
// (ImapConnection::setListener), IDLE to its event stream.
struct ImapEvent {
    enum class Kind {
        Exists,      // `number`: the message count now
        Expunge,     // `number`: the sequence number removed (later numbers move down by one)
        Vanished,    // `vanished`: UIDs removed (QRESYNC)
        Fetch,       // `fetch`: new flags (or other items) of a message the command did not ask about
        Recent,      // `number`
        Flags,       // `flags`: the mailbox's flags
        Bye,         // `text`: the server is closing the connection
        Alert,       // `text`: to be shown to the user
        Capability,  // `capabilities`
        // IDLE only: the watch lost its connection and selected `mailbox`
        // again; `number` is the message count now, `uidNext` the next UID
        // when the server gave it. Mail may have come or gone in the gap:
        // treat it as a change.
        Reconnected,
        // IDLE only: the watch lost its connection, or could not open it
        // again; `text`: why. It tries again after a pause.
        Lost,
    };
    Kind kind = Kind::Exists;
    QString mailbox; // the mailbox selected when the server reported it; empty when none was
    quint32 number = 0;
    ImapMessageInfo fetch;
    MessageIdentifierSet vanished{MessageIdentifierSet::Kind::Uid};
    bool vanishedEarlier = false;
    ImapFlags flags;
    QString text;
    QByteArrayList capabilities;
    std::optional<quint32> uidNext;
};

// Former name, kept for callers of the IDLE stream.
using ImapIdleEvent = ImapEvent;

// The event an untagged answer stands for, with the mailbox it belongs to;
// nothing for answers that report no change (a command's data, plain OK).
std::optional<ImapEvent> eventFor(ImapResponse &r, const QString &mailbox);

// True for the answers that report a change to the selected mailbox
// (EXISTS, RECENT, EXPUNGE, VANISHED, FETCH, FLAGS).
bool isMailboxChange(const ImapResponse &r);

} // namespace qb::imap
