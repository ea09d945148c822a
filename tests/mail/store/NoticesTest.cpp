// The error line and toasts on their own, over a real directory and stored
// messages, with the inbox watch scripted: each
// part is told once per real change, clearing the line clears its help and
// kind, failures go on the line or only into reports by their kind, a crowded
// server stops the watch once per pause, and a report outliving the owner
// names no private words.

#include "StoreFixture.h"

#include "mail/database/MailCache.h"
#include "mail/model/BackendError.h"
#include "mail/model/MailErrors.h"
#include "mail/store/MailStore.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoreSignals.h"
#include "mail/store/WatchLinks.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/Error.h"

#include <QAbstractSocket>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace qb::test {
namespace {

using store::ErrorKind;
using Part = Notices::Part;

struct NoticesScene {
    StoreSignals storeSignals;   // what the notices announce, kept in `told`
    MailAccount account = makeAccount("a", "ann@example.com");
    store::StoreHooks hooks;
    QList<Part> told;
    QList<store::ErrorReport> reports;
    // The watches a crowded server pauses, as the notices call them.
    struct Watches : CrowdedWatches {
        void stopWatching(const QString &accountID) override { stopped.append(accountID); }
        QStringList stopped;
    } watches;
    StoreDirectory directory;
    StoredMessages messages;
    std::unique_ptr<Notices> notices;

    NoticesScene()
    {
        hooks.onErrorReport = [this](const store::ErrorReport &report) { reports.append(report); };
        directory.setAccounts({account});
        // Four folders, one of them with two messages.
        directory.setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox, "INBOX"),
                              makeFolder("a/Sent", "a", MailFolder::Role::sent, "Sent"),
                              makeFolder("a/Work", "a", MailFolder::Role::custom, "Work"),
                              makeFolder("a/Trips", "a", MailFolder::Role::custom, "Trips")});
        messages.append(makeMessage("a/INBOX", 1, "a"));
        messages.append(makeMessage("a/INBOX", 2, "a"));
        QObject::connect(&storeSignals, &StoreSignals::changed, [this](Part part) { told.append(part); });
        notices = std::make_unique<Notices>(storeSignals, directory, messages, hooks);
        notices->pauseThrough(&watches);
    }
};

TEST(NoticesTest, EachPartIsToldOncePerChangeAndClearingTheLineClearsItsHelpAndKind)
{
    NoticesScene scene;
    Notices &n = *scene.notices;
    n.setError(QString("Boom"), ErrorKind::notice);
    n.setError(QString("Boom"), ErrorKind::notice);
    n.setLastErrorHelp(SignInFailure::Help{"Help", QUrl("https://x.example")});
    EXPECT_EQ(scene.told, (QList<Part>{Part::lastError, Part::lastErrorKind, Part::lastErrorHelp}));

    scene.told.clear();
    n.setLastError(std::nullopt);
    EXPECT_FALSE(n.lastErrorHelp());
    EXPECT_EQ(n.lastErrorKind(), ErrorKind::problem);
    EXPECT_EQ(scene.told, (QList<Part>{Part::lastError, Part::lastErrorHelp, Part::lastErrorKind}));

    // A toast is taken off only by its own id: a later one stays.
    scene.told.clear();
    n.noticeCopied("the code");
    const QUuid first = n.notice()->id;
    n.savedAttachmentsNotice(QUrl::fromLocalFile("/tmp/Downloads/a.pdf"), 1);
    EXPECT_EQ(n.notice()->text, "Saved to Downloads");
    n.dismissNotice(first);
    ASSERT_TRUE(n.notice());
    n.dismissNotice(n.notice()->id);
    EXPECT_FALSE(n.notice());
    EXPECT_EQ(scene.told, (QList<Part>{Part::notice, Part::notice, Part::notice}));
}

TEST(NoticesTest, FailuresGoOnTheLineOrOnlyIntoReportsByTheirKind)
{
    struct Case {
        const char *name;
        std::function<void(Notices &, const std::exception &)> take;
        std::exception_ptr error;
        bool onLine;
        int reports;   // -1: none; else whether the one report was shown
    };
    const auto shown = [](Notices &n, const std::exception &e) { n.showError("Couldn't", e, QString("a"), "op()"); };
    const auto logged = [](Notices &n, const std::exception &e) { n.logQuietFailure("Couldn't", e, QString("a"), "op()"); };
    const auto network = std::make_exception_ptr(BackendError::socket(QAbstractSocket::RemoteHostClosedError, "closed"));
    const auto lasting = std::make_exception_ptr(MailServiceError::invalidFolderName());
    const auto passing = std::make_exception_ptr(MailServiceError::messageNotFound());
    const auto cancelled = std::make_exception_ptr(CancelledError());
    const QList<Case> cases = {
        {"shown lasting", shown, lasting, true, 1},
        {"shown passing", shown, passing, false, 0},
        {"shown network", shown, network, false, -1},
        {"shown cancelled", shown, cancelled, false, -1},
        {"logged lasting", logged, lasting, true, 1},
        {"logged passing", logged, passing, false, 0},
        {"logged network", logged, network, false, 0},
        {"logged cancelled", logged, cancelled, false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NoticesScene scene;
        try {
            std::rethrow_exception(c.error);
        } catch (const std::exception &e) {
            ASSERT_EQ(isPermanentFailure(e), c.onLine);
            c.take(*scene.notices, e);
        }
        EXPECT_EQ(scene.notices->lastError().has_value(), c.onLine);
        if (c.onLine) {
            EXPECT_TRUE(scene.notices->lastError()->startsWith("Couldn't: "));
        }
        ASSERT_EQ(scene.reports.size(), c.reports < 0 ? 0 : 1);
        if (c.reports >= 0) {
            EXPECT_EQ(scene.reports[0].shown, c.reports == 1);
            EXPECT_EQ(scene.reports[0].operation, "op()");
            EXPECT_EQ(scene.reports[0].account->id, "a");
        }
    }
}

TEST(NoticesTest, ACrowdedServerStopsTheWatchOncePerPauseAndReportsTellTheHoldings)
{
    NoticesScene scene;
    Notices &n = *scene.notices;
    n.noteCrowded("a", MailServiceError::sendFailed("Too many simultaneous connections"));
    n.noteCrowded("a", MailServiceError::throttled("imap.x", Date::now()));
    EXPECT_TRUE(n.isCrowded("a"));
    EXPECT_FALSE(n.isCrowded("b"));
    EXPECT_EQ(scene.watches.stopped, QStringList{"a"});

    // Only a limiting server's report carries what the account holds.
    n.reportError(MailServiceError::throttled("imap.x", Date::now()), "t()", scene.account, false, true);
    n.reportError(MailServiceError::timedOut(), "u()", scene.account, false, true);
    ASSERT_EQ(scene.reports.size(), 2);
    EXPECT_EQ(scene.reports[0].extras.value("folders").toInt(), 4);
    EXPECT_EQ(scene.reports[0].extras.value("messages").toInt(), 2);
    EXPECT_EQ(scene.reports[0].extras.value("accounts").toInt(), 1);
    EXPECT_FALSE(scene.reports[1].extras.contains("folders"));

    // The words are asked when the report is read, which may be after the owner went.
    const QStringList words = scene.reports[0].privateWords();
    EXPECT_TRUE(words.contains("ann@example.com"));
    EXPECT_TRUE(words.contains("Work"));
    scene.notices.reset();
    EXPECT_TRUE(scene.reports[0].privateWords().isEmpty());
}

// A full disk is said once on the error line, whatever else fails meanwhile
// and even after the person dismissed it; its end is said by a toast and
// takes the line down only while the line still says it.
TEST(NoticesTest, AFullDiskIsSaidOnceAndItsEndToo)
{
    const struct {
        const char *what;
        std::function<void(Notices &)> meanwhile;
        std::optional<QString> lineAfter;
    } cases[] = {
        {"nothing else", [](Notices &) {}, std::nullopt},
        {"dismissed", [](Notices &n) { n.setLastError(std::nullopt); }, std::nullopt},
        {"another error", [](Notices &n) { n.setError(QStringLiteral("Couldn't archive"), ErrorKind::problem); },
         QStringLiteral("Couldn't archive")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        NoticesScene scene;
        Notices &n = *scene.notices;
        n.noteDiskFull(Notices::DiskUse::mail, true);
        EXPECT_TRUE(n.diskIsFull());
        EXPECT_EQ(n.lastError(), Notices::diskFullText());
        EXPECT_TRUE(n.lastError()->contains(u"disk is full"));
        EXPECT_TRUE(n.lastError()->contains(u"not being saved"));
        EXPECT_EQ(n.lastErrorKind(), ErrorKind::problem);
        c.meanwhile(n);
        scene.told.clear();
        n.noteDiskFull(Notices::DiskUse::mail, true);
        EXPECT_TRUE(scene.told.isEmpty()) << "said again";
        n.noteDiskFull(Notices::DiskUse::mail, false);
        EXPECT_FALSE(n.diskIsFull());
        EXPECT_EQ(n.lastError(), c.lineAfter);
        ASSERT_TRUE(n.notice());
        EXPECT_EQ(n.notice()->text, Notices::diskRoomAgainText());
        EXPECT_EQ(n.notice()->kind, store::Notice::Kind::done);
        scene.told.clear();
        n.noteDiskFull(Notices::DiskUse::mail, false);
        EXPECT_TRUE(scene.told.isEmpty());
    }
}

// The mail cache and the settings file both find the disk full: it is over
// only when neither does.
TEST(NoticesTest, AFullDiskIsOverWhenNothingFindsItFull)
{
    NoticesScene scene;
    Notices &n = *scene.notices;
    n.noteDiskFull(Notices::DiskUse::settings, true);
    n.noteDiskFull(Notices::DiskUse::mail, true);
    EXPECT_EQ(n.lastError(), Notices::diskFullText());
    n.noteDiskFull(Notices::DiskUse::mail, false);
    EXPECT_TRUE(n.diskIsFull());
    EXPECT_EQ(n.lastError(), Notices::diskFullText());
    EXPECT_FALSE(n.notice());
    n.noteDiskFull(Notices::DiskUse::settings, false);
    EXPECT_FALSE(n.diskIsFull());
    EXPECT_FALSE(n.lastError());
    ASSERT_TRUE(n.notice());
    EXPECT_EQ(n.notice()->text, Notices::diskRoomAgainText());
}

class NoticesStoreTest : public StoreTest {};

// The store hears the cache: a write the disk has no room for puts the
// sentence on the window's error line, and the first write with room takes it down.
TEST_F(NoticesStoreTest, TheStoreSaysWhatItsCacheFindsOfTheDisk)
{
    MailStore &s = makeStore(true);
    const QString file = cache->root() + QLatin1Char('/') + MailCache::fileName;
    const auto run = [&](const char *sql) {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
        // The store's own connection may be writing as it starts: wait for its lock.
        sqlite3_busy_timeout(db, 60000);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(db);
    };
    // As SQLite fails a write on a full disk.
    run("CREATE TRIGGER full_disk BEFORE INSERT ON later BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
    EXPECT_FALSE(cache->saveLaterJsonBlocking(QJsonObject{{QStringLiteral("k"), 1}}, MailCache::LaterKind::draft,
                                              QStringLiteral("one")));
    ASSERT_TRUE(waitUntil([&] { return s.notices().lastError() == Notices::diskFullText(); }));
    run("DROP TRIGGER full_disk;");
    EXPECT_TRUE(cache->saveLaterJsonBlocking(QJsonObject{{QStringLiteral("k"), 1}}, MailCache::LaterKind::draft,
                                             QStringLiteral("one")));
    ASSERT_TRUE(waitUntil([&] { return !s.notices().diskIsFull(); }));
    EXPECT_FALSE(s.notices().lastError());
    ASSERT_TRUE(s.notices().notice());
    EXPECT_EQ(s.notices().notice()->text, Notices::diskRoomAgainText());
}

} // namespace
} // namespace qb::test
