#include "ui/sidebar/FolderCreation.h"

#include "platform/base/StartTask.h"
#include "mail/model/ModifiedUtf7.h"
#include "mail/store/FolderManagement.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

namespace qb {

QString FolderCreation::path(const QString &checkedName, const std::optional<MailFolder> &parent)
{
    QString path = encodeModifiedUTF7(checkedName);
    if (parent)
        path = parent->path + (parent->delimiter && !parent->delimiter->isEmpty() ? *parent->delimiter : QStringLiteral("/"))
               + path;
    return path;
}

QCoro::Task<std::optional<QString>> FolderCreation::create(MailStore *store, QString name, std::optional<MailFolder> parent,
                                                           QString accountID, bool select)
{
    QPointer<MailStore> weak(store);
    // Refused names and missing sessions fail here, before the server is asked.
    const QString wanted = path(store->folderManagement().checkFolderName(name, accountID), parent);
    std::exception_ptr failure;
    try {
        co_return co_await store->folderManagement().createFolder(name, parent, accountID, select);
    } catch (const FolderAlreadyExists &) {
        throw;   // a known folder of that name: the server was not asked, and nothing was made
    } catch (...) {
        failure = std::current_exception();
    }
    if (!weak)
        std::rethrow_exception(failure);
    std::shared_ptr<MailSession> session = weak->directory().session(accountID);
    if (!session)
        std::rethrow_exception(failure);
    QList<RemoteFolder> listed;
    try {
        listed = co_await session->folders();
    } catch (...) {
        std::rethrow_exception(failure);
    }
    // A server may put a new top-level folder under its personal namespace
    // ("INBOX." + the name): a listed folder ending so that the store does not
    // know yet is the one the first try made.
    QSet<QString> known;
    for (const MailFolder &f : weak->directory().accountFolders(accountID))
        known.insert(f.path);
    const auto isWanted = [&](const RemoteFolder &f) {
        if (f.path == wanted)
            return true;
        if (parent || known.contains(f.path) || !f.delimiter || f.delimiter->isEmpty())
            return false;
        return f.path.size() > wanted.size() + f.delimiter->size() && f.path.endsWith(*f.delimiter + wanted);
    };
    const bool made = std::any_of(listed.begin(), listed.end(), isWanted);
    if (!made || !weak)
        std::rethrow_exception(failure);
    // The server has it: the list catches up a little later.
    QTimer::singleShot(reloadDelayMs, weak.data(), [weak, accountID] {
        if (weak)
            startTask(weak->folderManagement().reloadFolders(accountID));
    });
    co_return std::nullopt;
}

} // namespace qb
