#pragma once

// What sending asks of the Drafts folder and the listing, answered at once:
// a draft saves as it is, the Drafts folder is always there and a folder
// always lists.

#include "StoreFixture.h"
#include "mail/store/DraftCopies.h"
#include "mail/store/ListingAsks.h"

namespace qb::test {

struct QuietDrafts : DraftCopies, FolderReloads {
    QCoro::Task<Draft> saveDraft(Draft draft) override { co_return draft; }
    QCoro::Task<void> discardSavedDraft(Draft) override { co_return; }
    QCoro::Task<MailFolder> draftsFolder(MailAccount, std::shared_ptr<MailSession>) override
    {
        co_return makeFolder("a/Drafts", "a", MailFolder::Role::drafts);
    }
    QCoro::Task<bool> reload(QString, bool, bool, std::function<void()>) override { co_return true; }
};

} // namespace qb::test
