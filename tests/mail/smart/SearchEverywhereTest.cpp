/*
 * Drives SearchEverywhereModel against a FakeSmartStore, from the typed query to rows, selection
 * and opening. Local searches finish later than setQuery returns, so a test sets the query, waits
 * until the model has settled and only then reads the results. For the server half the test plays
 * the server: it takes the Ask the model left in store.asks, hands ids to found and sets finish.
 * One test adds a real MailCache to search message bodies as well.
 */
#include "FakeSmartStore.h"
#include "SmartTestSupport.h"
#include "mail/settings/MailPreferences.h"
#include "mail/database/MailCache.h"
#include "mail/smart/SearchEverywhereModel.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"

using namespace qb;
using namespace qb::test;

namespace {

using R = MailFolder::Role;
using Row = SearchEverywhereModel::Row;
using State = SearchEverywhereModel::ServerSearch::State;

// The model is a local of each test body, so it is gone before the store and the counters its
// callbacks write to.
class SearchEverywhereTest : public TempPathsTest {
protected:
    // The tests refer to these messages by position as well as by id: messages[0] is m1,
    // messages[1] is m2 and messages[4] is m5. Keep the order when adding more.
    void SetUp() override
    {
        TempPathsTest::SetUp();
        store.folderList = {MailFolder("in1", "A1", "INBOX", R::inbox, "INBOX"),
                            MailFolder("ar1", "A1", "Archive", R::archive, "Archive"),
                            MailFolder("tr1", "A1", "Trash", R::trash, "Trash"),
                            MailFolder("in2", "A2", "INBOX", R::inbox, "INBOX")};
        for (const char *id : {"A1", "A2"}) {
            MailAccount a;
            a.id = id;
            a.name = QStringLiteral("Account %1").arg(id);
            store.accountList.append(a);
        }
        // Copies of one mail (same Message-ID) in the archive and the inbox.
        store.messages = {
            mail("m1", "Budget 2025", 100, "ar1", "<budget@x>"),
            mail("m2", "Budget 2025", 90, "in1", "<budget@x>"),
            mail("m3", "Old budget", 50, "tr1"),
            mail("m4", "Budget for A2", 80, "in2", {}, "A2"),
            mail("m5", "Lunch", 70, "in1"),
        };
    }
    static MailMessage mail(const QString &id, const QString &subject, double date, const QString &folder,
                            std::optional<QString> messageID = {}, const QString &account = "A1")
    {
        return changed(message(id, "Ann <ann@x.org>", subject, Date(date), account, folder),
                       [&](MailMessageFields &f) {
                           f.messageID = messageID;
                           // The id has to be one letter and a number: "m2" gives uid 2. Where a
                           // cache is in use, two messages of one folder must not share a number,
                           // or they would share a body.
                           f.uid = quint32(id.mid(1).toUInt()); // bodies are cached by folder and uid
                       });
    }
    std::unique_ptr<SearchEverywhereModel> model(MailCache *cache = nullptr)
    {
        auto m = std::make_unique<SearchEverywhereModel>(store, cache, [this] { ++closed; },
                                                         [this](const QStringList &ids) { inWindow += ids; });
        // An hour is longer than any test runs, so the model does not ask the servers by itself.
        // What lands in store.asks then comes from the test's own calls, unless it shortens the
        // delay.
        m->setServerAskDelay(std::chrono::hours(1));
        return m;
    }
    // Covers the local search only; an ask to the servers may still be waiting for its pause to
    // end.
    static bool settled(const SearchEverywhereModel &m) { return !m.isSearching(); }

    FakeSmartStore store;
    int closed = 0;
    QStringList inWindow;
};

// Flattens rows to strings so that kind and order are compared in one go: a message gives its bare
// id, a place gets the prefix "place|", and the servers row is "servers".
QStringList ids(const QList<Row> &rows)
{
    QStringList out;
    for (const Row &r : rows)
        out.append(r.identity());
    return out;
}

} // namespace

// "budget" matches m1 to m4. m1 and m2 share a Message-ID and become one row, m3 lies in the trash
// and is listed apart, and m5 does not match.
TEST_F(SearchEverywhereTest, LocalResultsCollapseCopiesAndKeepTrashApart)
{
    auto m = model();
    m->setQuery("budget");
    ASSERT_TRUE(waitUntil([&] { return settled(*m) && !m->found().isEmpty(); }));
    // Newest first; the archived copy gives way to the inbox copy at its place.
    EXPECT_EQ(m->found(), (QStringList{"m2", "m4"}));
    EXPECT_EQ(m->foundInTrash(), QStringList{"m3"});
    // Trash finds come after the other finds, and the servers row closes the list.
    EXPECT_EQ(ids(m->rows()), (QStringList{"m2", "m4", "m3", "servers"}));
    EXPECT_EQ(m->selected(), Row::message("m2"));
    EXPECT_EQ(m->placeText(store.messages[1]), QString::fromUtf8("Account A1 · Inbox"));

    // Command mode and blank queries search nothing at all.
    m->setQuery("> archive");
    // Checked without waiting: setQuery itself has to clear the old rows, not a later answer.
    EXPECT_TRUE(m->rows().isEmpty());
    EXPECT_TRUE(m->found().isEmpty());
    m->setQuery("   ");
    EXPECT_TRUE(m->rows().isEmpty());
    EXPECT_TRUE(store.asks.isEmpty());
}

TEST_F(SearchEverywhereTest, AStaleAnswerNeverReplacesANewerOne)
{
    // Many messages, so that the first search is still running when the
    // query changes; its answer must never show.
    QList<MailMessage> many = store.messages;
    // None of these subjects contains "lunch", so a single one of them in the final result would
    // show that the first answer got through.
    for (int i = 0; i < 20000; ++i)
        many.append(mail(QStringLiteral("b%1").arg(i), QStringLiteral("budget line %1").arg(i), i, "in1"));
    store.messages = many;
    auto m = model();
    m->setQuery("budget");
    const quint64 first = m->generation();
    m->setQuery("lunch");
    EXPECT_GT(m->generation(), first);
    ASSERT_TRUE(waitUntil([&] { return settled(*m); }));
    // Gives an answer already queued for this thread the chance to arrive before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(m->found(), QStringList{"m5"});

    // Server answers of an outdated run are dropped too.
    m->askServers();
    ASSERT_EQ(store.asks.size(), 1);
    // A copy, whose callback and flags stay usable after the model has moved on to another query.
    const auto oldAsk = store.asks[0];
    m->setQuery("budget 2025");
    EXPECT_EQ(m->serverSearch().state, State::notAsked);
    // The store does hold m4, so it is not left out as an unknown id; it is dropped because its
    // run is outdated.
    oldAsk.found({"m4"});
    *oldAsk.finish = true;
    // The fake search looks at finish only every few milliseconds. Without waiting for ended, the
    // checks below could pass before the old search had even returned.
    ASSERT_TRUE(waitUntil([&] { return settled(*m) && *oldAsk.ended; }));
    EXPECT_TRUE(m->foundOnServers().isEmpty());
    EXPECT_EQ(m->serverSearch().state, State::notAsked);
}

TEST_F(SearchEverywhereTest, AsksTheServersAfterAPause)
{
    auto m = model();
    m->setServerAskDelay(std::chrono::milliseconds(20));
    m->setQuery("lu");
    ASSERT_TRUE(waitUntil([&] { return settled(*m) && !m->isServerAskPending(); }));
    EXPECT_TRUE(store.asks.isEmpty()) << "two characters never ask by themselves";
    EXPECT_EQ(ids(m->rows()).last(), "servers");

    // Back to a long pause, so that the pending state can be seen without the ask going out.
    m->setServerAskDelay(std::chrono::hours(1));
    m->setQuery("lunch");
    EXPECT_TRUE(m->isServerAskPending());
    m->setQuery("lunch plans");
    EXPECT_TRUE(m->isServerAskPending()) << "typing again starts the pause over";
    m->setServerAskDelay(std::chrono::milliseconds(10));
    m->setQuery("lunch");
    // Exactly one ask, for the last query: the pauses begun for the earlier texts were replaced
    // and sent nothing.
    ASSERT_TRUE(waitUntil([&] { return store.asks.size() == 1; }));
    EXPECT_EQ(store.asks[0].plainText, "lunch");
    EXPECT_EQ(store.asks[0].accounts, std::nullopt);
    EXPECT_EQ(m->serverSearch().state, State::searching);

    // A message found locally and on a server shows once, locally; a server
    // find outside the fielded terms or in the trash goes where it belongs.
    store.messages.append(mail("s1", "Lunch on Friday", 200, "in2", {}, "A2"));
    // Both are appended without messagesChanged, so the model is not told of them and they can
    // only turn up as server finds.
    store.messages.append(mail("s2", "Lunch leftovers", 10, "tr1"));
    m->setSelected(Row::servers());
    // One id for each outcome: m5 is already listed locally and is not repeated, s1 is new, s2
    // lies in the trash folder, and "gone" is no message of the store and is left out.
    store.asks[0].found({"m5", "s1", "s2", "gone"});
    EXPECT_EQ(m->foundOnServers(), QStringList{"s1"});
    EXPECT_EQ(m->foundInTrash(), QStringList{"s2"});
    EXPECT_EQ(m->selected(), Row::message("s1")) << "the servers row gives way to the first find";
    *store.asks[0].failed = 2;
    *store.asks[0].finish = true;
    ASSERT_TRUE(waitUntil([&] { return m->serverSearch().state == State::done; }));
    EXPECT_EQ(m->serverSearch().failed, 2);
    // Asking again merges with the earlier finds.
    m->askServers();
    ASSERT_EQ(store.asks.size(), 2);
    m->setSelected(Row::message("m5"));
    // An empty answer takes nothing away: s1 from the first ask stays.
    store.asks[1].found({});
    EXPECT_EQ(m->foundOnServers(), QStringList{"s1"});
    EXPECT_EQ(m->selected(), Row::message("m5")) << "a message row stays selected";
    *store.asks[1].finish = true;
}

TEST_F(SearchEverywhereTest, ScopeAndAccounts)
{
    UserDefaults defaults(root() + "/defaults.json");
    MailPreferences prefs(defaults);
    store.prefs = &prefs;
    store.composeAccountID = "A2";
    auto m = model();
    EXPECT_EQ(m->scope(), QString("A2")) << "two accounts: the compose account narrows";
    EXPECT_EQ(m->pickedAccount(), QString("A2"));
    EXPECT_EQ(m->pickedAccountName(), "Account A2");
    m->setQuery("budget");
    ASSERT_TRUE(waitUntil([&] { return settled(*m) && !m->found().isEmpty(); }));
    // Of the messages that match, only m4 belongs to A2.
    EXPECT_EQ(m->found(), QStringList{"m4"});

    const quint64 before = m->generation();
    m->setScope(QString("A1"));
    m->setScope(QString("A1"));
    // The generation goes up once per search started. The first call changes A2 to A1 and counts
    // one; the second changes nothing and counts none.
    EXPECT_EQ(m->generation(), before + 1) << "the same scope twice runs one search";
    m->setLimitsToPickedAccount(false);
    m->setLimitsToPickedAccount(false);
    EXPECT_EQ(m->generation(), before + 2);
    prefs.setPausedAccounts({"A2"});
    m->setQuery("budget 2025");
    ASSERT_TRUE(waitUntil([&] { return settled(*m); }));
    // Only m1 and m2 contain both words, and they fold into the inbox copy.
    EXPECT_EQ(m->found(), QStringList{"m2"});
    m->askServers();
    ASSERT_EQ(store.asks.size(), 1);
    EXPECT_EQ(store.asks[0].accounts, std::nullopt);
    *store.asks[0].finish = true;

    // Set after the model was built, yet the next ask is limited to A1, so the workspace is read
    // at the time of asking.
    store.workspace = QSet<QString>{"A1"};
    m->setQuery("budget");
    ASSERT_TRUE(waitUntil([&] { return settled(*m); }));
    m->askServers();
    ASSERT_EQ(store.asks.size(), 2);
    EXPECT_EQ(store.asks[1].accounts, QStringList{"A1"});
    *store.asks[1].finish = true;

    m->setPickedAccount(std::nullopt);
    EXPECT_EQ(m->pickedAccountName(), "Account");
    // prefs is a local of this test while the store belongs to the fixture, so the pointer is
    // cleared before it would dangle.
    store.prefs = nullptr;
}

TEST_F(SearchEverywhereTest, KeyboardAndOpening)
{
    auto m = model();
    // Has to be in place before the query is set, as the places are part of that query's rows.
    m->findPlaces = [](const QString &q) { return q.contains("lunch") ? QStringList{"folder:in1"} : QStringList(); };
    QStringList places, shown;
    m->onPlace = [&](const QString &k) { places.append(k); };
    m->onShowInList = [&](const QString &t) { shown.append(t); };
    m->setQuery("lunch");
    ASSERT_TRUE(waitUntil([&] { return settled(*m) && !m->found().isEmpty(); }));
    EXPECT_EQ(ids(m->rows()), (QStringList{"place|folder:in1", "m5", "servers"}));

    // With nothing selected, a step down enters at the first row and a step up at the last.
    m->setSelected(std::nullopt);
    m->moveSelection(1);
    EXPECT_EQ(m->selected(), Row::place("folder:in1"));
    m->moveSelection(-1);
    EXPECT_EQ(m->selected(), Row::place("folder:in1")) << "no wrapping at the top";
    m->setSelected(std::nullopt);
    m->moveSelection(-1);
    EXPECT_EQ(m->selected(), Row::servers());
    // A step past the end stops at the last row.
    m->moveSelection(5);
    EXPECT_EQ(m->selected(), Row::servers());
    // Counts calls, not changes: two of the four moves left the selection where it was.
    EXPECT_EQ(m->keyboardMoves(), 4);

    m->openSelected(false);
    EXPECT_EQ(closed, 0) << "the servers row keeps the palette open";
    ASSERT_EQ(store.asks.size(), 1);
    m->openSelected(false);
    EXPECT_EQ(store.asks.size(), 1) << "a second ask while one runs does nothing";
    *store.asks[0].finish = true;

    m->setSelected(Row::message("m5"));
    m->openSelected(false);
    EXPECT_EQ(store.opened, QStringList{"m5"});
    m->openSelected(true);
    EXPECT_EQ(inWindow, QStringList{"m5"});
    m->setSelected(Row::place("folder:in1"));
    m->openSelected(false);
    EXPECT_EQ(places, QStringList{"folder:in1"});
    // Opening the message, opening it in a window and going to the place each closed the palette
    // once; the two tries on the servers row did not.
    EXPECT_EQ(closed, 3);

    m->setQuery("  lunch \t");
    m->insertToken("from:ann");
    // Blanks around the query are trimmed before the token is joined with one space. An empty
    // query, as below, gets no leading space.
    EXPECT_EQ(m->query(), "lunch from:ann");
    m->showInList();
    EXPECT_EQ(shown, QStringList{"lunch from:ann"});
    m->setQuery("");
    m->insertToken("to:");
    EXPECT_EQ(m->query(), "to:");
}

TEST_F(SearchEverywhereTest, SearchesTheFullTextIndexOffTheGuiThread)
{
    auto cache = std::make_unique<MailCache>(root() + "/Mail", true);
    MailCache::Folder inbox;
    inbox.messages = {store.messages[1], store.messages[4]};
    cache->saveListing(inbox, "in1", "A1");
    MailCache::Folder archive;
    archive.messages = {store.messages[0]};
    cache->saveListing(archive, "ar1", "A1");
    RemoteBody body;
    body.text = QStringLiteral("Dear Ann, the numbers for the whole year are in. Our budget grows by four "
                               "percent, mostly for travel and the new office in the north of town.");
    cache->saveBody(body, store.messages[1], Date::now());
    // The index may need several rounds of the queue to become ready. The limit keeps a broken
    // index from hanging the test.
    for (int i = 0; i < 1000 && !cache->searchIndexReady(); ++i)
        cache->waitForQueue();
    cache->waitForQueue();

    auto m = model(cache.get());
    m->setQuery("budget");
    ASSERT_TRUE(waitUntil([&] { return settled(*m) && !m->found().isEmpty(); }));
    EXPECT_EQ(m->found(), QStringList{"m2"}) << "the archived copy folds into the inbox copy";
    ASSERT_TRUE(m->excerpts().contains("m2"));
    EXPECT_TRUE(m->excerpts()["m2"].contains("budget grows"));
    // The hit lies in the second sentence of the body, so the excerpt starts in the middle of the
    // text and opens with an ellipsis.
    EXPECT_TRUE(m->excerpts()["m2"].startsWith(QChar(0x2026)));

    // A hit for a message the store no longer holds is left out.
    store.messages.removeAt(1);
    m->setQuery("budget 2025");
    ASSERT_TRUE(waitUntil([&] { return settled(*m); }));
    // The index was not told of the removal and still knows m2. With that copy gone from the
    // store, m1 has nothing to fold into and shows itself.
    EXPECT_EQ(m->found(), QStringList{"m1"});
    // The model was given a plain pointer to the cache, so it goes first. The queue is then
    // drained before the cache is destroyed.
    m.reset();
    cache->waitForQueue();
}
