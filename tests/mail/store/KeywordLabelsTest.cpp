// Label keywords read from listings and written back to the servers, and
// Gmail labels of listed messages.

#include "HistoryFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

#include "mail/model/LabelKeyword.h"
#include "mail/model/MailLabels.h"
#include "mail/store/FolderListing.h"
#include "mail/store/GmailLabels.h"
#include "mail/store/KeywordLabels.h"
#include "mail/store/TellPacer.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// Adds three stored inbox messages, UIDs 1 to 3 of account a, to the scripted store. Tests pair
// them with headers from header(), so takeListing sees both sides: what the server says and what
// is stored.
class KeywordLabelsTest : public ScriptedStoreTest {
protected:
    void SetUp() override
    {
        ScriptedStoreTest::SetUp();
        put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a"), makeMessage("a/INBOX", 3, "a")});
    }

    // Looks each id up at the time of the call and keeps the order given. The lookup is
    // dereferenced unchecked, so every id must have been put in the store before.
    QList<MailMessage> stored(const QStringList &ids) const
    {
        QList<MailMessage> out;
        for (const QString &id : ids)
            out.append(*store->message(id));
        return out;
    }

    // One listed message as the server sends it. Left without keywords, it carries none of the
    // local labels, and that difference is what makes a listing ask for keywords to be added.
    static RemoteMessage header(quint32 uid, QStringList keywords = {})
    {
        RemoteMessage r = makeRemote(uid, "x");
        r.keywords = std::move(keywords);
        return r;
    }
};

// The label is set before the folder is first listed, so the listing finds three stored messages
// with a label whose keyword the server lacks. takeListing only works out the changes by UID;
// nothing is sent until they are passed to write().
TEST_F(KeywordLabelsTest, LocalLabelsBecomeOneRequestPerKeywordForTheFolder)
{
    MailStore &s = *store;
    const MailLabel work = s.labels().addLabel("Work", MailLabel::Tint::blue);
    s.labels().setLabel(work.id, stored({"a/INBOX|3", "a/INBOX|1", "a/INBOX|2"}), true);
    // Read again after labelling and in another order than the headers below (3, 1, 9, 2), so the
    // two lists have to be matched by UID and not by position.
    const QList<MailMessage> messages = stored({"a/INBOX|1", "a/INBOX|2", "a/INBOX|3"});
    // UID 9 is not stored: passed over.
    const auto changes =
        s.keywords().takeListing({header(3), header(1), header(9), header(2)}, messages, *inbox, true);
    // The last argument of takeListing was true, so the folder now counts as one that keeps
    // keywords. keeps() answers for a message by its folder: a/Sent has not been listed, so its
    // messages don't qualify.
    EXPECT_TRUE(s.keywords().folders().contains("a/INBOX"));
    EXPECT_TRUE(s.keywords().keeps("a/INBOX|1"));
    EXPECT_FALSE(s.keywords().keeps("a/Sent|1"));
    const QString keyword = labelkeyword::fromName("Work");
    ASSERT_EQ(changes.size(), 3);
    EXPECT_EQ(changes.at(1).add, QStringList{keyword});

    const QSet<quint32> written = runTask(s.keywords().write(changes, *inbox));
    EXPECT_EQ(written, (QSet<quint32>{1, 2, 3}));
    // Three changes that add the same keyword collapse into one request naming all three UIDs,
    // instead of one request a message.
    ASSERT_EQ(session->keywordWrites.size(), 1);
    EXPECT_EQ(session->keywordWrites.first(), (HistorySession::KeywordWrite{keyword, true, {1, 2, 3}, "INBOX"}));
}

// The changes are built by hand here, so only write() is tested. In KeywordChanges the first list
// holds the keywords to add and the second those to remove: UID 1 gains $B and loses $A.
TEST_F(KeywordLabelsTest, RemovalsGoFirstAndAFailedRequestLeavesItsUIDsOut)
{
    MailStore &s = *store;
    std::map<quint32, KeywordChanges> changes;
    changes[2] = KeywordChanges{{"$B"}, {}};
    changes[1] = KeywordChanges{{"$B"}, {"$A"}};
    changes[3] = KeywordChanges{{"$C"}, {}};
    // The minus sign picks the removal: taking $A off fails, while adding keywords still works.
    session->failingKeywords = {"-$A"};
    const QSet<quint32> written = runTask(s.keywords().write(changes, *inbox));
    // UID 1 is left out although its $B was added, because its removal of $A failed: a UID counts
    // as written only when all its requests went through. UIDs 2 and 3 had no part in the failed
    // one.
    EXPECT_EQ(written, (QSet<quint32>{2, 3}));
    ASSERT_EQ(session->keywordWrites.size(), 3);
    // The failed removal doesn't stop the adds after it. $B goes out once for UIDs 1 and 2, then
    // $C for UID 3, which makes three requests.
    EXPECT_EQ(session->keywordWrites.at(0), (HistorySession::KeywordWrite{"$A", false, {1}, "INBOX"}));
    EXPECT_EQ(session->keywordWrites.at(1), (HistorySession::KeywordWrite{"$B", true, {1, 2}, "INBOX"}));
    EXPECT_EQ(session->keywordWrites.at(2), (HistorySession::KeywordWrite{"$C", true, {3}, "INBOX"}));

    // Without a session nothing is sent.
    const MailFolder other = *s.directory().folder("b/INBOX");
    // The result is empty rather than the UIDs asked for, so a caller can't take unsent changes
    // for written ones.
    EXPECT_TRUE(runTask(s.keywords().write(changes, other)).isEmpty());
    EXPECT_EQ(session->keywordWrites.size(), 3);
}

// Each of 250 messages brings a keyword of its own, more than one listing may turn into labels.
// The first listing stops at maxNewLabels and the second makes the rest, so the test needs that
// limit to be at least 125 and at most 250.
TEST_F(KeywordLabelsTest, KeywordsOnTheServerMakeLabelsWithinOneBudgetPerListing)
{
    MailStore &s = *store;
    QList<RemoteMessage> headers;
    QList<MailMessage> messages;
    QList<MailMessage> extra;
    // UIDs 10 to 259 make 250 messages and stay clear of the fixture's 1 to 3.
    for (quint32 uid = 10; uid < 260; ++uid)
        extra.append(makeMessage("a/INBOX", uid, "a"));
    // Stored before the next loop, which dereferences each lookup unchecked.
    put(extra);
    for (quint32 uid = 10; uid < 260; ++uid) {
        headers.append(header(uid, {labelkeyword::fromName(QStringLiteral("Tag %1").arg(uid))}));
        messages.append(*s.message(QStringLiteral("a/INBOX|%1").arg(uid)));
    }
    s.keywords().takeListing(headers, messages, *inbox, true);
    EXPECT_EQ(s.labels().labels().size(), KeywordListing::maxNewLabels);
    // The next listing has a budget of its own.
    s.keywords().takeListing(headers, messages, *inbox, true);
    EXPECT_EQ(s.labels().labels().size(), 250);
    // The label is not only created under the name read back from the keyword, it is also set on
    // the message that carried it.
    EXPECT_TRUE(s.labels().hasLabel(*s.message("a/INBOX|10"), *s.labels().labelID("Tag 10")));
}

TEST_F(KeywordLabelsTest, AnInboxWithoutKeywordsMarksItsAccountUnlessItSignsInWithMicrosoft)
{
    MailStore &s = *store;
    // Listed as keeping keywords first, so that the next call has something to take back.
    s.keywords().takeListing({header(1)}, stored({"a/INBOX|1"}), *inbox, true);
    ASSERT_TRUE(s.keywords().folders().contains("a/INBOX"));
    // The false at the end says the folder keeps no keywords. It outweighs the $X in the header:
    // no changes come back, the folder leaves folders(), and the account is remembered in the
    // settings.
    EXPECT_TRUE(s.keywords().takeListing({header(1, {"$X"})}, stored({"a/INBOX|1"}), *inbox, false).empty());
    EXPECT_FALSE(s.keywords().folders().contains("a/INBOX"));
    EXPECT_TRUE(prefs->keywordlessAccounts().count("a"));
    // Not an inbox: the account is left alone.
    s.keywords().takeListing({}, {}, *s.directory().folder("b/Sent"), false);
    EXPECT_FALSE(prefs->keywordlessAccounts().count("b"));

    QList<MailAccount> accounts = prefs->mailAccounts();
    accounts[1].signIn = MailAccount::SignIn::microsoft;
    // The sign-in has to reach the store's directory before the inbox is listed, since the next
    // call is the same kind that marked account a above. With Microsoft sign-in, account b stays
    // unmarked.
    s.directoryChanges().setAccounts(accounts);
    s.keywords().takeListing({}, {}, *s.directory().folder("b/INBOX"), false);
    EXPECT_FALSE(prefs->keywordlessAccounts().count("b"));
}

// Labels set before the account's first listing are queued again by that listing. The account is
// then noted in the settings, which keeps later listings from queuing them once more.
TEST_F(KeywordLabelsTest, AMicrosoftGraphAccountQueuesItsLabelsOnce)
{
    MailStore &s = *store;
    QList<MailAccount> accounts = prefs->mailAccounts();
    accounts[1].signIn = MailAccount::SignIn::microsoft;
    s.directoryChanges().setAccounts(accounts);
    auto graph = std::make_shared<HistorySession>();
    graph->imap = false;   // the Graph session
    s.sessions().put("b", graph);
    put({makeMessage("b/INBOX", 1, "b")});
    const MailLabel label = s.labels().addLabel("Later", MailLabel::Tint::green);
    s.labels().setLabel(label.id, stored({"b/INBOX|1"}), true);
    // Settle the pending state as if it had been written, then see it queued again once.
    std::map<QString, std::map<QString, bool>> settled;
    // Confirming takes the written state by message key, then label ID, with true for a label that
    // was set. The entry must match the pending one for the count to fall to 0.
    settled[MailLabels::messageKey(*s.message("b/INBOX|1"))] = {{label.id, true}};
    s.labels().confirmWrites(settled);
    ASSERT_EQ(s.labels().pendingCount(), 0);

    // No headers or messages are passed, so the label queued here comes from what is stored and
    // not from the listing.
    s.keywords().takeListing({}, {}, *s.directory().folder("b/INBOX"), true);
    EXPECT_EQ(s.labels().pendingCount(), 1);
    EXPECT_EQ(defaults->stringArray("outlookLabelsHeld"), QStringList{"b"});
    s.labels().confirmWrites(settled);
    // The same listing again, with b already held: the count stays at 0.
    s.keywords().takeListing({}, {}, *s.directory().folder("b/INBOX"), true);
    EXPECT_EQ(s.labels().pendingCount(), 0);
}

TEST_F(KeywordLabelsTest, ARenamedLabelMovesItsKeywordOnCopiesThatCarryKeywords)
{
    MailStore &s = *store;
    // The Message-ID ties this Sent message to the inbox's UID 1, so the label stands on two
    // copies. Only the copy in a folder that keeps keywords may be written to.
    put({makeMessage("a/Sent", 5, "a", 0, [](MailMessageFields &f) { f.messageID = "<a/INBOX.1@example.com>"; })});
    const MailLabel label = s.labels().addLabel("Old", MailLabel::Tint::red);
    s.labels().setLabel(label.id, stored({"a/INBOX|1"}), true);
    s.keywords().takeListing({}, {}, *inbox, true);   // only the inbox keeps keywords
    s.labels().editLabel(label.id, "New", MailLabel::Tint::red);
    // The rename sends its requests in the background, so the test waits for both: the old keyword
    // comes off first, then the new one goes on. Neither names Sent.
    ASSERT_TRUE(waitUntil([&] { return session->keywordWrites.size() == 2; }));
    EXPECT_EQ(session->keywordWrites.at(0),
              (HistorySession::KeywordWrite{labelkeyword::fromName("Old"), false, {1}, "INBOX"}));
    EXPECT_EQ(session->keywordWrites.at(1),
              (HistorySession::KeywordWrite{labelkeyword::fromName("New"), true, {1}, "INBOX"}));
}

// Two accounts, one Gmail and one not, each with a recording session of its own, so a request sent
// to the wrong account shows up in that session.
class GmailLabelsTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        prefs->setMailAccounts({makeAccount("g", "g@gmail.com", MailAccount::Kind::gmail),
                                makeAccount("a", "a@example.com")});
        makeStore();
        store->directoryChanges().setAccounts(prefs->mailAccounts());
        store->directoryChanges().setFolders({makeFolder("g/INBOX", "g", MailFolder::Role::inbox),
                           makeFolder("g/Work", "g", MailFolder::Role::custom),
                           makeFolder("a/INBOX", "a", MailFolder::Role::inbox)});
        gmail = std::make_shared<HistorySession>();
        imap = std::make_shared<HistorySession>();
        store->sessions().put("g", gmail);
        store->sessions().put("a", imap);
    }
    std::shared_ptr<HistorySession> gmail;
    std::shared_ptr<HistorySession> imap;
};

TEST_F(GmailLabelsTest, OnlyGmailMessagesAreAskedAndOnlyChangesAreWritten)
{
    MailStore &s = *store;
    // Three states to tell apart: labels never loaded (1 and 4), loaded and found empty (2), and
    // loaded with names (3). An empty list is known and isn't asked for again unless the caller
    // wants everything.
    put({makeMessage("g/INBOX", 1, "g"),
         makeMessage("g/INBOX", 2, "g", 0, [](MailMessageFields &f) { f.gmailLabels = QStringList{}; }),
         makeMessage("g/INBOX", 3, "g", 0, [](MailMessageFields &f) { f.gmailLabels = QStringList{"A", "B"}; }),
         makeMessage("g/Work", 4, "g"), makeMessage("a/INBOX", 5, "a")});
    gmail->labelsOnServer["INBOX"] = {{1, {"Inbox", "Work"}}, {2, {}}, {3, {"B", "A"}}};
    gmail->labelsOnServer["Work"] = {{4, {"Work"}}};
    gmail->labelFailures = {"INBOX"};

    // Unknown labels only; the failing inbox batch does not stop the next one.
    runTask(s.gmailLabels().load({"g/INBOX|1", "g/INBOX|2", "g/Work|4", "a/INBOX|5", "nowhere"}, false));
    EXPECT_EQ(gmail->labelsAsked, (QStringList{"INBOX", "Work"}));
    EXPECT_TRUE(imap->labelsAsked.isEmpty());
    // A failed request leaves the labels unset and not empty, so the message still counts as
    // unknown and a later load can ask again.
    EXPECT_FALSE(s.message("g/INBOX|1").value()->gmailLabels);
    EXPECT_EQ(s.message("g/Work|4").value()->gmailLabels, QStringList{"Work"});

    gmail->labelFailures.clear();
    // The tick moves when messages change, so an equal tick after the load shows that nothing was
    // written.
    const qint64 tick = s.tells().messagesTick();
    runTask(s.gmailLabels().load({"g/Work|4"}, true));   // the same labels: nothing changes
    EXPECT_EQ(s.tells().messagesTick(), tick);

    runTask(s.gmailLabels().load({"g/INBOX|1", "g/INBOX|2", "g/INBOX|3"}, true));
    EXPECT_EQ(s.message("g/INBOX|1").value()->gmailLabels, (QStringList{"Inbox", "Work"}));
    EXPECT_EQ(s.message("g/INBOX|2").value()->gmailLabels, QStringList{});
    EXPECT_EQ(s.message("g/INBOX|3").value()->gmailLabels, (QStringList{"B", "A"}));   // another order is written
}

// The labels hear of a listing: what it brought has its labels asked for, all of them on the folder's first.
TEST_F(GmailLabelsTest, AListingAsksTheLabelsOfWhatItBrought)
{
    // Nothing is stored for the inbox beforehand: the reload has to store both messages before
    // their labels can be written to them.
    FolderPage listed;
    listed.messages = {makeRemote(2, "Two"), makeRemote(1, "One")};
    listed.total = 2;
    listed.uidValidity = 7;
    gmail->pages["INBOX"] = {listed};
    gmail->labelsOnServer["INBOX"] = {{1, {"Inbox", "Work"}}, {2, {}}};
    ASSERT_TRUE(runTask(store->folderListing().reload("g/INBOX")));
    EXPECT_EQ(gmail->labelsAsked, QStringList{"INBOX"});
    EXPECT_EQ(store->message("g/INBOX|1").value()->gmailLabels, (QStringList{"Inbox", "Work"}));
    // The server named no labels for UID 2, which is stored as an empty list and so differs from
    // labels that were never loaded.
    EXPECT_EQ(store->message("g/INBOX|2").value()->gmailLabels, QStringList{});
}

} // namespace
