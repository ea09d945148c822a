// Folder reloads through a scripted session: the incremental road, tries
// again by kind of failure, the stuck-listing watchdog, how failures are
// shown, counted and cleared, and the work that follows a listing.

#include "ReloadFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

#include "mail/model/LabelKeyword.h"
#include "mail/model/MailErrors.h"
#include "mail/store/FolderListing.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/KeywordLabels.h"
#include "mail/store/LoadTrouble.h"
#include "mail/store/Notices.h"
#include "mail/store/ServerListing.h"
#include "mail/store/FlagWrites.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

FolderPage page(quint32 uidValidity, QList<RemoteMessage> messages, qint64 total,
                std::optional<quint64> modSeq = std::nullopt)
{
    FolderPage p;
    p.uidValidity = uidValidity;
    p.messages = std::move(messages);
    p.total = total;
    p.highestModSeq = modSeq;
    return p;
}

} // namespace

class ReloadTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        makeStore(true);
        standardAccounts();
        session = std::make_shared<ReloadSession>();
        store->sessions().put("a", session);
        StoreTuning tuning = store->tuning();
        tuning.loadRetryDelays = {1ms, 1ms, 1ms};
        store->setTuning(tuning);
    }
    QStringList folderIDs(const QString &folderID)
    {
        QStringList out;
        for (const auto s : store->storedMessages().inFolder(folderID))
            out.append(store->storedMessages().at(s).id());
        return out;
    }
    MailFolder inbox() { return *store->directory().folder("a/INBOX"); }
    std::shared_ptr<ReloadSession> session;
};

TEST_F(ReloadTest, AKnownFolderIsListedByItsChangesAndFullFlagReadsFollowTheRules)
{
    MailStore &s = *store;
    RemoteMessage bare = makeRemote(4, QString(), QString());
    bare.messageID.reset();
    bare.date = Date::fromSecondsSince1970(-10);
    session->pages["Archive"] = {page(9, {makeRemote(5, "Five"), makeRemote(4, "Four"), makeRemote(3, "Three")}, 3, 100)};
    session->pages["Archive"].first().messages[1] = bare;
    ASSERT_TRUE(runTask(s.folderListing().reload("a/Archive")));
    EXPECT_EQ(folderIDs("a/Archive"), (QStringList{"a/Archive|5", "a/Archive|4", "a/Archive|3"}));

    // The server: 6 arrived, 5 was read and starred elsewhere, 3 was deleted.
    FolderChanges changes;
    changes.newMessages = {makeRemote(6, "Six")};
    changes.flags[5] = MessageFlags{false, true, {}};
    changes.vanished = {3};
    changes.total = 3;
    changes.highestModSeq = 120;
    session->changeAnswers["Archive"] = {changes, changes};
    RemoteMessage four = makeRemote(4, "Four, told again");
    session->relistable[4] = four;
    ASSERT_TRUE(runTask(s.folderListing().reload("a/Archive")));

    ASSERT_EQ(session->changesAsked.size(), 1);
    const auto &asked = session->changesAsked.first();
    EXPECT_EQ(asked.since, 5u);
    EXPECT_EQ(asked.known, (MailSession::UIDs{5, 4, 3}));
    EXPECT_EQ(asked.uidValidity, 9u);
    EXPECT_EQ(asked.modSeq, std::optional<quint64>(100));   // listed this launch: the MODSEQ goes along
    EXPECT_EQ(asked.limit, 500);
    EXPECT_EQ(session->listingsAsked, QStringList{"Archive"});   // no fresh listing
    EXPECT_EQ(folderIDs("a/Archive"), (QStringList{"a/Archive|5", "a/Archive|4", "a/Archive|6"}));
    const MailMessage five = *s.message("a/Archive|5");
    EXPECT_FALSE(five->isUnread);
    EXPECT_TRUE(five->isFlagged);
    EXPECT_EQ(s.message("a/Archive|4").value()->subject, "Four, told again");   // a bare entry is listed again
    EXPECT_EQ(session->relistAsked, (QList<MailSession::UIDs>{{4}}));
    EXPECT_EQ(s.folderSyncState().totals().value("a/Archive"), 3);

    // Listed again: the bare entry is not asked for a second time.
    ASSERT_TRUE(runTask(s.folderListing().reload("a/Archive")));
    EXPECT_EQ(session->relistAsked.size(), 1);

    // Too many new messages list the folder afresh.
    FolderChanges flood;
    for (quint32 uid = 100; uid < 600; ++uid)
        flood.newMessages.append(makeRemote(uid, "Flood"));
    session->changeAnswers["Archive"] = {flood};
    session->pages["Archive"] = {page(9, {makeRemote(599, "Newest")}, 600, 130)};
    ASSERT_TRUE(runTask(s.folderListing().reload("a/Archive")));
    EXPECT_EQ(session->listingsAsked.size(), 2);
    EXPECT_TRUE(s.message("a/Archive|599"));

    // The choice of MODSEQ: none for a folder not listed this launch (every
    // flag is read); big folders get their full read when it falls due.
    const auto now = ContinuousClock::now();
    s.folderSyncState().setModSeq("x", 7);
    EXPECT_EQ(s.serverListing().changesModSeq("x", 10, now), std::nullopt);
    EXPECT_EQ(s.serverListing().changesModSeq("x", 1001, now), std::optional<quint64>(7));
    ASSERT_TRUE(s.serverListing().everyFlagDue().contains("x"));
    EXPECT_EQ(s.serverListing().changesModSeq("x", 1001, now + 599s), std::optional<quint64>(7));
    EXPECT_EQ(s.serverListing().changesModSeq("x", 1001, now + 600s), std::nullopt);
    EXPECT_EQ(s.serverListing().changesModSeq("x", 1001, now + 601s), std::optional<quint64>(7));   // due again an hour later
    EXPECT_EQ(s.serverListing().changesModSeq("unknown", 10, now), std::nullopt);
}

TEST_F(ReloadTest, FailedTriesAreTriedAgainByTheirKind)
{
    MailStore &s = *store;
    // Failures are told apart by what the session's error says.
    const auto offline = failure(MailServiceError::sendFailed("No route to host"));
    const auto untrusted = failure(MailServiceError::sendFailed("certificate verify failed"));
    const auto unknownHost = failure(MailServiceError::sendFailed("DNS error: UnknownHost"));
    struct Case {
        const char *name;
        QList<std::exception_ptr> throws;
        bool retries;
        int tries;
        int resets;
        bool listed;
    };
    const QList<Case> cases = {
        {"time-out without retries: one reset, passed up", {failure(MailServiceError::timedOut())}, false, 1, 1, false},
        {"two time-outs: two resets, one wait",
         {failure(MailServiceError::timedOut()), failure(MailServiceError::timedOut())}, true, 2, 2, false},
        {"a time-out then an answer", {failure(MailServiceError::timedOut())}, true, 2, 1, true},
        {"unknown host: tried after each pause", QList<std::exception_ptr>(4, unknownHost), true, 4, 0, false},
        {"offline, then back", {offline, offline}, true, 3, 0, true},
        {"refused: never again", {failure(MailServiceError::sendFailed("Connection refused"))}, true, 1, 0, false},
        {"untrusted certificate: never again", {untrusted}, true, 1, 0, false},
        {"authenticated but not connected: once more over a fresh connection",
         {failure(MailServiceError::sendFailed("Authenticated but NOT connected")),
          failure(MailServiceError::sendFailed("authenticated but not connected"))},
         true, 2, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        session->listingsAsked.clear();
        session->resets = 0;
        session->listingThrows = c.throws;
        session->pages["Drafts"] = {page(1, {makeRemote(1, "Draft")}, 1)};
        s.folderSyncState().setUIDValidity("a/Drafts", std::nullopt);
        const bool listed = runTask(s.folderListing().reload("a/Drafts", true, c.retries));
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(session->listingsAsked.size(), c.tries);
        EXPECT_EQ(session->resets, c.resets);
        session->listingThrows.clear();
    }
    const auto counts = session->counters->snapshot();
    EXPECT_GT(counts.count("asked_fresh_timeout"), 0u);
    EXPECT_GT(counts.count("asked_fresh_refused"), 0u);

    // A time-out while older mail of the account loads leaves the connection alone.
    s.folderSyncState().setLoadingOlder({"a/Archive"});
    session->resets = 0;
    session->listingThrows = {failure(MailServiceError::timedOut())};
    EXPECT_FALSE(runTask(s.folderListing().reload("a/Drafts", true, false)));
    EXPECT_EQ(session->resets, 0);
}

// A folder the server stays silent on, whose retry over fresh connections
// fails at once as well (the session leaves its flags alone for a while):
// both tries count, so the second such reload already says why.
TEST_F(ReloadTest, ARetryTheServerLeftUnansweredTooCountsAsAFailureOfTheSameWay)
{
    MailStore &s = *store;
    const auto silent = failure(MailServiceError::timedOut());
    for (int reload = 0; reload < 2; ++reload) {
        SCOPED_TRACE(reload);
        EXPECT_FALSE(s.notices().lastError());
        session->listingThrows = {silent, silent};
        EXPECT_FALSE(runTask(s.folderListing().reload("a/Archive", true, true)));
        EXPECT_EQ(session->listingThrows.size(), 0);
    }
    ASSERT_TRUE(s.notices().lastError());
    EXPECT_TRUE(s.notices().lastError()->startsWith("Couldn't load Archive (" + s.directory().account("a")->displayName() +
                                                    "): the server stopped answering"));
}

TEST_F(ReloadTest, ATryThatHangsEndsWithTheTimeLimitAndAStuckListingGetsFreshConnections)
{
    MailStore &s = *store;
    StoreTuning tuning = s.tuning();
    tuning.loadTimeout = 30ms;
    s.setTuning(tuning);
    session->hang = 5s;
    session->listingThrows = {failure(MailServiceError::sendFailed("never seen"))};
    EXPECT_FALSE(runTask(s.folderListing().reload("a/Spam", true, false)));
    EXPECT_EQ(session->resets, 1);   // the time-out gave the account a fresh connection
    EXPECT_TRUE(s.folderSyncState().loadingFolders().isEmpty());

    // A listing still running when the watchdog wakes: counted and reset.
    tuning = s.tuning();
    tuning.loadTimeout = 60s;
    tuning.stuckListingWait = 20ms;
    s.setTuning(tuning);
    session->hang = 300ms;
    session->resets = 0;
    session->pages["Spam"] = {page(1, {}, 0)};
    EXPECT_TRUE(runTask(s.folderListing().reload("a/Spam")));
    EXPECT_EQ(session->resets, 1);
    EXPECT_EQ(session->counters->snapshot().count("asked_fresh_stuck"), 1u);

    // One that ends in time is left alone.
    tuning = s.tuning();
    tuning.stuckListingWait = 200ms;
    s.setTuning(tuning);
    session->hang = 0ms;
    session->resets = 0;
    EXPECT_TRUE(runTask(s.folderListing().reload("a/Spam")));
    runTask(sleepFor(250ms));
    EXPECT_EQ(session->resets, 0);
}

TEST_F(ReloadTest, FailuresAreShownCountedOrKeptQuietByKind)
{
    MailStore &s = *store;
    QList<MailStore::ErrorReport> reports;
    s.hooks().onErrorReport = [&](const MailStore::ErrorReport &r) { reports.append(r); };
    const auto fail = [&](std::exception_ptr e, bool quietly) {
        session->listingThrows = {e};
        return runTask(s.folderListing().reload("a/Archive", quietly, false));
    };
    using U = MailServiceError::Unreachable;
    const auto noAnswer = failure(MailServiceError::unreachable("imap.example.com", 993, U::noAnswer));

    // Cancelled: nothing at all.
    EXPECT_FALSE(fail(failure(CancelledError()), false));
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_FALSE(s.loadTrouble().failed());

    // Through the time away: reported quietly, not counted.
    s.inboxWatches().setAway(true);
    fail(noAnswer, false);
    EXPECT_FALSE(s.loadTrouble().passing().contains("a/Archive"));
    s.inboxWatches().setAway(false);

    // Passing network trouble: counted, an empty failed load, nothing shown.
    fail(noAnswer, false);
    fail(noAnswer, false);
    EXPECT_EQ(s.loadTrouble().passing().value("a/Archive").count, 2);
    ASSERT_TRUE(s.loadTrouble().failed());
    EXPECT_TRUE(s.loadTrouble().failed()->message.isEmpty());
    EXPECT_FALSE(s.notices().lastError());

    // Lasting "authenticated but not connected" of a shown reload: the notice with its help.
    StoreTuning tuning = s.tuning();
    tuning.lastingTrouble = {3, 0s};
    s.setTuning(tuning);
    fail(failure(MailServiceError::sendFailed("Authenticated but not connected")), true);
    EXPECT_FALSE(s.notices().lastError());   // quiet reloads never show
    fail(failure(MailServiceError::sendFailed("Authenticated but not connected")), false);
    ASSERT_TRUE(s.notices().lastError());
    EXPECT_TRUE(s.notices().lastError()->startsWith("Couldn't load Archive (" + s.directory().account("a")->displayName() +
                                          "): Microsoft wouldn't open the mailbox over IMAP."));
    EXPECT_EQ(s.notices().lastErrorKind(), MailStore::ErrorKind::notice);
    ASSERT_TRUE(s.notices().lastErrorHelp());
    EXPECT_EQ(s.notices().lastErrorHelp()->title, "Outlook.com settings");
    EXPECT_EQ(s.loadTrouble().failed()->message, *s.notices().lastError());
    EXPECT_EQ(reports.last().extras.value("load_in_a_row").toInt(), 4);
    EXPECT_EQ(reports.last().extras.value("load_kind").toString(), "afresh");
    EXPECT_EQ(reports.last().extras.value("load_total").toInt(), -1);

    // The next good listing clears the run, the failed load and its text.
    session->pages["Archive"] = {page(2, {makeRemote(1, "One")}, 1)};
    EXPECT_TRUE(runTask(s.folderListing().reload("a/Archive")));
    EXPECT_FALSE(s.loadTrouble().passing().contains("a/Archive"));
    EXPECT_FALSE(s.loadTrouble().failed());
    EXPECT_FALSE(s.notices().lastError());

    // The server's limit: counted, never shown.
    fail(failure(MailServiceError::throttled("imap.example.com", Date::now().addingSeconds(60))), false);
    EXPECT_EQ(s.loadTrouble().passing().value("a/Archive").count, 1);
    EXPECT_FALSE(s.notices().lastError());
    EXPECT_TRUE(s.notices().isCrowded("a"));

    // Other failures: shown when permanent and not quiet.
    fail(failure(MailServiceError::signInRefused("bad password")), true);
    EXPECT_FALSE(s.notices().lastError());
    fail(failure(MailServiceError::sendFailed("odd answer")), false);
    EXPECT_FALSE(s.notices().lastError());
    fail(failure(MailServiceError::signInRefused("bad password")), false);
    ASSERT_TRUE(s.notices().lastError());
    EXPECT_TRUE(s.notices().lastError()->startsWith("Couldn't load Archive (" + s.directory().account("a")->displayName() + "): "));
    EXPECT_EQ(s.notices().lastErrorKind(), MailStore::ErrorKind::problem);
    s.notices().setLastError(std::nullopt);

    // A folder the server no longer has: told only while the folder list still holds it.
    const auto missing = failure(MailServiceError::sendFailed("Mailbox doesn't exist: Archive"));
    const int foldersListed = session->foldersListed;
    fail(missing, false);
    EXPECT_EQ(session->foldersListed, foldersListed + 1);   // an empty listing keeps the folders
    ASSERT_TRUE(s.notices().lastError());
    EXPECT_EQ(*s.notices().lastError(), "Couldn't open Archive: the server says it doesn't exist. It may have been renamed or "
                              "deleted in another app.");
    s.notices().setLastError(std::nullopt);
    session->folderList = {{"INBOX", "INBOX", MailFolder::Role::inbox, "/"}};
    fail(missing, false);
    EXPECT_FALSE(s.notices().lastError());
}

TEST_F(ReloadTest, LoadFailureTextsNameTheFolderTheServerAndTheRemedy)
{
    MailStore &s = *store;
    const MailFolder archive = *s.directory().folder("a/Archive");
    s.loadTrouble().show(archive, MailServiceError::sendFailed("DNS error: UnknownHost"),
                         MailStore::ErrorKind::problem);
    ASSERT_TRUE(s.notices().lastError());
    // Two accounts: the folder carries its account's name.
    EXPECT_TRUE(s.notices().lastError()->startsWith("Couldn't load Archive (" + s.directory().account("a")->displayName() + "): "));
    EXPECT_TRUE(s.notices().lastError()->endsWith("A VPN or a firewall may be keeping the app from it. The app keeps trying."));
    s.loadTrouble().show(archive, MailServiceError::sendFailed("Connection refused"), MailStore::ErrorKind::problem);
    EXPECT_FALSE(s.notices().lastError()->contains("VPN"));
    s.loadTrouble().show(archive, MailServiceError::sendFailed("certificate verify failed"),
                         MailStore::ErrorKind::problem);
    EXPECT_TRUE(s.notices().lastError()->endsWith("turn off its scanning of secure mail connections."));
    s.loadTrouble().show(archive, MailServiceError::throttled("imap.example.com", Date::now()),
                         MailStore::ErrorKind::problem);
    EXPECT_EQ(s.notices().lastErrorKind(), MailStore::ErrorKind::notice);

    // Lasting trouble of no known kind: the stale-folder notice with the account's host.
    s.loadTrouble().show(archive, MailServiceError::sendFailed("odd"), MailStore::ErrorKind::notice);
    EXPECT_EQ(*s.notices().lastError(), "Archive (" + s.directory().account("a")->displayName() + ") hasn't loaded for a while: " +
                                  s.directory().account("a")->server.host + " isn't answering. What is here stays, and the app keeps trying.");
    const MailFolder otherInbox = *s.directory().folder("b/INBOX");
    s.directoryChanges().setAccounts({s.directory().accounts().first()});
    s.loadTrouble().noticeStale(otherInbox);
    EXPECT_EQ(*s.notices().lastError(),
              "Inbox hasn't loaded for a while: the server isn't answering. What is here stays, and the app keeps trying.");
}

TEST_F(ReloadTest, NewMailAboveTheMarkIsAnnouncedAfterItsPreviewsAndTheWorkAfterItRunsInOrder)
{
    MailStore &s = *store;
    QStringList steps;
    // Heard beside the store's own owners, after them.
    struct Recorded final : AfterListing {
        Recorded(AfterListings &after, QStringList &steps) : after(after), steps(steps) { after.listen(this); }
        ~Recorded() { after.stopListening(this); }
        void announceNewMail(const QStringList &ids, const MailFolder &, std::optional<double> sinceRing) override
        {
            steps.append("announce " + ids.join(',') + (sinceRing ? "" : " without ring"));
        }
        void lookForLoginCodes(const QStringList &) override { steps.append("codes"); }
        QCoro::Task<void> loadLabels(QStringList ids, bool all) override
        {
            steps.append(QStringLiteral("labels %1%2").arg(ids.size()).arg(all ? " all" : ""));
            co_return;
        }
        AfterListings &after;
        QStringList &steps;
    } recorded(s.folderListing().afterListing(), steps);

    session->pages["INBOX"] = {page(5, {makeRemote(11, "Old unread"), makeRemote(10, "Old")}, 2)};
    ASSERT_TRUE(runTask(s.folderListing().reload("a/INBOX", false, false, [&] { steps.append("listed"); })));
    // The first listing sets the mark and announces nothing.
    EXPECT_EQ(s.folderListing().newMailMarks().at("a/INBOX"), (NewMailMark{5, 11}));
    EXPECT_EQ(prefs->newMailMarks().at("a/INBOX"), (NewMailMark{5, 11}));
    EXPECT_EQ(steps, (QStringList{"listed", "labels 2 all"}));
    EXPECT_EQ(session->previewsAsked, (QList<MailSession::UIDs>{{11, 10}}));

    steps.clear();
    session->previewsAsked.clear();
    RemoteMessage read = makeRemote(13, "Read already");
    read.isUnread = false;
    RemoteMessage later = makeRemote(14, "Later");
    RemoteMessage earlier = makeRemote(12, "Earlier");
    later.date = Date::fromSecondsSince1970(1700000100);
    earlier.date = Date::fromSecondsSince1970(1700000000);
    session->pages["INBOX"] = {page(5, {later, read, earlier, makeRemote(11, "Old unread"), makeRemote(10, "Old")}, 5)};
    session->previewAnswers[14] = RemotePreview{"later preview", false};
    session->previewAnswers[12] = RemotePreview{"earlier preview", true};
    ASSERT_TRUE(runTask(s.folderListing().reload("a/INBOX")));
    // New unread mail above the mark, oldest first; its previews come before the announcement.
    EXPECT_EQ(steps.first(), "announce a/INBOX|12,a/INBOX|14 without ring");
    EXPECT_EQ(session->previewsAsked.first(), (MailSession::UIDs{12, 14}));
    EXPECT_EQ(s.message("a/INBOX|14").value()->snippet, "later preview");
    EXPECT_TRUE(s.message("a/INBOX|12").value()->hasAttachments);
    EXPECT_EQ(steps.mid(1), (QStringList{"codes", "labels 5"}));
    EXPECT_EQ(s.folderListing().newMailMarks().at("a/INBOX"), (NewMailMark{5, 14}));

    // A listing of older messages only leaves the mark where it is: known
    // mail below it is never new again.
    steps.clear();
    session->pages["INBOX"] = {page(5, {makeRemote(11, "Old unread"), makeRemote(10, "Old")}, 5),
                               page(5, {makeRemote(13, "Read already"), makeRemote(12, "Earlier")}, 5)};
    ASSERT_TRUE(runTask(s.folderListing().reload("a/INBOX")));
    EXPECT_EQ(s.folderListing().newMailMarks().at("a/INBOX"), (NewMailMark{5, 14}));
    ASSERT_TRUE(runTask(s.folderListing().reload("a/INBOX")));
    EXPECT_FALSE(steps.join(' ').contains("announce")) << steps.join(' ').toStdString();

    // A new UIDVALIDITY resets the mark and announces nothing.
    steps.clear();
    session->pages["INBOX"] = {page(6, {makeRemote(3, "Three")}, 1)};
    ASSERT_TRUE(runTask(s.folderListing().reload("a/INBOX")));
    EXPECT_EQ(s.folderListing().newMailMarks().at("a/INBOX"), (NewMailMark{6, 3}));
    EXPECT_FALSE(steps.join(' ').contains("announce"));
    // Folders other than inboxes have no mark.
    EXPECT_TRUE(s.folderListing().newMailSince({makeRemote(50, "x")}, 1, *s.directory().folder("a/Sent")).isEmpty());
    EXPECT_FALSE(s.folderListing().newMailMarks().count("a/Sent"));
}

TEST_F(ReloadTest, PreviewsComeInGroupsAndAFailedGroupKeepsWhatCameBefore)
{
    MailStore &s = *store;
    QList<MailMessage> stored;
    for (quint32 uid = 1; uid <= 26; ++uid)
        stored.append(makeMessage("a/Archive", uid, "a"));
    put(stored);
    for (quint32 uid = 1; uid <= 26; ++uid)
        session->previewAnswers[uid] = RemotePreview{QStringLiteral("p%1").arg(uid), false};
    EXPECT_TRUE(runTask(s.folderListing().loadPreviews(stored, *s.directory().folder("a/Archive"), 1s, false)));
    ASSERT_EQ(session->previewsAsked.size(), 2);
    EXPECT_EQ(session->previewsAsked[0].size(), 25);
    EXPECT_EQ(session->previewsAsked[1], MailSession::UIDs{26});
    EXPECT_EQ(s.message("a/Archive|26").value()->snippet, "p26");

    // Messages with a preview or a body are not asked for again.
    session->previewsAsked.clear();
    EXPECT_TRUE(runTask(s.folderListing().loadPreviews(QList<MailMessage>{*s.message("a/Archive|1")}, *s.directory().folder("a/Archive"), 1s, false)));
    EXPECT_TRUE(session->previewsAsked.isEmpty());
    EXPECT_FALSE(runTask(s.folderListing().loadPreviews(stored, *s.directory().folder("b/INBOX"), 1s, false)));   // no session

    // A failed second group keeps the first group's previews and asks no more.
    QList<MailMessage> fresh;
    for (quint32 uid = 101; uid <= 160; ++uid) {
        fresh.append(makeMessage("a/Archive", uid, "a"));
        session->previewAnswers[uid] = RemotePreview{QStringLiteral("p%1").arg(uid), false};
    }
    put(fresh);
    session->previewsAsked.clear();
    session->previewQuestionsAnswered = 1;
    EXPECT_FALSE(runTask(s.folderListing().loadPreviews(fresh, *s.directory().folder("a/Archive"), 1s, true)));
    EXPECT_EQ(session->previewsAsked.size(), 2);
    EXPECT_EQ(s.message("a/Archive|125").value()->snippet, "p125");
    EXPECT_TRUE(s.message("a/Archive|126").value()->snippet.isEmpty());
}

// A session whose first preview question waits until the test lets it go,
// and which may change the store before it answers.
class GatedPreviewSession : public ReloadSession {
public:
    std::shared_ptr<Wakeup> gate;
    bool waiting = false;
    std::function<void()> beforeAnswer;
    QCoro::Task<std::map<UID, RemotePreview>> previews(UIDs uids, QString path) override
    {
        if (const std::shared_ptr<Wakeup> held = gate) {
            gate = nullptr;
            waiting = true;
            co_await held->wait();
        }
        if (beforeAnswer)
            std::exchange(beforeAnswer, nullptr)();
        co_return co_await ReloadSession::previews(uids, path);
    }
    qsizetype uidsAsked() const
    {
        qsizetype n = 0;
        for (const UIDs &asked : previewsAsked)
            n += asked.size();
        return n;
    }
};

TEST_F(ReloadTest, PreviewsAreAskedOnceThoughTheirRowsChangeOrAnotherAskRunsMeanwhile)
{
    MailStore &s = *store;
    auto held = std::make_shared<GatedPreviewSession>();
    session = held;
    s.sessions().put("a", held);
    const MailFolder archive = *s.directory().folder("a/Archive");
    // Rows of the archive without previews, each with the server's answer.
    const auto rowsOf = [&](quint32 first, quint32 last) {
        QList<MailMessage> out;
        for (quint32 uid = first; uid <= last; ++uid) {
            out.append(makeMessage("a/Archive", uid, "a"));
            held->previewAnswers[uid] = RemotePreview{QStringLiteral("p%1").arg(uid), false};
        }
        return out;
    };
    const QList<MailMessage> rows = rowsOf(1, 30);
    put(rows);

    // Two listings' asks at once: the second asks nothing the first asks.
    const std::shared_ptr<Wakeup> release = Wakeup::create();
    held->gate = release;
    TaskHandle first = TaskHandle::spawn([&](CancellationToken) -> QCoro::Task<void> {
        co_await s.folderListing().loadPreviews(rows, archive, 0ms, true);
    });
    ASSERT_TRUE(waitUntil([&] { return held->waiting; }));
    EXPECT_TRUE(runTask(s.folderListing().loadPreviews(rows, archive, 1s, false)));
    release->wake();
    ASSERT_TRUE(waitUntil([&] { return first.isFinished(); }));
    EXPECT_EQ(held->uidsAsked(), 30);
    EXPECT_EQ(s.message("a/Archive|1").value()->snippet, "p1");
    EXPECT_EQ(s.message("a/Archive|30").value()->snippet, "p30");

    // Answers that found no rows (they went while the question ran) and rows
    // that came back without previews: the answers are given, nothing asked.
    const QList<MailMessage> again = rowsOf(41, 70);
    put(again);
    held->previewsAsked.clear();
    const QStringList againIDs = ids(again);
    held->beforeAnswer = [&] { s.removeStored(QSet<QString>(againIDs.cbegin(), againIDs.cend())); };
    EXPECT_TRUE(runTask(s.folderListing().loadPreviews(again, archive, 0ms, true)));
    put(again);
    EXPECT_TRUE(runTask(s.folderListing().loadPreviews(again, archive, 0ms, true)));
    EXPECT_EQ(held->uidsAsked(), 30);
    EXPECT_EQ(s.message("a/Archive|41").value()->snippet, "p41");
    EXPECT_EQ(s.message("a/Archive|70").value()->snippet, "p70");
}

TEST_F(ReloadTest, ListedFlagsGiveWayToRecentWritesAndSentCopiesLendTheirBodies)
{
    MailStore &s = *store;
    // A local sent copy waiting for the server's copy, with its body.
    MailMessageFields f(QStringLiteral("local-sent-1"), QStringLiteral("a"));
    f.folderID = QStringLiteral("a/Sent");
    f.subject = QStringLiteral("Sent");
    f.date = Date::now();
    f.messageID = QStringLiteral("<remote.7@example.com>");
    f.body = QStringLiteral("What I wrote");
    f.snippet = QStringLiteral("What I wrote");
    f.isBodyLoaded = true;
    put({MailMessage(std::move(f))});
    s.folderListing().sendingCopies().insert("local-sent-1", Date::now().addingSeconds(300));
    session->pages["Sent"] = {page(1, {makeRemote(7, "Sent")}, 1)};
    ASSERT_TRUE(runTask(s.folderListing().reload("a/Sent")));
    EXPECT_EQ(folderIDs("a/Sent"), QStringList{"a/Sent|7"});
    const MailMessage copy = *s.message("a/Sent|7");
    EXPECT_TRUE(copy->isBodyLoaded);
    EXPECT_EQ(copy->body, "What I wrote");
    EXPECT_TRUE(s.folderListing().sendingCopies().isEmpty());
    runTask(cache->flush());
    ASSERT_TRUE(cache->body(copy));
    EXPECT_EQ(cache->body(copy)->text, std::optional<QString>("What I wrote"));

    // A read written a moment ago outweighs the listing; a run-out one does not.
    s.flagWrites().noteRecent("a/Sent|7", {false, std::nullopt, ContinuousClock::now() + 30s});
    RemoteMessage starred = makeRemote(7, "Sent");
    starred.isFlagged = true;
    session->pages["Sent"] = {page(1, {starred}, 1), page(1, {starred}, 1)};
    ASSERT_TRUE(runTask(s.folderListing().reload("a/Sent")));
    EXPECT_FALSE(s.message("a/Sent|7").value()->isUnread);
    EXPECT_TRUE(s.message("a/Sent|7").value()->isFlagged);
    s.flagWrites().noteRecent("a/Sent|7", {false, std::nullopt, ContinuousClock::now() - 1s});
    ASSERT_TRUE(runTask(s.folderListing().reload("a/Sent")));
    EXPECT_TRUE(s.message("a/Sent|7").value()->isUnread);
    EXPECT_FALSE(s.flagWrites().recent().contains("a/Sent|7"));
}

TEST_F(ReloadTest, KeywordsOfAListingMakeLabelsWithinOneCapAndPendingLabelsAreWritten)
{
    MailStore &s = *store;
    // 120 messages with two new keywords each: one listing makes at most 200 labels.
    QList<RemoteMessage> listed;
    for (quint32 uid = 1; uid <= 120; ++uid) {
        RemoteMessage r = makeRemote(uid, "Tagged");
        r.keywords = {labelKeyword(QStringLiteral("Tag %1a").arg(uid)), labelKeyword(QStringLiteral("Tag %1b").arg(uid))};
        listed.append(r);
    }
    FolderPage first = page(1, listed, 120);
    first.takesKeywords = true;
    session->pages["Archive"] = {first};
    ASSERT_TRUE(runTask(s.folderListing().reload("a/Archive")));
    EXPECT_EQ(s.labels().labels().size(), 200);
    EXPECT_TRUE(s.keywords().folders().contains("a/Archive"));
    EXPECT_EQ(s.labels().copies().size(), 120);

    // A label given here is written to the server by the next listing.
    const MailLabel work = s.labels().addLabel(QStringLiteral("Work"), MailLabel::Tint::blue);
    s.labels().setLabel(work.id, {*s.message("a/Archive|1"), *s.message("a/Archive|2")}, true);
    FolderPage again = page(1, listed.mid(0, 2), 120);
    again.takesKeywords = true;
    session->pages["Archive"] = {again};
    ASSERT_TRUE(runTask(s.folderListing().reload("a/Archive")));
    EXPECT_TRUE(session->keywordWrites.contains("+" + labelKeyword("Work") + " 1,2"));

    // Copies of messages that left the store are pruned by the next listing.
    EXPECT_EQ(s.labels().copies().size(), 2);

    // Renaming a label moves its keyword on the stored copies.
    session->keywordWrites.clear();
    s.labels().editLabel(work.id, QStringLiteral("Job"), MailLabel::Tint::blue);
    ASSERT_TRUE(waitUntil([&] { return session->keywordWrites.size() == 2; }));
    EXPECT_EQ(session->keywordWrites,
              (QStringList{"-" + labelKeyword("Work") + " 1,2", "+" + labelKeyword("Job") + " 1,2"}));

    // A folder that refuses keywords leaves the set; an inbox marks its account.
    FolderPage none = page(1, {makeRemote(1, "Plain")}, 1);
    session->pages["INBOX"] = {none};
    ASSERT_TRUE(runTask(s.folderListing().reload("a/INBOX")));
    EXPECT_TRUE(prefs->keywordlessAccounts().count("a"));
}
