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

namespace qb::test {

struct KeptFollowUps {
    KeptFollowUps(const StoreDirectory &directory, Notices &notices, const store::StoreHooks &hooks)
        : owner(host(), directory, notices, sent, later, nullptr, hooks, nullptr, afterListing)
    {
    }

    StoredMessages sent;   // what answers are looked for in; none
    LaterTimer later;
    AfterListings afterListing;   // no listing brings answers
    FollowUps owner;

private:
    static FollowUps::Host host()
    {
        FollowUps::Host host;
        host.urgent = [] {};
        host.changed = [] {};
        host.forgetLists = [] {};
        return host;
    }
};

} // namespace qb::test
