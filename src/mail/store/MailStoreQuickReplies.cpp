// The short reply written under a message: its addressing, the reply held
// (and saved to Drafts, one save at a time per message) until it is sent or
// emptied, and its text put back when a sent reply is undone.

#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"
#include "mail/compose/ComposeBuilders.h"
#include "mail/text/ComposeHTML.h"
#include "platform/base/Text.h"

namespace qb {

namespace {

// The typed reply in front of the reply draft's quote and signature.
Draft composedInto(Draft reply, const QString &trimmed, const std::optional<QList<FormattedParagraph>> &formatted,
                   const QList<OutgoingAttachment> &attachments)
{
    if (!trimmed.isEmpty()) {
        const QString replyBody = reply.body;
        reply.body = trimmed + QLatin1Char('\n') + replyBody;
        if (formatted) {
            const QString below = reply.html ? *reply.html : ComposeHTML::htmlFromPlainText(replyBody);
            reply.html = ComposeHTML::htmlFromParagraphs(*formatted) + QStringLiteral("<div><br></div>") + below;
        } else if (reply.html) {
            reply.html = ComposeHTML::htmlFromPlainText(trimmed + QLatin1Char('\n')) + *reply.html;
        }
    }
    reply.attachments += attachments;
    return reply;
}

} // namespace

bool MailStore::canReplyAll(const QString &id) const
{
    const MailMessage *m = m_messages.find(id);
    if (!m)
        return false;
    const auto acc = account(m->accountID());
    return acc && Compose::offersReplyAll(*m, *acc);
}

std::optional<MailStore::QuickReplyAddressing> MailStore::replyAddressing(const QString &id, bool all) const
{
    const MailMessage *m = m_messages.find(id);
    if (!m)
        return std::nullopt;
    const auto acc = account(m->accountID());
    if (!acc)
        return std::nullopt;
    const Draft reply = Compose::reply(*m, all, *acc, false);
    const QString key = Compose::senderID(reply, acc);
    QuickReplyAddressing out;
    for (const Compose::Sender &s : Compose::senders(m_accounts, reply))
        if (s.id() == key) {
            out.sender = s;
            break;
        }
    out.to = reply.to;
    out.cc = reply.cc;
    return out;
}

Draft MailStore::applyReplyAddressing(Draft draft, const QuickReplyAddressing &addressing, bool all,
                                      const QString &id) const
{
    if (addressing.sender && addressing.sender->id() != Compose::senderID(draft, account(draft.accountID))) {
        const auto acc = account(addressing.sender->accountID);
        const MailMessage *m = m_messages.find(id);
        if (acc && m) {
            const MailAddress &address = addressing.sender->address;
            const bool alias = address.email.compare(acc->address, Qt::CaseInsensitive) != 0;
            const MailAccount signer = alias ? acc->withAliasSignature(address) : *acc;
            Draft rebuilt = Compose::reply(*m, all, signer, addsSignature());
            rebuilt.accountID = acc->id;
            rebuilt.from = alias ? std::optional<MailAddress>(address) : std::nullopt;
            draft = rebuilt;
        }
    }
    draft.to = addressing.to;
    draft.cc = addressing.cc;
    draft.bcc = addressing.bcc;
    return draft;
}

std::optional<MailStore::HeldQuickReply> MailStore::heldQuickReply(const QString &id) const
{
    const auto it = m_heldQuickReplies.constFind(id);
    if (it == m_heldQuickReplies.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<MailStore::HeldQuickReply> MailStore::takeHeldQuickReply(const QString &id)
{
    auto held = heldQuickReply(id);
    m_heldQuickReplies.remove(id);
    return held;
}

QCoro::Task<void> MailStore::keepQuickReply(QString text, std::optional<QList<FormattedParagraph>> formatted,
                                            QList<OutgoingAttachment> attachments, bool all, QString id)
{
    QPointer<MailStore> self(this);
    // One save at a time per message: wait for the one running now, then
    // decide from what it left.
    if (m_keepingQuickReplies.contains(id)) {
        const TaskHandle running = m_keepingQuickReplies.value(id).task;
        co_await running.join();
        if (!self)
            co_return;
    }
    const std::optional<HeldQuickReply> old = heldQuickReply(id);
    const QString trimmed = text::trimmedWhitespaceAndNewlines(text);
    if (trimmed.isEmpty() && attachments.isEmpty()) {
        m_heldQuickReplies.remove(id);
        if (old && old->saved) {
            const Draft saved = *old->saved;
            co_await discardSavedDraft(saved);
        }
        co_return;
    }
    if (old && old->text == text && old->formatted == formatted && old->attachments == attachments)
        co_return;
    m_heldQuickReplies.insert(id, HeldQuickReply{text, formatted, attachments, std::nullopt});

    const quint64 serial = ++m_keepingSerial;
    auto save = [self, trimmed, text, formatted, attachments, all, id, old](CancellationToken) -> QCoro::Task<void> {
        if (self)
            co_await self->saveHeldReply(trimmed, text, formatted, attachments, all, id, old);
    };
    const TaskHandle task = TaskHandle::spawn(std::move(save));
    m_keepingQuickReplies.insert(id, KeepingReply{serial, task});
    co_await task.join();
    if (self && m_keepingQuickReplies.value(id).serial == serial)
        m_keepingQuickReplies.remove(id);
}

QCoro::Task<void> MailStore::quickReplyKept(QString id)
{
    QPointer<MailStore> self(this);
    while (self && m_keepingQuickReplies.contains(id)) {
        const TaskHandle running = m_keepingQuickReplies.value(id).task;
        if (running.isFinished())
            break;   // settled; its keeper takes it off the list
        co_await running.join();
    }
}

QCoro::Task<void> MailStore::saveHeldReply(QString trimmed, QString typed,
                                           std::optional<QList<FormattedParagraph>> formatted,
                                           QList<OutgoingAttachment> attachments, bool all, QString id,
                                           std::optional<HeldQuickReply> old)
{
    QPointer<MailStore> self(this);
    const std::optional<Draft> reply = co_await makeDraft(all ? Draft::Kind::replyAll : Draft::Kind::reply, id);
    if (!self || !reply)
        co_return;
    Draft draft = composedInto(*reply, trimmed, formatted, attachments);
    // The save replaces the copy saved before.
    draft.savedAs = old && old->saved ? old->saved->savedAs : std::nullopt;
    std::exception_ptr failure;
    Draft saved;
    try {
        saved = co_await saveDraft(draft);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Only the content this save was for takes its outcome.
    const auto held = m_heldQuickReplies.find(id);
    const bool current = held != m_heldQuickReplies.end() && held->text == typed;
    if (!failure) {
        if (current)
            held->saved = saved;
        co_return;
    }
    if (current)
        held->saved = old ? old->saved : std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        showError(localized("Couldn't save the reply to Drafts") + accountNameSuffix(draft.accountID), e,
                  draft.accountID, QStringLiteral("keepQuickReply(_:formatted:attachments:all:to:)"));
    } catch (...) {
    }
}

std::function<void()> MailStore::restoreQuickReply(QString id, QString text,
                                                   std::optional<QList<FormattedParagraph>> formatted,
                                                   QList<OutgoingAttachment> attachments,
                                                   std::optional<HeldQuickReply> held)
{
    QPointer<MailStore> self(this);
    return [self, id, text, formatted, attachments, held] {
        if (!self)
            return;
        self->setRestoredQuickReply(QuickReplyText{id, text, formatted, attachments});
        if (held && self)
            self->m_heldQuickReplies.insert(id, *held);
    };
}

void MailStore::setRestoredQuickReply(std::optional<QuickReplyText> reply)
{
    if (m_restoredQuickReply == reply)
        return;
    m_restoredQuickReply = std::move(reply);
    tell(Property::restoredQuickReply);
}

void MailStore::dropHeldRepliesAnswered(const Draft &sent)
{
    if (!sent.inReplyTo || sent.inReplyTo->isEmpty() || m_heldQuickReplies.isEmpty())
        return;
    for (Slot slot : m_messages.withMessageID(*sent.inReplyTo))
        m_heldQuickReplies.remove(m_messages.at(slot).id());
}

void MailStore::dropHeldReplySavedAs(const SavedDraft &saved)
{
    m_heldQuickReplies.removeIf([&](const QHash<QString, HeldQuickReply>::iterator &it) {
        return it->saved && it->saved->savedAs == saved;
    });
}

} // namespace qb
