#pragma once

#include "ai/assistant/AssistantMail.h"
#include "mail/compose/ComposeMail.h"
#include "mcp/MCPApprovalMail.h"
#include "ui/accounts/AccountMail.h"
#include "ui/calendar/CalendarMail.h"
#include "ui/compose/ComposerMail.h"
#include "ui/contacts/ContactMail.h"
#include "ui/conversation/ConversationMail.h"
#include "ui/labels/LabelMail.h"
#include "ui/palette/PaletteMail.h"
#include "ui/quickreply/QuickReplyMail.h"
#include "ui/settings/SettingsMail.h"
#include "ui/workspaces/WorkspaceMail.h"

namespace qb {

class MailStore;

// What each library over the mail store is handed of it: the message list,
// the sidebar, the reading pane, the window's frame (its rail, counts and
// message commands) and the message menus take the store itself, which they
// read through its list state throughout; every other library takes the one
// struct named for it, all of them made here from the one store. Each
// struct is alive while the store's signals are (its `operator bool`), and
// one made without a store finds nothing.
struct LibraryMail {
    LibraryMail() = default;
    explicit LibraryMail(MailStore *store);

    // The compose model's saves and sends, and the composer's views over it.
    ComposeMail compose;
    ComposerMail composer;
    QuickReplyMail quickReply;
    AssistantMail assistant;
    LabelMail labels;
    PaletteMail palette;
    WorkspaceMail workspaces;
    SettingsMail settings;
    AccountMail accounts;
    CalendarMail calendar;
    ContactMail contacts;
    ConversationMail conversation;
    // The outside agents' requests the approval queue carries out.
    MCPApprovalMail approvals;
};

} // namespace qb
