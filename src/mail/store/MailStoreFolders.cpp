// Creating server folders, and what the Move To choices need of the store.

#include "mail/store/MailStore.h"

#include "mail/model/MailServiceError.h"
#include "mail/model/ModifiedUtf7.h"
#include "platform/base/Text.h"

namespace qb {

namespace {

// The folder a create made, from the listing after it: the one at the path
// asked for; else, as a server that keeps the user's folders under a prefix
// (the "INBOX." of Courier and Cyrus) puts a top-level name there, a folder
// the listing before did not show whose path is that path after a prefix
// ending in its delimiter, the one nearest the top. A folder shown before
// was there already, so it is never taken for the new one.
std::optional<MailFolder> createdFolder(const QList<MailFolder> &listed, const QString &path,
                                        const QSet<QString> &pathsBefore)
{
    for (const MailFolder &f : listed)
        if (f.path == path)
            return f;
    std::optional<MailFolder> best;
    for (const MailFolder &f : listed) {
        if (pathsBefore.contains(f.path) || !f.delimiter || f.delimiter->isEmpty() || f.path.size() <= path.size()
            || !f.path.endsWith(path))
            continue;
        if (!QStringView(f.path).first(f.path.size() - path.size()).endsWith(*f.delimiter))
            continue;
        if (!best || f.path.size() < best->path.size())
            best = f;
    }
    return best;
}

} // namespace

QString MailStore::checkFolderName(const QString &name, const QString &accountID) const
{
    const QString trimmed = qb::text::trimmedWhitespaceAndNewlines(name);
    QString delimiter = QStringLiteral("/");
    for (const MailFolder &f : m_folders.ofAccount(accountID))
        if (f.delimiter && !f.delimiter->isEmpty()) {
            delimiter = *f.delimiter;
            break;
        }
    if (trimmed.isEmpty() || trimmed.contains(delimiter))
        throw MailServiceError::invalidFolderName();
    return trimmed;
}

QCoro::Task<std::optional<QString>> MailStore::createFolder(QString name, std::optional<MailFolder> parent,
                                                            QString accountID, bool select)
{
    const QString checked = checkFolderName(name, accountID);
    auto session = m_sessions.session(accountID);
    if (!session)
        throw MailServiceError::notSignedIn();
    QString path = encodeModifiedUTF7(checked);
    if (parent)
        path = parent->path + (parent->delimiter && !parent->delimiter->isEmpty() ? *parent->delimiter : QStringLiteral("/"))
            + path;
    QSet<QString> pathsBefore;
    for (const MailFolder &f : m_folders.ofAccount(accountID))
        pathsBefore.insert(f.path);
    QPointer<MailStore> self(this);
    co_await session->createFolder(path);
    if (!self)
        co_return std::nullopt;
    co_await reloadFolders(accountID);
    if (!self)
        co_return std::nullopt;
    const std::optional<MailFolder> created = createdFolder(m_folders.ofAccount(accountID), path, pathsBefore);
    if (!created)
        co_return std::nullopt;
    if (select)
        selectMailbox(Mailbox::folder(created->id()));
    co_return created->id();
}

} // namespace qb

namespace qb {

MoveChoices::Host MailStore::moveChoicesHost()
{
    MoveChoices::Host host;
    host.preferences = [this] { return m_preferences.data(); };
    host.accountFolders = [this](const QString &accountID) { return accountFolders(accountID); };
    host.folder = [this](const QString &id) { return folder(id); };
    host.accounts = [this] { return m_accounts; };
    host.activeAccounts = [this] { return activeAccounts(); };
    host.takesMovesIn = [this](const QString &accountID) {
        auto session = m_sessions.session(accountID);
        return session && session->canAppendRaw();
    };
    host.analytics = [this](const QString &event, const QVariantMap &properties) {
        if (m_hooks.onAnalytics)
            m_hooks.onAnalytics(event, properties);
    };
    host.move = [this](QStringList ids, QString folderID) {
        return move(std::move(ids), std::move(folderID), true, std::nullopt, true, false);
    };
    return host;
}

} // namespace qb
