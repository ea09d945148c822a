#pragma once

// What the search and the counts ask of the Smart Inbox, which is built
// after the search and before the counts: the Smart Inbox implements both.

#include "mail/model/SmartRule.h"
#include "mail/store/SmartInboxTypes.h"

namespace qb {

class Mailbox;

// The context the smart folders' rules are matched in. The search asks it.
class SmartRules {
public:
    virtual SmartRule::Context smartRuleContext() const = 0;

protected:
    ~SmartRules() = default;
};

// The Smart Inbox's counts of a mailbox by category. The counts ask it.
class SmartInboxCounts {
public:
    virtual store::SmartCounts smartCounts(const Mailbox &mailbox) = 0;

protected:
    ~SmartInboxCounts() = default;
};

} // namespace qb
