// Which new mail asks the user something, and the store side of the replies
// the AI drafts for it (ReplyDrafts).

#include "mail/store/ReplyDrafts.h"
#include "mail/store/SmartInbox.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/MailStore.h"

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

constexpr int mostRecipients = 6;
constexpr double oldestAsking = 14 * 24 * 3600.0;

} // namespace

bool asksForReply(const MailMessage &message, const QSet<QString> &own, Date now)
{
    const QString sender = message->from->email.toLower();
    if (own.contains(sender))
        return false;
    if (const auto &t = message->traits; t && (t->isList || t->isDiscussion || t->isBulk || t->isAutomated))
        return false;
    if (isNoReplyAddress(splitAddress(sender).first))
        return false;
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
    return asksSomething(message->subject.text()) || asksSomething(text);
}

bool MailStore::wantsReplyDraft(const MailMessage &m)
{
    if (m_preferences && m_preferences->smartInbox() && m_preferences->marksNeedsReply())
        return m_smart->needsReply(m);
    const auto f = folder(m->folderID);
    return f && f->role == MailFolder::Role::inbox && asksForReply(m, ownAddresses(), Date::now());
}

} // namespace qb
