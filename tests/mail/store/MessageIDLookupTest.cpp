// Finding messages by their Message-ID: in the store, on the servers, and
// among saved reply drafts.

#include "HistoryFixture.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/Searches.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// A store over the standard accounts, with a scripted session for a and for b. A test fills
// byMessageID with the hits a folder path gives, or lookupTimeouts with the paths that time out,
// and reads from lookupsAsked which folders were asked and in what order.
class MessageIDLookupTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        standardAccounts();
        for (const QString &id : {QStringLiteral("a"), QStringLiteral("b")}) {
            // The store and the test share one session object, so answers scripted later still
            // reach the store and its lookups can be read back.
            auto session = std::make_shared<HistorySession>();
            sessions.insert(id, session);
            store->sessions().put(id, session);
        }
        StoreTuning tuning = store->tuning();
        // Only this value of the tuning changes, by copying it, editing the copy and setting it
        // back; a lookup is then given 100 ms.
        tuning.lookupTimeout = std::chrono::milliseconds(100);
        store->setTuning(tuning);
    }

    // A server's answer for the wanted Message-ID. Just the UID varies, which is what tells a
    // moved message from one still in place.
    static RemoteMessage hit(quint32 uid)
    {
        RemoteMessage r = makeRemote(uid, "found");
        r.messageID = "<wanted@x>";
        return r;
    }

    QHash<QString, std::shared_ptr<HistorySession>> sessions;
};

// Relocating gives the new UID with the folder path and session to use it on, or nothing when
// there is no better place to look.
TEST_F(MessageIDLookupTest, RelocatingAsksTheMessagesOwnFolderAndAnswersOnlyAMovedUID)
{
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 5, "a", 0, [](MailMessageFields &f) { f.messageID = "<wanted@x>"; }),
         makeMessage("a/INBOX", 6, "a", 0, [](MailMessageFields &f) { f.messageID.reset(); })});
    // The stored message has UID 5 and the server now says 9, so the message has moved.
    sessions["a"]->byMessageID["INBOX"] = {hit(9)};
    const auto moved = runTask(s.drafting().relocateByMessageID("a/INBOX|5"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->uid, 9u);
    EXPECT_EQ(moved->path, "INBOX");
    EXPECT_EQ(moved->session, sessions["a"]);

    sessions["a"]->byMessageID["INBOX"] = {hit(5)};
    EXPECT_FALSE(runTask(s.drafting().relocateByMessageID("a/INBOX|5")));   // unchanged: no retry in vain
    EXPECT_FALSE(runTask(s.drafting().relocateByMessageID("a/INBOX|6")));   // no Message-ID
    EXPECT_FALSE(runTask(s.drafting().relocateByMessageID("a/INBOX|77")));
    // Four calls followed the first hit's scripting, but only the two for UID 5 reached the
    // server; a message without a Message-ID, or one that is not stored, ends before any lookup.
    EXPECT_EQ(sessions["a"]->lookupsAsked.size(), 2);

    sessions["a"]->lookupTimeouts = {"INBOX"};
    // A time-out is thrown to the caller and not turned into an empty answer, which would read as
    // "not moved".
    try {
        runTask(s.drafting().relocateByMessageID("a/INBOX|5"));
        ADD_FAILURE() << "no time-out";
    } catch (const MailServiceError &e) {
        EXPECT_EQ(e.errorCase(), MailServiceError::Case::timedOut);
    }
}

// Brackets, spaces and line ends are ignored on both sides, in the stored value as well as in the
// asked one.
TEST_F(MessageIDLookupTest, StoredMessagesMatchWhateverTheBracketsAndSpaces)
{
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a", 0, [](MailMessageFields &f) { f.messageID = "<one@x>"; }),
         makeMessage("b/INBOX", 2, "b", 0, [](MailMessageFields &f) { f.messageID = "two@x"; }),
         makeMessage("b/INBOX", 3, "b", 0, [](MailMessageFields &f) { f.messageID = " <three@x>\r\n"; })});
    struct Case {
        const char *asked;
        const char *found;
    };
    for (const Case c : {Case{"<one@x>", "a/INBOX|1"}, Case{"one@x ", "a/INBOX|1"}, Case{"<two@x>\n", "b/INBOX|2"},
                         Case{"two@x", "b/INBOX|2"}, Case{"three@x", "b/INBOX|3"}}) {
        const auto m = runTask(s.findByMessageID(c.asked, std::nullopt));
        ASSERT_TRUE(m) << c.asked;
        EXPECT_EQ(m->id(), c.found) << c.asked;
    }
    // A stored match answers by itself, so no server is troubled.
    EXPECT_TRUE(sessions["a"]->lookupsAsked.isEmpty());
    // Only the whole Message-ID matches, letter for letter: one that holds
    // the asked one, is held by it or differs in case is another message.
    for (const char *asked : {"hree@x", "<three@x.y>", "one@", "<ONE@x>", "<One@X>"})
        EXPECT_FALSE(runTask(s.findByMessageID(asked, std::nullopt))) << asked;
    // Five asked ids, each looked up in a's five folders, make 25 lookups.
    EXPECT_EQ(sessions["a"]->lookupsAsked.size(), 5 * 5);   // asked of the servers then, and found nowhere
}

// Of several stored copies, the preferred account's comes first, and among
// them a copy in an inbox; else the first stored.
TEST_F(MessageIDLookupTest, OfSeveralCopiesThePreferredAccountsAndAnInboxCopyComeFirst)
{
    MailStore &s = *store;
    const auto copy = [](const char *folder, quint32 uid, const char *account) {
        return makeMessage(folder, uid, account, 0, [](MailMessageFields &f) { f.messageID = "<same@x>"; });
    };
    // In a the Archive copy is stored before the inbox one, so taking simply the first stored
    // would fail the first two cases.
    put({copy("a/Archive", 1, "a"), copy("a/INBOX", 2, "a"), copy("b/Sent", 3, "b"), copy("b/Archive", 4, "b")});
    struct Case {
        std::optional<QString> account;
        const char *found;
    };
    // b has no inbox copy, so its first stored one, in Sent, is taken. An account without copies,
    // "gone", gives the same result as no preference.
    for (const Case &c : {Case{std::nullopt, "a/INBOX|2"}, Case{QString("a"), "a/INBOX|2"},
                          Case{QString("b"), "b/Sent|3"}, Case{QString("gone"), "a/INBOX|2"}}) {
        SCOPED_TRACE(c.account.value_or("none").toStdString());
        const auto stored = s.storedByMessageID("same@x", c.account);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->id(), c.found);
        // The full search must agree with the lookup in the store alone, brackets or not.
        EXPECT_EQ(runTask(s.findByMessageID("<same@x>", c.account))->id(), c.found);
    }
    EXPECT_TRUE(sessions["a"]->lookupsAsked.isEmpty());
    EXPECT_TRUE(sessions["b"]->lookupsAsked.isEmpty());
}

// Right after launch no session is open yet: the search waits for the
// first to sign in and asks it then, at once; with none coming within the
// wait, nothing is asked.
TEST_F(MessageIDLookupTest, ASearchRightAfterLaunchWaitsForTheFirstSessionToSignIn)
{
    MailStore &s = *store;
    // Taking both sessions out leaves none open; a's is kept here to be signed in again later.
    const std::shared_ptr<MailSession> a = s.sessions().take("a");
    s.sessions().take("b");
    QCoro::Task<std::optional<MailMessage>> finding = s.findByMessageID("<wanted@x>", QString("a"));
    ASSERT_TRUE(waitPastPostedEvents());
    // The search has begun but is held at its wait, with nothing asked so far.
    EXPECT_FALSE(finding.isReady());
    EXPECT_TRUE(sessions["a"]->lookupsAsked.isEmpty());
    // Scripted before the session is adopted, because the search asks as soon as one signs in.
    sessions["a"]->byMessageID["INBOX"] = {hit(9)};
    runTask(s.sessions().adopt(a, std::nullopt, QStringLiteral("a")));
    ASSERT_TRUE(waitPastPostedEvents());
    EXPECT_EQ(sessions["a"]->lookupsAsked, QStringList{"INBOX"});
    ASSERT_TRUE(finding.isReady());
    const auto found = runTask(std::move(finding));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id(), "a/INBOX|9");

    // Again no session is open, and a wait of zero makes the search give up at once; the list of
    // lookups below stays at the one made earlier.
    s.sessions().take("a");
    StoreTuning tuning = s.tuning();
    tuning.firstSessionWait = std::chrono::milliseconds(0);
    s.setTuning(tuning);
    EXPECT_FALSE(runTask(s.findByMessageID("<elsewhere@x>", std::nullopt)));
    EXPECT_EQ(sessions["a"]->lookupsAsked, QStringList{"INBOX"});
}

TEST_F(MessageIDLookupTest, ServersAreAskedInRoleOrderPreferredAccountFirstUpToTwentyFourFolders)
{
    MailStore &s = *store;
    QList<MailFolder> folders = s.directory().folders();
    // Adds F00 to F29, enough to push b past the limit. The zero padding keeps their names in
    // number order.
    for (int i = 0; i < 30; ++i)
        folders << makeFolder(QStringLiteral("b/F%1").arg(i, 2, 10, QLatin1Char('0')), "b");
    s.directoryChanges().setFolders(folders);

    // Nowhere: b first, its Inbox, Archive, Sent, then custom folders up to 24; Drafts never.
    EXPECT_FALSE(runTask(s.findByMessageID("<wanted@x>", QString("b"))));
    const QStringList askedB = sessions["b"]->lookupsAsked;
    ASSERT_EQ(askedB.size(), 24);
    EXPECT_EQ(askedB.mid(0, 4), (QStringList{"INBOX", "Archive", "Sent", "F00"}));
    EXPECT_FALSE(askedB.contains("Drafts"));
    // The limit counts for each account on its own: a is still asked in all five of its folders
    // after b used up 24.
    EXPECT_EQ(sessions["a"]->lookupsAsked,
              (QStringList{"INBOX", "Archive", "Sent", "Spam", "Trash"}));

    // A preferred account that does not exist: the usual order; a time-out passes to the next folder.
    sessions["a"]->lookupsAsked.clear();
    sessions["a"]->lookupTimeouts = {"INBOX"};
    sessions["a"]->byMessageID["Archive"] = {hit(40)};
    // The inbox times out, Archive answers, and the search stops there without asking Sent.
    const auto found = runTask(s.findByMessageID("<wanted@x>", QString("gone")));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id(), "a/Archive|40");
    EXPECT_EQ(sessions["a"]->lookupsAsked, (QStringList{"INBOX", "Archive"}));
    // A message found on a server is added to the store and noted as brought in by a search.
    EXPECT_TRUE(s.search().addedBySearch().contains("a/Archive|40"));
    EXPECT_TRUE(s.message("a/Archive|40"));

    // Found again: the stored message is returned, nothing appended.
    const qsizetype count = s.storedMessages().size();
    sessions["a"]->lookupTimeouts.clear();
    // Gives the stored copy another Message-ID, so the search misses it locally and goes to the
    // server again. The server's hit has UID 40 in Archive, which is the id of a message already
    // held.
    s.changeMessages({}, [](StoredMessages &t) {
        t.update(*t.slotOf("a/Archive|40"), [](MailMessageFields &f) { f.messageID = "<other@x>"; });
    });
    const auto again = runTask(s.findByMessageID("<wanted@x>", std::nullopt));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id(), "a/Archive|40");
    EXPECT_EQ(again.value()->messageID, "<other@x>");   // the stored copy, not the hit
    EXPECT_EQ(s.storedMessages().size(), count);
}

TEST_F(MessageIDLookupTest, GmailAccountsAreAskedInTheirInboxAndArchiveOnly)
{
    // The preferences are changed first, then the old store is dropped and a new one made over
    // them.
    prefs->setMailAccounts({makeAccount("g", "g@gmail.com", MailAccount::Kind::gmail)});
    store.reset();
    MailStore &s = makeStore();
    s.directoryChanges().setAccounts(prefs->mailAccounts());
    s.directoryChanges().setFolders({makeFolder("g/INBOX", "g", MailFolder::Role::inbox),
                  makeFolder("g/Sent", "g", MailFolder::Role::sent, "[Gmail]/Sent Mail"),
                  makeFolder("g/All", "g", MailFolder::Role::archive, "[Gmail]/All Mail"),
                  makeFolder("g/Work", "g", MailFolder::Role::custom)});
    auto gmail = std::make_shared<HistorySession>();
    s.sessions().put("g", gmail);
    EXPECT_FALSE(runTask(s.findByMessageID("<wanted@x>", std::nullopt)));
    // Gmail's All Mail also holds sent and labelled messages, so asking Sent and Work would only
    // repeat the search.
    EXPECT_EQ(gmail->lookupsAsked, (QStringList{"INBOX", "[Gmail]/All Mail"}));
}

TEST_F(MessageIDLookupTest, TheNewestReplyDraftWins)
{
    MailStore &s = *store;
    // Makes a draft's fields: what it answers and its age. The returned function captures by copy,
    // so it stays valid after the arguments are gone. For 3 days, the date is 1700000000 - 259200
    // = 1699740800.
    const auto replying = [](const QString &to, double daysAgo) {
        return [=](MailMessageFields &f) {
            f.inReplyTo = to;
            f.date = Date::fromSecondsSince1970(1700000000 - daysAgo * 86400);
        };
    };
    put({makeMessage("a/INBOX", 1, "a", 0, [](MailMessageFields &f) { f.messageID = "<m1>"; }),
         makeMessage("a/INBOX", 2, "a", 0, [](MailMessageFields &f) { f.messageID = "<m2>"; }),
         makeMessage("a/Drafts", 10, "a", 0, replying("<m1>", 3)),
         makeMessage("a/Drafts", 11, "a", 0, replying("<m2>", 1)),
         makeMessage("a/Drafts", 12, "a", 0, replying("<other>", 0)),
         makeMessage("b/Drafts", 13, "b", 0, replying("<m1>", 0)),
         // A newer reply outside the drafts folder is sent mail, not a draft.
         makeMessage("a/Sent", 14, "a", 0, replying("<m2>", 0))});
    // Drafts 10 and 11 answer the two messages given, and 11 is newer, at one day against three.
    // Draft 12 answers something else, and 13 lies in the other account's drafts, so their later
    // dates do not count.
    const auto draft = s.drafting().savedReplyDraft({*s.message("a/INBOX|1"), *s.message("a/INBOX|2")});
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->id(), "a/Drafts|11");
    // Without a Message-ID there is nothing a draft could refer to, so none is found.
    const auto none = s.drafting().savedReplyDraft({makeMessage("a/INBOX", 3, "a", 0, [](MailMessageFields &f) {
        f.messageID.reset();
    })});
    EXPECT_FALSE(none);
}

} // namespace
