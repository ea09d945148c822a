#include "mail/database/MailDatabase.h"
#include "mail/database/RemoteIDStore.h"
#include "platform/base/Logging.h"

#include <QFileInfo>

namespace qb {

RemoteIDStore::RemoteIDStore(const QString &path, ReadOnly)
{
    // Read-only opening never creates the file or its tables; another
    // process's numbering is seen through the write-ahead log.
    if (!QFileInfo(path).isFile())
        return;
    try {
        m_database = std::make_unique<MailDatabase>(path, true);
    } catch (const std::exception &e) {
        qCWarning(lcMail) << "remote ids: could not open read-only" << priv(path) << ":" << e.what();
    }
}

} // namespace qb
