#pragma once

// What the search, the counts and the reply drafts ask of the Smart Inbox,
// which is built after the search and before the counts and the drafts: the
// Smart Inbox implements them.

#include "mail/model/SmartRule.h"
#include "mail/store/SmartInboxTypes.h"

namespace qb {

class MailMessage;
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

// Whether a message asks for a reply drafted ahead: the Smart Inbox's answer
// when it marks replies, else inbox mail from a person that asks. The reply
// drafts ask it.
class ReplyAsks {
public:
    virtual bool wantsReplyDraft(const MailMessage &message) = 0;

protected:
    ~ReplyAsks() = default;
};

} // namespace qb
