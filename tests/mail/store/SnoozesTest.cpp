// The snoozes on their own, with a small message table, a scripted listing
// and server, the real moves and read state over the table, the later timer
// and a temporary mail database: a
// snoozed message wakes once, unread, and its record waits, with its row,
// until the wake-up has finished.

#include "mail/store/Snoozes.h"

#include "StoreFixture.h"
#include "SmallOwners.h"
#include "StoredMoves.h"

#include "mail/database/MailCache.h"
#include "mail/model/MailServiceError.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/FolderManagement.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/MailNotifier.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

MailFolder folderAt(const QString &path, MailFolder::Role role)
{
    return MailFolder(QStringLiteral("a/") + path, QStringLiteral("a"), path, role, path, QStringLiteral("/"));
}

// Marks a woken message unread on the server; its moves land while `moves`
// says so, else it refuses them for good.
class SeenSession : public FakeSession {
public:
    bool unreadOnServer = false;
    bool moves = true;
    // What a look by Message-ID finds ("Message-ID @ path" noted), or its failure.
    QList<RemoteMessage> found;
    std::exception_ptr lookupFailure;
    QStringList lookups;
    QCoro::Task<QList<RemoteMessage>> foundByMessageID(QString messageID, QString path) override
    {
        lookups.append(messageID + QStringLiteral(" @ ") + path);
        if (lookupFailure)
            std::rethrow_exception(lookupFailure);
        co_return found;
    }
    QCoro::Task<void> move(UIDs, QString, QString) override
    {
        if (!moves)
            throw MailServiceError::cannotMoveBetweenAccounts();
        co_return;
    }
    QCoro::Task<void> setSeen(bool seen, UIDs, QString) override
    {
        if (!seen)
            unreadOnServer = true;
        co_return;
    }
};

class SnoozesTest : public ::testing::Test, public FolderReloads, public MailNotifier {
public:
    QTemporaryDir dir;
    std::unique_ptr<MailCache> cache = std::make_unique<MailCache>(dir.path() + QStringLiteral("/Mail"), false);
    StoreTuning tuning;
    LaterTimer later;
    MailFolder inbox = folderAt(QStringLiteral("INBOX"), MailFolder::Role::inbox);
    MailFolder snoozed = folderAt(QStringLiteral("Snoozed"), MailFolder::Role::custom);
    StoredMessages stored;              // kept by their Message-ID, which is also their id
    TableCommits commits{stored};
    StoreAnswers answers;
    HeardTells tells;
    bool hasAccount = true;
    bool lists = true;                  // the snooze folder's listing succeeds
    std::shared_ptr<SeenSession> session = std::make_shared<SeenSession>();
    QStringList woke;
    // Each message back from snooze is notified.
    QCoro::Task<void> requestPermission() override { co_return; }
    void withdraw(const QHash<QString, QString> &, const QSet<QString> &) override {}
    void notifyMessage(const MailMessage &m, const MailAccount &) override
    {
        woke.append(m->messageID.value_or(QString()));
    }
    StoreDirectory directory;
    ShownNotices shown{directory};
    // The real moves over `stored`, with the read state a woken message is marked unread in.
    BackgroundTasks background;
    ChosenMailbox chosen{directory, Mailbox::allInboxes(), stored};
    StoredMoves moved{directory, shown, chosen.owner, stored, background, tuning};
    // The folders read again after making a snooze folder: the directory keeps its own.
    ReadFolders folderReads{directory, chosen.owner};
    FolderManagement &folders = folderReads.owner;
    std::unique_ptr<Snoozes> snoozes = make();

    // The snooze folder listed quietly: as `lists` says.
    QCoro::Task<bool> reload(QString, bool, bool, std::function<void()>) override { co_return lists; }

    std::unique_ptr<Snoozes> make()
    {
        directory.putSession(QStringLiteral("a"), session);
        setHasAccount(hasAccount);
        return std::make_unique<Snoozes>(
            commits, answers, tells, tells.storeSignals, this,
            StoreGround{background, directory, stored, moved.listing, tuning, shown.owner, moved.underway},
            shown.hooks, later, cache.get(), SnoozePeers{*this, moved.reads, folders, moved.owner});
    }
    // The account, with its inbox and snooze folder, while `has` says so.
    void setHasAccount(bool has)
    {
        hasAccount = has;
        directory.setAccounts(has ? QList<MailAccount>{makeAccount("a", "ann@example.com")} : QList<MailAccount>());
        directory.setFolders(has ? QList<MailFolder>{inbox, snoozed} : QList<MailFolder>());
    }
    // The message of `messageID` stored in the folder, in place of where it
    // was, read or unread as it was there (read when new).
    void place(const QString &messageID, const QString &folderID)
    {
        const MailMessage *was = stored.find(messageID);
        const bool unread = was && (*was)->isUnread;
        stored.removeIDs({messageID});
        MailMessageFields f(messageID, QStringLiteral("a"));
        f.isUnread = unread;
        f.folderID = folderID;
        f.uid = 7;
        f.messageID = messageID;
        f.subject = QStringLiteral("Later");
        stored.append(MailMessage(std::move(f)));
    }
    std::optional<QString> folderOf(const QString &id) const
    {
        const MailMessage *m = stored.find(id);
        return m ? std::optional<QString>((*m)->folderID) : std::nullopt;
    }
    Snooze due(const QString &messageID)
    {
        place(messageID, snoozed.id());
        Snooze s{QStringLiteral("a"), messageID, Date::now().addingSeconds(-5), QStringLiteral("INBOX"),
                 QStringLiteral("Later")};
        snoozes->keep(s);
        return s;
    }
    int rows() const { return int(cache->loadSnoozes().size()); }
};

TEST_F(SnoozesTest, ASnoozedMessageWakesOnceUnreadAndItsRecordWaitsUntilItHas)
{
    struct Case {
        const char *name;
        bool hasAccount;
        bool lists;
        bool moves;
        bool gone;          // the message left the snooze folder meanwhile
        bool waitsAgain;    // the record stays, for a later try
    };
    const QList<Case> cases = {
        {"wakes", true, true, true, false, false},
        {"listing fails", true, false, true, false, true},
        {"move does not land", true, true, false, false, true},
        {"moved elsewhere meanwhile", true, true, true, true, false},
        {"account gone", false, true, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        snoozes.reset();
        cache = std::make_unique<MailCache>(dir.path() + QStringLiteral("/") + QString::fromLatin1(c.name), false);
        later.clearRetries();
        snoozes = make();
        stored.clear();
        woke.clear();
        session->unreadOnServer = false;
        setHasAccount(c.hasAccount);
        lists = c.lists;
        session->moves = c.moves;

        const QString id = QStringLiteral("<later@example.com>");
        due(id);
        if (c.gone)
            stored.removeIDs({id});
        ASSERT_EQ(rows(), 1);
        runTask(snoozes->runDue(Date::now()));
        const bool woken = c.hasAccount && c.lists && c.moves && !c.gone;
        EXPECT_EQ(woke.size(), woken ? 1 : 0);
        EXPECT_EQ(snoozes->records().size(), c.waitsAgain ? 1 : 0);
        EXPECT_EQ(rows(), c.waitsAgain ? 1 : 0);
        EXPECT_EQ(snoozes->returns().size(), woken ? 1 : 0);
        if (woken) {
            EXPECT_TRUE(session->unreadOnServer);
            EXPECT_EQ(folderOf(id), inbox.id());
            ASSERT_TRUE(stored.find(id));
            EXPECT_TRUE((*stored.find(id))->isUnread);
        }
        // Not before its retry moment; then once, and never again.
        const qsizetype before = woke.size();
        runTask(snoozes->runDue(Date::now()));
        EXPECT_EQ(woke.size(), before);
        lists = session->moves = true;
        runTask(snoozes->runDue(Date::now().addingSeconds(3600)));
        runTask(snoozes->runDue(Date::now().addingSeconds(7200)));
        EXPECT_EQ(woke.size(), woken || c.waitsAgain ? 1 : 0);
        EXPECT_TRUE(snoozes->records().isEmpty());
        EXPECT_EQ(rows(), 0);
    }
}

// A copy moved into the snooze folder without learning its UID is looked for
// on the server by its Message-ID: found, the server's copy takes its place
// and wakes; not there, the snooze is dropped; a failed look tries again later.
TEST_F(SnoozesTest, ACopyWithoutUIDIsLookedForOnTheServerAndWhatIsFoundWakesInItsPlace)
{
    struct Case {
        const char *name;
        bool onServer;
        bool fails;
        bool wakes;
        bool waitsAgain;
    };
    const QList<Case> cases = {
        {"found", true, false, true, false},
        {"not on the server", false, false, false, false},
        {"the look fails", true, true, false, true},
    };
    const QString id = QStringLiteral("<later@example.com>");
    RemoteMessage remote;
    remote.uid = 31;
    remote.messageID = id;
    remote.subject = QStringLiteral("Later");
    const QString foundID = listedMessage(remote, snoozed).id();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        snoozes.reset();
        cache = std::make_unique<MailCache>(dir.path() + QStringLiteral("/found ") + QString::fromLatin1(c.name), false);
        later.clearRetries();
        snoozes = make();
        stored.clear();
        woke.clear();
        session->lookups.clear();
        session->found = c.onServer ? QList<RemoteMessage>{remote} : QList<RemoteMessage>();
        session->lookupFailure = c.fails ? std::make_exception_ptr(MailServiceError::timedOut()) : nullptr;
        due(id);
        stored.update(*stored.slotOf(id), [](MailMessageFields &f) { f.uid.reset(); });

        runTask(snoozes->runDue(Date::now()));
        EXPECT_EQ(session->lookups, QStringList{id + QStringLiteral(" @ ") + snoozed.path});
        EXPECT_EQ(woke.size(), c.wakes ? 1 : 0);
        EXPECT_EQ(snoozes->records().size(), c.waitsAgain ? 1 : 0);
        EXPECT_EQ(folderOf(id), c.wakes ? std::nullopt : std::optional<QString>(snoozed.id()));
        EXPECT_EQ(folderOf(foundID), c.wakes ? std::optional<QString>(inbox.id()) : std::nullopt);
    }
}

TEST_F(SnoozesTest, RecordsFromAnotherDeviceMergeByKeyAndRemovedOnesLoseTheirRows)
{
    const Snooze own = due(QStringLiteral("<own@example.com>"));
    Snooze changed = own;
    changed.until = own.until.addingSeconds(3600);
    const Snooze other{QStringLiteral("a"), QStringLiteral("<other@example.com>"), Date::now().addingSeconds(60),
                       QStringLiteral("INBOX"), QStringLiteral("Other")};
    snoozes->save({changed, other}, {});
    ASSERT_EQ(snoozes->records().size(), 2);
    EXPECT_EQ(snoozes->records().first(), changed);
    EXPECT_EQ(rows(), 2);
    snoozes->save({}, {own.id()});
    EXPECT_EQ(snoozes->records(), QList<Snooze>{other});
    EXPECT_EQ(cache->loadSnoozes(), QList<Snooze>{other});
}

} // namespace
} // namespace qb::test
