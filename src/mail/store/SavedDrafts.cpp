/*
 * Saves drafts to the account's Drafts folder, or on the device when the server can't be reached,
 * and deletes the copies that a newer save or a sent message has replaced. A save appends the new
 * copy first and discards the old one after, so a failed append leaves the old one in place.
 * Copies that can't be deleted yet are recorded in `m_kept`, hidden from the lists and held out of
 * listings; deleteLeftCopies tries them again later. Coroutines that go on using members after an
 * await check `m_alive` first.
 */
#include "mail/store/SavedDrafts.h"
#include "mail/store/FolderManagement.h"
#include "mail/store/FolderRelists.h"
#include "mail/store/HeldReplies.h"
#include "mail/store/Notices.h"
#include "mail/store/FolderIndex.h"
#include "mail/store/StoreDirectory.h"

#include "mail/compose/OutgoingDrafts.h"
#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/model/ModifiedUtf7.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/StoreFailures.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/Logging.h"

#include <QSet>

namespace qb {

SavedDrafts::SavedDrafts(MessageCommits &changes, const StoreDirectory &directory, Notices &notices,
                         const StoredMessages &messages, KeptDrafts &kept, HeldReplies &replies, FolderManagement &folders, FolderRelists &relists)
    : m_changes(changes), m_directory(directory), m_notices(notices), m_messages(messages), m_kept(kept),
      m_replies(replies), m_folders(folders), m_relists(relists), m_alive(std::make_shared<SavedDrafts *>(this))
{
    // Both get a plain pointer to this object, and the destructor takes it back. They must
    // therefore outlive it.
    m_kept.setCopies(this);
    m_replies.setCopies(this);
}

SavedDrafts::~SavedDrafts()
{
    m_kept.setCopies(nullptr);
    m_replies.setCopies(nullptr);
}

Draft SavedDrafts::keepOnDevice(const Draft &draft) { return m_kept.keep(draft); }

// Returns the draft with `savedAs` naming the new copy, which the caller should pass to its next
// save so that this copy is replaced in turn. Without a session, or on passing trouble, the draft
// is kept on the device instead. Cancellation, a permanent failure and a ComposeError are thrown
// to the caller.
QCoro::Task<Draft> SavedDrafts::saveDraft(Draft draft)
{
    const std::weak_ptr<SavedDrafts *> alive = m_alive;
    const auto acc = m_directory.account(draft.accountID);
    if (!acc)
        throw ComposeError::noAccount();
    Draft copy = draft;
    // The caller may still hold the kept id of a draft that has gone up since. If id K was
    // uploaded as UID 41, the copy now names UID 41, and the discard below deletes that message
    // rather than looking for K.
    if (const auto kept = keptReference(copy.savedAs); kept && m_kept.uploaded().contains(*kept))
        copy.savedAs = m_kept.uploaded().value(*kept);
    const auto session = m_directory.session(acc->id);
    if (!session)
        co_return keepOnDevice(copy);
    std::exception_ptr failure;
    std::optional<MailFolder> drafts;
    std::optional<quint32> uid;
    // New for each save, so that the copy can be told from the one it replaces, and found again
    // when the append returns no UID.
    const QString messageID = outgoing::newMessageID(*acc);
    try {
        drafts = co_await draftsFolder(*acc, session);
        const OutgoingMessage message = outgoing::messageOf(copy, *acc, messageID, false);
        uid = co_await session->append(message, drafts->path, true);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        throw CancelledError();
    // Handled outside the catch block above, after the check that the owner is still there,
    // because this part uses members.
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const ComposeError &) {
            throw;
        } catch (const std::exception &e) {
            if (isCancellation(e) || isPermanentFailure(e))
                throw;
            m_notices.reportError(e, QStringLiteral("saveDraft(_:)"), acc, false, false);
        }
        co_return keepOnDevice(copy);
    }
    m_notices.noticeDone(localized("Saved to Drafts"));
    Draft result = copy;
    result.savedAs = SavedDraft{drafts->id(), uid, messageID};
    // Still a kept reference here means that no upload of it was known. Noting the pair lets a
    // later save that holds the same kept id find the server's copy.
    if (const auto kept = keptReference(copy.savedAs))
        m_kept.noteUploaded(*kept, *result.savedAs);
    // `copy` still names the earlier copy; `result` names the one just appended and must not be
    // passed here.
    co_await discardSavedDraft(copy);
    // The new copy is on the server by now, so a vanished owner ends in a normal result, not in a
    // cancellation as before.
    if (alive.expired())
        co_return result;
    m_relists.relist(drafts->id());
    co_return result;
}

// Looks for the Drafts role, then tries to create the folder, reloads the folder list and looks
// again. Throws noDraftsFolder when that finds nothing either, which saveDraft passes on instead
// of keeping the draft on the device.
QCoro::Task<MailFolder> SavedDrafts::draftsFolder(MailAccount account, std::shared_ptr<MailSession> session)
{
    const std::weak_ptr<SavedDrafts *> alive = m_alive;
    if (const auto found = m_directory.roleFolder(MailFolder::Role::drafts, account.id))
        co_return *found;
    const QString name = encodeModifiedUTF7(QStringLiteral("Drafts"));
    std::exception_ptr failure;
    try {
        co_await session->createFolder(name);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            // Passing trouble goes up to saveDraft, which then keeps the draft on the device. Any
            // other std::exception is logged, and the reload decides.
            if (isPassingTrouble(e))
                throw;
            // It may be there already under that name: the folder list tells.
            qCInfo(lcMail).noquote() << QStringLiteral("drafts: couldn't make a Drafts folder: %1").arg(describeMailError(e));
        }
    }
    if (alive.expired())
        throw CancelledError();
    co_await m_folders.reloadFolders(account.id);
    if (alive.expired())
        throw CancelledError();
    if (const auto found = m_directory.roleFolder(MailFolder::Role::drafts, account.id))
        co_return *found;
    // The server may list the folder without marking it as Drafts, so the path that was asked for
    // is accepted as well.
    for (const MailFolder &f : m_directory.folders())
        if (f.accountID() == account.id && f.path == name)
            co_return f;
    throw ComposeError::noDraftsFolder();
}

// Changes the local table and leaves the server alone. The UID is matched within the given folder,
// since UIDs are counted per folder, while the Message-ID is matched across the folder's account.
// The ids are gathered first and removed in one change, so the table isn't altered while its
// indexes are walked.
void SavedDrafts::removeStoredCopies(const QString &folderID, std::optional<quint32> uid,
                                     const std::optional<QString> &messageID)
{
    const auto f = m_directory.folder(folderID);
    // A copy under another label goes with it; the message in Sent that a
    // draft of the same Message-ID went as is no copy of it.
    // Through the folder's and the Message-ID's indexes: a save is no walk
    // of all the mail stored.
    QSet<QString> ids;
    if (uid)
        for (const StoredMessages::Slot slot : m_messages.inFolder(folderID))
            if (m_messages.at(slot)->uid == uid)
                ids.insert(m_messages.at(slot).id());
    if (messageID && f)
        for (const StoredMessages::Slot slot : m_messages.withMessageID(*messageID)) {
            const MailMessage &m = m_messages.at(slot);
            if (m.accountID() == f->accountID() && m->messageID == messageID
                && !m_directory.folderIndex().hasRole(m->folderID, MailFolder::Role::sent))
                ids.insert(m.id());
        }
    if (!ids.isEmpty())
        m_changes.changeMessages({}, [&](StoredMessages &table) { table.removeIDs(ids); });
}

// A kept draft is forgotten on the device and its possible upload is deleted by Message-ID; a
// server copy is deleted from its folder. A draft without `savedAs` has nothing to discard.
QCoro::Task<void> SavedDrafts::discardSavedDraft(Draft draft)
{
    if (!draft.savedAs)
        co_return;
    m_replies.dropSavedAs(*draft.savedAs);
    if (const auto kept = keptReference(draft.savedAs)) {
        m_kept.forget(*kept);
        // It may have gone up, in this run or an earlier one, under the
        // Message-ID of its kept id: that copy goes as well.
        const auto acc = m_directory.account(draft.accountID);
        if (!acc)
            co_return;
        const LeftDraft left{acc->id, outgoing::messageIDFor(*acc, *kept), *kept};
        // Recorded before the server is asked, so the copy is still known when deleteLeft finds no
        // session or meets passing trouble.
        m_kept.leave(left);
        hideLeft(left);
        co_await deleteLeft(left);
        co_return;
    }
    const SavedDraft saved = *draft.savedAs;
    const auto drafts = m_directory.folder(saved.folderID);
    if (!drafts || drafts->role != MailFolder::Role::drafts) {
        // Deleting for good is for Drafts only.
        qCWarning(lcMail).noquote() << "drafts: a saved copy outside Drafts was not deleted";
        co_return;
    }
    // deleteDraftCopy relies on this: without a UID it searches by the Message-ID and reads it
    // unchecked.
    if (!saved.uid && !saved.messageID)
        co_return;
    co_await deleteDraftCopy(*drafts, saved);
}

QCoro::Task<void> SavedDrafts::deleteDraftCopy(MailFolder drafts, SavedDraft saved)
{
    const std::weak_ptr<SavedDrafts *> alive = m_alive;
    const auto session = m_directory.session(drafts.accountID());
    std::optional<QString> messageID = saved.messageID;
    // The stored message's own Message-ID wins over the one in `saved`. It has to be read now,
    // because removeStoredCopies takes the message out of the table.
    if (saved.uid) {
        for (StoredMessages::Slot slot : m_messages.inFolder(drafts.id()))
            if (m_messages.at(slot)->uid == saved.uid) {
                if (const auto mid = m_messages.at(slot)->messageID)
                    messageID = mid;
                break;
            }
    }
    // Without a Message-ID nothing is recorded or hidden, since deleteLeft finds copies by that
    // alone.
    if (!session) {
        // The server is away: the copy goes once it is back (by its Message-ID,
        // new with every save), and leaves the lists now.
        if (messageID && !messageID->isEmpty()) {
            const LeftDraft left{drafts.accountID(), *messageID, std::nullopt};
            m_kept.leave(left);
            hideLeft(left);
        }
        co_return;
    }
    // A listing under way may have its page from before the deletion.
    const QString heldOut = messageID.value_or(QString());
    m_relists.holdOut(drafts.id(), heldOut);
    removeStoredCopies(drafts.id(), saved.uid, messageID);
    MailSession::UIDs uids;
    std::exception_ptr failure;
    if (saved.uid) {
        uids.append(*saved.uid);
    } else {
        // The server told no UID when it took the copy: find it by the
        // Message-ID it was saved with (new for every save), in Drafts only.
        try {
            const QList<RemoteMessage> found = co_await session->foundByMessageID(*messageID, drafts.path);
            for (const RemoteMessage &m : found)
                uids.append(m.uid);
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired())
            co_return;
    }
    // An empty search result is no failure: there is nothing to delete, and the hold-out simply
    // ends below.
    if (!uids.isEmpty() && !failure) {
        try {
            co_await session->deletePermanently(uids, drafts.path);
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired())
            co_return;
    }
    if (failure) {
        // A cancellation counts as passing trouble, not as a refusal, so the copy is tried again.
        const bool refused = store::withFailure(failure, [](const std::exception &e) {
            qCInfo(lcMail).noquote() << QStringLiteral("drafts: couldn't delete the earlier copy: %1").arg(errorText(e));
            return !isCancellation(e) && isPermanentFailure(e);
        });
        // Passing trouble: the copy stays out of the lists and goes with the
        // copies left in Drafts at the next connection or check, also after
        // a restart; otherwise the next listing would show it beside the
        // save that replaced it.
        if (!refused && !heldOut.isEmpty()) {
            // Returning here skips endHoldOut on purpose: the copy stays out of the listings until
            // deleteLeft settles it.
            m_kept.leave(LeftDraft{drafts.accountID(), heldOut, std::nullopt});
            co_return;
        }
    }
    // Whatever the server still holds is for its listings to show again.
    m_relists.endHoldOut(drafts.id(), heldOut);
}

// Takes the copy out of the local lists and leaves the record in `m_kept` as it is. Calling it
// again for the same copy is fine, and deleteLeftCopies does so on each pass.
void SavedDrafts::hideLeft(const LeftDraft &left)
{
    const auto drafts = m_directory.roleFolder(MailFolder::Role::drafts, left.accountID);
    if (!drafts)
        return;
    // Out of the listings too until it is gone there.
    m_relists.holdOut(drafts->id(), left.messageID);
    // Only the Drafts folder's: the message that went has the same Message-ID.
    QSet<QString> ids;
    for (const StoredMessages::Slot slot : m_messages.withMessageID(left.messageID))
        if (m_messages.at(slot)->folderID == drafts->id())
            ids.insert(m_messages.at(slot).id());
    if (!ids.isEmpty())
        m_changes.changeMessages({}, [&](StoredMessages &table) { table.removeIDs(ids); });
}

// Records the copies in Drafts whose message has already gone out; hiding and deleting them is
// left to the callers. A message counts as gone when `m_kept` owes a Sent copy for its Message-ID,
// or when the same account stores a message with that Message-ID in a Sent folder. Copies without
// a Message-ID are passed over, as nothing could match them.
void SavedDrafts::leaveSentCopies(const QString &accountID)
{
    const auto drafts = m_directory.roleFolder(MailFolder::Role::drafts, accountID);
    if (!drafts)
        return;
    QList<LeftDraft> found;
    for (const StoredMessages::Slot slot : m_messages.inFolder(drafts->id())) {
        const MailMessage &m = m_messages.at(slot);
        if (!m->messageID || m->messageID->isEmpty())
            continue;
        const QString messageID = *m->messageID;
        bool went = m_kept.owesSentCopy(messageID);
        for (const StoredMessages::Slot s : m_messages.withMessageID(messageID)) {
            if (went)
                break;
            const MailMessage &other = m_messages.at(s);
            // A match in another account proves nothing about this draft, so its folder isn't even
            // looked up.
            const auto folder = other.accountID() == accountID ? m_directory.folder(other->folderID) : std::nullopt;
            went = folder && folder->role == MailFolder::Role::sent;
        }
        if (went)
            found.append(LeftDraft{accountID, messageID, std::nullopt});
    }
    for (const LeftDraft &left : std::as_const(found)) {
        qCInfo(lcMail) << "drafts: a copy in Drafts of a message that went is deleted";
        m_kept.leave(left);
    }
}

// The local half of the clean-up: it asks no server, so it also covers accounts that have no
// session.
void SavedDrafts::hideLeftCopies()
{
    for (const MailAccount &a : m_directory.accounts())
        leaveSentCopies(a.id);
    for (const LeftDraft &left : QList<LeftDraft>(m_kept.left()))
        hideLeft(left);
}

QCoro::Task<void> SavedDrafts::deleteLeftCopies()
{
    // A second call during a pass returns at once, so two passes don't search for and delete the
    // same copies side by side.
    if (m_isDeletingLeft)
        co_return;
    m_isDeletingLeft = true;
    const std::weak_ptr<SavedDrafts *> alive = m_alive;
    for (const MailAccount &a : m_directory.accounts())
        if (m_directory.session(a.id))
            leaveSentCopies(a.id);
    // Walks a copy of the list, because deleteLeft settles entries in `m_kept` while this loop is
    // running.
    for (const LeftDraft &left : QList<LeftDraft>(m_kept.left())) {
        hideLeft(left);
        co_await deleteLeft(left);
        // The owner is gone, so `m_isDeletingLeft` must not be reset either.
        if (alive.expired())
            co_return;
    }
    // The saved copies of replies to messages answered since.
    const QList<Draft> answered = m_replies.takeAnsweredSince([this](const QString &accountID) {
        return m_directory.session(accountID) != nullptr;
    });
    for (const Draft &reply : answered) {
        co_await discardSavedDraft(reply);
        if (alive.expired())
            co_return;
    }
    m_isDeletingLeft = false;
}

// Tries one recorded copy. The record is settled when the account is gone, when the copy is
// deleted or not found, and when the server refuses for good. It stays for a later pass when there
// is no session or no Drafts folder, or on passing trouble.
QCoro::Task<void> SavedDrafts::deleteLeft(LeftDraft left)
{
    const std::weak_ptr<SavedDrafts *> alive = m_alive;
    if (!m_directory.account(left.accountID)) {
        // Its account was removed: nothing here can reach that copy now.
        m_kept.settleLeft(left);
        co_return;
    }
    const auto session = m_directory.session(left.accountID);
    const auto drafts = m_directory.roleFolder(MailFolder::Role::drafts, left.accountID);
    if (!session || !drafts)
        co_return;
    MailSession::UIDs uids;
    std::exception_ptr failure;
    try {
        // The server may hold several copies under one Message-ID; each UID is taken once and all
        // go in a single deletion.
        for (const RemoteMessage &m : co_await session->foundByMessageID(left.messageID, drafts->path))
            if (!uids.contains(m.uid))
                uids.append(m.uid);
        if (!uids.isEmpty())
            co_await session->deletePermanently(uids, drafts->path);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return;
    if (failure) {
        // Passing trouble leaves it for the next connection or check.
        const bool forGood = store::withFailure(failure, [](const std::exception &e) {
            const bool refused = !isCancellation(e) && isPermanentFailure(e);
            qCInfo(lcMail).noquote() << (refused ? "drafts: the server would not delete a copy left in Drafts:"
                                                 : "drafts: a copy left in Drafts was not deleted yet:")
                                     << describeMailError(e);
            return refused;
        });
        if (!forGood)
            co_return;
    }
    // Reached after success and after a refusal alike. The hold-out ends before the relist, so
    // that a copy the server refused to delete can show again.
    m_kept.settleLeft(left);
    m_relists.endHoldOut(drafts->id(), left.messageID);
    if (!uids.isEmpty())
        m_relists.relist(drafts->id());
}

// Wraps the message in a draft that has just an account and a `savedAs`, so it passes the same
// checks as a saved draft: a stored message in a folder without the Drafts role is not deleted.
QCoro::Task<void> SavedDrafts::discardStoredDraft(MailMessage message)
{
    Draft draft;
    draft.accountID = message.accountID();
    draft.savedAs = SavedDraft{message->folderID, message->uid, message->messageID};
    co_await discardSavedDraft(draft);
}

} // namespace qb
