#pragma once

namespace qb::store {

// How one change of the stored messages is told (see MailStore::changeMessages).
struct ChangeHints {
    bool keepsMessageIndex = false;   // nothing added, removed or moved to another folder
    bool contentOnly = false;         // bodies, previews, attachments: nothing lists look at
    bool flagsOnly = false;           // read, starred: nothing grouping looks at
    bool readOnly = false;            // read states only
    bool quietly = false;             // no selected or open message changed
    // Senders, recipients, subjects, dates and reply links as they were (a
    // move): nothing the correspondence reads.
    bool addressingKept = false;
};

} // namespace qb::store
