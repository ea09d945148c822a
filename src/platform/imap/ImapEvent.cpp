/*
 * Sorts untagged server answers: one function tells whether an answer changes the selected
 * mailbox, the other turns an answer into an event for listeners.
 */
#include "platform/imap/ImapEvent.h"

namespace qb::imap {

bool isMailboxChange(const ImapResponse &r)
{
    switch (r.data) {
    case ImapResponse::Data::Exists:
    case ImapResponse::Data::Recent:
    case ImapResponse::Data::Expunge:
    case ImapResponse::Data::Vanished:
    case ImapResponse::Data::Fetch:
    case ImapResponse::Data::Flags:
        return true;
    default:
        return false;
    }
}

// May move data out of `r`: after a Fetch event `r.fetch` no longer holds its items, so read them
// before this call.
std::optional<ImapEvent> eventFor(ImapResponse &r, const QString &mailbox)
{
    ImapEvent e;
    e.mailbox = mailbox;
    e.number = r.number;
    // BYE and ALERT are tested before the data, so such an answer yields its text whatever else it
    // carries.
    if (r.status == ImapResponse::Status::Bye) {
        e.kind = ImapEvent::Kind::Bye;
        e.text = r.text;
        return e;
    }
    if (r.code == "ALERT") {
        e.kind = ImapEvent::Kind::Alert;
        e.text = r.text;
        return e;
    }
    switch (r.data) {
    case ImapResponse::Data::Exists: e.kind = ImapEvent::Kind::Exists; break;
    case ImapResponse::Data::Expunge: e.kind = ImapEvent::Kind::Expunge; break;
    case ImapResponse::Data::Recent: e.kind = ImapEvent::Kind::Recent; break;
    case ImapResponse::Data::Vanished:
        e.kind = ImapEvent::Kind::Vanished;
        e.vanished = r.vanished;
        e.vanishedEarlier = r.vanishedEarlier;
        break;
    case ImapResponse::Data::Fetch:
        e.kind = ImapEvent::Kind::Fetch;
        e.fetch = std::move(r.fetch);
        break;
    case ImapResponse::Data::Flags:
        e.kind = ImapEvent::Kind::Flags;
        e.flags = r.flags;
        break;
    case ImapResponse::Data::Capability:
        e.kind = ImapEvent::Kind::Capability;
        e.capabilities = r.capabilities;
        break;
    default:
        // Capabilities can also arrive as a response code on a status answer. Arguments "IMAP4rev1
        // idle" become "IMAP4REV1" and "IDLE"; doubled spaces add no empty entries.
        if (r.code != "CAPABILITY")
            return std::nullopt;
        e.kind = ImapEvent::Kind::Capability;
        for (const auto &c : r.codeArgs.split(' '))
            if (!c.isEmpty())
                e.capabilities.append(c.toUpper());
        break;
    }
    return e;
}

} // namespace qb::imap
