#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/MailAddress.h"
#include "mail/model/MailFolder.h"
#include "mail/model/MailSession.h"
#include "mail/model/SnoozeReturn.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/NewMailLinks.h"
#include "mail/store/StoreGround.h"
#include "mail/store/WindowValues.h"
#include "platform/base/Async.h"
#include "platform/base/Clocks.h"
#include "platform/base/Date.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class MailMessage;

namespace store {
struct StoreHooks;
}
class BackgroundTasks;
class BodyLoader;
class FollowUps;
class InboxWatches;
class ListState;
class MessageCommits;
class StoreSignals;
class StoreDirectory;
class LoginCodeScanner;
class MailNotifier;
class FolderReloads;
class FolderSyncState;
class StorePreferences;
class StoredMessages;
struct StoreTuning;

// What new mail hears of listings and asks of them: it hears each listing
// on `after`, tells how long after its inbox's ring (`watches`) mail was
// announced, lists Sent and the folders of conversations through `reloads`,
// and loads a login code's message's body through `bodies`.
struct NewMailListing {
    FolderReloads &reloads;
    AfterListings &after;
    const InboxWatches &watches;
    BodyLoader &bodies;
};

// Who keeps new mail quiet and who hears of it: mail back from snoozing
// (`snoozeReturns`) is not new; new mail is shown to `drafts` first, kept
// quiet by `sorting` and `announced`, and announced to the `notifier`
// (none: nothing is notified).
struct NewMailAnnouncing {
    const QList<SnoozeReturn> &snoozeReturns;
    NewMailDrafting &drafts;
    const MailSorting &sorting;
    const AnnouncedAccounts &announced;
    MailNotifier *notifier;
};

// What follows new mail: its announcement, the login codes it carries, the
// addresses and history of Sent, and the reloads of Sent and Archive for
// replies whose first message is missing.
class NewMail final : public AfterListing, public SentFills {
public:
    // Listed messages new to the store are committed through `changes`,
    // quietly unless `list` has one selected; login codes found are
    // announced on `storeSignals`. Receipts and login codes go to the
    // application's `hooks`. It hears of listings and asks them through
    // `listing`, and is kept quiet and announced as `announcing` says; it
    // fills Sent for `followUps`, while it lives.
    NewMail(MessageCommits &changes, StoreSignals &storeSignals, const ListState &list, const StoreGround &ground,
            NewMailListing listing, NewMailAnnouncing announcing, const store::StoreHooks &hooks,
            FollowUps &followUps);
    ~NewMail();
    NewMail(const NewMail &) = delete;
    NewMail &operator=(const NewMail &) = delete;

    // `listingDelay`: how long after the ring the listing answered, when it followed one.
    void announce(const QStringList &ids, const MailFolder &folder, std::optional<double> listingDelay);
    // The code of a message, memoised per message and whether its body was
    // in. The first ask looks for it on the detector's thread and answers
    // none until it is known; then the login codes are announced.
    std::optional<store::LoginCode> loginCode(const MailMessage &message);
    // The same when looked for already, starting nothing (none: not yet).
    std::optional<std::optional<store::LoginCode>> knownLoginCode(const MailMessage &message) const;
    // Looks for the codes of those not looked at yet, one after another in
    // one task (a task each cost the GUI thread more than the look-ups);
    // the arrivals are told as each is found.
    void lookForLoginCodesOf(const QList<MailMessage> &messages);
    // The code once it is known, looked for now when it is not.
    QCoro::Task<std::optional<store::LoginCode>> findLoginCode(MailMessage message);
    QCoro::Task<void> findLoginCodes(QStringList ids);

    // The people the account wrote to, most often first.
    QList<MailAddress> sentFromAddresses(const QString &accountID, int limit) const;
    QCoro::Task<void> fillSent(QString accountID) override;
    QCoro::Task<void> fillSentHistory(QString folderID);
    const QHash<QString, TaskHandle> &sentFills() const { return m_sentFills; }
    void reloadConversationFolders(const QStringList &ids, const QString &accountID) override;

    // What new mail does after a listing: announces it, and looks for its login codes in the background.
    void announceNewMail(const QStringList &ids, const MailFolder &folder, std::optional<double> sinceRing) override;
    void lookForLoginCodes(const QStringList &ids) override;

private:
    MessageCommits &m_changes;
    StoreSignals &m_storeSignals;
    const ListState &m_list;
    FolderReloads &m_reloads;
    NewMailDrafting &m_drafts;
    const MailSorting &m_sorting;
    const AnnouncedAccounts &m_announced;
    FollowUps &m_followUps;
    AfterListings &m_after;
    StoreGround m_ground;
    const InboxWatches &m_watches;
    // A login code's message has its body loaded through here.
    BodyLoader &m_bodies;
    const QList<SnoozeReturn> &m_snoozeReturns;
    MailNotifier *m_notifier;
    const store::StoreHooks &m_hooks;
    QHash<QString, QPair<bool, std::optional<store::LoginCode>>> m_loginCodeCache;
    // Messages whose code is being looked for, with whether their body was in.
    QHash<QString, bool> m_loginCodeScans;
    std::unique_ptr<LoginCodeScanner> m_scanner;
    QHash<QString, TaskHandle> m_sentFills;
    QHash<QString, ContinuousClock::time_point> m_conversationReloads;
    // Gone with the owner: work that resumes after an await checks this first.
    std::shared_ptr<NewMail *> m_alive;
};

} // namespace qb
