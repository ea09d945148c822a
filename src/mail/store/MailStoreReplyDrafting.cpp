// Replies the AI drafts for new mail that asks the user something: written
// by the installed writer, saved to Drafts under the message, never sent.

#include "mail/store/MailStore.h"

#include "mail/model/MailErrors.h"
#include "mail/compose/ComposeBuilders.h"
#include "mail/text/ComposeHTML.h"
#include "mail/text/MailCategory.h"
#include "mail/text/QuotedText.h"
#include "mail/text/ReplyRequest.h"
#include "platform/base/Logging.h"
#include "platform/base/Text.h"

namespace qb {

namespace {

constexpr int repliesPerBatch = 5;
constexpr int mostRecipients = 6;
constexpr double oldestAsking = 14 * 24 * 3600.0;

void logDrafted(std::exception_ptr failure)
{
    if (!failure) {
        qCInfo(lcMail).noquote() << QStringLiteral("ai: a reply drafted for new mail");
        return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        qCInfo(lcMail).noquote() << QStringLiteral("ai: the drafted reply could not be saved: %1")
                                        .arg(describeMailError(e));
    } catch (...) {
    }
}

} // namespace

bool asksForReply(const MailMessage &message, const QSet<QString> &own, Date now)
{
    const QString sender = message->from.email.toLower();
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
    return asksSomething(message->subject) || asksSomething(text);
}

void MailStore::draftRepliesForNewMail(const QList<MailMessage> &messages)
{
    if (!m_preferences || !m_preferences->draftsRepliesWithAI() || !m_hooks.writesReply)
        return;
    const bool bySmartInbox = m_preferences->smartInbox() && m_preferences->marksNeedsReply();
    const QSet<QString> own = ownAddresses();
    const Date now = Date::now();
    QList<MailMessage> chosen;
    for (const MailMessage &m : messages) {
        if (chosen.size() == repliesPerBatch)
            break;
        if (m_draftedFor.contains(m.id()))
            continue;
        bool candidate = false;
        if (bySmartInbox) {
            candidate = needsReply(m);
        } else {
            const auto f = folder(m->folderID);
            candidate = f && f->role == MailFolder::Role::inbox && asksForReply(m, own, now);
        }
        if (candidate)
            chosen.append(m);
    }
    QPointer<MailStore> self(this);
    for (const MailMessage &m : chosen) {
        m_draftedFor.insert(m.id());
        auto write = [self, m](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->draftReplyFor(m);
        };
        keepBackground(TaskHandle::spawn(std::move(write)));
    }
}

QCoro::Task<void> MailStore::draftReplyFor(MailMessage message)
{
    QPointer<MailStore> self(this);
    const auto writer = m_hooks.writesReply;
    const QString id = message.id();
    QStringList ids;   // no braced list: g++ 12 can't build one in a coroutine frame
    ids.append(id);
    co_await m_bodies.loadBodies(ids);
    if (!self || !m_messages.contains(id) || !writer)
        co_return;
    const MailMessage current = *m_messages.find(id);
    const std::optional<QString> written = co_await writer(current);
    if (!self || !written)
        co_return;
    const QString text = text::trimmedWhitespaceAndNewlines(*written);
    if (text.isEmpty())
        co_return;
    // The quote in the reply wants the whole body.
    co_await m_bodies.loadBody(id, false);
    if (!self)
        co_return;
    const std::optional<MailMessage> latest = this->message(id);
    if (!latest)
        co_return;
    const std::optional<MailAccount> acc = account(latest->accountID());
    if (!acc)
        co_return;
    Draft draft = Compose::reply(*latest, false, *acc, addsSignature());
    draft.body = text + QLatin1Char('\n') + draft.body;
    if (draft.html)
        draft.html = ComposeHTML::htmlFromPlainText(text + QLatin1Char('\n')) + *draft.html;
    std::exception_ptr failure;
    try {
        co_await saveDraft(draft);
    } catch (...) {
        failure = std::current_exception();
    }
    logDrafted(failure);
}

} // namespace qb
