#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/MailFolder.h"
#include "mail/model/SignInHelp.h"
#include "mail/store/ConnectionTrouble.h"
#include "mail/store/StoreGround.h"
#include "mail/store/WatchLinks.h"
#include "mail/store/WindowValues.h"
#include "platform/base/Clocks.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class AccountTroubles;
class FolderManagement;
class FolderSyncState;
class InboxWatches;
class NetworkState;
class Notices;
class StoreDirectory;
class StoredMessages;
struct StoreTuning;

// Failed folder listings: whether each is reported, shown on the error line,
// logged and counted towards a lasting run of trouble, the sentences the user
// then reads, and the quiet line of passing connection trouble. A good
// listing of the folder ends its run and takes its shown failure off the line.
class LoadTrouble final : public AwayListener {
public:
    // The failure last shown for a folder's listing; an empty message when
    // it was counted but not shown.
    struct Failed {
        QString folderID;
        QString message;
    };
    // Failures of a folder's listing in a row, and since when; how many of
    // the last ones failed the same way (`way`), and when the last one came.
    struct Passing {
        int count = 0;
        ContinuousClock::time_point since;
        QString way;
        int sameWay = 0;
        ContinuousClock::time_point last;
        QString shown;   // the line last shown for it
    };

    // `network` says whether the machine is online; a folder's lasting
    // trouble goes to the account's status in the ground's listing state.
    // Those and what `ground` holds outlive the owner; the trouble is shown
    // on the error line of the ground's notices and reported there, and a
    // crowded server noted there. The folders still listed are the
    // directory's. Whether the machine is away now, and when it last came
    // back, is read from `watches`; the time away ends every run of passing
    // trouble. A report tells what was known of the folder: its messages
    // with a uid among the ground's messages, its total and whether it was
    // listed before in the listing state. A missing folder's account has its
    // folders read again through `folders`.
    LoadTrouble(const NetworkState &network, const StoreGround &ground, InboxWatches &watches, FolderManagement &folders);
    ~LoadTrouble();
    LoadTrouble(const LoadTrouble &) = delete;
    LoadTrouble &operator=(const LoadTrouble &) = delete;
    // The accounts' sign-ins, built after the load trouble (their sessions
    // list through it): a refused sign-in and a listing that went through go
    // there once it is set, and change no sign-in before.
    void tellAccounts(AccountTroubles *accounts) { m_accounts = accounts; }
    // Told when a listing goes through after its server could not be
    // reached (account id); none (the default) tells nobody.
    std::function<void(const QString &accountID)> reached;

    // A failed listing of `folder` (started at `listingStart`): reported,
    // logged, counted and shown by its kind. A missing folder reads the
    // account's folder list again and is told only while still listed.
    // `silentTries` is how many of its tries the server left unanswered:
    // each counts towards failing the same way.
    QCoro::Task<void> take(std::exception_ptr failure, MailFolder folder, bool quietly,
                           ContinuousClock::time_point listingStart, int silentTries = 1);
    // A listing of the folder came through.
    void listed(const MailFolder &folder);
    // Shows the failure on the error line by its kind, with help where there is some.
    void show(const MailFolder &folder, const std::exception &error, store::ErrorKind kind);
    void noticeStale(const MailFolder &folder);
    QVariantMap context(const MailFolder &folder, ContinuousClock::time_point start, int inARow) const;

    std::optional<Failed> &failed() { return m_failed; }
    const std::optional<Failed> &failed() const { return m_failed; }
    const QHash<QString, Passing> &passing() const { return m_passing; }   // folder id ->
    // Until when refreshes leave the folder alone: it failed the same way
    // too often in a row. None when it may be listed now.
    std::optional<ContinuousClock::time_point> pausedUntil(const QString &folderID) const;
    // Whether the folder's run of trouble is a server that let us in and
    // then left its commands unanswered (not one that can't be reached).
    bool leftSilent(const QString &folderID) const;
    // Puts the line last shown for the folder's run of trouble back on the
    // error line, unless it is there.
    void remind(const QString &folderID);
    void forgetPassing() { m_passing.clear(); }
    void wentAway() override { forgetPassing(); }
    QCoro::Task<void> resumed() override { co_return; }
    void clear();
    ConnectionTrouble &connection() { return m_connection; }

private:
    void recordShown(const QString &folderID);
    Passing count(const QString &folderID, const QString &way);
    // What a report tells of the folder's listing: load_kind, load_known, load_total.
    QVariantMap listingContext(const QString &folderID) const;

    const NetworkState &m_network;
    StoreGround m_ground;
    AccountTroubles *m_accounts = nullptr;
    // Accounts whose server could not be reached at their last failed
    // listing, until one of their listings goes through.
    QSet<QString> m_unreached;
    InboxWatches &m_watches;
    FolderManagement &m_folders;
    std::optional<Failed> m_failed;
    QHash<QString, Passing> m_passing;
    QHash<QString, Failed> m_accountTrouble;   // account id -> the folder its status names
    // Accounts whose sign-in the server refused, until a folder of theirs
    // lists again: their failures meanwhile of lost or closed connections
    // come of the refusal, not of a server that can't be reached.
    QSet<QString> m_refused;
    ConnectionTrouble m_connection;
    // Gone with the owner: a failure taken after an await checks this first.
    std::shared_ptr<LoadTrouble *> m_alive;
};

} // namespace qb
