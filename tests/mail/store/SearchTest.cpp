// The search text, local and server searches, search everywhere, smart-folder
// finds and deleting all mail from one sender.

#include "ActionsFixture.h"
#include "mail/store/MoveWrites.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/Searches.h"
#include "mail/store/ListState.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>
#include "mail/store/OrderedLists.h"

using namespace qb;
using namespace qb::test;

// Only account "a" gets a scripted session; "b" has folders but nobody to ask. Tests use that gap
// to check what a search does when an account cannot be reached.
class SearchTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        standardAccounts();
        prefs->setSmartInbox(false);
        sessionA = std::make_shared<ScriptedSession>();
        store->sessions().put("a", sessionA);
    }
    std::shared_ptr<ScriptedSession> sessionA;
};

// Messages a server search brings in are guests in the store: they are listed while their text is
// current and are removed with the next one, unless the user has selected them.
TEST_F(SearchTest, TheSameTextChangesNothingANewTextDropsWhatSearchBroughtIn)
{
    MailStore &s = *store;
    sessionA->searchHits["INBOX"] = {makeRemote(50, "old invoice"), makeRemote(51, "older invoice")};
    s.search().setSearchText("invoice");
    runTask(s.search().searchServer(100, 30s));
    // A message ID is the folder's ID and the message's number on the server, so hit 50 in the
    // inbox of "a" becomes "a/INBOX|50".
    EXPECT_EQ(s.search().serverMatches(), (QSet<QString>{"a/INBOX|50", "a/INBOX|51"}));
    EXPECT_EQ(s.search().addedBySearch().size(), 2);
    EXPECT_EQ(ids(s.lists().visibleMessages(Mailbox::allInboxes())).size(), 2);
    const int generation = s.search().searchGeneration();
    // Differs only in the surrounding white space, so it counts as the same text: the generation
    // stays and the matches are kept.
    s.search().setSearchText("  invoice \n");
    EXPECT_EQ(s.search().searchGeneration(), generation);
    EXPECT_EQ(s.search().serverMatches().size(), 2);

    // Selected before the text changes, so the clean-up has to spare the message the user is
    // looking at.
    s.listState().setSelection({"a/INBOX|51"});
    s.search().setSearchText("receipt");
    EXPECT_TRUE(s.search().serverMatches().isEmpty());
    EXPECT_FALSE(s.message("a/INBOX|50"));
    EXPECT_TRUE(s.message("a/INBOX|51"));   // selected: kept as an ordinary message
    EXPECT_TRUE(s.search().addedBySearch().isEmpty());
}

// Two searches overlap here. The older one still runs to its end after it was replaced, but it may
// neither clear the newer one's running flag nor add its own hits.
TEST_F(SearchTest, ANewTextDisownsARunningServerSearch)
{
    MailStore &s = *store;
    sessionA->searchDelay = 200ms;
    sessionA->searchHits["INBOX"] = {makeRemote(60, "slow")};
    s.search().setSearchText("slow");
    bool first = false, second = false;
    // Pointers are passed as arguments and nothing is captured, because the lambda object is gone
    // after this statement while its coroutine is still suspended and running on its own copies.
    [](MailStore *st, bool *done) -> QCoro::Task<void> {
        co_await st->search().searchServer(100, 30s);
        *done = true;
    }(&s, &first);
    // Has to hold as soon as the call returns, so the flag must be set before the search first
    // waits.
    EXPECT_TRUE(s.search().isSearchingServer());
    s.search().setSearchText("slower");
    EXPECT_FALSE(s.search().isSearchingServer());
    // Longer than the first delay of 200 ms, so the older search ends while the newer one is still
    // waiting. That is the moment at which it could wrongly clear the flag.
    sessionA->searchDelay = 800ms;
    [](MailStore *st, bool *done) -> QCoro::Task<void> {
        co_await st->search().searchServer(100, 30s);
        *done = true;
    }(&s, &second);
    EXPECT_TRUE(waitUntil([&] { return first; }));
    EXPECT_TRUE(s.search().isSearchingServer());   // the older search left the newer one's flag alone
    EXPECT_TRUE(waitUntil([&] { return second; }));
    EXPECT_FALSE(s.search().isSearchingServer());
    EXPECT_EQ(s.search().serverMatches(), QSet<QString>{"a/INBOX|60"});   // only the newer search's answer counted
}

TEST_F(SearchTest, NothingToAskOrNoOneToAsk)
{
    MailStore &s = *store;
    // A label leaves no text to ask the server for, so the search ends without starting a new
    // generation.
    s.search().setSearchText("label:Work");
    const int generation = s.search().searchGeneration();
    runTask(s.search().searchServer(100, 30s));
    EXPECT_EQ(s.search().searchGeneration(), generation);
    s.listState().selectMailbox(Mailbox::folder("b/INBOX"));   // no session for b
    s.search().setSearchText("x");
    runTask(s.search().searchServer(100, 30s));
    EXPECT_FALSE(s.search().isSearchingServer());
    EXPECT_TRUE(sessionA->searchesAsked.isEmpty());
}

// A search in an inbox also has to find mail that was snoozed out of it, and a search in all
// inboxes reaches into the folders nested below them as well.
TEST_F(SearchTest, ServerSearchFoldersOfInboxesTakeSnoozedAndNestedFolders)
{
    MailStore &s = *store;
    QList<MailFolder> folders = s.directory().folders();
    folders << makeFolder("a/snz", "a", MailFolder::Role::custom, "Snoozed")
            << makeFolder("a/sub", "a", MailFolder::Role::custom, "INBOX/Receipts")
            << makeFolder("b/snz", "b", MailFolder::Role::custom, "Snoozed");
    s.directoryChanges().setFolders(folders);
    const ListState &list = s.listState();
    // The single inbox adds its account's Snoozed folder, but not the nested "INBOX/Receipts".
    EXPECT_EQ(list.serverSearchFolders(Mailbox::folder("a/INBOX")), (QStringList{"a/INBOX", "a/snz"}));
    EXPECT_EQ(list.serverSearchFolders(Mailbox::folder("a/Sent")), QStringList{"a/Sent"});
    // The inboxes come first, then the extra folders of both accounts. The order matters, as the
    // lists are compared element by element.
    EXPECT_EQ(list.serverSearchFolders(Mailbox::allInboxes()), (QStringList{"a/INBOX", "b/INBOX", "a/snz", "a/sub", "b/snz"}));
    prefs->setAccountsOutOfAllInboxes({"b"});
    // Leaving account "b" out drops its Snoozed folder together with its inbox.
    EXPECT_EQ(list.serverSearchFolders(Mailbox::allInboxes()), (QStringList{"a/INBOX", "a/snz", "a/sub"}));
}

TEST_F(SearchTest, LocalSearchThroughTheIndexOrOverStoredMessagesOnlyTheLatestTextLands)
{
    // Over the stored messages (no index).
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a", 0, [](auto &f) { f.subject = "Abacus results"; }),
         makeMessage("a/INBOX", 2, "a", 0, [](auto &f) { f.subject = "Abstract"; })});
    // Set first on purpose: "a" matches both messages, "aba" only "Abacus results". If the answer
    // to the earlier text landed late, "Abstract" would show up among the matches.
    s.search().setSearchText("a");
    s.search().setSearchText("aba");
    EXPECT_TRUE(waitUntil([&] { return !s.search().searchMatches().isEmpty(); }));
    // Leaves time for such a late answer to arrive before the matches are compared.
    spinFor(50ms);
    EXPECT_EQ(s.search().searchMatches(), QSet<QString>{"a/INBOX|1"});
    s.search().setSearchText("");
    EXPECT_TRUE(s.search().searchMatches().isEmpty());

    // Through the full-text index of the cache.
    store.reset();
    // The store is gone before its cache is replaced, as it works on that cache.
    cache = std::make_unique<MailCache>(root() + QStringLiteral("/Indexed"), true);
    MailStore &indexed = makeStore(true);
    indexed.directoryChanges().setAccounts(prefs->mailAccounts());
    MailCache::Folder listing;
    listing.messages = {makeMessage("a/INBOX", 1, "a", 0, [](auto &f) { f.subject = "Zeppelin tickets"; })};
    cache->saveFolders("a", {makeFolder("a/INBOX", "a", MailFolder::Role::inbox)});
    cache->saveListing(listing, "a/INBOX", "a");
    // Cache writes are queued, so the listing must be written before it makes sense to wait for
    // the index.
    cache->waitForQueue();
    EXPECT_TRUE(waitUntil([&] { return cache->searchIndexReady(); }, 10s));
    // Only the beginning of "Zeppelin", so the index has to find words by their prefix.
    indexed.search().setSearchText("zeppel");
    EXPECT_TRUE(waitUntil([&] { return indexed.search().searchMatches() == QSet<QString>{"a/INBOX|1"}; }));
}

// Checks both ways a search everywhere can be asked, as plain text and as a Gmail query, and which
// folders each account is asked for.
TEST_F(SearchTest, SearchEverywhereChoosesFoldersAndQueriesPerAccount)
{
    MailStore &s = *store;
    auto gmail = std::make_shared<FakeSession>();
    gmail->imap = false;
    QList<MailAccount> accounts = s.directory().accounts();
    accounts.append(makeAccount("g", "g@gmail.example", MailAccount::Kind::gmail));
    s.directoryChanges().setAccounts(accounts);
    QList<MailFolder> folders = s.directory().folders();
    folders << makeFolder("g/INBOX", "g", MailFolder::Role::inbox)
            << makeFolder("g/all", "g", MailFolder::Role::archive, "[Gmail]/All Mail")
            << makeFolder("g/Trash", "g", MailFolder::Role::trash);
    s.directoryChanges().setFolders(folders);
    s.sessions().put("g", gmail);

    // Blank text without a Gmail query asks nobody and returns 0, the number of searches that
    // failed.
    EXPECT_EQ(runTask(s.search().searchEverywhere("  ", std::nullopt, std::nullopt, {})), 0);
    EXPECT_EQ(runTask(s.search().searchEverywhere("", QString("has:attachment"), std::nullopt, {})), 0);
    EXPECT_TRUE(sessionA->searchesAsked.isEmpty());
    // The query in Gmail's own syntax goes to the Gmail account alone. All Mail already covers its
    // inbox but not its trash, so those two folders are enough.
    EXPECT_EQ(gmail->searchesAsked, (QStringList{"has:attachment @ [Gmail]/All Mail", "has:attachment @ Trash"}));

    sessionA->searchHits["Archive"] = {makeRemote(70, "found")};
    sessionA->searchFailures["Sent"] = "no such thing";
    QStringList parts;
    // The third argument limits the search to account "a". Hits are handed over through the
    // callback as they come in, so the failing "Sent" folder only raises the returned count and
    // does not cost the hit in "Archive".
    const int failed = runTask(s.search().searchEverywhere("found", std::nullopt, QStringList{"a"},
                                                  [&](const QStringList &ids) { parts += ids; }));
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(parts, QStringList{"a/Archive|70"});
    EXPECT_TRUE(s.message("a/Archive|70"));
    QStringList askedA = sessionA->searchesAsked;
    // Sorted, so the check does not depend on the order in which the folders were asked.
    std::sort(askedA.begin(), askedA.end());
    EXPECT_EQ(askedA, (QStringList{"found @ Archive", "found @ Drafts", "found @ INBOX", "found @ Sent", "found @ Trash"}));
}

// The server is asked for one text rule, and the other rules are then applied to what it found.
// The finds belong to the shown smart folder and go when another mailbox is chosen.
TEST_F(SearchTest, SmartFolderFindsAskTextRulesAndKeepOnlyWhatMatchesWhileShown)
{
    MailStore &s = *store;
    // This folder has only an unread rule, which gives the server no text to look for.
    SmartFolder onlyUnread{"sf1", "Unread", true, {SmartRule{"u", SmartRule::Field::unread, false, ""}}};
    SmartFolder both{"sf2", "Ann's plans", true,
                     {SmartRule{"f", SmartRule::Field::from, false, "ann"}, SmartRule{"s", SmartRule::Field::subject, false, "plan"}}};
    prefs->setSmartFolders({onlyUnread, both});
    s.listState().selectMailbox(Mailbox::smartFolder("sf1"));
    // Asked in turn: the search asked first below is the next one's, so this one asked none.
    EXPECT_TRUE(sessionA->searchesAsked.isEmpty());

    auto plan = makeRemote(80, "the plan", "ann@x.example");
    auto other = makeRemote(81, "unrelated", "ann@x.example");
    sessionA->searchHits["INBOX"] = {plan, other};
    runTask(s.search().findSmartFolderOnServer("sf2"));   // not shown: everything found goes again
    EXPECT_FALSE(s.message("a/INBOX|80"));
    EXPECT_EQ(sessionA->searchesAsked.first(), "from:ann @ INBOX");
    sessionA->searchesAsked.clear();

    s.listState().selectMailbox(Mailbox::smartFolder("sf2"));
    // Showing the folder starts the search by itself; nothing calls it here.
    EXPECT_TRUE(waitUntil([&] { return s.search().addedBySmartFolder().size() == 1; }));
    EXPECT_TRUE(s.message("a/INBOX|80"));
    EXPECT_FALSE(s.message("a/INBOX|81"));   // found, but the subject rule fails
    // The finds record which rules the server matched for a message, here the sender rule "f".
    EXPECT_TRUE(s.search().smartServerFinds().value("a/INBOX|80").contains("f"));
    EXPECT_TRUE(std::all_of(sessionA->searchesAsked.begin(), sessionA->searchesAsked.end(),
                            [](const QString &q) { return q.startsWith("from:ann"); }));

    // Leaving the smart folder takes out what it brought in, even a selected one.
    s.listState().setSelection({"a/INBOX|80"});
    s.listState().selectMailbox(Mailbox::allInboxes());
    EXPECT_FALSE(s.message("a/INBOX|80"));
    EXPECT_TRUE(s.search().smartServerFinds().isEmpty());
}

// When every rule must match, one query is enough to narrow the mail down, and the sender rule is
// taken although it comes second. When one match suffices, each rule can bring in mail of its own
// and needs its own query. The negated rule "n" gives no query either way, and " plan " is
// trimmed.
TEST_F(SearchTest, SmartFolderQueriesFollowMatchesAll)
{
    const QList<SmartRule> rules = {SmartRule{"s", SmartRule::Field::subject, false, " plan "},
                                    SmartRule{"f", SmartRule::Field::from, false, "ann"},
                                    SmartRule{"n", SmartRule::Field::words, true, "x"}};
    EXPECT_EQ(smartFolderQueries(true, rules), (QList<QPair<QString, QString>>{{"f", "from:ann"}}));
    EXPECT_EQ(smartFolderQueries(false, rules),
              (QList<QPair<QString, QString>>{{"s", "plan"}, {"f", "from:ann"}}));
}

TEST_F(SearchTest, DeletingAllFromASenderRunsRoundsUntilNothingNewTurnsUp)
{
    MailStore &s = *store;
    // Written with capitals, as is the address asked for below in another way, so the sender has
    // to be compared without regard to case.
    put({makeMessage("a/INBOX", 1, "a", 0, [](auto &f) { f.from = MailAddress("N", "News@Shop.example"); }),
         makeMessage("a/INBOX", 2, "a", 1, [](auto &f) { f.from = MailAddress("N", "news@shop.example"); }),
         makeMessage("a/INBOX", 3, "a", 2)});
    // This message has a move that has not landed yet, so it is left out of the deletion and only
    // message 1 is offered.
    s.moveWrites().unlanded().insert("a/INBOX|2");
    // A sender without any mail leaves no deletion waiting to be confirmed.
    runTask(s.search().prepareDeleteAll("nobody@nowhere.example"));
    EXPECT_FALSE(s.search().senderDeletion());
    runTask(s.search().prepareDeleteAll("NEWS@shop.example"));
    ASSERT_TRUE(s.search().senderDeletion());
    EXPECT_EQ(s.search().senderDeletion()->ids, QStringList{"a/INBOX|1"});
    EXPECT_EQ(s.search().query(), "from:news@shop.example");

    // The server keeps finding older mail: twenty follow-up rounds, then the
    // search is cleared.
    quint32 next = 100;
    // Each move to the trash makes the server find one more old message with a new number: 100,
    // 101 and so on. The rounds would not end by themselves.
    sessionA->onCall = [&](const ScriptedSession::Call &c) {
        if (c.op == "move" && c.to == "Trash")
            sessionA->searchHits["INBOX"] = {makeRemote(next++, "old", "news@shop.example")};
    };
    runTask(s.search().confirmDeleteAll(), 60s);
    // The first move takes the message found locally; the 20 follow-up rounds each add one, which
    // makes 21.
    EXPECT_EQ(sessionA->callsOf("move").size(), 21);
    EXPECT_EQ(s.search().query(), "");
    EXPECT_FALSE(s.search().senderDeletion());
    runTask(s.search().confirmDeleteAll());   // nothing pending: nothing happens
    EXPECT_EQ(sessionA->callsOf("move").size(), 21);
}

TEST_F(SearchTest, EditingTheSearchDuringDeletionStopsTheRoundsAndKeepsTheText)
{
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a", 0, [](auto &f) { f.from = MailAddress("N", "news@shop.example"); })});
    runTask(s.search().prepareDeleteAll("news@shop.example"));
    // Changes the text from inside the first move, so the deletion is certain to be under way when
    // the user edits the search.
    sessionA->onCall = [&](const ScriptedSession::Call &c) {
        if (c.op == "move")
            s.search().setSearchText("something else");
    };
    runTask(s.search().confirmDeleteAll());
    // The message already being moved still goes, but no follow-up round starts.
    EXPECT_EQ(sessionA->callsOf("move").size(), 1);
    // The clean-up that empties the query after a finished deletion must not wipe what the user
    // has just typed.
    EXPECT_EQ(s.search().query(), "something else");
}
