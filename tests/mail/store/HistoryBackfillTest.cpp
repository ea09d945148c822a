// The history backfill on its own, over real settings, sync state, notices,
// watches and bodies, a scripted listing and older mail (a small message
// table, accounts and a session) and a temporary mail database:
// each step works on the first folder of each ready account that needs
// listing, older mail or text, and a failed step rests its folder.

#include "HistoryFixture.h"
#include "SmallOwners.h"

#include "mail/settings/MailPreferences.h"
#include "mail/database/MailCache.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/HistoryBackfill.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"

#include "platform/userdefaults/UserDefaults.h"

#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

constexpr double day = 86400;

// The store side, the session and the database of one backfill.
struct Scene {
    QTemporaryDir dir;
    std::unique_ptr<MailCache> cache = std::make_unique<MailCache>(dir.path() + QStringLiteral("/Mail"), false);
    QThreadPool pool;
    StoreTuning tuning;
    StoredMessages messages;
    QList<MailAccount> accounts{makeAccount("a", "ann@example.com"), makeAccount("b", "bob@example.com")};
    QList<MailFolder> folders{makeFolder("a/INBOX", "a", MailFolder::Role::inbox, QStringLiteral("INBOX")),
                              makeFolder("a/Sent", "a", MailFolder::Role::sent, QStringLiteral("Sent")),
                              makeFolder("b/INBOX", "b", MailFolder::Role::inbox, QStringLiteral("INBOX"))};
    // The chosen history, three months.
    UserDefaults defaults{dir.path() + QStringLiteral("/defaults.json")};
    std::unique_ptr<MailPreferences> prefs = chosenHistory(defaults);
    bool networkCosts = false;
    store::StoreHooks hooks = costly(networkCosts);
    // Which folders are listed (all, as the scene begins), their totals and
    // which accounts are ready (both).
    UntoldSyncState syncTells;
    FolderSyncState listing{syncTells};
    bool begun = false;
    QHash<QString, std::shared_ptr<HistorySession>> sessions{{"a", std::make_shared<HistorySession>()},
                                                             {"b", std::make_shared<HistorySession>()}};
    bool reloads = true;
    bool olderComes = true;
    QStringList asked;   // "reload a/INBOX", "older a/INBOX 100", "previews a/INBOX 100"
    QSet<QString> owedPreviews;   // folders whose walked pages still owe previews
    StoreDirectory directory{prefs.get()};
    ChosenMailbox chosen{directory, Mailbox::allInboxes()};
    ChangesUnderway underway;   // none of our own changes landing
    ShownNotices notices{directory};   // no account crowded
    BackgroundTasks background;
    LaterTimer later;           // nothing due later
    InboxWatches watches{StoreGround{background, directory, messages, listing, tuning, notices.owner, underway}, later};   // not away
    // Keeps fetched text in the database.
    MoveUndo fetches;   // body fetches go once, without retries
    CommitsInto dropped;   // filled bodies stay out of the messages
    BodyLoader bodies{dropped, StoreGround{background, directory, messages, listing, tuning, notices.owner, underway},
                      cache.get(), &pool, chosen.owner, watches, unpaused(fetches)};

    // The listing and older mail answer as `reloads` and `olderComes` say;
    // the backfill asks quietly, as backfilling.
    struct Asks : FolderReloads, OlderPages {
        explicit Asks(Scene &scene) : scene(scene) {}
        QCoro::Task<bool> reload(QString id, bool quietly, bool, std::function<void()>) override
        {
            scene.asked.append("reload " + id + (quietly ? "" : " loudly"));
            co_return scene.reloads;
        }
        QCoro::Task<bool> loadOlder(QString id, int limit, bool backfilling) override
        {
            scene.asked.append(QStringLiteral("older %1 %2%3").arg(id).arg(limit).arg(backfilling ? "" : " shown"));
            co_return scene.olderComes;
        }
        bool owesPreviews(const QString &id) const override { return scene.owedPreviews.contains(id); }
        QCoro::Task<void> loadOwedPreviews(QString id, int most) override
        {
            scene.asked.append(QStringLiteral("previews %1 %2").arg(id).arg(most));
            scene.owedPreviews.remove(id);
            co_return;
        }
        Scene &scene;
    } asks{*this};
    std::unique_ptr<HistoryBackfill> backfill = make();

    std::unique_ptr<HistoryBackfill> make()
    {
        directory.setAccounts(accounts);
        directory.setFolders(folders);
        for (auto it = sessions.cbegin(); it != sessions.cend(); ++it)
            directory.putSession(it.key(), it.value());
        if (!std::exchange(begun, true)) {
            listing.setLoadedFolders({"a/INBOX", "a/Sent", "b/INBOX"});
            for (const MailAccount &a : std::as_const(accounts))
                listing.setStatus(a.id, store::AccountStatus::ready());
        }
        return std::make_unique<HistoryBackfill>(
            BackfillSteps{asks, asks, bodies},
            StoreGround{background, directory, messages, listing, tuning, notices.owner, underway}, chosen.owner,
            watches, hooks, cache.get(), &pool);
    }

    static std::unique_ptr<MailPreferences> chosenHistory(UserDefaults &defaults)
    {
        auto prefs = std::make_unique<MailPreferences>(defaults);
        prefs->setMailHistory(QStringLiteral("3m"));
        return prefs;
    }

    static store::StoreHooks costly(const bool &costs)
    {
        store::StoreHooks hooks;
        hooks.isNetworkCostly = [&costs] { return costs; };
        return hooks;
    }

    // A read message `daysAgo` old.
    void old(const QString &folderID, quint32 uid, double daysAgo, bool unread = false)
    {
        messages.append(makeMessage(folderID, uid, folderID.section('/', 0, 0), 0, [&](MailMessageFields &f) {
            f.date = Date::now().addingSeconds(-daysAgo * day);
            f.isUnread = unread;
        }));
    }

    // The messages whose text the database keeps, once its writes are done.
    QStringList bodiesCached() const
    {
        cache->waitForQueue();
        QStringList ids;
        messages.forEach([&](StoredMessages::Slot, const MailMessage &m) {
            if (cache->body(m))
                ids.append(m.id());
        });
        return ids;
    }

    // Every history folder holds all its mail, its text included.
    void settled()
    {
        for (const QString &id : {QStringLiteral("a/INBOX"), QStringLiteral("a/Sent"), QStringLiteral("b/INBOX")})
            listing.setTotal(id, qint64(messages.inFolder(id).size()));
    }
};

class HistoryBackfillTest : public ::testing::Test, public Scene {};

TEST_F(HistoryBackfillTest, TheWindowsEdgeLeavesOutMessagesKeptInViewForAnotherReason)
{
    old("a/INBOX", 50, 10);
    old("a/INBOX", 10, 20, true);   // unread
    old("a/INBOX", 5, 30);          // selected
    chosen.owner.setSelection({"a/INBOX|5"});
    EXPECT_EQ(backfill->oldestLoadedUID("a/INBOX"), 50u);
    listing.setTotal("a/INBOX", 500);
    const Date now = Date::now();
    EXPECT_TRUE(backfill->needsOlder("a/INBOX", now.addingSeconds(-15 * day)));    // the edge is 10 days old
    EXPECT_FALSE(backfill->needsOlder("a/INBOX", now.addingSeconds(-5 * day)));    // past the cutoff already
    listing.setTotal("a/INBOX", 3);
    EXPECT_FALSE(backfill->needsOlder("a/INBOX", now.addingSeconds(-15 * day)));   // the server holds no more
    chosen.owner.setSelection({});
    messages.clear();
    old("a/INBOX", 7, 10, true);    // only messages kept in view: the lowest of them
    EXPECT_EQ(backfill->oldestLoadedUID("a/INBOX"), 7u);
}

TEST_F(HistoryBackfillTest, EachStepWorksOnTheFirstFolderInNeedOfEachReadyAccount)
{
    struct Case {
        const char *name;
        std::function<void(Scene &)> arrange;
        bool worked;
        QStringList asked;
        QStringList cached;
    };
    const QList<Case> cases = {
        {"an unlisted folder is listed first",
         [](Scene &t) { t.listing.forgetLoaded("a/INBOX"); t.settled(); }, true, {"reload a/INBOX"}, {}},
        {"older mail below the window, then its text",
         [](Scene &t) {
             t.settled();
             t.old("a/Sent", 40, 5);
             t.listing.setTotal("a/Sent", 100);
             t.sessions["a"]->serverBodies["Sent"][40] = RemoteBody{QStringLiteral("hello"), {}, {}};
         },
         true, {"older a/Sent 100"}, {"a/Sent|40"}},
        {"text alone", [](Scene &t) { t.old("b/INBOX", 3, 5); t.settled(); }, true, {}, {"b/INBOX|3"}},
        {"the previews a walk's pages owe, before their text",
         [](Scene &t) {
             t.old("b/INBOX", 3, 5);
             t.settled();
             t.owedPreviews.insert("b/INBOX");
         },
         true, {"previews b/INBOX 100"}, {}},
        {"text older than the chosen history is left", [](Scene &t) { t.old("b/INBOX", 3, 200); t.settled(); },
         false, {}, {}},
        {"accounts not ready are passed over",
         [](Scene &t) {
             t.listing.setLoadedFolders({});
             t.listing.setStatus("a", store::AccountStatus::connecting());
         }, true, {"reload b/INBOX"}, {}},
        {"nothing on a costly network",
         [](Scene &t) { t.listing.setLoadedFolders({}); t.networkCosts = true; }, false, {}, {}},
        {"nothing while asleep", [](Scene &t) { t.listing.setLoadedFolders({}); t.watches.setAway(true); }, false,
         {}, {}},
        {"nothing without a chosen history", [](Scene &t) { t.listing.setLoadedFolders({}); t.prefs->setMailHistory({}); },
         false, {}, {}},
    };
    for (const Case &c : cases) {
        Scene t;
        t.sessions["b"]->serverBodies["INBOX"][3] = RemoteBody{QStringLiteral("hi"), {}, {}};
        c.arrange(t);
        EXPECT_EQ(runTask(t.backfill->step()), c.worked) << c.name;
        EXPECT_EQ(t.asked, c.asked) << c.name;
        EXPECT_EQ(t.bodiesCached(), c.cached) << c.name;
        EXPECT_TRUE(t.backfill->rests().isEmpty()) << c.name;
    }
}

TEST_F(HistoryBackfillTest, AFailedStepRestsItsFolderForTheRetryTime)
{
    listing.forgetLoaded("a/INBOX");
    settled();
    reloads = false;
    EXPECT_TRUE(runTask(backfill->step()));
    EXPECT_TRUE(backfill->rests().contains("a/INBOX"));
    EXPECT_TRUE(runTask(backfill->step()));   // still work to do, but the folder rests
    EXPECT_EQ(asked, QStringList{"reload a/INBOX"});

    tuning.historyRetry = 0s;   // a rest that has run out
    auto again = make();
    reloads = false;
    EXPECT_TRUE(runTask(again->step()));
    EXPECT_TRUE(runTask(again->step()));
    EXPECT_EQ(asked.size(), 3);
    reloads = true;
    EXPECT_TRUE(runTask(again->step()));
    EXPECT_FALSE(again->rests().contains("a/INBOX"));   // a success ends the rest
}

TEST_F(HistoryBackfillTest, TextComesInBatchesThatSettleTheirMessages)
{
    for (quint32 uid = 1; uid <= 30; ++uid)
        old("b/INBOX", uid, 5);
    settled();
    EXPECT_TRUE(runTask(backfill->step()));
    EXPECT_EQ(sessions["b"]->prefetchAsked.size(), 1);
    EXPECT_EQ(sessions["b"]->prefetchAsked.first().size(), 20);   // the first batch is the largest
    EXPECT_EQ(backfill->textSettled().size(), 20);
    EXPECT_EQ(backfill->textBatches().value("b/INBOX"), 20);      // a quick answer keeps it so
    EXPECT_EQ(backfill->textCandidates(folders[2], Date::now().addingSeconds(-92 * day)).size(), 10);
}

} // namespace
} // namespace qb::test
