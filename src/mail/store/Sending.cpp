/*
 * Turns a draft into an outgoing message, hands it to the mail service and settles what an
 * accepted send leaves behind. The coroutine `send` is the spine: up to the transmit it records
 * nothing and lets a failure pass to its caller, and after it the order of the steps decides what
 * a crash can lose. Local Sent rows and hidden drafts are both edits of the shared message table,
 * made through `m_changes`. Hiding and restoring drafts and archiving the replied mail are
 * separate calls that `send` does not make itself.
 */
#include "mail/store/Sending.h"
#include "mail/store/MessageCommits.h"
#include "mail/store/DirectoryLinks.h"
#include "mail/store/DraftCopies.h"
#include "mail/store/HeldReplies.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/MessageMoves.h"
#include "platform/keychain/SecretStore.h"

#include "mail/store/BackgroundTasks.h"
#include "mail/store/FollowUps.h"
#include "mail/store/Notices.h"
#include "mail/store/SentCopies.h"
#include "mail/store/FolderIndex.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/settings/StorePreferences.h"

#include "mail/compose/OutgoingDrafts.h"
#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/model/MailSession.h"
#include "mail/store/StoreFailures.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoredMessages.h"
#include "mail/text/MailHTML.h"
#include "platform/base/Logging.h"

#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <algorithm>

namespace qb {

namespace {

// Blank lines vanish because empty pieces are dropped before joining: "Hi\r\n\r\nthere" becomes
// "Hi there". The cut comes last, so dropped breaks use up none of the 200 UTF-16 units.
QString sendingSnippet(const QString &body)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\\n\\x0B\\f\\r\\x{85}\\x{2028}\\x{2029}]"));
    QStringList lines;
    for (const QString &line : body.split(lineBreaks))
        if (!line.isEmpty())
            lines.append(line);
    return lines.join(QLatin1Char(' ')).left(200);
}

// "Name <address>", the name quoted when it holds characters a header
// would read otherwise.
QString headerForm(const MailAddress &a)
{
    // A name of blanks alone counts as no name, and the bare address is returned.
    if (a.name.trimmed().isEmpty())
        return a.email;
    static const QRegularExpression specials(QStringLiteral("[()<>\\[\\]:;@\\\\,.\"]"));
    QString name = a.name;
    // Backslashes are doubled before quotes are escaped; the other way round, the backslash put
    // before a quote would itself be doubled. A name such as Lee, Ann comes out as "Lee, Ann" in
    // quotes, so its comma can't be read as the end of an address.
    if (name.contains(specials))
        name = QLatin1Char('"') + name.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\"")) + QLatin1Char('"');
    return name + QStringLiteral(" <") + a.email + QLatin1Char('>');
}

// The Message-IDs a draft answers.
QSet<QString> answeredIDs(const Draft &draft)
{
    // A set, because the message replied to is commonly named in the references as well. It stays
    // empty for a draft that answers nothing.
    QSet<QString> answered;
    if (draft.inReplyTo && !draft.inReplyTo->isEmpty())
        answered.insert(*draft.inReplyTo);
    for (const QString &r : draft.references)
        if (!r.isEmpty())
            answered.insert(r);
    return answered;
}

} // namespace

Sending::Sending(SendTransmitters &transmitters, MessageCommits &changes, const StoreGround &ground,
                 const store::StoreHooks &hooks, SendingPeers peers, SendingListing listing)
    : m_transmitters(transmitters), m_changes(changes), m_ground(ground), m_sentCopies(peers.sentCopies),
      m_followUps(peers.followUps), m_hooks(hooks), m_moves(peers.moves), m_replies(peers.replies), m_drafts(peers.drafts),
      m_reloads(listing.reloads), m_sendingCopies(listing.sendingCopies), m_alive(std::make_shared<Sending *>(this))
{
}

Sending::~Sending() = default;

QCoro::Task<void> Sending::send(Draft draft, bool tracks, std::function<void()> whenSent,
                                std::optional<QString> messageID)
{
    // Taken before the first await. Once the owner is gone `this` dangles, so the code after an
    // await may touch members only when this has not expired; the parameters and locals live in
    // the coroutine's own frame.
    const std::weak_ptr<Sending *> alive = m_alive;
    const std::optional<MailAccount> found = m_ground.directory.account(draft.accountID);
    const Transmit transmit = m_transmitters.transmitter();
    if (!transmit || !found)
        co_return;
    const MailAccount acc = *found;
    // An empty `messageID` counts as absent, so the message never takes over an empty one from the
    // caller.
    const QString outgoingID = messageID && !messageID->isEmpty() ? *messageID : outgoing::newMessageID(acc);
    OutgoingMessage local = outgoing::messageOf(draft, acc, outgoingID);
    if (local.html)
        local.html = MailHTML::removingOwnTracking(*local.html);
    // From here there are two versions. `message` may be changed by the tracking hook and is what
    // goes out and is appended to Sent; `local` stays without those changes and feeds just the row
    // shown in Sent meanwhile.
    OutgoingMessage message = local;
    if (tracks && m_hooks.prepareTracking) {
        // A copy of the hook in the coroutine's frame, so the callable outlives the await even if
        // the owner and its hooks go.
        auto prepare = m_hooks.prepareTracking;
        message = co_await prepare(local, acc);
        if (alive.expired())
            co_return;
    }
    // Holding the shared pointer keeps the secret store alive across both reads.
    const std::shared_ptr<SecretStore> secrets = m_ground.directory.secrets();
    std::optional<QString> password;
    if (secrets)
        password = co_await secrets->read(SecretStore::accountPasswordName(acc.id));
    if (alive.expired())
        co_return;
    MailAccount sendingAccount = acc;
    // A missing password does not stop the send here; the transmit gets an empty one and decides.
    QString sendingSecret = password.value_or(QString());
    bool viaAlias = false;
    // An alias server is used only when a secret of its own is stored. Without one the message
    // still goes out, through the main account and with its password.
    if (const auto alias = acc.withAliasServer(message.from.email)) {
        std::optional<QString> aliasSecret;
        if (secrets)
            aliasSecret = co_await secrets->read(SecretStore::aliasSMTPPasswordName(acc.id, message.from.email));
        if (alive.expired())
            co_return;
        if (aliasSecret && !aliasSecret->isEmpty()) {
            sendingAccount = *alias;
            sendingSecret = *aliasSecret;
            viaAlias = true;
        }
    }
    // A throw here leaves the coroutine at once: `whenSent` has not run and no copy, recipient or
    // reminder has been recorded, so the caller may treat the message as not sent.
    co_await transmit(message, sendingAccount, sendingSecret);
    qCInfo(lcMail).noquote() << QStringLiteral("send: %1 recipient(s) took it").arg(outgoing::recipientAddresses(message).size());
    if (alive.expired())
        co_return;
    // The account's server can file only what passes through it. With an alias server the copy
    // must be appended from here, even if `serverFilesSentMail` is true for the account.
    const bool filesItself = !viaAlias && acc.serverFilesSentMail();
    // Looked up now for the steps that can't wait, and again after the awaits below, when the
    // folders may have changed.
    const auto sentAtFirst = m_ground.directory.roleFolder(MailFolder::Role::sent, acc.id);
    // The copy owed to Sent is written down before the send is forgotten:
    // from here on a crash loses neither, nor sends twice.
    std::optional<QUuid> owed;
    if (!filesItself && sentAtFirst)
        owed = m_sentCopies.keep(acc.id, message);
    // `landed` decides whether the record is dropped (true) or left for `SentCopies::finish`
    // (false). It does nothing when no copy was owed, so the paths below can call it without
    // asking.
    const auto settle = [this, alive, owed](bool landed) {
        if (owed && !alive.expired())
            m_sentCopies.settle(*owed, landed);
    };
    // First of all: the caller forgets its stored send, so that nothing
    // below, nor a crash meanwhile, can make it go a second time.
    if (whenSent)
        whenSent();
    // The replies held for the message it answers end now; their copies in
    // Drafts go after the draft's own.
    const QList<Draft> answered = m_replies.takeAnswered(draft);
    if (sentAtFirst)
        addSendingCopy(local, *sentAtFirst);
    // To comes first, then Cc and Bcc, and that order is kept at the head of the recent list.
    putRecentRecipients(message.to + message.cc + message.bcc);
    if (draft.remindIfNoReply) {
        FollowUp f;
        f.accountID = draft.accountID;
        f.messageID = message.messageID;
        f.subject = message.subject;
        // Bcc recipients are left out of the reminder.
        f.to = message.to + message.cc;
        const Date now = m_ground.tuning.clock.now();
        f.sentAt = now;
        // A reminder time that has already come is moved to an hour from now, or it would fall due
        // at once: asked for at 9:00 but sent at 9:30, it is set for 10:30.
        f.remindAt = *draft.remindIfNoReply > now ? *draft.remindIfNoReply : now.addingSeconds(3600);
        m_followUps.keep(f);
    }
    co_await m_drafts.discardSavedDraft(draft);
    if (alive.expired())
        co_return;
    for (const Draft &held : answered) {
        co_await m_drafts.discardSavedDraft(held);
        if (alive.expired())
            co_return;
    }
    // If Sent is gone by now, the owed copy stays on record and nothing is reloaded.
    const auto sent = m_ground.directory.roleFolder(MailFolder::Role::sent, acc.id);
    if (!sent) {
        settle(false);
        co_return;
    }
    if (!filesItself) {
        if (auto session = m_ground.directory.session(acc.id)) {
            std::exception_ptr failure;
            // The message has already gone, so a failed append must not escape: the caller would
            // take it for a failed send. It is held until the owner is known to be alive.
            try {
                co_await session->append(message, sent->path, false);
            } catch (...) {
                failure = std::current_exception();
            }
            if (alive.expired())
                co_return;
            if (failure) {
                // Refused for good, the user is told and it is not tried
                // again; a passing failure is filed at the next check.
                const bool forGood = store::withFailure(failure, [&](const std::exception &e) {
                    m_ground.notices.showError(sentCopyRefusedOpening(*sent, m_ground.directory.accountNameSuffix(acc.id)), e, acc.id,
                                        QStringLiteral("send(_:tracks:whenSent:)"));
                    return !isCancellation(e) && isPermanentFailure(e);
                });
                // True means here that there is nothing left to try, not that a copy reached Sent.
                settle(forGood);
            } else {
                settle(true);
            }
        } else {
            // Without a session there is nothing to append through, so the record waits for a
            // later run.
            settle(false);
        }
    }
    const QString sentID = sent->id();
    // The reload runs as a background task, so `send` ends without waiting for it. After an append
    // of our own it starts without the pause.
    m_ground.background.keep(TaskHandle::spawn([this, alive, sentID, filesItself](CancellationToken token) -> QCoro::Task<void> {
        // A provider that files its own copy needs a moment before it lists it.
        if (filesItself) {
            try {
                // Cancelling during the pause ends the task quietly, with no reload.
                co_await sleepOn(ClockKind::Continuous, std::chrono::seconds(2), token);
            } catch (const CancelledError &) {
                co_return;
            }
        }
        if (!alive.expired())
            co_await m_reloads.reload(sentID);
    }));
}

void Sending::addSendingCopy(const OutgoingMessage &message, const MailFolder &sent)
{
    // A fresh UUID keeps two sends in the same folder apart, and the folder's ID in front ties the
    // row to it.
    const QString id = sent.id() + QStringLiteral("|sending-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    MailMessageFields f(id, sent.accountID());
    f.folderID = sent.id();
    f.from = message.from;
    f.to = message.to;
    f.cc = message.cc;
    f.bcc = message.bcc;
    f.subject = message.subject;
    f.body = message.body;
    f.html = message.html;
    f.snippet = sendingSnippet(message.body);
    f.date = Date::now();
    f.isBodyLoaded = true;
    f.messageID = message.messageID;
    f.inReplyTo = message.inReplyTo;
    f.hasAttachments = !message.attachments.isEmpty();
    // Entered before the row is added, so the row is not in the table without its expiry: sent at
    // 10:00:00, it lapses at 10:02:00.
    m_sendingCopies.insert(id, m_ground.tuning.clock.now().addingSeconds(120));
    // `f` is moved out inside the lambda, which is therefore good for a single call.
    m_changes.changeMessages({}, [&](StoredMessages &table) { table.append(MailMessage(std::move(f))); });
}

// Puts the new recipients in front of the stored ones and matches addresses without regard to
// case. With A and B stored, a send to C and b gives C, b, A: the new spelling replaces the old
// entry.
void Sending::putRecentRecipients(const QList<MailAddress> &recipients)
{
    StorePreferences *preferences = m_ground.directory.preferences();
    if (!preferences)
        return;
    QStringList list;
    QSet<QString> given;
    for (const MailAddress &a : recipients) {
        if (given.contains(a.email.toLower()))
            continue;
        given.insert(a.email.toLower());
        list.append(headerForm(a));
    }
    for (const QString &entry : preferences->recentRecipients()) {
        // A stored entry that can't be parsed is kept, as it can't be matched to a new address.
        const auto parsed = MailAddress::parse(entry);
        if (parsed && given.contains(parsed->email.toLower()))
            continue;
        list.append(entry);
    }
    // The cut takes from the end, where the entries unused for longest have sunk. With 200 stored,
    // three new addresses push out the last three.
    list = list.mid(0, 200);
    if (list != preferences->recentRecipients())
        preferences->setRecentRecipients(list);
}

// Goes through the Message-ID index rather than over all mail. The IDs come from a hash set, so
// callers can't count on the order of the result.
QStringList Sending::repliedMessageIDs(const Draft &draft) const
{
    const QSet<QString> wanted = answeredIDs(draft);
    QStringList ids;
    for (const QString &mid : wanted) {
        for (StoredMessages::Slot slot : m_ground.messages.withMessageID(mid)) {
            const MailMessage &m = m_ground.messages.at(slot);
            if (m.accountID() != draft.accountID)
                continue;
            const auto f = m_ground.directory.folder(m->folderID);
            if (f && f->role == MailFolder::Role::inbox && !ids.contains(m.id()))
                ids.append(m.id());
        }
    }
    return ids;
}

// Looks at the given list alone, not the message table, and keeps its order. A message without a
// Message-ID matches nothing.
QStringList Sending::repliedInboxMessages(const Draft &draft, const QList<MailMessage> &messages) const
{
    const QSet<QString> answered = answeredIDs(draft);
    if (answered.isEmpty())
        return {};
    QStringList out;
    for (const MailMessage &m : messages) {
        if (m.accountID() != draft.accountID || !m->messageID || !m->messageID->isIn(answered))
            continue;
        const auto f = m_ground.directory.folder(m->folderID);
        if (f && f->role == MailFolder::Role::inbox)
            out.append(m.id());
    }
    return out;
}

// The hook is asked at each call, so a changed setting counts from the next send. Its value is in
// seconds and negatives become zero: 10 gives 10000 ms, -5 gives 0. Without a hook the tuning's
// delay applies.
std::chrono::milliseconds Sending::currentUndoSendDelay() const
{
    if (m_hooks.undoSendSetting)
        return std::chrono::seconds(std::max(0, m_hooks.undoSendSetting()));
    return m_ground.tuning.undoSendDelay;
}

// Takes the draft's rows out of the table and returns them whole, since `restoreHidden` needs the
// full messages to put them back. An empty list means nothing was hidden. Matches are gathered
// first and removed in one change, so the index isn't altered while it is being walked.
QList<MailMessage> Sending::hideSavedCopies(const Draft &draft)
{
    if (keptReference(draft.savedAs)) {
        // A kept draft that went up meanwhile lies in Drafts under its own Message-ID.
        const auto acc = m_ground.directory.account(draft.accountID);
        const auto drafts = acc ? m_ground.directory.roleFolder(MailFolder::Role::drafts, acc->id) : std::nullopt;
        if (!drafts)
            return {};
        QSet<QString> ids;
        QList<MailMessage> removed;
        for (StoredMessages::Slot slot : m_ground.messages.withMessageID(KeptDrafts::messageIDOf(draft, *acc)))
            if (m_ground.messages.at(slot)->folderID == drafts->id()) {
                ids.insert(m_ground.messages.at(slot).id());
                removed.append(m_ground.messages.at(slot));
            }
        if (!ids.isEmpty())
            m_changes.changeMessages({}, [&](StoredMessages &table) { table.removeIDs(ids); });
        return removed;
    }
    if (!draft.savedAs || !draft.savedAs->uid)
        return {};
    const auto drafts = m_ground.directory.folder(draft.savedAs->folderID);
    if (!drafts || drafts->role != MailFolder::Role::drafts)
        return {};
    // A UID identifies a message only within its folder, so it is looked for in Drafts alone; its
    // Message-ID then leads to copies in the account's other folders.
    const quint32 uid = *draft.savedAs->uid;
    std::optional<QString> messageID;
    for (StoredMessages::Slot slot : m_ground.messages.inFolder(drafts->id()))
        if (m_ground.messages.at(slot)->uid == uid) {
            messageID = m_ground.messages.at(slot)->messageID;
            break;
        }
    // The message in Sent that went under the draft's Message-ID is no copy of the draft.
    // Through the folder's and the Message-ID's indexes, not a walk of all the mail.
    QSet<QString> ids;
    QList<MailMessage> removed;
    // The row found by UID turns up again under its Message-ID, so one already taken is passed
    // over.
    const auto take = [&](const MailMessage &m) {
        if (!ids.contains(m.id())) {
            ids.insert(m.id());
            removed.append(m);
        }
    };
    for (StoredMessages::Slot slot : m_ground.messages.inFolder(drafts->id()))
        if (m_ground.messages.at(slot)->uid == uid)
            take(m_ground.messages.at(slot));
    if (messageID)
        for (StoredMessages::Slot slot : m_ground.messages.withMessageID(*messageID)) {
            const MailMessage &m = m_ground.messages.at(slot);
            if (m.accountID() == drafts->accountID() && m->messageID == messageID
                && !m_ground.directory.folderIndex().hasRole(m->folderID, MailFolder::Role::sent))
                take(m);
        }
    if (!ids.isEmpty())
        m_changes.changeMessages({}, [&](StoredMessages &table) { table.removeIDs(ids); });
    return removed;
}

void Sending::restoreHidden(const QList<MailMessage> &messages)
{
    QList<MailMessage> back;
    // A listing may have brought a message back while it was hidden; adding it again would put the
    // same ID in the table twice.
    for (const MailMessage &m : messages)
        if (!m_ground.messages.contains(m.id()))
            back.append(m);
    if (back.isEmpty())
        return;
    m_changes.changeMessages({}, [&](StoredMessages &table) {
        for (const MailMessage &m : std::as_const(back))
            table.append(m);
    });
}

QCoro::Task<void> Sending::fileRepliedMessages(Draft draft)
{
    // A forward, or any other kind of draft, leaves the inbox alone even if it carries references.
    if (draft.kind != Draft::Kind::reply && draft.kind != Draft::Kind::replyAll)
        co_return;
    const QStringList ids = repliedMessageIDs(draft);
    if (ids.isEmpty())
        co_return;
    // Filed as they are: not widened to their conversations, and without the archive sound.
    co_await m_moves.fileMessages(ids, MailFolder::Role::archive,
                                  localized("Archive", "Archive", "The action: archives the message."));
}

} // namespace qb
