#include "mail/store/HeldReplies.h"
#include "mail/store/StoreSignals.h"

#include "mail/model/Localized.h"
#include "mail/store/DraftCopies.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/LiveOwner.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"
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

HeldReplies::HeldReplies(StoreSignals &storeSignals, const StoredMessages &messages, const StoreDirectory &directory,
                         DraftMaking &drafting, Notices &notices)
    : m_signals(storeSignals), m_messages(messages), m_directory(directory), m_drafting(drafting), m_notices(notices),
      m_alive(std::make_shared<HeldReplies *>(this))
{
}

HeldReplies::~HeldReplies() = default;

std::optional<HeldReplies::Held> HeldReplies::held(const QString &id) const
{
    const auto it = m_held.constFind(id);
    if (it == m_held.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<HeldReplies::Held> HeldReplies::take(const QString &id)
{
    auto out = held(id);
    m_held.remove(id);
    return out;
}

QCoro::Task<void> HeldReplies::keep(QString text, std::optional<QList<FormattedParagraph>> formatted,
                                    QList<OutgoingAttachment> attachments, bool all, QString id)
{
    const std::weak_ptr<HeldReplies *> alive = m_alive;
    // One save at a time per message: wait for the one running now, then
    // decide from what it left.
    if (m_keeping.contains(id)) {
        const TaskHandle running = m_keeping.value(id).task;
        co_await running.join();
        if (alive.expired())
            co_return;
    }
    const std::optional<Held> old = held(id);
    const QString trimmed = text::trimmedWhitespaceAndNewlines(text);
    if (trimmed.isEmpty() && attachments.isEmpty()) {
        m_held.remove(id);
        if (old && old->saved && m_copies) {
            const Draft saved = *old->saved;
            co_await m_copies->discardSavedDraft(saved);
        }
        co_return;
    }
    if (old && old->text == text && old->formatted == formatted && old->attachments == attachments)
        co_return;
    m_held.insert(id, Held{text, formatted, attachments, std::nullopt});

    const quint64 serial = ++m_serial;
    auto saving = [alive, trimmed, text, formatted, attachments, all, id, old](CancellationToken) -> QCoro::Task<void> {
        if (HeldReplies *replies = liveOwner(alive))
            co_await replies->save(trimmed, text, formatted, attachments, all, id, old);
    };
    const TaskHandle task = TaskHandle::spawn(std::move(saving));
    m_keeping.insert(id, Keeping{serial, task});
    co_await task.join();
    if (!alive.expired() && m_keeping.value(id).serial == serial)
        m_keeping.remove(id);
}

QCoro::Task<void> HeldReplies::kept(QString id)
{
    const std::weak_ptr<HeldReplies *> alive = m_alive;
    while (!alive.expired() && m_keeping.contains(id)) {
        const TaskHandle running = m_keeping.value(id).task;
        if (running.isFinished())
            break;   // settled; its keeper takes it off the list
        co_await running.join();
    }
}

QCoro::Task<void> HeldReplies::save(QString trimmed, QString typed, std::optional<QList<FormattedParagraph>> formatted,
                                    QList<OutgoingAttachment> attachments, bool all, QString id,
                                    std::optional<Held> old)
{
    const std::weak_ptr<HeldReplies *> alive = m_alive;
    const std::optional<Draft> reply =
        co_await m_drafting.makeDraft(all ? Draft::Kind::replyAll : Draft::Kind::reply, id);
    if (alive.expired() || !reply || !m_copies)
        co_return;
    Draft draft = composedInto(*reply, trimmed, formatted, attachments);
    // The save replaces the copy saved before.
    draft.savedAs = old && old->saved ? old->saved->savedAs : std::nullopt;
    std::exception_ptr failure;
    Draft saved;
    try {
        saved = co_await m_copies->saveDraft(draft);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return;
    // Only the content this save was for takes its outcome.
    const auto held = m_held.find(id);
    const bool current = held != m_held.end() && held->text == typed;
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
        m_notices.showError(localized("Couldn't save the reply to Drafts") + m_directory.accountNameSuffix(draft.accountID),
                            e, draft.accountID, QStringLiteral("keepQuickReply(_:formatted:attachments:all:to:)"));
    } catch (...) {
    }
}

std::function<void()> HeldReplies::restorer(QString id, QString text, std::optional<QList<FormattedParagraph>> formatted,
                                            QList<OutgoingAttachment> attachments, std::optional<Held> held)
{
    const std::weak_ptr<HeldReplies *> alive = m_alive;
    return [alive, id, text, formatted, attachments, held] {
        const auto replies = alive.lock();
        if (!replies)
            return;
        (*replies)->setRestored(Text{id, text, formatted, attachments});
        if (held && !alive.expired())   // those told may have ended the store
            (*replies)->m_held.insert(id, *held);
    };
}

void HeldReplies::setRestored(std::optional<Text> reply)
{
    if (m_restored == reply)
        return;
    m_restored = std::move(reply);
    emit m_signals.changed(StoreProperties::Property::restoredQuickReply);
}

void HeldReplies::dropAnswered(const Draft &sent)
{
    if (!sent.inReplyTo || sent.inReplyTo->isEmpty() || m_held.isEmpty())
        return;
    for (StoredMessages::Slot slot : m_messages.withMessageID(*sent.inReplyTo))
        m_held.remove(m_messages.at(slot).id());
}

void HeldReplies::dropSavedAs(const SavedDraft &saved)
{
    m_held.removeIf([&](const QHash<QString, Held>::iterator &it) { return it->saved && it->saved->savedAs == saved; });
}

} // namespace qb
