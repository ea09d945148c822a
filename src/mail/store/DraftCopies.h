#pragma once

// The copies of drafts in the accounts' Drafts folders, as the drafts kept
// on this device and the held replies reach them. Both are built before the
// saved drafts, which use them: the saved drafts implement this and set
// themselves on both while they live.

#include <QCoro/QCoroTask>

#include <memory>

namespace qb {

struct Draft;
struct MailAccount;
class MailFolder;
class MailSession;

class DraftCopies {
public:
    // Saves to Drafts (replacing the copy `savedAs` names); throws on failure.
    virtual QCoro::Task<Draft> saveDraft(Draft draft) = 0;
    virtual QCoro::Task<void> discardSavedDraft(Draft draft) = 0;
    // The account's Drafts folder, made when it has none; throws when there is none to be had.
    virtual QCoro::Task<MailFolder> draftsFolder(MailAccount account, std::shared_ptr<MailSession> session) = 0;
    // Deletes the copies that drafts sent or let go left in Drafts, where
    // the accounts' servers can; by default there are none.
    virtual QCoro::Task<void> deleteLeftCopies() { co_return; }

protected:
    ~DraftCopies() = default;
};

} // namespace qb
