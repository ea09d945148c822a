// Actions on whole folders: marking a mailbox read and emptying Trash or
// Spam. Unlike message actions the server goes first: local messages change
// only after it took the command; nothing is kept for a retry and no undo is
// registered. The callers ask the user before they call in.

#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"
#include "platform/base/Logging.h"

namespace qb {

namespace {

store::Notice folderWideNotice(QString text)
{
    store::Notice notice;
    notice.text = std::move(text);
    notice.kind = store::Notice::Kind::done;
    return notice;
}

// Runs one folder-wide server write through the pacing while the folder
// counts as changing; reports a failure as an undone write (the caller
// changed nothing yet). True when the server took it.
QCoro::Task<bool> writeWholeFolder(QPointer<MailStore> self, MailFolder folder, WritePacer::Body body, QString what,
                                   QString operation)
{
    std::exception_ptr failure;
    auto write = [self, body, &failure]() -> QCoro::Task<void> {
        if (self)
            failure = co_await self->failureOfWrite(body);
    };
    QStringList touched{folder.id()};
    co_await self->whileUnderway(touched, std::move(write));
    if (!self)
        co_return false;
    if (!failure)
        co_return true;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        self->reportUndoneWrite(what, error, folder.accountID(), operation);
    }
    co_return false;
}

} // namespace

bool MailStore::canMarkAllRead(const Mailbox &mailbox)
{
    std::optional<MailFolder::Role> role;
    switch (mailbox.kind()) {
    case Mailbox::Kind::folder:
        if (const MailFolder *f = m_folders.byID(mailbox.id()))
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
    return unreadCount(mailbox) > 0;
}

QCoro::Task<void> MailStore::markAllRead(Mailbox mailbox)
{
    QPointer<MailStore> self(this);
    QStringList done;
    const QStringList sources = sourceFolders(mailbox);
    for (const QString &folderID : sources) {
        if (!self)
            co_return;
        const std::optional<MailFolder> f = folder(folderID);
        if (!f)
            continue;
        auto session = m_sessions.session(f->accountID());
        if (!session)
            continue;
        const QString path = f->path;
        WritePacer::Body body = [session, path]() -> QCoro::Task<void> { co_await session->markAllSeen(path); };
        const QString what = localized("Couldn't mark %@ as read", QStringList{f->title()});
        const QString operation = QStringLiteral("markAllRead(in:)");
        const bool taken = co_await writeWholeFolder(self, *f, std::move(body), what, operation);
        if (!self || !taken)
            co_return;
        QSet<QString> marked;
        ChangeHints hints;
        hints.keepsMessageIndex = true;
        hints.flagsOnly = true;
        hints.readOnly = true;
        changeMessages(hints, [&](StoredMessages &table) {
            for (Slot s : std::vector<Slot>(table.inFolder(folderID))) {
                marked.insert(table.at(s).id());
                if (table.at(s)->isUnread)
                    table.update(s, [](MailMessageFields &m) { m.isUnread = false; });
            }
        });
        m_unsyncedReads.subtract(marked);
        done.append(f->title());
    }
    if (!self)
        co_return;
    QString text;
    if (mailbox.kind() == Mailbox::Kind::allInboxes)
        text = localized("All inboxes marked as read");
    else if (!done.isEmpty())
    {
        const QStringList values{done.first()};
        text = localized("%@ marked as read", "%@ marked as read", "The placeholder is a folder's name.", values);
    }
    else
        text = localized("Folder marked as read");
    setNotice(folderWideNotice(text));
}

Mailbox MailStore::roleMailbox(MailFolder::Role role) const
{
    if (m_selectedMailbox.kind() == Mailbox::Kind::folder)
        if (const MailFolder *f = m_folders.byID(m_selectedMailbox.id()); f && f->role == role)
            return m_selectedMailbox;
    return Mailbox::all(role);
}

QList<MailFolder> MailStore::foldersToEmpty(const Mailbox &mailbox) const
{
    const auto emptiable = [](MailFolder::Role r) { return r == MailFolder::Role::spam || r == MailFolder::Role::trash; };
    QList<MailFolder> out;
    if (mailbox.kind() == Mailbox::Kind::folder) {
        if (const MailFolder *f = m_folders.byID(mailbox.id()); f && emptiable(f->role))
            out.append(*f);
    } else if (mailbox.kind() == Mailbox::Kind::all && emptiable(mailbox.role())) {
        for (const MailAccount &a : scopedAccounts())
            if (const auto f = roleFolder(mailbox.role(), a.id))
                out.append(*f);
    }
    return out;
}

qint64 MailStore::countToEmpty(const Mailbox &mailbox) const
{
    qint64 sum = 0;
    for (const MailFolder &f : foldersToEmpty(mailbox)) {
        const qint64 stored = m_messages.tally(f.id()).total;
        qint64 count = stored;
        if (const auto it = m_listingState.folderCounts().constFind(f.id());
            it != m_listingState.folderCounts().cend())
            count = std::max(stored, it->server.total + stored - qint64(it->covered.size()));
        sum += count;
    }
    return sum;
}

QCoro::Task<void> MailStore::emptyFolder(Mailbox mailbox)
{
    const QList<MailFolder> folders = foldersToEmpty(mailbox);
    if (folders.isEmpty())
        co_return;
    QPointer<MailStore> self(this);
    int emptied = 0;
    for (const MailFolder &f : folders) {
        const bool ok = co_await empty(f);
        if (!self)
            co_return;
        emptied += ok ? 1 : 0;
    }
    if (emptied == 0)
        co_return;
    const QString name = folders.size() == 1 ? folders.first().title() : mailboxName(mailbox);
    const QStringList values{name};
    setNotice(folderWideNotice(localized("%@ emptied", "%@ emptied", "The placeholder is a Trash or Spam folder's name.", values)));
}

QCoro::Task<bool> MailStore::empty(MailFolder folder)
{
    auto session = m_sessions.session(folder.accountID());
    if (!session)
        co_return false;
    QPointer<MailStore> self(this);
    const QString path = folder.path;
    WritePacer::Body body = [session, path]() -> QCoro::Task<void> { co_await session->deleteAll(path); };
    const QString what = localized("Couldn't empty %@", QStringList{folder.title()});
    const QString operation = QStringLiteral("empty(_:)");
    const bool taken = co_await writeWholeFolder(self, folder, std::move(body), what, operation);
    if (!self)
        co_return false;
    if (!taken) {
        folderWriteLanded(folder);
        co_return false;
    }
    const std::vector<Slot> gone(m_messages.inFolder(folder.id()));
    changeMessages({}, [&](StoredMessages &table) { table.removeSlots(gone); });
    pruneSelection([this](const QString &id) { return m_messages.contains(id); });
    m_listingState.setTotal(folder.id(), 0);
    folderWriteLanded(folder);
    co_return true;
}

void MailStore::folderWriteLanded(const MailFolder &folder)
{
    // The folder's server counts are asked again, apart from the action.
    QPointer<MailStore> self(this);
    const QString accountID = folder.accountID();
    const QStringList ids{folder.id()};
    keepBackground(TaskHandle::spawn([self, accountID, ids](CancellationToken) -> QCoro::Task<void> {
        QSet<QString> including;
        if (self)
            co_await self->m_counts.askFolderCounts(accountID, ids, including);
    }));
}

} // namespace qb
