#pragma once

// What owners ask of the folder listing and of older mail without holding
// the whole of them: the listing and older mail implement these, and an
// owner tested alone hands in a small stand-in that answers as the server
// would, instead of the fifteen owners a listing works over.

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace qb {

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

} // namespace qb
