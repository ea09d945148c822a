// The folder list and folder management on the main connection.

#include "mail/imap/ImapMailSession.h"
#include "mail/imap/ImapSessionTurns.h"
#include "mail/imap/ImapTranslations.h"
#include "mail/model/FolderRoles.h"

#include <array>

namespace qb {

using namespace imapsession;

QCoro::Task<QList<RemoteFolder>> ImapMailSession::folders()
{
    auto self = shared_from_this();
    MainBody<QList<RemoteFolder>> body = [this](Server server) { return foldersBody(server); };
    co_return co_await performOnMain<QList<RemoteFolder>>(QStringLiteral("folders()"), true, 0, false, body);
}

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
    for (const auto &m : specials)
        specialFlags[pathOf(m)] |= m.attributes;
    const std::array<const QList<imap::ImapMailbox> *, 2> listings{&all, &specials};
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
        if (imap::hasAttribute(m.attributes, imap::MailboxAttribute::NoSelect)
            || imap::hasAttribute(m.attributes, imap::MailboxAttribute::NonExistent))
            continue;
        ListedFolder f;
        f.path = pathOf(m);
        if (m.delimiter)
            f.delimiter = QString(*m.delimiter);
        f.specialUse = specialUses(m.attributes | specialFlags.value(f.path));
        listed.append(std::move(f));
    }
    co_return makeRemoteFolders(listed, assignFolderRoles(listed));
}

// ---------------------------------------------------------------- folder management

// Whether an earlier run of a command was sent and never answered: a run
// after a reset or a lost connection may find that work already done. A
// refusal is an answer: the work was not done.
struct ImapMailSession::Reruns {
    bool unanswered = false;
};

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
    co_return std::any_of(found.cbegin(), found.cend(), [&](const imap::ImapMailbox &m) {
        return pathOf(m) == path && !imap::hasAttribute(m.attributes, imap::MailboxAttribute::NonExistent);
    });
}

QCoro::Task<ImapMailSession::Unit> ImapMailSession::folderCommand(std::shared_ptr<Reruns> runs,
                                                                  std::function<QCoro::Task<void>()> send,
                                                                  std::function<QCoro::Task<bool>()> doneAlready)
{
    auto self = shared_from_this();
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
    auto runs = std::make_shared<Reruns>();
    MainBody<Unit> body = [this, path, runs](Server server) {
        std::function<QCoro::Task<void>()> send = [server, path]() { return server->main()->createMailbox(path); };
        std::function<QCoro::Task<bool>()> done = [this, path, server]() { return mailboxExists(path, server); };
        return folderCommand(runs, send, done);
    };
    co_await performOnMain<Unit>(QStringLiteral("createFolder(_:)"), true, 0, false, body);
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
    std::function<QCoro::Task<bool>()> done = [this, path, server]() {
        return mailboxGone(path, server);
    };
    co_return co_await folderCommand(runs, send, done);
}

QCoro::Task<bool> ImapMailSession::mailboxGone(QString path, Server server)
{
    auto self = shared_from_this();
    const bool there = co_await mailboxExists(path, server);
    co_return !there;
}

QCoro::Task<void> ImapMailSession::leaveFolder(QString path, Server server)
{
    auto self = shared_from_this();
    if (!m_selectedFolder || *m_selectedFolder != path)
        co_return;
    co_await server->main()->unselect();
    m_selectedFolder.reset();
}

} // namespace qb
