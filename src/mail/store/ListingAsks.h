#pragma once

// What owners ask of the folder listing, older mail and the searches without
// holding the whole of them: those implement these, and an
// owner tested alone hands in a small stand-in that answers as the server
// would, instead of the fifteen owners a listing works over.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>

namespace qb {

class MailFolder;
class MailMessage;
namespace store {
struct AfterReload;
}

// Lists one folder again; false when the folder or its session is unknown or
// the listing failed. `retries` tries a failed listing again by its kind of
// failure; `listed` runs when the attempt ended.
class FolderReloads {
public:
    virtual QCoro::Task<bool> reload(QString folderID, bool quietly = false, bool retries = false,
                                     std::function<void()> listed = {}) = 0;

protected:
    ~FolderReloads() = default;
};

// A page of older mail below a folder's window; true when the server
// answered with messages.
class OlderPages {
public:
    virtual QCoro::Task<bool> loadOlder(QString folderID, int limit = 50, bool backfilling = false) = 0;

protected:
    ~OlderPages() = default;
};

// What follows a listing: the previews it did not bring, loaded untimed, and
// the work after it that other parts of the store do.
class ListingSteps {
public:
    virtual QCoro::Task<void> loadPreviewsUntimed(QList<MailMessage> messages, MailFolder folder) = 0;
    virtual const store::AfterReload &afterReload() const = 0;

protected:
    ~ListingSteps() = default;
};

// Messages of a smart folder looked for on the servers.
class SmartFolderFinds {
public:
    virtual QCoro::Task<void> findSmartFolderOnServer(QString smartFolderID) = 0;

protected:
    ~SmartFolderFinds() = default;
};

} // namespace qb
