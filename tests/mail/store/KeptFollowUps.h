#pragma once

// The real follow-up reminders for an owner that keeps them (a send that
// asked for one), over the test's own directory and notices; nothing is
// saved, and a due reminder plays and is shown through `hooks`.

#include "mail/store/FollowUps.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoredMessages.h"

#include "SmallOwners.h"

namespace qb::test {

struct KeptFollowUps {
    KeptFollowUps(const StoreDirectory &directory, Notices &notices, const store::StoreHooks &hooks)
        : owner(answers, tells.storeSignals, answers, directory, notices, sent, later, nullptr, hooks, nullptr, afterListing)
    {
    }

    StoreAnswers answers;
    HeardTells tells;
    StoredMessages sent;   // what answers are looked for in; none
    LaterTimer later;
    AfterListings afterListing;   // no listing brings answers
    FollowUps owner;
};

} // namespace qb::test
