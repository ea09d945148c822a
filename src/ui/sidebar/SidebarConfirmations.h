#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/MailFolder.h"
#include "mail/model/MailLabel.h"
#include "mail/model/Mailbox.h"

#include <QString>
#include <functional>

namespace qb {

class MailStore;
class PreferencesStore;

// A question the sidebar asks before a destructive or far-reaching act:
// what the dialog says and what its confirming button does. The act works
// on the copy taken when the question was made, not on a fresh lookup.
struct SidebarConfirmation {
    QString title;
    QString message;
    QString action;        // the confirming button
    bool destructive = false;
    std::function<void()> accept;
};

// The sidebar's confirmations, one maker per kind of question.
namespace SidebarConfirmations {

// The name a mailbox goes by in the mark-all-read question: a folder of one
// of several accounts names its account too ("Inbox of Work").
QString markAllReadName(MailStore &store, const Mailbox &mailbox);

SidebarConfirmation markAllRead(MailStore *store, const Mailbox &mailbox);
SidebarConfirmation deleteLabel(MailStore *store, const MailLabel &label);
SidebarConfirmation removeAccount(MailStore *store, const MailAccount &account);
SidebarConfirmation hideAccount(PreferencesStore *preferences, const MailAccount &account);
SidebarConfirmation deleteFolder(MailStore *store, const MailFolder &folder);

} // namespace SidebarConfirmations

} // namespace qb
