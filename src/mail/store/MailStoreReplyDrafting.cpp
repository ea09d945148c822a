// Which new mail asks the user something, and whether the replies the AI
// drafts (ReplyDrafts) are drafted for it: the Smart Inbox's answer.

#include "mail/store/ReplyDrafts.h"
#include "mail/store/SmartInbox.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/StoreClock.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/FolderIndex.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoreTuning.h"

#include "mail/compose/ComposeBuilders.h"
#include "mail/model/MailCategory.h"
#include "mail/model/MailErrors.h"
#include "mail/text/ComposeHTML.h"
#include "mail/text/QuotedText.h"
#include "mail/text/ReplyRequest.h"
#include "platform/base/Logging.h"
#include "platform/base/Text.h"

namespace qb {

namespace {

// To and Cc are counted together: six recipients pass, seven do not.
constexpr int mostRecipients = 6;
// In seconds, 1,209,600. A message exactly 14 days old is already too old.
constexpr double oldestAsking = 14 * 24 * 3600.0;

} // namespace

// The sender, the traits, the recipients and the age are checked before the text is extracted and
// searched. The addresses in own must be lowercase, as the message's are lowercased before the
// lookup.
bool asksForReply(const MailMessage &message, const QSet<QString> &own, Date now)
{
    const QString sender = message->from->email.toLower();
    if (own.contains(sender))
        return false;
    // A message without traits is not held back here.
    if (const auto &t = message->traits; t && (t->isList || t->isDiscussion || t->isBulk || t->isAutomated))
        return false;
    if (isNoReplyAddress(splitAddress(sender).first))
        return false;
    // The user has to be in To; being in Cc alone is not enough.
    const bool toUser = std::any_of(message->to.cbegin(), message->to.cend(),
                                    [&](const MailAddress &a) { return own.contains(a.email.toLower()); });
    if (!toUser || message->to.size() + message->cc.size() > mostRecipients)
        return false;
    if (now.secondsSince(message->date) >= oldestAsking)
        return false;
    // Only what the sender wrote: a quoted question was asked before.
    const QString text = message->isBodyLoaded || !message->body.isEmpty()
        ? QuotedText::messageNewText(message->html, message->body)
        : message->displaySnippet();
    // A question in the subject is enough, whatever the text says.
    return asksSomething(message->subject.text()) || asksSomething(text);
}

// With the Smart Inbox and its needs-reply marks both on, needsReply decides alone, so drafts
// follow the same answer. Otherwise, also without preferences, the message must lie in an inbox
// folder and pass asksForReply.
bool SmartInbox::wantsReplyDraft(const MailMessage &m)
{
    if (const StorePreferences *prefs = m_ground.directory.preferences(); prefs && prefs->smartInbox() && prefs->marksNeedsReply())
        return needsReply(m);
    const MailFolder *f = m_ground.directory.folderIndex().byID(m->folderID);
    return f && f->role == MailFolder::Role::inbox
        && asksForReply(m, m_ground.directory.ownAddresses(), m_ground.tuning.clock.now());
}

} // namespace qb
