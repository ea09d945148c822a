/*
 * Holds quick replies that were typed but not sent, by the id of the message they answer, and
 * saves them as draft copies. Keeping a reply notes it in m_held and spawns a save, which composes
 * the draft, stores it through m_copies and records the copy in m_saved and, where there is one,
 * the cache. Once a reply is sent, its held entries move to m_answered and the leftover copies are
 * returned to the caller. Copies from an earlier run can be matched only after restoreSaved has
 * filled m_saved. Coroutines check m_alive after waiting, before they use members again.
 */
#include "mail/store/HeldReplies.h"
#include "mail/store/StoreSignals.h"

#include "mail/database/MailCache.h"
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
        // The old body is set aside because the HTML fallback below needs the quote alone, without
        // the typed text. Typing Thanks over a body of "> Hi" gives Thanks, a line break, then ">
        // Hi".
        const QString replyBody = reply.body;
        reply.body = trimmed + QLatin1Char('\n') + replyBody;
        if (formatted) {
            const QString below = reply.html ? *reply.html : ComposeHTML::htmlFromPlainText(replyBody);
            reply.html = ComposeHTML::htmlFromParagraphs(*formatted) + QStringLiteral("<div><br></div>") + below;
        } else if (reply.html) {
            // Unformatted text is turned into HTML only if the draft already has an HTML part;
            // otherwise the reply stays plain.
            reply.html = ComposeHTML::htmlFromPlainText(trimmed + QLatin1Char('\n')) + *reply.html;
        }
    }
    reply.attachments += attachments;
    return reply;
}

// The same copy: one folder and one Message-ID (new with every save), or
// where either lacks it one UID.
bool sameCopy(const std::optional<SavedDraft> &a, const std::optional<SavedDraft> &b)
{
    // Two drafts without any copy count as the same, one with and one without as different.
    if (!a || !b)
        return !a && !b;
    if (a->folderID != b->folderID)
        return false;
    if (a->messageID && b->messageID)
        return *a->messageID == *b->messageID;
    return a->uid == b->uid;
}

// Compares the text as typed, not trimmed, so one more trailing space is already new content.
bool sameContent(const store::HeldQuickReply &a, const QString &text, const std::optional<QList<FormattedParagraph>> &formatted,
                 const QList<OutgoingAttachment> &attachments)
{
    return a.text == text && a.formatted == formatted && a.attachments == attachments;
}

} // namespace

HeldReplies::HeldReplies(StoreSignals &storeSignals, const StoredMessages &messages, const StoreDirectory &directory,
                         DraftMaking &drafting, Notices &notices, MailCache *cache)
    : m_signals(storeSignals), m_messages(messages), m_directory(directory), m_drafting(drafting), m_notices(notices),
      m_cache(cache), m_alive(std::make_shared<HeldReplies *>(this))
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

// Only the held entry goes; the record of its saved copy in m_saved stays.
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
        // The handle is copied out, since the entry in m_keeping may be removed or replaced during
        // the wait.
        const TaskHandle running = m_keeping.value(id).task;
        co_await running.join();
        if (alive.expired())
            co_return;
    }
    // Read after the wait, so that it includes the copy the finished save may have recorded.
    const std::optional<Held> old = held(id);
    const QString trimmed = text::trimmedWhitespaceAndNewlines(text);
    if (trimmed.isEmpty() && attachments.isEmpty()) {
        // A field that was emptied ends the reply: the entry goes at once, and a copy saved for it
        // is discarded as well.
        m_held.remove(id);
        if (old && old->saved && m_copies) {
            const Draft saved = *old->saved;
            co_await m_copies->discardSavedDraft(saved);
        }
        co_return;
    }
    if (old && sameContent(*old, text, formatted, attachments))
        co_return;
    // The words a reply sent since answered: kept again (a field still
    // holding them), they are not held nor saved a second time.
    if (const auto done = m_answered.constFind(id); done != m_answered.cend()) {
        if (sameContent(*done, text, formatted, attachments))
            co_return;
        // Different words after the answer are a new reply, so the answered one no longer blocks
        // them.
        m_answered.remove(id);
    }
    // Held before the save starts, so the words can be found while it runs. The entry has no copy
    // yet; the old one travels to save in `old`.
    m_held.insert(id, Held{text, formatted, attachments, std::nullopt});

    const quint64 serial = ++m_serial;
    auto saving = [alive, trimmed, text, formatted, attachments, all, id, old](CancellationToken) -> QCoro::Task<void> {
        if (HeldReplies *replies = liveOwner(alive))
            co_await replies->save(trimmed, text, formatted, attachments, all, id, old);
    };
    const TaskHandle task = TaskHandle::spawn(std::move(saving));
    m_keeping.insert(id, Keeping{serial, task});
    co_await task.join();
    // Takes off only its own entry. If serial 7 ends after serial 8 has taken its place, the entry
    // of 8 stays.
    if (!alive.expired() && m_keeping.value(id).serial == serial)
        m_keeping.remove(id);
}

QCoro::Task<void> HeldReplies::kept(QString id)
{
    const std::weak_ptr<HeldReplies *> alive = m_alive;
    // Looped because another save may have been started for the message while this one was
    // awaited.
    while (!alive.expired() && m_keeping.contains(id)) {
        const TaskHandle running = m_keeping.value(id).task;
        // Without this check the loop could spin, as joining a finished task need not let its
        // keeper run first.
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
    // With no draft or nowhere to save it, the words just stay held in memory.
    if (alive.expired() || !reply || !m_copies)
        co_return;
    Draft draft = composedInto(*reply, trimmed, formatted, attachments);
    // The save replaces the copy saved before.
    draft.savedAs = old && old->saved ? old->saved->savedAs : std::nullopt;
    // Carried out of the catch so that the owner is checked before the failure touches any entry.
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
    // Looked up again after the wait, because the entry may have been taken or answered, or may
    // hold other words by now.
    const bool current = held != m_held.end() && held->text == typed;
    if (!failure) {
        if (current) {
            held->saved = saved;
            keepSaved(id, saved);
        } else if (const auto done = m_answered.constFind(id); done != m_answered.cend() && done->text == typed && m_copies) {
            // Answered while it was saved: the copy it just left goes.
            co_await m_copies->discardSavedDraft(saved);
        }
        co_return;
    }
    // The earlier copy was not replaced, so the entry points to it again and the next save can
    // still replace it.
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

// Makes a function that brings a reply back later: it is no longer counted as answered, its text
// is offered as restored, and the held entry, if one was given, is put back. Called after the
// owner is gone, it does nothing.
std::function<void()> HeldReplies::restorer(QString id, QString text, std::optional<QList<FormattedParagraph>> formatted,
                                            QList<OutgoingAttachment> attachments, std::optional<Held> held)
{
    const std::weak_ptr<HeldReplies *> alive = m_alive;
    return [alive, id, text, formatted, attachments, held] {
        const auto replies = alive.lock();
        if (!replies)
            return;
        (*replies)->m_answered.remove(id);
        (*replies)->setRestored(Text{id, text, formatted, attachments});
        if (held && !alive.expired())   // those told may have ended the store
            (*replies)->m_held.insert(id, *held);
    };
}

void HeldReplies::setRestored(std::optional<Text> reply)
{
    if (m_restored == reply)
        return;
    // Set before the signal, so that those told read the new value; an equal value tells nobody.
    m_restored = std::move(reply);
    emit m_signals.changed(StoreProperties::Property::restoredQuickReply);
}

QList<Draft> HeldReplies::takeAnswered(const Draft &sent)
{
    if (!sent.inReplyTo || sent.inReplyTo->isEmpty())
        return {};
    QList<Draft> out;
    QStringList ended;
    // Leaves out the copy the sent draft was itself saved as, and one already collected, so the
    // caller gets each leftover copy once.
    const auto take = [&](const Draft &saved) {
        if (!sameCopy(saved.savedAs, sent.savedAs)
            && std::none_of(out.cbegin(), out.cend(), [&](const Draft &d) { return sameCopy(d.savedAs, saved.savedAs); }))
            out.append(saved);
    };
    // Several stored messages can carry the same Message-ID, and each may have its own held reply.
    for (StoredMessages::Slot slot : m_messages.withMessageID(*sent.inReplyTo)) {
        const QString id = m_messages.at(slot).id();
        const auto it = m_held.find(id);
        if (it == m_held.end())
            continue;
        if (it->saved)
            take(*it->saved);
        // Remembered so that a field still showing these words is not kept again, and so that a
        // save still running finds its copy is no longer wanted.
        m_answered.insert(id, *it);
        m_held.erase(it);
        ended.append(id);
    }
    // Those an earlier run saved, whose held replies went with it.
    for (const SavedQuickReply &r : QList<SavedQuickReply>(m_saved.values()))
        if (r.answers == *sent.inReplyTo && !ended.contains(r.message)) {
            take(r.draft());
            forgetSaved(r.message);
        }
    // Forgotten only now: the loop above skips these ids, as their copies were already collected
    // from the held entries.
    for (const QString &id : std::as_const(ended))
        forgetSaved(id);
    if (!ended.isEmpty())
        emit m_signals.changed(StoreProperties::Property::answeredQuickReplies);
    return out;
}

QList<Draft> HeldReplies::takeAnsweredSince(const std::function<bool(const QString &accountID)> &reachable)
{
    QList<Draft> out;
    // Walks a copy of the values, because forgetSaved removes from m_saved during the loop.
    for (const SavedQuickReply &r : QList<SavedQuickReply>(m_saved.values())) {
        // Records of accounts that cannot be reached are left as they are for a later call.
        if (!reachable(r.accountID))
            continue;
        bool answered = false;
        for (StoredMessages::Slot slot : m_messages.replyingTo(r.answers)) {
            const MailMessage &m = m_messages.at(slot);
            const auto folder = m.accountID() == r.accountID ? m_directory.folder(m->folderID) : std::nullopt;
            // Counts only mail in a Sent folder of the same account dated after the copy was
            // recorded: for a copy from 10:00, a reply sent at 9:50 does not count and one at
            // 10:05 does.
            if (folder && folder->role == MailFolder::Role::sent && m->date > r.since) {
                answered = true;
                break;
            }
        }
        if (!answered)
            continue;
        // A held entry goes only if it points to this very copy; one with another copy or none
        // stays.
        if (const auto it = m_held.find(r.message); it != m_held.end() && it->saved && sameCopy(it->saved->savedAs, r.savedAs))
            m_held.erase(it);
        out.append(r.draft());
        forgetSaved(r.message);
    }
    return out;
}

std::optional<HeldReplies::Held> HeldReplies::answered(const QString &id) const
{
    const auto it = m_answered.constFind(id);
    if (it == m_answered.cend())
        return std::nullopt;
    return *it;
}

void HeldReplies::dropSavedAs(const SavedDraft &saved)
{
    m_held.removeIf([&](const QHash<QString, Held>::iterator &it) { return it->saved && it->saved->savedAs == saved; });
    // The ids are gathered first, since forgetSaved changes the table being walked.
    QStringList gone;
    for (const SavedQuickReply &r : std::as_const(m_saved))
        if (sameCopy(r.savedAs, saved))
            gone.append(r.message);
    for (const QString &id : std::as_const(gone))
        forgetSaved(id);
}

void HeldReplies::restoreSaved(const QList<SavedQuickReply> &saved)
{
    for (const SavedQuickReply &r : saved) {
        if (m_directory.account(r.accountID)) {
            // Only the record of the copy comes back, not the typed words, so held finds nothing
            // for it.
            m_saved.insert(r.message, r);
        } else if (m_cache) {
            // Its account was removed: that copy is no longer this computer's to end.
            m_cache->deleteLaterBlocking(rowKind, r.rowID());
        }
    }
}

void HeldReplies::keepSaved(const QString &id, const Draft &saved)
{
    const auto message = m_messages.find(id);
    // Sent replies are matched to records by Message-ID, so a message without one gets no record,
    // and an earlier record is dropped.
    if (!saved.savedAs || !message || !(*message)->messageID || (*message)->messageID->isEmpty()) {
        forgetSaved(id);
        return;
    }
    // The current time becomes the moment after which a sent reply counts as the answer; each new
    // save moves it forward.
    const SavedQuickReply r{id, *(*message)->messageID, saved.accountID, *saved.savedAs, Date::now()};
    m_saved.insert(id, r);
    if (m_cache)
        m_cache->saveLaterBlocking(r, rowKind, r.rowID());
}

void HeldReplies::forgetSaved(const QString &id)
{
    // The cache is touched only if there was a record, so ids that were never saved cost no
    // blocking call.
    if (m_saved.remove(id) && m_cache)
        m_cache->deleteLaterBlocking(rowKind, id);
}

} // namespace qb
