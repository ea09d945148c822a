// The application state's answers to opened links and shared items.
#include "app/AppState.h"

#include "app/AttachmentFiles.h"
#include "app/Links.h"
#include "mail/model/MailSession.h"
#include "mail/service/AccountDraft.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/ListState.h"
#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/Logging.h"
#include "platform/base/StartTask.h"
#include "platform/base/WorkPools.h"

#include <QCoreApplication>

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace qb {

namespace {

// An empty items means there is nothing to open, and files then holds no result either. Otherwise
// files carries the attachments read and the names of those that were too large.
struct SharedHandOver {
    std::optional<SharedItems> items;
    AttachmentFiles::Outcome files;
};

// All file work of one hand-over item, on a worker thread.
SharedHandOver takeSharedItem(const QString &root, const QUuid &id)
{
    // Old items go first, so one that has outlived its keeping time is already gone when it is
    // looked up below and gives an empty result.
    SharedItemFolder::sweep(root);
    // QUuid writes its digits in lower case while the folders are named in upper case, so an id
    // starting 0a1b is looked for under 0A1B. On a file system that tells case apart, the folder
    // would not be found without toUpper().
    const QString folder = QDir(root).filePath(id.toString(QUuid::WithoutBraces).toUpper());
    // shared.json holds a few texts and names: anything large is not ours.
    const auto json = AttachmentFiles::readSmallFileInFolder(folder, QStringLiteral("shared.json"), 1'000'000);
    // Both early returns leave the folder where it is: only an item that was decoded and read is
    // removed.
    if (!json)
        return {};
    SharedHandOver taken;
    taken.items = SharedItems::decode(*json);
    if (!taken.items)
        return {};
    QStringList names;
    // The names come out of the JSON, not from a listing of the folder. One that isn't a plain
    // file name is dropped here without a notice, and the rest of the item still opens.
    for (const auto &name : std::as_const(taken.items->files))
        if (AttachmentFiles::isPlainFileName(name))
            names.append(name);
    taken.files = AttachmentFiles::readInFolderNow(folder, names);
    // Removal comes after the reading, since the files are gone from here on. Opening the same id
    // again finds no shared.json and returns an empty result.
    QDir(folder).removeRecursively();
    return taken;
}

} // namespace

QCoro::Task<void> AppState::openSharedItems(QUuid id)
{
    const QString root = SharedItemFolder::root();
    // The state can be destroyed while the coroutine is suspended, so self is tested after each
    // co_await before a member is used.
    QPointer<AppState> self(this);
    // Without an account there is nothing to write from: the item is kept
    // (until the day-old sweep), never taken apart, and the user is told.
    if (m_store->directory().accounts().isEmpty()) {
        showNotice(QCoreApplication::translate("AppState", "Quillbox has no mail account yet, so what you "
                                                           "shared is kept for a day. Add an account, then "
                                                           "share it again."),
                   NoticeKind::failed, std::chrono::seconds(10));
        presentMainWindow();
        co_return;
    }
    // The job captures copies of root and id and nothing of the state, so it can finish on its
    // worker thread even if the state is gone by then.
    auto taking = QtConcurrent::run(&waitingJobs(), [root, id] { return takeSharedItem(root, id); });
    const auto taken = co_await taking;
    if (!self || !taken.items)
        co_return;
    // Shared with no account set up: the item is gone and nothing opens.
    auto made = co_await self->newMessageDraft();
    if (!self || !made)
        co_return;
    Draft draft = std::move(*made);
    // The shared texts and files go into the draft before it is opened. The notice about files
    // left out comes last, once the composer has been asked for.
    taken.items->apply(draft, taken.files.attachments);
    self->compose(draft, false);
    self->tellFilesTooLarge(taken.files.tooLarge);
}

// The common start of each new message here. The result is empty without an account or when no
// draft could be made, and callers must test for that. After the await only the local store
// pointer and draft are used, never a member, so callers need only test their own pointer to the
// state.
QCoro::Task<std::optional<Draft>> AppState::newMessageDraft()
{
    if (m_store->directory().accounts().isEmpty())
        co_return std::nullopt;
    QPointer<MailStore> store = m_store;
    auto draft = co_await store->drafting().makeDraft(Draft::Kind::newMessage, std::nullopt);
    co_return draft;
}

// Runs fill between making the draft and opening it, so the composer starts with the filled
// fields. Without a draft fill is never called. It is taken by value because it has to live
// through the suspension.
QCoro::Task<void> AppState::composeNew(std::function<void(Draft &)> fill)
{
    QPointer<AppState> self(this);
    auto made = co_await newMessageDraft();
    if (!self || !made)
        co_return;
    Draft draft = std::move(*made);
    if (fill)
        fill(draft);
    self->compose(draft, false);
}

void AppState::tellFilesTooLarge(const QStringList &names)
{
    if (names.isEmpty())
        return;
    // One file is named, several are only counted: two names give "2 files weren't attached", with
    // %n replaced by the count passed last.
    const QString text = names.size() == 1
        ? QCoreApplication::translate("AppState", "%1 wasn't attached: it's larger than the 25 MB attachment limit.")
              .arg(names.first())
        : QCoreApplication::translate("AppState", "%n files weren't attached: together they're larger than the 25 MB "
                                                  "attachment limit.", nullptr, int(names.size()));
    showNotice(text, NoticeKind::failed, std::chrono::seconds(6));
}

// Unlike the new-message paths, this one doesn't look at the accounts itself: an empty draft from
// the store simply opens nothing.
QCoro::Task<void> AppState::composeFor(Draft::Kind kind, std::optional<QString> messageID)
{
    QPointer<AppState> self(this);
    QPointer<MailStore> store = m_store;
    const auto draft = co_await store->drafting().makeDraft(kind, std::move(messageID));
    if (self && draft)
        self->compose(*draft, false);
}

QCoro::Task<void> AppState::composeWithFiles(QStringList paths)
{
    co_await composeNewWithFiles(std::nullopt, std::move(paths), true);
}

QCoro::Task<void> AppState::composeFilesTo(std::optional<MailAddress> person, QStringList paths)
{
    co_await composeNewWithFiles(std::move(person), std::move(paths), false);
}

// The draft is made first, so without an account no file is read at all. Reading suspends a second
// time, hence the second test of self.
QCoro::Task<void> AppState::composeNewWithFiles(std::optional<MailAddress> person, QStringList paths, bool startsUnsaved)
{
    QPointer<AppState> self(this);
    auto made = co_await newMessageDraft();
    if (!self || !made)
        co_return;
    const auto files = co_await AttachmentFiles::read(paths);
    if (!self)
        co_return;
    Draft draft = std::move(*made);
    if (person)
        draft.to = QStringList{headerText(*person)};
    // Added to whatever the new draft already carries, whereas a given person replaces its
    // recipients.
    draft.attachments += files.attachments;
    self->compose(draft, startsUnsaved);
    self->tellFilesTooLarge(files.tooLarge);
}

QCoro::Task<void> AppState::composeMailto(Mailto mailto)
{
    // composeNew would end silently without an account. Here the main window comes forward, so
    // that a clicked address has some visible effect.
    if (accounts().isEmpty()) {
        presentMainWindow();
        co_return;
    }
    std::function<void(Draft &)> fill = [mailto](Draft &draft) { applyMailto(draft, mailto); };
    QCoro::Task<void> composing = composeNew(std::move(fill));
    co_await std::move(composing);
}

namespace {

QString linkedMessageGone()
{
    return QCoreApplication::translate("AppState", "That message isn't in your mailboxes any more.");
}

// Opens a linked message: in the list shown when it stands there, else in
// its folder.
void showLinkedMessage(MailStore &store, const MailMessage &message)
{
    ListState &list = store.listState();
    const QString id = message.id();
    // listedNow() gives a test for the selected mailbox, which is then asked about this id. The
    // mailbox changes only when the message isn't listed there, so a link doesn't needlessly move
    // the user out of the list in view.
    if (!store.lists().listedNow(list.selectedMailbox())(id))
        list.selectMailbox(Mailbox::folder(message->folderID));
    // A message found by the servers may not be among the stored ones. Then the mailbox may have
    // changed, but no message is opened.
    if (store.storedMessages().contains(id))
        list.openMessage(id);
}

// The servers' answer for a link whose message is stored nowhere.
QCoro::Task<void> findLinkedMessage(QPointer<AppState> state, QPointer<MailStore> store, QString messageID,
                                    std::optional<QString> accountID)
{
    // All arguments are held by value, as this runs on after openMessageLink() and its link
    // reference are gone. Both pointers are tested again before the answer is used.
    const std::optional<MailMessage> found = co_await store->findByMessageID(std::move(messageID), std::move(accountID));
    if (!state || !store)
        co_return;
    if (found)
        showLinkedMessage(*store, *found);
    else
        state->showNotice(linkedMessageGone(), WindowCommands::NoticeKind::done);
}

} // namespace

void AppState::openMessageLink(const MessageLink &link)
{
    showScreen(Screen::mail);
    presentMainWindow();
    // An empty account id becomes no account at all, so that any stored copy is accepted below.
    const std::optional<QString> accountID =
        link.accountID.isEmpty() ? std::nullopt : std::optional<QString>(link.accountID);
    // Its copy in the link's account, else the message the link names by
    // its id, else a copy in another account; else the servers are asked.
    const std::optional<MailMessage> copy =
        link.messageID ? m_store->storedByMessageID(*link.messageID, accountID) : std::nullopt;
    std::optional<MailMessage> found;
    // Say the link names account A and the only stored copy is in B. The copy is passed over at
    // first and the link's own id is tried, and only if that finds nothing is the copy in B
    // opened.
    if (copy && (!accountID || copy->accountID() == *accountID))
        found = copy;
    else if (const MailMessage *named = link.id.isEmpty() ? nullptr : m_store->storedMessages().find(link.id))
        found = *named;
    else
        found = copy;
    if (found) {
        showLinkedMessage(*m_store, *found);
        return;
    }
    // The servers are searched by message ID only. Without one, or with one that trims to nothing,
    // there is nothing to ask for and the notice comes at once.
    if (!link.messageID || MailSession::trimmedMessageID(*link.messageID).isEmpty()) {
        showNotice(linkedMessageGone(), NoticeKind::done);
        return;
    }
    startTask(findLinkedMessage(QPointer<AppState>(this), QPointer<MailStore>(m_store), *link.messageID, accountID));
}

} // namespace qb
