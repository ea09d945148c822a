/*
 * Marks mailboxes read and empties Trash or Spam one folder at a time, then brings the stored
 * messages, counts and selection into line with the server. Both actions turn the mailbox into
 * folders, build a write from the account's session and pass it to writeWholeFolder, whose answer
 * decides whether anything local changes. Methods that await hold a weak pointer to m_alive, which
 * expires with the owner and tells them whether members may still be touched. Marking read also
 * sorts the server's unread mail into stored and unstored messages, because Undo has to restore
 * the two by different routes.
 */
#include "mail/store/FolderWide.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/ListState.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/KeptWrite.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/Notices.h"
#include "mail/store/ReadState.h"
#include "mail/store/ServerCounts.h"
#include "mail/store/SoundEvent.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoreDirectory.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "platform/base/Async.h"
#include "mail/store/StoredMessages.h"

#include <algorithm>

namespace qb {

namespace {

// Has no Undo by itself; markAllRead adds the action to the returned notice when there is
// something to give back, while emptyFolder posts it as it is.
store::Notice wholeFolderNotice(QString text)
{
    store::Notice notice;
    notice.text = std::move(text);
    notice.kind = store::Notice::Kind::done;
    return notice;
}

} // namespace

// m_alive is the sole strong reference to its pointer. Coroutines and callbacks take weak pointers
// from it, so holding one doesn't prolong the owner's life.
FolderWide::FolderWide(MessageCommits &changes, const StoreGround &ground, const store::StoreHooks &hooks,
                       ListState &list, ActionWrites &actionWrites, MailboxCounts &counts, ReadState &reads,
                       ServerCounts &serverCounts)
    : m_changes(changes), m_ground(ground), m_hooks(hooks), m_list(list), m_actionWrites(actionWrites), m_counts(counts), m_reads(reads),
      m_serverCounts(serverCounts),
      m_alive(std::make_shared<FolderWide *>(this))
{
}

FolderWide::~FolderWide() = default;

// Runs one folder-wide server write through the pacing while the folder
// counts as changing; reports a failure as an undone write (the caller
// changed nothing yet). True when the server took it.
QCoro::Task<bool> FolderWide::writeWholeFolder(MailFolder folder, WritePacer::Body body, QString what,
                                               QString operation)
{
    // Copied before the first suspension, since m_alive itself can't be read once the owner is
    // gone.
    const std::weak_ptr<FolderWide *> alive = m_alive;
    std::exception_ptr failure;
    // The failure is carried out through a reference to this coroutine's frame, which stays in
    // place while it awaits whileUnderway. If the owner is gone when the write's turn comes, the
    // body isn't run at all; failure then stays null, so the check after the await has to come
    // before null is read as success.
    auto write = [this, alive, body, &failure]() -> QCoro::Task<void> {
        if (!alive.expired())
            failure = co_await m_actionWrites.failureOfWrite(body);
    };
    QStringList touched{folder.id()};
    co_await m_ground.underway.whileUnderway(touched, std::move(write));
    if (alive.expired())
        co_return false;
    // A null pointer means the write went through. Listeners of massChanged are told here, before
    // the caller has changed its stored messages.
    if (!failure) {
        if (massChanged)
            massChanged(folder.accountID(), folder.id());
        co_return true;
    }
    // An exception_ptr can't be inspected directly, so it is thrown again here to get the
    // std::exception that the report needs.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        store::reportUndoneWrite(m_ground.notices, m_ground.directory, m_hooks, what, error, folder.accountID(), operation);
    }
    co_return false;
}

// The role stays empty for all inboxes and for a folder without one. An empty optional equals
// neither sent nor drafts, so those mailboxes go on to the unread count. A folder that the
// directory no longer knows can't be marked.
bool FolderWide::canMarkAllRead(const Mailbox &mailbox)
{
    std::optional<MailFolder::Role> role;
    switch (mailbox.kind()) {
    case Mailbox::Kind::folder:
        if (const std::optional<MailFolder> f = m_ground.directory.folder(mailbox.id()))
            role = f->role;
        else
            return false;
        break;
    case Mailbox::Kind::all: role = mailbox.role(); break;
    case Mailbox::Kind::allInboxes: break;
    default: return false;
    }
    if (role == MailFolder::Role::sent || role == MailFolder::Role::drafts)
        return false;
    return m_counts.unreadCount(mailbox) > 0;
}

// For each folder this asks the server which UIDs are unread, writes, updates the stored messages
// and sets the unread count to zero. The results for Undo pile up across the folders, so one Undo
// at the end covers the whole mailbox.
QCoro::Task<void> FolderWide::markAllRead(Mailbox mailbox)
{
    const std::weak_ptr<FolderWide *> alive = m_alive;
    QStringList done;
    QStringList wereUnread;   // what Undo marks unread again
    // Unread on the server and not loaded here, by folder: Undo marks them
    // unread there again.
    QList<QPair<QString, MailSession::UIDs>> unloaded;
    QList<MailFolder> notSignedIn;
    const QStringList sources = m_list.sourceFolders(mailbox);
    for (const QString &folderID : sources) {
        if (alive.expired())
            co_return;
        const std::optional<MailFolder> f = m_ground.directory.folder(folderID);
        if (!f)
            continue;
        // A folder without a session is put aside and the loop goes on, so one signed-out account
        // doesn't keep the others from being marked.
        auto session = m_ground.directory.session(f->accountID());
        if (!session) {
            notSignedIn.append(*f);
            continue;
        }
        const QString path = f->path;
        // What is unread on the server now is what the command changes, and
        // all that Undo gives back: the server's word, not what is loaded
        // here (another client may have read some meanwhile).
        std::optional<MailSession::UIDs> unseen;
        try {
            unseen = co_await session->unreadUIDs(path);
        } catch (const std::exception &error) {
            // Cancellation ends the action without a message. Other errors leave unseen empty,
            // which selects the whole-folder command below.
            if (isCancellation(error))
                co_return;
            // The whole folder, as before, and Undo of what is loaded here.
        }
        if (alive.expired())
            co_return;
        WritePacer::Body body = [session, path]() -> QCoro::Task<void> { co_await session->markAllSeen(path); };
        // With a known set the write is limited to those UIDs. An empty set sends no command but
        // still passes through writeWholeFolder and counts as taken, so stored messages that still
        // look unread are brought up to date too.
        if (unseen)
            body = [session, path, uids = *unseen]() -> QCoro::Task<void> {
                if (!uids.isEmpty())
                    co_await session->setSeen(true, uids, path);
            };
        const QString what = localized("Couldn't mark %@ as read", QStringList{f->title()});
        const QString operation = QStringLiteral("markAllRead(in:)");
        const bool taken = co_await writeWholeFolder(*f, std::move(body), what, operation);
        // Nothing needs to be told here: writeWholeFolder has already reported a write the server
        // refused.
        if (alive.expired() || !taken)
            co_return;
        // Starts as the server's whole unread set and loses a UID for each stored message that
        // matches. With 4, 7 and 9 unread on the server and 4 and 7 stored, those two messages go
        // to wereUnread and 9 remains for unloaded.
        QSet<quint32> unseenLeft;
        if (unseen)
            unseenLeft = QSet<quint32>(unseen->cbegin(), unseen->cend());
        QSet<QString> marked;
        store::ChangeHints hints;
        // These hints describe the closure below, which changes isUnread and nothing else. They
        // would become untrue if it began to add, remove or otherwise edit messages.
        hints.keepsMessageIndex = true;
        hints.flagsOnly = true;
        hints.readOnly = true;
        m_changes.changeMessages(hints, [&](StoredMessages &table) {
            // Walks a copy of the slot list, because the table is updated inside the loop.
            for (StoredMessages::Slot s : std::vector<StoredMessages::Slot>(table.inFolder(folderID))) {
                const MailMessage &m = table.at(s);
                marked.insert(m.id());
                // A message without a UID can't be matched to the server's set, so it isn't
                // offered for Undo when that set is known. The removal must run for read messages
                // too, or their UIDs would be left over and treated as not stored.
                const bool changedOnServer = m->uid && unseenLeft.remove(*m->uid);
                // Undo gives back the server's unseen set alone: also one
                // that came in read meanwhile (the unread catch-up, after
                // the write), and not one another client read.
                if (unseen ? changedOnServer : m->isUnread)
                    wereUnread.append(m.id());
                if (m->isUnread)
                    table.update(s, [](MailMessageFields &f) { f.isUnread = false; });
            }
        });
        // Passes on all stored messages of the folder, also those that were already read before
        // the command.
        m_reads.readOnServer(marked);
        // The server took "all read" for the folder: its counted unread mail is none now.
        if (const auto counted = m_ground.state.folderCounts().constFind(folderID);
            counted != m_ground.state.folderCounts().constEnd()) {
            // The entry is changed on a copy and put back through setCount. Both unread figures
            // are cleared together so that they agree; a folder without a counted entry gets none.
            store::CountedFolder none = *counted;
            none.server.unread = 0;
            none.coveredUnread = 0;
            m_ground.state.setCount(folderID, none);
        }
        // What is left has no stored message here, so Undo can reach it by UID alone. A QSet has
        // no fixed order, hence the sort.
        if (!unseenLeft.isEmpty()) {
            MailSession::UIDs uids(unseenLeft.cbegin(), unseenLeft.cend());
            std::sort(uids.begin(), uids.end());
            unloaded.append({folderID, uids});
        }
        done.append(f->title());
    }
    if (alive.expired())
        co_return;
    // When the mailbox was already read on the server and here, both lists are empty and no Undo
    // is registered or offered.
    const bool undoable = !wereUnread.isEmpty() || !unloaded.isEmpty();
    const QString name = localized("Mark All as Read");
    // Stored messages alone can use the ordinary read undo. As soon as one UID isn't stored, a
    // single entry has to handle both kinds, so that one Undo restores the whole action.
    if (unloaded.isEmpty() && undoable) {
        m_actionWrites.registerReadUndo(false, wereUnread, name);
    } else if (undoable) {
        // The callback may run long after markAllRead has returned, so it owns copies of both
        // lists. It isn't a coroutine itself and therefore spawns a task, which the background
        // keeper holds while it runs. The flag gives the direction: true marks unread again, false
        // marks read.
        m_actionWrites.registerAlternatingUndo(name, [this, alive, wereUnread, unloaded](bool unread) {
            if (alive.expired())
                return;
            m_ground.background.keep(TaskHandle::spawn([this, alive, wereUnread, unloaded, unread](CancellationToken)
                                                    -> QCoro::Task<void> {
                if (alive.expired())
                    co_return;
                if (!wereUnread.isEmpty())
                    co_await m_reads.markUnreadAgain(unread, wereUnread);
                co_await markUnloaded(unloaded, unread);
            }));
        }, true);
    }
    // Where an account had no session nothing of it was marked: the notice
    // claims only what was, and an error tells the rest.
    if (!notSignedIn.isEmpty())
        tellNotSignedIn(notSignedIn.first(), localized("Couldn't mark %@ as read", QStringList{notSignedIn.first().title()}));
    // Nothing was marked, so the error stands alone with no success notice beside it.
    if (!notSignedIn.isEmpty() && done.isEmpty())
        co_return;
    QString text;
    // The wording for all inboxes needs every account to have been signed in. If one of two
    // inboxes was left out, the notice names the first folder that was marked instead.
    if (mailbox.kind() == Mailbox::Kind::allInboxes && notSignedIn.isEmpty())
        text = localized("All inboxes marked as read");
    else if (!done.isEmpty())
    {
        const QStringList values{done.first()};
        text = localized("%@ marked as read", "%@ marked as read", "The placeholder is a folder's name.", values);
    }
    else
        text = localized("Folder marked as read");
    store::Notice notice = wholeFolderNotice(text);
    if (undoable) {
        notice.actionTitle = localized("Undo");
        notice.duration = 4;
        notice.undoes = true;
    }
    m_ground.notices.setNotice(notice);
}

// Builds the error without throwing it, so the text has the same form as other mail errors: what
// failed, the account's suffix, a colon and the description.
void FolderWide::tellNotSignedIn(const MailFolder &folder, const QString &what)
{
    // The person asked for it and confirmed it: a folder left as it was is
    // said so, never passed over in silence.
    const store::AccountNotSignedIn error(folder.accountID());
    m_ground.notices.setError(what + m_ground.directory.accountNameSuffix(folder.accountID()) + QStringLiteral(": ")
                                  + describeMailError(error),
                              store::ErrorKind::problem);
    if (m_hooks.onSound)
        m_hooks.onSound(SoundEvent::error);
}

// Marks messages not loaded here read or unread on their servers, folder by folder.
QCoro::Task<void> FolderWide::markUnloaded(QList<QPair<QString, MailSession::UIDs>> unloaded, bool unread)
{
    const std::weak_ptr<FolderWide *> alive = m_alive;
    for (const auto &[folderID, uids] : unloaded) {
        const std::optional<MailFolder> f = m_ground.directory.folder(folderID);
        const auto session = f ? m_ground.directory.session(f->accountID()) : nullptr;
        if (!session)
            continue;
        WritePacer::Body body = [session, path = f->path, uids, unread]() -> QCoro::Task<void> {
            // The server's flag is "seen", the opposite of unread, hence the negation.
            co_await session->setSeen(!unread, uids, path);
        };
        const QString what = unread ? localized("Couldn't mark the messages as unread")
                                    : localized("Couldn't mark %@ as read", QStringList{f->title()});
        co_await writeWholeFolder(*f, std::move(body), what, QStringLiteral("markAllRead(in:)"));
        if (alive.expired())
            co_return;
        if (!unread)
            continue;
        // The server counts them unread again.
        if (const auto counted = m_ground.state.folderCounts().constFind(folderID);
            counted != m_ground.state.folderCounts().constEnd()) {
            store::CountedFolder back = *counted;
            back.server.unread += uids.size();
            m_ground.state.setCount(folderID, back);
        }
    }
}

// With one account's Trash selected, asking for the trash role gives that folder alone, so
// emptying the result leaves the Trash of other accounts as it is.
Mailbox FolderWide::roleMailbox(MailFolder::Role role) const
{
    const Mailbox selected = m_list.selectedMailbox();
    if (selected.kind() == Mailbox::Kind::folder)
        if (const std::optional<MailFolder> f = m_ground.directory.folder(selected.id()); f && f->role == role)
            return selected;
    return Mailbox::all(role);
}

// Any other mailbox gives an empty list, which makes emptyFolder do nothing. This role check is
// what keeps ordinary folders from being emptied: empty() doesn't look at the role, so its callers
// must pass a suitable folder.
QList<MailFolder> FolderWide::foldersToEmpty(const Mailbox &mailbox) const
{
    const auto emptiable = [](MailFolder::Role r) { return r == MailFolder::Role::spam || r == MailFolder::Role::trash; };
    QList<MailFolder> out;
    if (mailbox.kind() == Mailbox::Kind::folder) {
        if (const std::optional<MailFolder> f = m_ground.directory.folder(mailbox.id()); f && emptiable(f->role))
            out.append(*f);
    } else if (mailbox.kind() == Mailbox::Kind::all && emptiable(mailbox.role())) {
        // An account without a folder of this role adds nothing.
        for (const MailAccount &a : m_list.scopedAccounts())
            if (const auto f = m_ground.directory.roleFolder(mailbox.role(), a.id))
                out.append(*f);
    }
    return out;
}

qint64 FolderWide::countToEmpty(const Mailbox &mailbox) const
{
    const QHash<QString, store::CountedFolder> &counts = m_ground.state.folderCounts();
    qint64 sum = 0;
    for (const MailFolder &f : foldersToEmpty(mailbox)) {
        const qint64 stored = m_ground.messages.tally(f.id()).total;
        qint64 count = stored;
        // Messages in covered are taken to be in both the server's total and the stored ones, so
        // they are subtracted once. With 120 on the server, 50 stored and 45 covered the sum is
        // 120 + 50 - 45 = 125. The stored number is the lower bound, for when the server's total
        // lags behind.
        if (const auto it = counts.constFind(f.id()); it != counts.cend())
            count = std::max(stored, it->server.total + stored - qint64(it->covered.size()));
        sum += count;
    }
    return sum;
}

// The folders are emptied one after another, and a failure doesn't stop those that follow. empty()
// reports its own failures, so this method adds just the closing notice, and none if no folder was
// emptied.
QCoro::Task<void> FolderWide::emptyFolder(Mailbox mailbox)
{
    const QList<MailFolder> folders = foldersToEmpty(mailbox);
    if (folders.isEmpty())
        co_return;
    const std::weak_ptr<FolderWide *> alive = m_alive;
    int emptied = 0;
    for (const MailFolder &f : folders) {
        const bool ok = co_await empty(f);
        if (alive.expired())
            co_return;
        emptied += ok ? 1 : 0;
    }
    if (emptied == 0)
        co_return;
    const QString name = folders.size() == 1 ? folders.first().title() : m_counts.mailboxName(mailbox);
    const QStringList values{name};
    m_ground.notices.setNotice(wholeFolderNotice(
        localized("%@ emptied", "%@ emptied", "The placeholder is a Trash or Spam folder's name.", values)));
}

QCoro::Task<bool> FolderWide::empty(MailFolder folder)
{
    const QString what = localized("Couldn't empty %@", QStringList{folder.title()});
    auto session = m_ground.directory.session(folder.accountID());
    if (!session) {
        tellNotSignedIn(folder, what);
        co_return false;
    }
    const std::weak_ptr<FolderWide *> alive = m_alive;
    const QString path = folder.path;
    // The body holds its own copies of session and path, so it needs nothing from this object when
    // the pacing gets round to it.
    WritePacer::Body body = [session, path]() -> QCoro::Task<void> { co_await session->deleteAll(path); };
    const QString operation = QStringLiteral("empty(_:)");
    const bool taken = co_await writeWholeFolder(folder, std::move(body), what, operation);
    if (alive.expired())
        co_return false;
    // The counts are asked for after a failure too, because an error doesn't prove that the server
    // deleted nothing. The stored messages stay.
    if (!taken) {
        folderWriteLanded(folder);
        co_return false;
    }
    // The slots are copied first, since removing messages changes the folder's own list of them.
    const std::vector<StoredMessages::Slot> gone(m_ground.messages.inFolder(folder.id()));
    m_changes.changeMessages({}, [&](StoredMessages &table) { table.removeSlots(gone); });
    // Has to follow the removal: the test keeps whatever is still stored, so run earlier it would
    // leave the deleted messages selected.
    m_list.pruneSelection([this](const QString &id) { return m_ground.messages.contains(id); });
    m_ground.state.setTotal(folder.id(), 0);
    m_ground.state.setListedWindow(folder.id(), std::nullopt);
    folderWriteLanded(folder);
    co_return true;
}

// Returns at once; the request runs as a background task and its outcome doesn't affect the
// write's result.
void FolderWide::folderWriteLanded(const MailFolder &folder)
{
    // The folder's server counts are asked again, apart from the action. The
    // counts are built before this owner and outlive it.
    const std::weak_ptr<FolderWide *> alive = m_alive;
    ServerCounts *counts = &m_serverCounts;
    // IDs are captured by value because the folder reference may be gone when the task runs.
    m_ground.background.keep(TaskHandle::spawn([alive, counts, accountID = folder.accountID(),
                                         folderIDs = QStringList{folder.id()}](CancellationToken) -> QCoro::Task<void> {
        QSet<QString> including;
        if (!alive.expired())
            co_await counts->askFolderCounts(accountID, folderIDs, including);
    }));
}

} // namespace qb
