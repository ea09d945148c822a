#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace qb {

class StoreDirectory;
class StoreSignals;

// Waits, on the store's folder and account events, for a folder named
// before the store knew it: one kept from the last run comes back with the
// restore or its account's first sign-in, however late that is.
struct FolderArrival {
    enum class Needs { folder, session };
    // True once the folder is in the directory (and, for `session`, its
    // account has a session). False once it can't come: there are accounts,
    // each not paused has its folders and none of them is this one; or the
    // store went.
    static QCoro::Task<bool> wait(StoreSignals &storeSignals, const StoreDirectory &directory, QString folderID,
                                  Needs needs);
    enum class State { arrived, waiting, gone };
    static State state(const StoreDirectory &directory, const QString &folderID, Needs needs);
};

} // namespace qb
