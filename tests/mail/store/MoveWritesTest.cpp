// The server half of moves on its own, over a scripted store side: a
// message is unlanded exactly until its server write ended, each kind of
// failure ends as the user expects (put back, kept, told), moved copies
// take the UIDs the server named, and a message moved again at once moves
// on from where the server put it.

#include "SmallOwners.h"
#include "ActionsFixture.h"

#include "mail/store/ChangesUnderway.h"
#include "mail/store/FolderIndex.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/StoreDirectory.h"
#include "QuietKeptWrites.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/MoveWrites.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// A session whose moves name the destination UIDs, as UIDPLUS does; with
// `held`, the next move answers only once the test wakes it.
class NamingSession : public ScriptedSession {
public:
    quint32 validity = 7;
    quint32 nextUID = 500;
    std::shared_ptr<Wakeup> held;
    QCoro::Task<MovedUIDs> moveNamingUIDs(UIDs uids, QString from, QString to) override
    {
        if (const auto answer = std::exchange(held, nullptr))
            co_await answer->wait();
        co_await move(uids, from, to);
        MovedUIDs named;
        named.uidValidity = validity;
        for (quint32 uid : uids)
            named.uids[uid] = nextUID++;
        co_return named;
    }
};

// The store side of one moves owner: the stored messages, folders, totals
// and what the real notices reported and put on the error line, with writes
// that go through at once.
struct MovesScene {
    StoreTuning tuning;
    StoredMessages messages;
    FolderIndex folders;
    StoreDirectory directory;
    // The folders' totals, UIDVALIDITY and which are listed.
    UntoldSyncState syncTells;
    FolderSyncState listing{syncTells};
    std::shared_ptr<NamingSession> session = std::make_shared<NamingSession>();
    ShownNotices shown{directory};
    QStringList reports;   // "operation shown" / "operation quietly", as the error reports take them
    TableCommits table{messages};
    // The account's folders read again, as the real folder management asks its session.
    ChosenMailbox chosen{directory, Mailbox::allInboxes()};
    ReadFolders folderReads{directory, chosen.owner};
    std::unique_ptr<QuietKeptWrites> kept;
    MoveUndo writes;
    // The moves' writes land here, as the store's moves hold their folders.
    ChangesUnderway underway;
    std::unique_ptr<MoveWrites> moves;

    MovesScene()
    {
        folders.setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox, QStringLiteral("INBOX")),
                            makeFolder("a/Archive", "a", MailFolder::Role::archive, QStringLiteral("Archive")),
                            makeFolder("a/Work", "a", MailFolder::Role::custom, QStringLiteral("Work"))});
        directory.setFolders(folders.folders());
        signIn(true);
        kept = std::make_unique<QuietKeptWrites>(directory, tuning);
        shown.hooks.onErrorReport = [this](const store::ErrorReport &report) {
            reports.append(report.operation.section(QLatin1Char('('), 0, 0) + (report.shown ? " shown" : " quietly"));
        };
        moves = std::make_unique<MoveWrites>(table, StoreGround{writes.background, directory, messages, listing, tuning,
                                                                shown.owner, underway},
                                             *kept, unpaused(writes), shown.hooks, folderReads.owner);
    }

    // Signed in, the account's session is in the directory.
    void signIn(bool on)
    {
        if (on)
            directory.putSession("a", session);
        else
            directory.takeSession("a");
    }

    QList<store::FolderBatch> batchesOf(const QList<MailMessage> &list) const
    {
        return directory.hasSession("a") ? batchesByFolder(list, session, folders) : QList<store::FolderBatch>();
    }

    const MailMessage *stored(const QString &id) const { return messages.find(id); }
    MailFolder folder(const QString &id) const { return *folders.byID(id); }

    // What the store's move does locally, then the server half.
    void moveTo(const QStringList &ids, const QString &to) { runTask(moveAsking(ids, to)); }
    QCoro::Task<void> moveAsking(QStringList ids, QString to)
    {
        QList<MailMessage> before;
        for (const QString &id : ids)
            before.append(*messages.find(id));
        const auto batches = batchesOf(before);
        const QStringList inFlight = moves->awaitLanding(before);
        for (const QString &id : ids)
            if (auto s = messages.slotOf(id))
                messages.update(*s, [&](MailMessageFields &f) {
                    f.folderID = to;
                    f.uid.reset();
                });
        moves->began(before, folder(to));
        co_await serverHalf(batches, before, folder(to), inFlight);
    }

    // The server half of a move under the marks of its folders, as the store runs it.
    QCoro::Task<void> serverHalf(QList<store::FolderBatch> batches, QList<MailMessage> before, MailFolder to,
                                 QStringList inFlight = {})
    {
        QStringList involved{to.id()};
        for (const MailMessage &m : std::as_const(before))
            if (!involved.contains(m->folderID))
                involved.append(m->folderID);
        MoveWrites *owner = moves.get();
        std::function<QCoro::Task<void>()> moving = [owner, batches, before, to, inFlight]() -> QCoro::Task<void> {
            co_await owner->moveOnServers(batches, before, {}, to, inFlight);
        };
        co_await underway.whileUnderway(involved, std::move(moving));
    }
};

TEST(MoveWritesTest, EachKindOfServerFailureEndsPutBackKeptOrTold)
{
    const struct {
        const char *name;
        std::exception_ptr error;
        bool staysMoved;
        bool unlanded;   // still waiting for the server afterwards
        bool kept;
        QStringList reports;
        QString errorLine;   // what the error line begins with; none when empty
        bool foldersRead;
    } cases[] = {
        {"went through", nullptr, true, false, false, {}, {}, false},
        {"cancelled", std::make_exception_ptr(CancelledError()), false, false, false, {}, {}, false},
        {"refused for good", std::make_exception_ptr(refusedForGood()), false, false, false, {"move shown"},
         "Couldn't move the message: ", false},
        {"passing trouble", std::make_exception_ptr(passing()), true, true, true, {"move quietly"}, {}, false},
        {"sign-in refused", std::make_exception_ptr(MailServiceError::signInRefused("Invalid credentials")), true,
         true, true, {}, {}, false},
        {"no such folder",
         std::make_exception_ptr(BackendError::commandFailed("NO", "Mailbox doesn't exist: Work", "TRYCREATE")),
         false, false, false, {"move shown"}, "Couldn't move to Work: the server says it doesn't exist.", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MovesScene scene;
        scene.messages.append(makeMessage("a/INBOX", 4, "a"));
        scene.listing.setTotal("a/INBOX", 10);
        scene.listing.setTotal("a/Work", 3);
        if (c.error)
            scene.session->failures["move"].append(c.error);
        scene.moves->shiftTotals({{"a/INBOX", -1}, {"a/Work", 1}});
        scene.moveTo({"a/INBOX|4"}, "a/Work");
        const MailMessage *m = scene.stored("a/INBOX|4");
        ASSERT_TRUE(m);
        EXPECT_EQ((*m)->folderID, c.staysMoved ? "a/Work" : "a/INBOX");
        if (!c.staysMoved) {
            // Put back where it was, under the UID it has there.
            EXPECT_EQ((*m)->uid, 4u);
            EXPECT_EQ(scene.listing.totals().value("a/INBOX"), 10);
            EXPECT_EQ(scene.listing.totals().value("a/Work"), 3);
        }
        EXPECT_EQ(scene.moves->unlanded().contains("a/INBOX|4"), c.unlanded);
        EXPECT_EQ(scene.kept->writes().size(), c.kept ? 1 : 0);
        EXPECT_EQ(scene.reports, c.reports);
        const std::optional<QString> &line = scene.shown.owner.lastError();
        if (c.errorLine.isEmpty())
            EXPECT_FALSE(line) << line->toStdString();
        else
            EXPECT_TRUE(line && line->startsWith(c.errorLine)) << (line ? line->toStdString() : "no error line");
        EXPECT_TRUE(waitUntil([&] {
            return scene.folderReads.listed == (c.foldersRead ? QStringList{"a"} : QStringList{});
        }));
        EXPECT_EQ(scene.session->foldersAsked, c.foldersRead ? 1 : 0);
    }
}

TEST(MoveWritesTest, AKeptMoveLandsWhenItGoesThroughAndItsCopyTakesTheNamedUID)
{
    MovesScene scene;
    scene.messages.append(makeMessage("a/INBOX", 4, "a"));
    scene.listing.markLoaded("a/Work");
    scene.signIn(false);
    scene.moveTo({"a/INBOX|4"}, "a/Work");
    // Signed out: nothing was asked of the server, the move waits with its row's kind.
    EXPECT_TRUE(scene.session->calls.isEmpty());
    ASSERT_EQ(scene.kept->writes().size(), 1);
    EXPECT_EQ(scene.kept->writes().first()->kind, MoveWrites::keptMoveKind());
    EXPECT_EQ(scene.kept->writes().first()->unsentFrom, QStringLiteral("a/INBOX"));
    EXPECT_TRUE(scene.moves->unlanded().contains("a/INBOX|4"));

    scene.signIn(true);
    runTask(scene.kept->retry(true));
    EXPECT_TRUE(scene.kept->writes().isEmpty());
    EXPECT_TRUE(scene.moves->unlanded().isEmpty());
    EXPECT_EQ((*scene.stored("a/INBOX|4"))->uid, 500u);
    EXPECT_FALSE(scene.listing.loadedFolders().contains("a/Work"));
}

TEST(MoveWritesTest, NamedUIDsSkipAListedDoubleAndAnotherUIDValidity)
{
    const struct {
        const char *name;
        std::optional<quint32> knownValidity;
        bool listedMeanwhile;   // a listing during the move showed the server's copy
        std::optional<quint32> uid;
        bool copyStays;
    } cases[] = {
        {"named", std::nullopt, false, 500u, true},
        {"same validity", 7u, false, 500u, true},
        {"another validity", 8u, false, std::nullopt, true},
        {"listed already", std::nullopt, true, std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MovesScene scene;
        scene.messages.append(makeMessage("a/INBOX", 4, "a"));
        if (c.knownValidity)
            scene.listing.setUIDValidity("a/Work", *c.knownValidity);
        if (c.listedMeanwhile)
            scene.session->onCall = [&](const ScriptedSession::Call &) {
                scene.messages.append(makeMessage("a/Work", 500, "a"));
            };
        scene.moveTo({"a/INBOX|4"}, "a/Work");
        const MailMessage *m = scene.stored("a/INBOX|4");
        EXPECT_EQ(m != nullptr, c.copyStays);
        if (m) {
            EXPECT_EQ((*m)->uid, c.uid);
        }
        EXPECT_EQ(scene.messages.inFolder("a/Work").size(), 1);
        EXPECT_TRUE(scene.moves->unlanded().isEmpty());
    }
}

// However long the server takes over the first move: the second waits for
// its landing, on no timer, and goes on from there.
TEST(MoveWritesTest, AMessageMovedAgainBeforeTheServerPlacedItMovesOnFromWhereTheServerPutIt)
{
    MovesScene scene;
    scene.messages.append(makeMessage("a/INBOX", 4, "a"));
    const auto answer = Wakeup::create();
    scene.session->held = answer;
    // The first move runs; the second is asked while its answer is on its way.
    QList<MailMessage> before{*scene.stored("a/INBOX|4")};
    const auto batches = scene.batchesOf(before);
    if (auto s = scene.messages.slotOf("a/INBOX|4"))
        scene.messages.update(*s, [](MailMessageFields &f) {
            f.folderID = "a/Work";
            f.uid.reset();
        });
    scene.moves->began(before, scene.folder("a/Work"));
    auto first = scene.serverHalf(batches, before, scene.folder("a/Work"));
    const std::size_t sleeps = sleepsPending();
    QCoro::Task<void> second = scene.moveAsking({"a/INBOX|4"}, "a/Archive");
    ASSERT_TRUE(waitPastClock(ClockKind::Monotonic, 200ms));
    EXPECT_EQ(sleepsPending(), sleeps) << "the wait holds no timer to run out";
    EXPECT_FALSE(second.isReady());
    EXPECT_TRUE(scene.session->callsOf("move").isEmpty());   // the first not answered yet
    EXPECT_TRUE(scene.moves->unlanded().contains("a/INBOX|4"));
    answer->wake();
    runTask(std::move(second));
    runTask(std::move(first));
    const auto movesAsked = scene.session->callsOf("move");
    ASSERT_EQ(movesAsked.size(), 2);
    EXPECT_EQ(movesAsked[0].folder, "INBOX");
    EXPECT_EQ(movesAsked[1].folder, "Work");
    EXPECT_EQ(movesAsked[1].uids, QList<quint32>{500});
    EXPECT_EQ(movesAsked[1].to, "Archive");
    EXPECT_EQ((*scene.stored("a/INBOX|4"))->folderID, "a/Archive");
    EXPECT_EQ((*scene.stored("a/INBOX|4"))->uid, 501u);
    EXPECT_TRUE(scene.moves->unlanded().isEmpty());
}

TEST(MoveWritesTest, APermanentDeletionIsPutBackWhenRefusedAndLandsWhenTaken)
{
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "taken");
        MovesScene scene;
        const MailMessage gone = makeMessage("a/INBOX", 4, "a");
        scene.messages.append(gone);
        if (refused)
            scene.session->failures["deletePermanently"].append(std::make_exception_ptr(refusedForGood()));
        const auto batches = scene.batchesOf({gone});
        scene.messages.removeIDs({gone.id()});
        scene.moves->began({gone}, std::nullopt);
        EXPECT_TRUE(scene.moves->unlanded().contains(gone.id()));
        runTask(scene.moves->deleteOnServers(batches, {gone}));
        EXPECT_EQ(scene.stored(gone.id()) != nullptr, refused);
        EXPECT_TRUE(scene.moves->unlanded().isEmpty());
        EXPECT_EQ(scene.session->callsOf("deletePermanently").size(), 1);
    }
}

// A message the refs name twice (by id, and by its Message-ID under an id it
// had) is found once, also where the table holds its id twice.
TEST(MoveWritesTest, UndoFindsAMessageNamedTwiceOnce)
{
    for (const bool heldTwice : {false, true}) {
        SCOPED_TRACE(heldTwice ? "its id held twice" : "each id held once");
        MovesScene scene;
        const MailMessage m = makeMessage("a/Work", 9, "a", 0, [](MailMessageFields &f) { f.messageID = "<x@host>"; });
        scene.messages.append(m);
        if (heldTwice)
            scene.messages.append(m);
        store::MoveStep step{"a/Work", "a/INBOX",
                             {{"a/Work|9", "a", QStringLiteral("<x@host>")}, {"a/Work|9", "a", std::nullopt},
                              {"a/INBOX|1", "a", QStringLiteral("<x@host>")}}};
        store::RefSlots at;
        const QList<MailMessage> found = scene.moves->findRefs(step, &at);
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0].id(), "a/Work|9");
    }
}

TEST(MoveWritesTest, UndoFindsMessagesByIDOrMessageIDAndGivesUpKeptMovesThatNeverWent)
{
    MovesScene scene;
    scene.messages.append(makeMessage("a/Work", 9, "a", 0, [](MailMessageFields &f) { f.messageID = "<x@host>"; }));
    scene.messages.append(makeMessage("a/Work", 0, "a", 0, [](MailMessageFields &f) { f.uid.reset(); }));
    store::MoveStep step{"a/Work", "a/INBOX",
                         {{"a/INBOX|1", "a", QStringLiteral("<x@host>")}, {"a/Work|0", "a", std::nullopt},
                          {"a/INBOX|3", "a", std::nullopt}}};
    const QList<MailMessage> found = scene.moves->findRefs(step);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].id(), "a/Work|9");   // under another id, by its Message-ID
    EXPECT_EQ(found[1].id(), "a/Work|0");

    // A kept move that took the UID-less one into Work never reached the
    // server: giving it up puts it back, and undo leaves it out.
    scene.signIn(false);
    const MailMessage was = makeMessage("a/INBOX", 3, "a");
    scene.moves->began({was}, scene.folder("a/Work"));
    scene.kept->writes().first()->ids = {"a/Work|0"};
    const QList<MailMessage> left = scene.moves->takeBackKeptMoves(found, step);
    EXPECT_TRUE(scene.kept->writes().isEmpty());
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].id(), "a/Work|9");
}

} // namespace
} // namespace qb::test
