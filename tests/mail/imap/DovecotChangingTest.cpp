// Moves, deletions, appends, raw messages and folder management against
// the real Dovecot, with and without MOVE, UIDPLUS, ESEARCH and QRESYNC.

#include "SessionTestSupport.h"

#include "mail/model/MailServiceError.h"
#include "platform/imap/ImapErrors.h"

using namespace qb;
using namespace qb::test;

namespace {

using DovecotChanging = SharedDovecotTest;

QList<QByteArray> notes(int count, const QByteArray &prefix)
{
    QList<QByteArray> out;
    for (int i = 1; i <= count; ++i)
        out.append(plainMessage(prefix + ' ' + QByteArray::number(i), prefix + QByteArray::number(i) + "@example.org"));
    return out;
}

// An empty criterion matches every message, and the result is the UIDs in the folder. The select
// comes first because a search runs in the selected folder, and it stays selected afterwards. A
// caller that goes on to store flags elsewhere must select again.
QList<quint32> searchAll(imap::ImapServer &client, const QString &folder)
{
    runTask(client.main()->select(folder));
    return runTask(client.main()->search({}));
}

TEST_F(DovecotChanging, MovesDeletesAndEmptiesFolders)
{
    // The user is new to this server, so its mailbox starts empty and the counts below hold
    // whatever other tests left behind.
    const QString user = dovecot.addUser(QStringLiteral("move"));
    // The second connection sets up the mail and later reads the folders back, so the checks see
    // what the server holds and not what the session believes.
    auto client = otherClient(dovecot, user);
    const auto uids = appendAll(*client, QStringLiteral("INBOX"), notes(5, "m"));
    auto session = openSession(dovecot, user);

    runTask(session->move({uids[0], uids[2]}, QStringLiteral("INBOX"), QStringLiteral("Archive")));
    EXPECT_EQ(searchAll(*client, QStringLiteral("INBOX")), (QList<quint32>{uids[1], uids[3], uids[4]}));
    // Counted rather than compared by UID, because a message gets a new UID in the folder it is
    // moved to.
    EXPECT_EQ(searchAll(*client, QStringLiteral("Archive")).size(), 2);

    // Deleting for good removes only these, not what another client marked deleted.
    runTask(client->main()->select(QStringLiteral("INBOX")));
    // The client was left on Archive by the last searchAll, hence the select just before. The flag
    // alone removes nothing: the message stays until an EXPUNGE takes it.
    runTask(client->main()->store(imap::MessageIdentifierSet::uids({uids[4]}), imap::ImapStoreMode::Add,
                                  imap::ImapFlags{imap::ImapFlag::deleted()}));
    runTask(session->deletePermanently({uids[1]}, QStringLiteral("INBOX")));
    // `uids[4]` is still there although it is marked deleted. An EXPUNGE of the whole folder would
    // have taken it along with `uids[1]`.
    EXPECT_EQ(searchAll(*client, QStringLiteral("INBOX")), (QList<quint32>{uids[3], uids[4]}));

    // What is unread is the server's to tell, before and after marking all read.
    using UIDs = MailSession::UIDs;
    // A message marked deleted but not expunged still counts as unread.
    EXPECT_EQ(runTask(session->unreadUIDs(QStringLiteral("INBOX"))), std::optional<UIDs>(UIDs{uids[3], uids[4]}));
    runTask(session->markAllSeen(QStringLiteral("INBOX")));
    const auto listed = runTask(session->messages({uids[3], uids[4]}, QStringLiteral("INBOX")));
    ASSERT_EQ(listed.size(), 2);
    EXPECT_FALSE(listed[0].isUnread);
    EXPECT_FALSE(listed[1].isUnread);
    // An empty set and an empty optional are different answers: the first says that nothing is
    // unread, and the test would fail on the second.
    EXPECT_EQ(runTask(session->unreadUIDs(QStringLiteral("INBOX"))), std::optional<UIDs>(UIDs{}));

    runTask(session->deleteAll(QStringLiteral("Archive")));
    EXPECT_TRUE(searchAll(*client, QStringLiteral("Archive")).isEmpty());
    // The counter rises by one for two deleted messages, so the folder is emptied in one counted
    // step and not message by message.
    EXPECT_EQ(usageOf(*session, QStringLiteral("deleteAll(in:)")), 1);
}

// The unread mail the session tells is the server's of now: a connection
// that has the folder selected answers a search from the state it last took
// in, so another client's reads since are taken in first.
TEST_F(DovecotChanging, UnreadMailIsWhatTheServerHoldsNowAfterAnotherClientRead)
{
    const QString user = dovecot.addUser(QStringLiteral("unseen"));
    auto client = otherClient(dovecot, user);
    const auto uids = appendAll(*client, QStringLiteral("INBOX"), notes(4, "u"));
    auto session = openSession(dovecot, user);
    using UIDs = MailSession::UIDs;
    // Listed first: the background connection has the inbox selected.
    ASSERT_EQ(runTask(session->recentMessages(QStringLiteral("INBOX"), 50)).messages.size(), 4);
    // The starting point: all four are unread. It is an ASSERT because the later comparison means
    // nothing unless the session first answered with the full set.
    ASSERT_EQ(runTask(session->unreadUIDs(QStringLiteral("INBOX"))), std::optional<UIDs>(UIDs(uids.cbegin(), uids.cend())));

    runTask(client->main()->select(QStringLiteral("INBOX")));
    runTask(client->main()->store(imap::MessageIdentifierSet::uids({uids[0], uids[2]}), imap::ImapStoreMode::Add,
                                  imap::ImapFlags{imap::ImapFlag::seen()}));
    // Of four unread messages the other client read the first and third, which leaves the second
    // and fourth. An answer from the older state would still list four.
    EXPECT_EQ(runTask(session->unreadUIDs(QStringLiteral("INBOX"))), std::optional<UIDs>(UIDs{uids[1], uids[3]}));
    // And the unread mail it lists below what is known.
    const auto unread = runTask(session->unreadMessages(QStringLiteral("INBOX"), {uids[3]}, 50));
    ASSERT_TRUE(unread);
    // `uids[3]` is unread too, but it was handed in as known, so `uids[1]` is the one left to
    // list.
    EXPECT_EQ(uidsOf(*unread), (QList<quint32>{uids[1]}));
}

TEST_F(DovecotChanging, AppendsKeepTheirBytesAndFlags)
{
    const QString user = dovecot.addUser(QStringLiteral("append"));
    auto session = openSession(dovecot, user);

    OutgoingMessage draft;
    draft.from = MailAddress(QStringLiteral("Bob"), QStringLiteral("bob@example.net"));
    draft.to = {MailAddress(QString(), QStringLiteral("carol@example.org"))};
    // The accented letters must be encoded for the header and decoded again when listed, so the
    // subject comparison below covers the round trip and not just plain ASCII.
    draft.subject = QStringLiteral("Plans \u00e9t\u00e9");
    draft.body = QStringLiteral("Shall we meet?\n");
    draft.messageID = QStringLiteral("<draft-1@example.net>");
    const auto draftUID = runTask(session->append(draft, QStringLiteral("Drafts"), true));
    // The UID is optional, and it is dereferenced in the next call, so the test has to stop here
    // when there is none.
    ASSERT_TRUE(draftUID);
    const auto drafts = runTask(session->messages({*draftUID}, QStringLiteral("Drafts")));
    ASSERT_EQ(drafts.size(), 1);
    EXPECT_EQ(drafts[0].subject, draft.subject);
    EXPECT_EQ(drafts[0].messageID, QStringLiteral("<draft-1@example.net>"));
    // A stored draft comes back as read, so it adds nothing to the unread mail of its folder.
    EXPECT_FALSE(drafts[0].isUnread);

    // Legacy 8-bit mail moves between accounts byte for byte.
    const QByteArray latin1 = "From: J\xe9r\xf4me <j@example.fr>\r\nTo: b@example.net\r\nSubject: caf\xe9\r\n"
                              "Message-ID: <legacy@example.fr>\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                              "Content-Transfer-Encoding: 8bit\r\n\r\nD\xe9j\xe0 vu.\r\n";
    const Date when = Date::fromSecondsSince1970(1700000000);
    const auto rawUID = runTask(session->appendRaw(latin1, QStringLiteral("INBOX"), true, true, when));
    ASSERT_TRUE(rawUID);
    // A lone 0xE9 byte is not valid UTF-8, so turning the message into text and back as UTF-8
    // anywhere on the way would replace it. The comparison covers header and body, line ends
    // included.
    EXPECT_EQ(runTask(session->rawMessage(*rawUID, QStringLiteral("INBOX"))), latin1);
    const auto stored = runTask(session->messages({*rawUID}, QStringLiteral("INBOX")));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_FALSE(stored[0].isUnread);
    EXPECT_TRUE(stored[0].isFlagged);
    // Written as try and catch because the case inside the error matters, not just its type. An
    // exception of another type leaves the test body and fails it.
    try {
        runTask(session->rawMessage(9999, QStringLiteral("INBOX")));
        FAIL() << "a raw message for a UID that isn't there";
    } catch (const MailServiceError &e) {
        EXPECT_EQ(e.errorCase(), MailServiceError::Case::messageNotFound);
    }
}

TEST_F(DovecotChanging, FoldersAreCreatedRenamedAndDeleted)
{
    const QString user = dovecot.addUser(QStringLiteral("manage"));
    auto client = otherClient(dovecot, user);
    // The first message in a new mailbox has UID 1, which the calls below use as a literal. After
    // the move it is again the first in its folder, so 1 holds for Projects as well.
    appendAll(*client, QStringLiteral("INBOX"), notes(1, "f"));
    auto session = openSession(dovecot, user);
    runTask(session->createFolder(QStringLiteral("Projects")));
    // Creating a folder that exists is not passed over: the server's refusal reaches the caller as
    // a failed command.
    EXPECT_THROW(runTask(session->createFolder(QStringLiteral("Projects"))), imap::ImapCommandFailedError);
    // Renaming the folder selected on the main connection leaves it first.
    runTask(session->rawMessage(1, QStringLiteral("INBOX")));
    runTask(session->move({1}, QStringLiteral("INBOX"), QStringLiteral("Projects")));
    // Reading a message makes the main connection select Projects. The next check confirms it,
    // because otherwise the rename would not meet a selected folder at all.
    runTask(session->rawMessage(1, QStringLiteral("Projects")));
    EXPECT_EQ(session->inspect().selectedFolder, QStringLiteral("Projects"));
    runTask(session->renameFolder(QStringLiteral("Projects"), QStringLiteral("Done")));
    // The session must forget the old name; a later command that trusted it would run against a
    // folder that no longer exists.
    EXPECT_FALSE(session->inspect().selectedFolder);
    QStringList paths;
    for (const auto &f : runTask(session->folders()))
        paths << f.path;
    EXPECT_TRUE(paths.contains(QStringLiteral("Done")));
    EXPECT_FALSE(paths.contains(QStringLiteral("Projects")));
    // The message moved in earlier is still counted under the new name, so the rename kept the
    // contents.
    EXPECT_EQ(runTask(session->recentMessages(QStringLiteral("Done"), 5)).total, 1);
    runTask(session->deleteFolder(QStringLiteral("Done")));
    // The list is used a second time, and without clearing it the earlier "Done" would still be in
    // it.
    paths.clear();
    for (const auto &f : runTask(session->folders()))
        paths << f.path;
    EXPECT_FALSE(paths.contains(QStringLiteral("Done")));
}

// Servers (Courier, Cyrus, some hosts) where every folder of the user lives
// under "INBOX.": a new top-level folder goes there, whether the server says
// so through NAMESPACE or only shows it in where its folders are.
TEST(DovecotNamespace, ATopLevelFolderGoesUnderThePersonalNamespace)
{
    // Each row is one kind of server. The first announces NAMESPACE; the second leaves it out, so
    // the prefix has to be worked out from the folder paths. The same expectations run for both.
    const struct {
        const char *name;
        QByteArray capability; // empty: Dovecot's own, NAMESPACE included
    } rows[] = {
        {"NAMESPACE", {}},
        {"folders listed", "IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE LITERAL+ UIDPLUS MOVE CONDSTORE "
                           "SPECIAL-USE UNSELECT"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The prefix, separator and capabilities are start options, so each row needs a server of
        // its own, which goes away at the end of the round.
        DovecotServer server;
        DovecotServer::Options o;
        // The prefix includes the separator, so "Projects" becomes "INBOX.Projects" by simply
        // putting it in front.
        o.namespacePrefix = "INBOX.";
        o.separator = '.';
        o.imapCapability = row.capability;
        ASSERT_TRUE(server.start(o)) << server.error().toStdString();
        const QString user = server.addUser(QStringLiteral("namespace"));
        auto session = openSession(server, user);
        // Confirms that the row really produces its case: an empty override must offer NAMESPACE,
        // a given list must not.
        EXPECT_EQ(session->liveServer()->main()->hasCapability("NAMESPACE"), row.capability.isEmpty());

        // Capturing has to start before the first folder is created, or the line counted below
        // would be missed.
        LogCapture log(LogCapture::Lines::mailWithDebug);
        runTask(session->createFolder(QStringLiteral("Projects")));
        // A path that is already under it, and the inbox's own children, stay as given.
        runTask(session->createFolder(QStringLiteral("INBOX.Projects.2027")));
        QStringList paths;
        for (const auto &f : runTask(session->folders()))
            paths << f.path;
        EXPECT_TRUE(paths.contains(QStringLiteral("INBOX.Projects"))) << paths.join(' ').toStdString();
        EXPECT_TRUE(paths.contains(QStringLiteral("INBOX.Projects.2027"))) << paths.join(' ').toStdString();
        // Two folders were created but one line is expected, since the second path already had the
        // prefix. The count comes before the repeated creation, which uses the short name again.
        EXPECT_EQ(log.count(QStringLiteral("goes under the personal namespace INBOX.")), 1);
        // Made twice, it is refused as any existing folder is.
        EXPECT_THROW(runTask(session->createFolder(QStringLiteral("Projects"))), imap::ImapCommandFailedError);
    }
}

// A second Dovecot that hides MOVE, UIDPLUS, ESEARCH and QRESYNC.
class DovecotPlain : public ::testing::Test {
protected:
    // One server serves the whole suite, so each test adds its own user to keep mailboxes apart.
    static DovecotServer *plain;
    static void SetUpTestSuite()
    {
        plain = new DovecotServer;
        DovecotServer::Options o;
        // CONDSTORE stays in the list because the change test needs modification sequences. The
        // space before the closing quote separates UNSELECT from NAMESPACE when the two literals
        // are joined.
        o.imapCapability = "IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE LITERAL+ CONDSTORE SPECIAL-USE UNSELECT "
                           "NAMESPACE";
        plain->start(o);
    }
    static void TearDownTestSuite()
    {
        delete plain;
        plain = nullptr;
    }
    void SetUp() override
    {
        // A failed start is reported here for each test, because SetUpTestSuite does not check the
        // result. A fatal failure in SetUp also keeps the test body from running.
        if (!plain->isRunning())
            GTEST_FAIL() << "Dovecot did not start: " << plain->error().toStdString();
    }
};

DovecotServer *DovecotPlain::plain = nullptr;

TEST_F(DovecotPlain, MovesByCopyStoreAndExpungeAndSearchesPlainly)
{
    const QString user = plain->addUser(QStringLiteral("plainmove"));
    auto client = otherClient(*plain, user);
    const auto uids = appendAll(*client, QStringLiteral("INBOX"), notes(4, "p"));
    auto session = openSession(*plain, user);
    // If the server offered MOVE, the move below would pass without ever using the longer way
    // round.
    EXPECT_FALSE(session->liveServer()->main()->hasCapability("MOVE"));

    runTask(session->move({uids[0], uids[1]}, QStringLiteral("INBOX"), QStringLiteral("Archive")));
    EXPECT_EQ(searchAll(*client, QStringLiteral("INBOX")), (QList<quint32>{uids[2], uids[3]}));
    EXPECT_EQ(searchAll(*client, QStringLiteral("Archive")).size(), 2);

    QList<RemoteMessage> hits;
    // A lambda that is a coroutine keeps its captures in the lambda object, not in the coroutine
    // frame. `found` and `hits` must therefore outlive the search, which holds here because
    // runTask waits for its end.
    MailSession::Found found = [&hits](QList<RemoteMessage> batch) -> QCoro::Task<void> {
        hits += batch;
        co_return;
    };
    // The inner quotes belong to the query and make "p 4" one phrase. The deadline is on a
    // monotonic clock, so a change of the system time cannot shorten it.
    runTask(session->search(QStringLiteral("\"p 4\""), QStringLiteral("INBOX"), 10,
                            MonotonicClock::now() + std::chrono::seconds(30), found));
    EXPECT_EQ(uidsOf(hits), QList<quint32>{uids[3]});
    // The given UID is a bound that is itself left out. Below `uids[3]` only `uids[2]` remains, as
    // the first two went to Archive.
    EXPECT_EQ(uidsOf(runTask(session->olderMessages(QStringLiteral("INBOX"), uids[3], 10))), QList<quint32>{uids[2]});
}

TEST_F(DovecotPlain, ChangesUseChangedSinceAfterAFullPass)
{
    const QString user = plain->addUser(QStringLiteral("condstore"));
    auto client = otherClient(*plain, user);
    const auto uids = appendAll(*client, QStringLiteral("INBOX"), notes(5, "c"));
    auto session = openSession(*plain, user);
    const FolderPage page = runTask(session->recentMessages(QStringLiteral("INBOX"), 50));
    // The modification sequence is optional and is the starting point for the first check, so the
    // test is pointless without it.
    ASSERT_TRUE(page.highestModSeq);
    EXPECT_FALSE(session->inspect().resyncsInBackground);

    // The first check of a small folder lists every flag.
    const auto first = runTask(session->changes(QStringLiteral("INBOX"), uids.last(), uids, page.uidValidity,
                                                page.highestModSeq, 500));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->flags.size(), 5u);

    // Two kinds of change are made by the other client: a flag on `uids[2]` and the removal of
    // `uids[0]`. A changed flag shows up by its modification sequence, while a removed message has
    // to be found missing.
    runTask(client->main()->select(QStringLiteral("INBOX")));
    runTask(client->main()->store(imap::MessageIdentifierSet::uids({uids[2]}), imap::ImapStoreMode::Add,
                                  imap::ImapFlags{imap::ImapFlag::seen()}));
    runTask(client->main()->store(imap::MessageIdentifierSet::uids({uids[0]}), imap::ImapStoreMode::Add,
                                  imap::ImapFlags{imap::ImapFlag::deleted()}));
    // This expunge names no UIDs and takes whatever is marked deleted, which here is `uids[0]`
    // alone.
    runTask(client->main()->expunge());

    LogCapture log(LogCapture::Lines::mailWithDebug);
    const auto second = runTask(session->changes(QStringLiteral("INBOX"), uids.last(), uids, page.uidValidity,
                                                 first->highestModSeq, 500));
    ASSERT_TRUE(second);
    // The sequence passed in is the one the first check returned, so flags already reported are
    // not listed again. `uids` still holds all five, which is how the removed one can be named as
    // gone.
    ASSERT_EQ(second->flags.size(), 1u);
    EXPECT_FALSE(second->flags.at(uids[2]).isUnread);
    EXPECT_EQ(second->vanished, QList<quint32>{uids[0]});
    EXPECT_EQ(second->total, 4);
    // The totals alone would look the same after a full pass; the log line proves which way was
    // taken. Its wording is matched, so changing the message breaks this test.
    EXPECT_EQ(log.count(QStringLiteral("1 changed, 1 gone of 5 known (CHANGEDSINCE)")), 1) << log.lines().join('\n').toStdString();

    // Nothing changed since: no FETCH, no search.
    const auto third = runTask(session->changes(QStringLiteral("INBOX"), uids.last(), uids.mid(1), page.uidValidity,
                                                second->highestModSeq, 500));
    // The third check passes `mid(1)`, the known messages without the one already gone, and the
    // newest sequence. The result must still be present, just with nothing in it.
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->flags.empty());
    EXPECT_TRUE(third->vanished.isEmpty());
}

} // namespace
