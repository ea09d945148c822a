/*
 * Settles which account a new mail is written from and turns stored messages into drafts. The
 * account choosers return nothing when no single account stands out. The draft makers first check
 * that the message suits their purpose, then share draftOf, whose two flags say how much of the
 * original's identity and addressing is kept.
 */
#include "mail/store/MailStore.h"

#include "mail/compose/ComposeBuilders.h"

namespace qb {

// A selected folder's account wins over the scope. Otherwise the scope must hold exactly one
// account; two give no answer.
std::optional<MailAccount> MailStore::composeAccount() const
{
    if (m_selectedMailbox.kind() == Mailbox::Kind::folder) {
        if (const auto f = folder(m_selectedMailbox.id()))
            return account(f->accountID());
    }
    if (m_accountScope || workspaceAccountIDs()) {
        const QList<MailAccount> scoped = scopedAccounts();
        if (scoped.size() == 1)
            return scoped.first();
    }
    return std::nullopt;
}

// A sole account is returned before preferences are read. Without a workspace the preferred
// account stands even if paused. Within one it must be unpaused and a member, or else the only
// active account is taken: preferring C while just A is active gives A.
std::optional<MailAccount> MailStore::defaultSendingAccount() const
{
    if (m_accounts.size() == 1)
        return m_accounts.first();
    std::optional<MailAccount> chosen;
    if (m_preferences)
        if (const auto id = m_preferences->defaultSendingAccountID())
            chosen = account(*id);
    const auto workspace = workspaceAccountIDs();
    if (!workspace)
        return chosen;
    const QStringList paused = m_preferences ? m_preferences->pausedAccounts() : QStringList();
    if (chosen && !paused.contains(chosen->id) && workspace->contains(chosen->id))
        return chosen;
    const QList<MailAccount> active = activeAccounts();
    if (active.size() == 1)
        return active.first();
    return std::nullopt;
}

namespace {

// With none, neither isOwnMessage nor isReceivedMessage holds, so the two are not opposites.
enum class Sender { none, own, received };

} // namespace

static Sender senderOf(const MailStore &store, const QString &id)
{
    const auto m = store.message(id);
    if (!m)
        return Sender::none;
    const auto a = store.account(m->accountID());
    if (!a)
        return Sender::none;
    // Drafts count as neither sent nor received. A folder that can't be found rules nothing out,
    // and the address decides.
    const auto f = store.folder((*m)->folderID);
    if (f && f->role == MailFolder::Role::drafts)
        return Sender::none;
    return a->isOwnAddress((*m)->from.email) ? Sender::own : Sender::received;
}

bool MailStore::isOwnMessage(const QString &id) const { return senderOf(*this, id) == Sender::own; }

bool MailStore::isReceivedMessage(const QString &id) const { return senderOf(*this, id) == Sender::received; }

QCoro::Task<std::optional<Draft>> MailStore::draftOf(QString id, bool keepsSavedAs, bool asOriginal)
{
    QPointer<MailStore> self(this);
    const QStringList ids{id};
    // Loaded before the message is looked up, so the draft is built from the store's state after
    // the wait.
    co_await m_bodies.loadBodies(ids, false);
    if (!self)
        co_return std::nullopt;
    const auto m = message(id);
    if (!m)
        co_return std::nullopt;
    const auto a = account(m->accountID());
    if (!a)
        co_return std::nullopt;
    Draft draft = Compose::continuingDraft(*m, *a);
    if (!keepsSavedAs)
        draft.savedAs.reset();
    // Drops recipients, sender and threading, so the draft starts unaddressed and outside the old
    // conversation.
    if (asOriginal) {
        draft.to.clear();
        draft.cc.clear();
        draft.bcc.clear();
        draft.from.reset();
        draft.inReplyTo.reset();
        draft.references.clear();
    }
    // Without this hook the attachments stay as continuingDraft left them.
    if (m_hooks.draftAttachments) {
        QList<OutgoingAttachment> attachments = co_await m_hooks.draftAttachments(id);
        if (!self)
            co_return std::nullopt;
        draft.attachments = std::move(attachments);
    }
    co_return draft;
}

// Accepts only messages in a drafts folder and keeps savedAs, so the draft stays tied to its saved
// copy.
QCoro::Task<std::optional<Draft>> MailStore::draftFromMessage(QString id)
{
    const auto m = message(id);
    if (!m)
        co_return std::nullopt;
    const auto f = folder((*m)->folderID);
    if (!f || f->role != MailFolder::Role::drafts)
        co_return std::nullopt;
    co_return co_await draftOf(id, true, false);
}

// Keeps the recipients but clears savedAs, as this becomes a separate draft.
QCoro::Task<std::optional<Draft>> MailStore::sendAgainDraft(QString id)
{
    if (!isOwnMessage(id))
        co_return std::nullopt;
    co_return co_await draftOf(id, false, false);
}

QCoro::Task<std::optional<Draft>> MailStore::forwardAsOriginalDraft(QString id)
{
    if (!isReceivedMessage(id))
        co_return std::nullopt;
    co_return co_await draftOf(id, false, true);
}

} // namespace qb
