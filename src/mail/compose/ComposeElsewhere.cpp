/*
 * Compares a composer's draft with the mail store whenever messages change or a save starts or
 * ends, and turns the difference into one Change with a sentence to show. check() looks at the
 * draft's saved copy first and the answered message second, because news of the copy takes
 * precedence. What the copy looked like is remembered while the store lists it, since a
 * replacement can only be recognised by those values once the copy is gone. keepThis(),
 * takeOther() and dismiss() settle a change, the first two by altering the model's draft.
 */
#include "mail/compose/ComposeElsewhere.h"

#include "mail/compose/ComposeModel.h"
#include "mail/model/Localized.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoredMessages.h"

namespace qb {

// Parented to the model, which therefore deletes it. Without a store nothing is connected and the
// change stays none.
ComposeElsewhere::ComposeElsewhere(ComposeModel *model, ComposeMail mail)
    : QObject(model), m_model(model), m_mail(std::move(mail))
{
    if (!m_mail)
        return;
    connect(m_mail.storeSignals, &StoreSignals::messagesTickChanged, this, &ComposeElsewhere::check);
    // The composer's own save names a new copy: that one is followed next.
    connect(model, &ComposeModel::savingChanged, this, &ComposeElsewhere::check);
    // The store may already differ from the draft at this point, so the first look doesn't wait
    // for a signal.
    check();
}

// One object per model, looked up among its direct children. `mail` counts only when the object
// has to be made; later calls keep the parts given first.
ComposeElsewhere *ComposeElsewhere::of(ComposeModel *model, const ComposeMail &mail)
{
    if (auto *made = model->findChild<ComposeElsewhere *>(QString(), Qt::FindDirectChildrenOnly))
        return made;
    return new ComposeElsewhere(model, mail);
}

QString ComposeElsewhere::text() const
{
    switch (m_change) {
    case Change::none: return {};
    case Change::answeredGone:
        return localized("The message you're replying to was moved or deleted. Your reply stays open here.");
    case Change::draftGone:
        return localized("This draft was deleted from Drafts. Saving it keeps it as a new draft.");
    case Change::otherVersion:
        return localized("Another version of this draft was saved to Drafts while you were writing here. Which one do you keep?");
    }
    return {};
}

// Leaving out `other` clears the offered id, so an id is held only together with otherVersion. An
// unchanged pair emits nothing, which lets check() run on every tick.
void ComposeElsewhere::setChange(Change change, std::optional<QString> other)
{
    if (change == m_change && other == m_other)
        return;
    m_change = change;
    m_other = std::move(other);
    emit changed();
}

void ComposeElsewhere::check()
{
    // While it sends or saves, the composer itself moves its copies.
    if (!m_mail || !m_model || m_model->isSending() || m_model->isSent() || m_model->isSaving())
        return;
    const Draft &draft = m_model->draft();
    checkCopy(draft);
    checkAnswered(draft);
}

void ComposeElsewhere::checkAnswered(const Draft &draft)
{
    if (!draft.inReplyTo || draft.inReplyTo->isEmpty() || draft.kind == Draft::Kind::newMessage)
        return;
    bool inFolder = false;
    for (const StoredMessages::Slot slot : m_mail.stored->withMessageID(*draft.inReplyTo)) {
        const MailMessage &m = m_mail.stored->at(slot);
        const QString folderID = m->folderID;
        // Copies of the reply itself don't count.
        const auto folder = m_mail.directory->folder(folderID);
        if (folder && folder->role == MailFolder::Role::drafts)
            continue;
        // The first folder seen stays the reference, so a move counts as gone: first seen in A and
        // later listed only in B, inFolder stays false.
        if (!m_answeredIn)
            m_answeredIn = folderID;
        if (folderID == *m_answeredIn)
            inFolder = true;
    }
    // A message the store never listed isn't gone: m_answeredIn is still empty then.
    const bool gone = m_answeredIn && !inFolder;
    if (gone == m_answeredGone)
        return;
    // Remembered even when another change is showing, so checkCopy() and keepThis() can fall back
    // to it.
    m_answeredGone = gone;
    // What became of the draft's own copy says more.
    if (m_change == Change::none && gone && !m_dismissed)
        setChange(Change::answeredGone);
    else if (m_change == Change::answeredGone && !gone)
        setChange(Change::none);
}

void ComposeElsewhere::checkCopy(const Draft &draft)
{
    const std::optional<SavedDraft> &saved = draft.savedAs;
    // A copy kept on this device is this composer's alone.
    if (!saved || keptReference(saved) || (!saved->uid && !saved->messageID)) {
        m_copy.reset();
        return;
    }
    if (m_copy != saved) {
        // A new copy, this composer's own save or a version it chose to replace.
        m_copy = saved;
        // Until the store lists the new copy once, its absence isn't taken for a deletion.
        m_copySeen = false;
        m_dismissed = false;
        if (m_change == Change::draftGone || m_change == Change::otherVersion)
            setChange(m_answeredGone ? Change::answeredGone : Change::none);
    }
    const auto isCopy = [&](const MailMessage &m) {
        if (!(m->folderID == saved->folderID))
            return false;
        // The uid decides when it is known; the Message-ID only stands in for it.
        return saved->uid ? m->uid == saved->uid : m->messageID == saved->messageID;
    };
    const MailMessage *found = nullptr;
    if (saved->messageID) {
        for (const StoredMessages::Slot slot : m_mail.stored->withMessageID(*saved->messageID))
            if (isCopy(m_mail.stored->at(slot)))
                found = &m_mail.stored->at(slot);
    } else {
        // Without a Message-ID the whole folder is walked. The copy has a uid then, as one with
        // neither returned above.
        for (const StoredMessages::Slot slot : m_mail.stored->inFolder(saved->folderID))
            if (isCopy(m_mail.stored->at(slot)))
                found = &m_mail.stored->at(slot);
    }
    if (found) {
        m_copySeen = true;
        m_copyID = found->id();
        m_copyDate = (*found)->date;
        m_copySubject = (*found)->subject;
        m_copyMessageID = (*found)->messageID.toOptional();
        return;
    }
    // Not listed yet since it was saved: nothing has happened to it.
    if (!m_copySeen || m_dismissed || m_change == Change::otherVersion)
        return;
    // Asked again on later checks while the change is draftGone, so a replacement that arrives
    // after the deletion still turns it into otherVersion.
    if (const auto other = findOtherVersion(*saved))
        setChange(Change::otherVersion, other);
    else
        setChange(Change::draftGone);
}

std::optional<QString> ComposeElsewhere::findOtherVersion(const SavedDraft &saved) const
{
    // Saved after this composer's copy in the same Drafts: under the same
    // Message-ID, or with its subject answering the same message.
    const MailMessage *newest = nullptr;
    for (const StoredMessages::Slot slot : m_mail.stored->inFolder(saved.folderID)) {
        const MailMessage &m = m_mail.stored->at(slot);
        if (QString(m.id()) == m_copyID)
            continue;
        // A shared Message-ID is enough whatever the date; the subject needs a date no earlier
        // than the lost copy's. Two drafts that answer nothing match as well, both having no
        // inReplyTo.
        const bool sameID = m_copyMessageID && m->messageID == m_copyMessageID;
        const bool sameSubject = m->date >= m_copyDate && QString(m->subject) == m_copySubject
                                 && m->inReplyTo.toOptional() == m_model->draft().inReplyTo;
        if ((sameID || sameSubject) && (!newest || (*newest)->date <= m->date))
            newest = &m;
    }
    return newest ? std::optional<QString>(QString(newest->id())) : std::nullopt;
}

void ComposeElsewhere::keepThis()
{
    if (!m_model || !m_mail || m_change != Change::otherVersion || !m_other)
        return;
    const MailMessage *other = m_mail.stored->find(*m_other);
    // The offered version can itself be gone by now; there is nothing left to replace then.
    if (!other) {
        setChange(Change::draftGone);
        return;
    }
    Draft draft = m_model->draft();
    draft.savedAs = SavedDraft{(*other)->folderID, (*other)->uid, (*other)->messageID.toOptional()};
    m_model->setDraft(draft);
    // The copy followed from now on is the one the next save replaces.
    m_copy = draft.savedAs;
    // Just found in the store, so it counts as seen: should it vanish before the next save, that
    // is reported.
    m_copySeen = true;
    m_copyID = other->id();
    m_copyDate = (*other)->date;
    m_copySubject = (*other)->subject;
    m_copyMessageID = (*other)->messageID.toOptional();
    setChange(m_answeredGone && !m_dismissed ? Change::answeredGone : Change::none);
}

QCoro::Task<bool> ComposeElsewhere::takeOther()
{
    if (!m_model || !m_mail || !m_mail.drafting || !m_other)
        co_return false;
    // The composer can close during the wait, so self is tested before any member is used. The id
    // is copied because a check() meanwhile can change m_other.
    const QPointer<ComposeElsewhere> self = this;
    const QString id = *m_other;
    const std::optional<Draft> theirs = co_await m_mail.drafting->draftFromMessage(id);
    if (!self || !self->m_model)
        co_return false;
    if (!theirs) {
        setChange(Change::draftGone);
        co_return false;
    }
    m_model->takeVersion(*theirs);
    // If the taken draft names a different saved copy, checkCopy() follows that one and clears the
    // otherVersion line.
    check();
    co_return true;
}

void ComposeElsewhere::dismiss()
{
    // Holds until checkCopy() follows another copy; m_answeredGone is still kept up to date
    // meanwhile.
    m_dismissed = true;
    setChange(Change::none);
}

} // namespace qb
