#pragma once

#include "mail/model/MailFolder.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace qb {

class MailStore;

// Creates a folder through the store. When that fails after the server may
// already have made the folder (the listing that follows failed, or a retry
// is told the folder exists), the account's folders are asked for once:
// a folder at the new path counts as created, the store's list is reloaded
// in the background, and the caller is told the folder was made. Any other
// failure goes on to the caller.
class FolderCreation {
public:
    static QCoro::Task<std::optional<QString>> create(MailStore *store, QString name, std::optional<MailFolder> parent,
                                                      QString accountID, bool select);
    // The path the server is asked for.
    static QString path(const QString &checkedName, const std::optional<MailFolder> &parent);
    // How long before the background reload of a folder made that way.
    static inline int reloadDelayMs = 5000;
};

} // namespace qb
