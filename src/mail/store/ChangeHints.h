#pragma once

namespace qb::store {

// How one change of the stored messages is told (see MailStore::changeMessages).
struct ChangeHints {
    bool keepsMessageIndex = false;   // nothing added, removed or moved to another folder
    bool contentOnly = false;         // bodies, previews, attachments: nothing lists look at
    bool flagsOnly = false;           // read, starred: nothing grouping looks at
    bool readOnly = false;            // read states only
    bool quietly = false;             // no selected or open message changed
    // Senders, recipients, subjects, dates, reply links, traits and header
    // fields as they were (a move: a folder, a UID, a read mark): nothing
    // the correspondence or a category reads.
    bool addressingKept = false;
};

} // namespace qb::store
