// The error line and toasts on their own, over a real directory and stored
// messages, with the inbox watch scripted: each
// part is told once per real change, clearing the line clears its help and
// kind, failures go on the line or only into reports by their kind, a crowded
// server stops the watch once per pause, and a report outliving the owner
// names no private words.

#include "StoreFixture.h"

#include "mail/model/BackendError.h"
#include "mail/model/MailErrors.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoreSignals.h"
#include "mail/store/WatchLinks.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/Error.h"

#include <QAbstractSocket>
#include <gtest/gtest.h>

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

} // namespace
} // namespace qb::test
