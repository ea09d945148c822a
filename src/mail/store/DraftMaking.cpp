// Drafts made from stored mail and the accounts they are composed in: new
// drafts, replies, replies to all, forwards with the forwarded message's
// attachments, drafts continued or sent again, and the quick reply's addressing.

#include "mail/store/DraftMaking.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/AttachmentLoads.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/Notices.h"
#include "mail/store/ListShown.h"
#include "mail/store/ListState.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/ActionGrouping.h"

#include "mail/settings/StorePreferences.h"
#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/model/MailServiceError.h"
#include "mail/model/MailSession.h"
#include "mail/compose/ComposeBuilders.h"
#include "mail/store/StoreFailures.h"
#include "platform/base/Async.h"
#include "platform/base/Logging.h"

namespace qb {

// Builds drafts from stored messages and picks the account a new one is sent from. The coroutines
// load the body first, then read the message and its account from the store, hand both to the
// compose builders and fetch the attachments last. Because this object may be destroyed during a
// wait, they hold a weak reference to the shared alive pointer and give up once it has expired,
// before touching a member again. A missing message or account yields an empty result rather than
// an error, while attachments that can't be fetched are left out and reported.
DraftMaking::DraftMaking(const StoreGround &ground, const ListState &list, const store::StoreHooks &hooks,
                         BodyLoader &bodies, AttachmentLoads &attachments, ActionWrites &writes, Compose::AppIdentity app)
    : m_ground(ground), m_list(list), m_bodies(bodies),
      m_attachments(attachments), m_writes(writes), m_hooks(hooks), m_app(std::move(app)),
      m_alive(std::make_shared<DraftMaking *>(this))
{
}

DraftMaking::~DraftMaking() = default;

// Returns a copy, so callers can keep it across a wait while the store changes.
std::optional<MailMessage> DraftMaking::message(const QString &id) const
{
    if (const MailMessage *m = m_ground.messages.find(id))
        return *m;
    return std::nullopt;
}

// The account the current view points to, or none when the view spans several. A selected folder
// decides by its account; if the directory doesn't know the folder, the scope is tried instead.
std::optional<MailAccount> DraftMaking::composeAccount() const
{
    if (m_list.selectedMailbox().kind() == Mailbox::Kind::folder) {
        if (const auto f = m_ground.directory.folder(m_list.selectedMailbox().id()))
            return m_ground.directory.account(f->accountID());
    }
    // An account scope or a workspace narrows the accounts in view.
    if (m_list.accountScope() || m_ground.directory.workspaceAccountIDs()) {
        const QList<MailAccount> scoped = m_ground.directory.scopedAccounts(m_list.accountScope());
        // Only a single account is an answer: a workspace of two leaves the choice to the caller's
        // next fallback.
        if (scoped.size() == 1)
            return scoped.first();
    }
    return std::nullopt;
}

// A sole account wins without asking the preferences. Otherwise the preferred account is the
// answer, and outside a workspace it is taken as it is, even when paused.
std::optional<MailAccount> DraftMaking::defaultSendingAccount() const
{
    const QList<MailAccount> accounts = m_ground.directory.accounts();
    if (accounts.size() == 1)
        return accounts.first();
    std::optional<MailAccount> chosen;
    StorePreferences *preferences = m_ground.directory.preferences();
    if (preferences)
        if (const auto id = preferences->defaultSendingAccountID())
            chosen = m_ground.directory.account(*id);
    const auto workspace = m_ground.directory.workspaceAccountIDs();
    if (!workspace)
        return chosen;
    const QStringList paused = preferences ? preferences->pausedAccounts() : QStringList();
    // Within a workspace the preferred account must be both unpaused and a member. If it fails
    // either test, a single active account stands in; with two or more there is no default.
    if (chosen && !paused.contains(chosen->id) && workspace->contains(chosen->id))
        return chosen;
    const QList<MailAccount> active = m_ground.directory.activeAccounts();
    if (active.size() == 1)
        return active.first();
    return std::nullopt;
}

namespace {

enum class Sender { none, own, received };

// Tells own from received by the sender's address within the message's own account. Messages in a
// drafts folder are neither, so they can't be sent again or forwarded as an original. A folder the
// directory doesn't know doesn't rule a message out.
Sender senderOf(const StoredMessages &messages, const StoreDirectory &directory, const QString &id)
{
    const MailMessage *m = messages.find(id);
    if (!m)
        return Sender::none;
    const auto a = directory.account(m->accountID());
    if (!a)
        return Sender::none;
    const auto f = directory.folder((*m)->folderID);
    if (f && f->role == MailFolder::Role::drafts)
        return Sender::none;
    return a->isOwnAddress((*m)->from->email) ? Sender::own : Sender::received;
}

} // namespace

bool DraftMaking::isOwnMessage(const QString &id) const { return senderOf(m_ground.messages, m_ground.directory, id) == Sender::own; }

bool DraftMaking::isReceivedMessage(const QString &id) const
{
    return senderOf(m_ground.messages, m_ground.directory, id) == Sender::received;
}

// Shared by continuing a draft, sending again and forwarding as original. keepsSavedAs keeps the
// link to the saved copy, which only continuing a draft wants; asOriginal drops recipients, sender
// and threading so that the message starts afresh.
QCoro::Task<std::optional<Draft>> DraftMaking::draftOf(QString id, bool keepsSavedAs, bool asOriginal)
{
    const std::weak_ptr<DraftMaking *> self = m_alive;
    const QStringList ids{id};
    co_await m_bodies.loadBodies(ids, false);
    if (self.expired())
        co_return std::nullopt;
    // Read after the load, not before: the store hands out copies, and one taken earlier would
    // lack the body that has just arrived.
    const auto m = message(id);
    if (!m)
        co_return std::nullopt;
    const auto a = m_ground.directory.account(m->accountID());
    if (!a)
        co_return std::nullopt;
    Draft draft = Compose::continuingDraft(*m, *a);
    if (!keepsSavedAs)
        draft.savedAs.reset();
    if (asOriginal) {
        draft.to.clear();
        draft.cc.clear();
        draft.bcc.clear();
        draft.from.reset();
        draft.inReplyTo.reset();
        draft.references.clear();
    }
    // The message's own files go with it: a saved draft edited further and
    // saved again must not lose them.
    const auto draftAttachments = m_hooks.draftAttachments;
    QCoro::Task<QList<OutgoingAttachment>> loading = draftAttachments ? draftAttachments(id) : outgoingAttachments(id);
    QList<OutgoingAttachment> attachments = co_await loading;
    if (self.expired())
        co_return std::nullopt;
    draft.attachments = std::move(attachments);
    co_return draft;
}

// Only a message that sits in a folder with the drafts role can be continued; the saved copy's
// reference is kept, so the draft still names the copy it came from.
QCoro::Task<std::optional<Draft>> DraftMaking::draftFromMessage(QString id)
{
    const auto m = message(id);
    if (!m)
        co_return std::nullopt;
    const auto f = m_ground.directory.folder((*m)->folderID);
    if (!f || f->role != MailFolder::Role::drafts)
        co_return std::nullopt;
    co_return co_await draftOf(id, true, false);
}

QCoro::Task<std::optional<Draft>> DraftMaking::sendAgainDraft(QString id)
{
    if (!isOwnMessage(id))
        co_return std::nullopt;
    co_return co_await draftOf(id, false, false);
}

QCoro::Task<std::optional<Draft>> DraftMaking::forwardAsOriginalDraft(QString id)
{
    if (!isReceivedMessage(id))
        co_return std::nullopt;
    co_return co_await draftOf(id, false, true);
}

bool DraftMaking::addsSignature() const
{
    StorePreferences *preferences = m_ground.directory.preferences();
    return !preferences || preferences->addsSignature();
}

// Without a message id, kind is not looked at and a new message is made. The account is then the
// given one, the view's, the default and finally the first active one, in that order. With a
// message id, the message's own account is used and given is ignored.
QCoro::Task<std::optional<Draft>> DraftMaking::makeDraft(Draft::Kind kind, std::optional<QString> messageID,
                                                       std::optional<MailAccount> given)
{
    const std::weak_ptr<DraftMaking *> self = m_alive;
    if (!messageID) {
        // Guards the last fallback below, which takes the first account of the list.
        if (m_ground.directory.accounts().isEmpty())
            co_return std::nullopt;
        std::optional<MailAccount> chosen = given;
        if (!chosen)
            chosen = composeAccount();
        if (!chosen)
            chosen = defaultSendingAccount();
        // Nothing decided (several accounts in view, no default chosen): the
        // first account that is on, so a new message always has a sender.
        if (!chosen) {
            const QList<MailAccount> active = m_ground.directory.activeAccounts();
            chosen = active.isEmpty() ? m_ground.directory.accounts().first() : active.first();
        }
        co_return Compose::newMessage(chosen, addsSignature(), m_app);
    }
    const QString id = *messageID;
    // Quoting and forwarding need the body.
    co_await m_bodies.loadBody(id, false);
    if (self.expired())
        co_return std::nullopt;
    const std::optional<MailMessage> message = this->message(id);
    if (!message)
        co_return std::nullopt;
    const std::optional<MailAccount> acc = m_ground.directory.account(message->accountID());
    if (!acc)
        co_return std::nullopt;
    const bool signs = addsSignature();
    switch (kind) {
    case Draft::Kind::reply: co_return Compose::reply(*message, false, *acc, signs, m_app);
    case Draft::Kind::replyAll: co_return Compose::reply(*message, true, *acc, signs, m_app);
    case Draft::Kind::newMessage: co_return Compose::newMessage(acc, signs, m_app);
    // Forwarding leaves the switch because it alone has attachments to wait for.
    case Draft::Kind::forward: break;
    }
    Draft draft = Compose::forward(*message, *acc, signs, m_app);
    // No check for this object's end is needed after this wait, since only the local draft and the
    // attachments are used from here on.
    const QList<OutgoingAttachment> attachments = co_await outgoingAttachments(id);
    draft.attachments = attachments;
    co_return draft;
}

// Fetches the message's attachments one after another, in their order. A failed one doesn't stop
// the rest: the result holds those that arrived, and one notice at the end names the others. If
// this object goes away meanwhile, what has been fetched so far is returned without a notice.
QCoro::Task<QList<OutgoingAttachment>> DraftMaking::outgoingAttachments(QString id)
{
    const std::weak_ptr<DraftMaking *> self = m_alive;
    const std::optional<MailMessage> message = this->message(id);
    if (!message)
        co_return {};
    const QList<MailAttachment> attachments = (*message)->attachments;
    const std::optional<MailAccount> acc = m_ground.directory.account(message->accountID());
    QList<OutgoingAttachment> result;
    QStringList leftOut;
    // Both outlive a single attachment. If the first of three is not found and the lookup gives
    // UID 42, it is fetched again from there, and the second and third go straight to 42. If the
    // lookup gives nothing, later attachments don't repeat it.
    std::optional<BodyTarget> moved;
    bool lookedAgain = false;

    for (const MailAttachment &attachment : attachments) {
        QByteArray data;
        std::exception_ptr failure;
        // The shared download while the message sits where the store thinks;
        // straight from its new place once it was found elsewhere. Leaves
        // the failure, if any, in `failure`.
        auto fetch = [&]() -> QCoro::Task<void> {
            // Cleared on each run, so a second try that succeeds is not judged by the first one's
            // failure.
            failure = nullptr;
            try {
                if (moved) {
                    auto download = std::make_shared<AttachmentDownload>(attachment.size);
                    data = co_await m_attachments.fetchFrom(attachment, *moved, download);
                } else {
                    // The shared download, paced as a server write.
                    auto body = [&]() -> QCoro::Task<void> { data = co_await m_attachments.download(attachment, id); };
                    co_await m_writes.persisting(false, std::nullopt, std::move(body));
                }
            } catch (...) {
                // Kept rather than handled here, because a coroutine can't wait inside a catch
                // block and the lookup that may follow has to.
                failure = std::current_exception();
            }
        };
        co_await fetch();
        if (self.expired())
            co_return result;
        const auto notFound = [](const std::exception &e) { return isMessageNotFound(e); };
        if (failure && !moved && !lookedAgain && store::withFailure(failure, notFound)) {
            // One look on the server per call: the message may carry a new UID.
            lookedAgain = true;
            std::optional<BodyTarget> found;
            try {
                // A lookup that throws is only logged. The first fetch's failure stays in place
                // and is what gets reported below.
                found = co_await relocateByMessageID(id);
            } catch (const std::exception &e) {
                qCInfo(lcMail).noquote() << QStringLiteral("attachment: the message was not found again: %1")
                                                .arg(describeMailError(e));
            }
            if (self.expired())
                co_return result;
            if (found) {
                moved = found;
                co_await fetch();
                if (self.expired())
                    co_return result;
            }
        }
        if (!failure) {
            OutgoingAttachment out;
            out.filename = attachment.filename;
            out.mimeType = attachment.mimeType;
            out.data = data;
            result.append(out);
            continue;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            // A cancelled fetch is dropped silently: it is neither reported nor named in the
            // closing notice, though the attachment is missing from the result.
            if (isCancellation(e))
                continue;
            m_ground.notices.reportError(e, QStringLiteral("outgoingAttachments(of:)"), acc, true, true);
            qCInfo(lcMail).noquote() << QStringLiteral("attachment: %1 left out of the message: %2")
                                            .arg(attachment.filename, describeMailError(e));
            leftOut.append(attachment.filename);
        } catch (...) {
            leftOut.append(attachment.filename);
        }
    }
    if (!leftOut.isEmpty()) {
        m_ground.notices.setError(localized("Couldn't include ") + leftOut.join(QStringLiteral(", ")),
                           store::ErrorKind::problem);
    }
    co_return result;
}

bool DraftMaking::canReplyAll(const QString &id) const
{
    const std::optional<MailMessage> m = message(id);
    if (!m)
        return false;
    const auto acc = m_ground.directory.account(m->accountID());
    return acc && Compose::offersReplyAll(*m, *acc);
}

// Builds a whole reply just to read its recipients and sender from it, so the quick reply
// addresses people as the full reply would. The signature is left off because the text is
// discarded.
std::optional<DraftMaking::QuickReplyAddressing> DraftMaking::replyAddressing(const QString &id, bool all) const
{
    const std::optional<MailMessage> m = message(id);
    if (!m)
        return std::nullopt;
    const auto acc = m_ground.directory.account(m->accountID());
    if (!acc)
        return std::nullopt;
    const Draft reply = Compose::reply(*m, all, *acc, false, m_app);
    const QString key = Compose::senderID(reply, acc);
    QuickReplyAddressing out;
    // The reply's sender is matched by id against those on offer; when none matches, the sender
    // stays empty and applying the addressing leaves the draft's own.
    for (const Compose::Sender &s : Compose::senders(m_ground.directory.accounts(), reply))
        if (s.id() == key) {
            out.sender = s;
            break;
        }
    out.to = reply.to;
    out.cc = reply.cc;
    return out;
}

// Puts the addressing chosen in the quick reply onto a draft. The recipients are replaced in every
// case; the draft is rebuilt only when the sender differs, as the signature depends on it.
Draft DraftMaking::applyReplyAddressing(Draft draft, const QuickReplyAddressing &addressing, bool all,
                                      const QString &id) const
{
    if (addressing.sender
        && addressing.sender->id() != Compose::senderID(draft, m_ground.directory.account(draft.accountID))) {
        const auto acc = m_ground.directory.account(addressing.sender->accountID);
        const std::optional<MailMessage> m = message(id);
        if (acc && m) {
            const MailAddress &address = addressing.sender->address;
            // Letter case doesn't make an alias. An alias signs with its own signature and is set
            // as the from address; the account's main address leaves from empty.
            const bool alias = address.email.compare(acc->address, Qt::CaseInsensitive) != 0;
            const MailAccount signer = alias ? acc->withAliasSignature(address) : *acc;
            Draft rebuilt = Compose::reply(*m, all, signer, addsSignature(), m_app);
            rebuilt.accountID = acc->id;
            rebuilt.from = alias ? std::optional<MailAddress>(address) : std::nullopt;
            // The rebuilt reply replaces the draft whole, so the recipients have to be set after
            // this, not before.
            draft = rebuilt;
        }
    }
    draft.to = addressing.to;
    draft.cc = addressing.cc;
    draft.bcc = addressing.bcc;
    return draft;
}

// Finds the newest stored draft that replies to one of the given messages, or none. Messages
// without a Message-ID can't be matched, but their accounts still count towards the drafts folders
// searched.
std::optional<MailMessage> DraftMaking::savedReplyDraft(const QList<MailMessage> &messages)
{
    QSet<QString> messageIDs;
    QStringList accountIDs;
    for (const MailMessage &m : messages) {
        if (m->messageID && !m->messageID->isEmpty())
            messageIDs.insert(*m->messageID);
        if (!accountIDs.contains(m.accountID()))
            accountIDs.append(m.accountID());
    }
    if (messageIDs.isEmpty())
        return std::nullopt;
    // The drafts folders' messages as their lists show them (within the
    // accounts in scope), found through the replies to each Message-ID
    // rather than by reading every draft: the page of every message opened
    // asks.
    const std::optional<QSet<QString>> scope = m_list.scopedAccountIDs();
    QSet<QString> draftFolders;
    for (const QString &accountID : std::as_const(accountIDs))
        if (const auto drafts = m_ground.directory.roleFolder(MailFolder::Role::drafts, accountID);
            drafts && (!scope || scope->contains(accountID)))
            draftFolders.insert(drafts->id());
    if (draftFolders.isEmpty())
        return std::nullopt;
    std::optional<MailMessage> kept;
    for (const QString &messageID : std::as_const(messageIDs))
        for (const StoredMessages::Slot s : m_ground.messages.replyingTo(messageID)) {
            const MailMessage &m = m_ground.messages.at(s);
            // Equal dates as the folder's list orders them: the lesser id first.
            if (draftFolders.contains(m->folderID)
                && (!kept || m->date > (*kept)->date || (m->date == (*kept)->date && m.id() < kept->id())))
                kept = m;
        }
    return kept;
}

// Asks the server for the message's current UID in the folder the store has it in; other folders
// are not searched. Returns nothing when there is no Message-ID, folder, session or hit. Errors of
// the lookup are thrown to the caller.
QCoro::Task<std::optional<BodyTarget>> DraftMaking::relocateByMessageID(QString id)
{
    const std::optional<MailMessage> message = this->message(id);
    if (!message || !(*message)->messageID || (*message)->messageID->isEmpty())
        co_return std::nullopt;
    const auto f = m_ground.directory.folder((*message)->folderID);
    if (!f)
        co_return std::nullopt;
    const std::shared_ptr<MailSession> session = m_ground.directory.session(f->accountID());
    if (!session)
        co_return std::nullopt;
    // Captures everything by value, so the request needs neither this object nor the message copy
    // while it runs.
    auto ask = [session, messageID = *(*message)->messageID, path = f->path]() {
        return session->foundByMessageID(messageID, path);
    };
    QList<RemoteMessage> hits;
    try {
        hits = co_await withTimeout(QString::fromLatin1(MailOperation::foundByMessageID), m_ground.tuning.lookupTimeout,
                                    std::move(ask));
    } catch (const TimeoutError &) {
        // Turned into the mail service's own error, so callers get a timeout in the same form as
        // its other failures.
        throw MailServiceError::timedOut();
    }
    if (hits.isEmpty())
        co_return std::nullopt;
    const quint32 uid = hits.first().uid;
    // The same UID means the message has not moved, and another fetch would ask the same place:
    // with 17 stored, a hit of 17 gives nothing, while a hit of 42 gives a target with 42.
    if ((*message)->uid == uid)
        co_return std::nullopt;
    co_return BodyTarget{session, uid, f->path};
}

} // namespace qb
