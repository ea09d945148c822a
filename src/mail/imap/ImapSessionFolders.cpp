// The folder list and folder management on the main connection.

#include "mail/imap/ImapMailSession.h"
#include "mail/imap/ImapSessionTurns.h"
#include "mail/imap/ImapTranslations.h"
#include "mail/model/FolderRoles.h"

#include <array>

namespace qb {

using namespace imapsession;

// Lists the account's folders with their roles, and creates, renames and deletes folders, all
// through performOnMain. The listing merges the plain LIST with the special-use one before roles
// are assigned. The three changing commands share folderCommand, which gets the command and a
// check as functions: when a repeated run is refused, the check tells whether an earlier run did
// the work. The Reruns object that remembers this is made outside the body, so it lasts from run
// to run. Create first places the name under the personal prefix; rename and delete first leave
// the folder if it is selected.
QCoro::Task<QList<RemoteFolder>> ImapMailSession::folders()
{
    auto self = shared_from_this();
    MainBody<QList<RemoteFolder>> body = [this](Server server) { return foldersBody(server); };
    co_return co_await performOnMain<QList<RemoteFolder>>(QStringLiteral("folders()"), true, 0, false, body);
}

// The keys of specialFlags and the paths looked up in it both come from here, which is what makes
// them match.
static QString pathOf(const imap::ImapMailbox &m) { return QString::fromUtf8(m.name); }

QCoro::Task<QList<RemoteFolder>> ImapMailSession::foldersBody(Server server)
{
    auto self = shared_from_this();
    const auto connection = server->main();
    const QList<imap::ImapMailbox> all = co_await connection->list(QString(), QStringLiteral("*"));
    QList<imap::ImapMailbox> specials;
    if (connection->hasCapability("SPECIAL-USE")) {
        try {
            specials = co_await connection->list(QString(), QStringLiteral("*"), true);
        } catch (...) {
            // Roles then come from the full listing and the names alone.
        }
    }
    QHash<QString, imap::MailboxAttributes> specialFlags;
    // Attributes are merged, so a mailbox listed more than once loses none of them.
    for (const auto &m : specials)
        specialFlags[pathOf(m)] |= m.attributes;
    const std::array<const QList<imap::ImapMailbox> *, 2> listings{&all, &specials};
    // The full listing is searched first, and the first hit ends the search. Without a hit both
    // members stay as they were, and gmailLabelsBody may still do its own lookup.
    for (const auto *listing : listings) {
        const auto it = std::find_if(listing->cbegin(), listing->cend(), [](const imap::ImapMailbox &m) {
            return imap::hasAttribute(m.attributes, imap::MailboxAttribute::Important);
        });
        if (it != listing->cend()) {
            m_importantPath = pathOf(*it);
            m_looksForImportant = false;
            break;
        }
    }
    QList<ListedFolder> listed;
    for (const auto &m : all) {
        // Such entries are mere levels in the hierarchy or no longer there; they can't be opened,
        // so they don't become folders.
        if (imap::hasAttribute(m.attributes, imap::MailboxAttribute::NoSelect)
            || imap::hasAttribute(m.attributes, imap::MailboxAttribute::NonExistent))
            continue;
        ListedFolder f;
        f.path = pathOf(m);
        if (m.delimiter)
            f.delimiter = QString(*m.delimiter);
        // Combines what both listings say. A path missing from specialFlags adds no attributes.
        f.specialUse = specialUses(m.attributes | specialFlags.value(f.path));
        listed.append(std::move(f));
    }
    // Roles are assigned once the list is complete, so that the choice can weigh all folders
    // together.
    co_return makeRemoteFolders(listed, assignFolderRoles(listed));
}

// ---------------------------------------------------------------- folder management

// Whether an earlier run of a command was sent and never answered: a run
// after a reset or a lost connection may find that work already done. A
// refusal is an answer: the work was not done.
struct ImapMailSession::Reruns {
    bool unanswered = false;
};

// No error counts as answered too; anything but success or a refusal leaves open whether the
// command was carried out.
static bool answered(const std::exception_ptr &error)
{
    return !error || errorMatches(error, [](const std::exception &e) {
        return dynamic_cast<const imap::ImapCommandFailedError *>(&e) != nullptr;
    });
}

QCoro::Task<bool> ImapMailSession::mailboxExists(QString path, Server server)
{
    auto self = shared_from_this();
    const auto found = co_await server->main()->list(QString(), path);
    // LIST takes a pattern, so a name with * or % in it can bring back other mailboxes; the exact
    // comparison picks the one that was meant.
    co_return std::any_of(found.cbegin(), found.cend(), [&](const imap::ImapMailbox &m) {
        return pathOf(m) == path && !imap::hasAttribute(m.attributes, imap::MailboxAttribute::NonExistent);
    });
}

QCoro::Task<ImapMailSession::Unit> ImapMailSession::folderCommand(std::shared_ptr<Reruns> runs,
                                                                  std::function<QCoro::Task<void>()> send,
                                                                  std::function<QCoro::Task<bool>()> doneAlready)
{
    auto self = shared_from_this();
    // Keeps the earlier value and raises the flag before the command goes, so a run that is broken
    // off while waiting counts as unanswered.
    const bool again = std::exchange(runs->unanswered, true);
    std::exception_ptr error;
    try {
        co_await send();
    } catch (...) {
        error = std::current_exception();
    }
    runs->unanswered = !answered(error);
    if (!error)
        co_return Unit{};
    // A refusal now may mean that an earlier run, whose answer was lost, did the work.
    if (again && answered(error)) {
        const bool done = co_await doneAlready();
        if (done)
            co_return Unit{};
    }
    std::rethrow_exception(error);
}

QCoro::Task<void> ImapMailSession::createFolder(QString path)
{
    auto self = shared_from_this();
    // Made here and captured by the lambda, so that each run of the body sees what the one before
    // left. This is what lets the turn be run again.
    auto runs = std::make_shared<Reruns>();
    MainBody<Unit> body = [this, path, runs](Server server) { return createFolderBody(path, runs, server); };
    co_await performOnMain<Unit>(QStringLiteral("createFolder(_:)"), true, 0, false, body);
}

QCoro::Task<ImapMailSession::Unit> ImapMailSession::createFolderBody(QString path, std::shared_ptr<Reruns> runs,
                                                                     Server server)
{
    auto self = shared_from_this();
    // Worked out first, since the command and the check must both use the final name.
    const QString placed = co_await personalPath(path, server);
    std::function<QCoro::Task<void>()> send = [server, placed]() { return server->main()->createMailbox(placed); };
    std::function<QCoro::Task<bool>()> done = [this, placed, server]() { return mailboxExists(placed, server); };
    co_return co_await folderCommand(runs, send, done);
}

static bool isInbox(const QString &path) { return path.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0; }

static bool startsWithPrefix(const QString &path, const QString &prefix)
{
    // INBOX is case-insensitive, also as the first level of a prefix.
    if (prefix.size() > 5 && isInbox(prefix.left(5)))
        return path.size() >= prefix.size() && isInbox(path.left(5)) && path.mid(5).startsWith(prefix.mid(5));
    return path.startsWith(prefix);
}

// The prefix of the personal namespace when the user's folders must live
// under one (the "INBOX." of Courier, Cyrus and some hosted servers); empty
// when top-level names are the user's own. From NAMESPACE, else from where
// the listed folders live.
QCoro::Task<QString> ImapMailSession::personalPrefix(Server server)
{
    auto self = shared_from_this();
    const auto connection = server->main();
    if (connection->hasCapability("NAMESPACE")) {
        std::optional<imap::ImapNamespaces> spaces;
        try {
            spaces = co_await connection->namespaces();
        } catch (const imap::ImapCommandFailedError &) {
            // Refused although announced: the listed folders tell.
        }
        if (spaces) {
            const auto &personal = spaces->personal;
            // No personal namespace, or one with an empty prefix, means that top-level names are
            // allowed. Otherwise the first one listed is used.
            if (personal.isEmpty() || std::any_of(personal.cbegin(), personal.cend(), [](const auto &n) {
                    return n.prefix.isEmpty();
                }))
                co_return QString();
            co_return QString::fromUtf8(personal.front().prefix);
        }
    }
    QList<imap::ImapMailbox> all;
    try {
        all = co_await connection->list(QString(), QStringLiteral("*"));
    } catch (const imap::ImapCommandFailedError &) {
        co_return QString(); // nothing to go by: the name as it is
    }
    // Holds the prefix that the folders seen so far have in common. INBOX, INBOX.Sent and
    // INBOX.Work give "INBOX."; an Archive at the top level ends the search with an empty prefix,
    // and so does a list with nothing but INBOX.
    std::optional<QString> shared;
    for (const auto &m : all) {
        const QString path = pathOf(m);
        if (isInbox(path))
            continue;
        // Without a delimiter there are no levels, and so no prefix to put names under.
        if (!m.delimiter)
            co_return QString();
        const QString prefix = QStringLiteral("INBOX") + *m.delimiter;
        if (!startsWithPrefix(path, prefix) || (shared && *shared != prefix))
            co_return QString();
        shared = prefix;
    }
    co_return shared.value_or(QString());
}

QCoro::Task<QString> ImapMailSession::personalPath(QString path, Server server)
{
    auto self = shared_from_this();
    if (isInbox(path))
        co_return path;
    const QString prefix = co_await personalPrefix(server);
    // A name that already carries the prefix isn't given it twice: "Work" becomes "INBOX.Work",
    // and "INBOX.Work" stays.
    if (prefix.isEmpty() || startsWithPrefix(path, prefix))
        co_return path;
    qCInfo(lcMail).noquote() << QStringLiteral("folders: %1 goes under the personal namespace %2")
                                    .arg(privText(path), prefix);
    co_return prefix + path;
}

QCoro::Task<void> ImapMailSession::renameFolder(QString path, QString newPath)
{
    auto self = shared_from_this();
    auto runs = std::make_shared<Reruns>();
    MainBody<Unit> body = [this, path, newPath, runs](Server server) {
        return renameFolderBody(path, newPath, runs, server);
    };
    co_await performOnMain<Unit>(QStringLiteral("renameFolder(_:to:)"), true, 0, false, body);
}

QCoro::Task<ImapMailSession::Unit> ImapMailSession::renameFolderBody(QString path, QString newPath,
                                                                     std::shared_ptr<Reruns> runs, Server server)
{
    auto self = shared_from_this();
    // Done before the command, so that the connection doesn't have the mailbox selected while its
    // name changes. newPath is sent as given, without personalPath.
    co_await leaveFolder(path, server);
    std::function<QCoro::Task<void>()> send = [server, path, newPath]() {
        return server->main()->renameMailbox(path, newPath);
    };
    std::function<QCoro::Task<bool>()> done = [this, path, newPath, server]() {
        return renamedAlready(path, newPath, server);
    };
    co_return co_await folderCommand(runs, send, done);
}

QCoro::Task<bool> ImapMailSession::renamedAlready(QString path, QString newPath, Server server)
{
    auto self = shared_from_this();
    const bool oldThere = co_await mailboxExists(path, server);
    const bool newThere = co_await mailboxExists(newPath, server);
    // Both halves are needed: if the old name is still there, newPath may simply belong to another
    // folder and the refusal was a real one.
    co_return !oldThere && newThere;
}

QCoro::Task<void> ImapMailSession::deleteFolder(QString path)
{
    auto self = shared_from_this();
    auto runs = std::make_shared<Reruns>();
    MainBody<Unit> body = [this, path, runs](Server server) { return deleteFolderBody(path, runs, server); };
    co_await performOnMain<Unit>(QStringLiteral("deleteFolder(_:)"), true, 0, false, body);
}

QCoro::Task<ImapMailSession::Unit> ImapMailSession::deleteFolderBody(QString path, std::shared_ptr<Reruns> runs,
                                                                     Server server)
{
    auto self = shared_from_this();
    co_await leaveFolder(path, server);
    std::function<QCoro::Task<void>()> send = [server, path]() { return server->main()->deleteMailbox(path); };
    // After a refused repeat, a mailbox that is gone means that the earlier run deleted it.
    std::function<QCoro::Task<bool>()> done = [this, path, server]() {
        return mailboxGone(path, server);
    };
    co_return co_await folderCommand(runs, send, done);
}

QCoro::Task<bool> ImapMailSession::mailboxGone(QString path, Server server)
{
    auto self = shared_from_this();
    // An entry listed as \NonExistent counts as gone, because mailboxExists skips it.
    const bool there = co_await mailboxExists(path, server);
    co_return !there;
}

QCoro::Task<void> ImapMailSession::leaveFolder(QString path, Server server)
{
    auto self = shared_from_this();
    if (!m_selectedFolder || *m_selectedFolder != path)
        co_return;
    co_await server->main()->unselect();
    // Without this, rawMessageBody could take the folder for still selected and skip its own
    // select.
    m_selectedFolder.reset();
}

} // namespace qb
