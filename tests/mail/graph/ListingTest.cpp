/*
 * Checks how a Graph session lists a folder, pages back through older mail and reports what
 * changed since, all against the fake server. Two things tie the tests together: local numbers,
 * which the id store keeps across listings and sessions, and the delta, which a listing begins,
 * older pages may widen and changes() reads and moves on. A typical test adds mail, calls
 * listedSession, lists the folder, alters the mailbox and then looks at what changes() tells.
 * Because widening can go on after an older page has returned, widened() is awaited before
 * requests are counted or further edits made. Where timing matters, a hook alters the mailbox just
 * before the server answers a chosen request.
 */
#include "GraphTestSupport.h"

#include "mail/database/MailDatabase.h"
#include "mail/model/LabelKeyword.h"

namespace qb::test {
namespace {

class ListingTest : public GraphTest {
protected:
    void SetUp() override
    {
        GraphTest::SetUp();
        graph->addStandardFolders();
        // Folder ids are the fake server's own, so the inbox is looked up by its well-known name;
        // the session is addressed by path, as "INBOX".
        inbox = graph->wellKnownID(QStringLiteral("inbox"));
    }
    void TearDown() override
    {
        // A delta widened behind an older page is this test's to the end.
        if (session)
            runTask(session->widened());
        GraphTest::TearDown();
    }
    QStringList subjects(const QList<RemoteMessage> &messages)
    {
        QStringList out;
        for (const auto &m : messages)
            out.append(m.subject);
        return out;
    }
    // at(6) gives 2024-05-01T06:00:00Z, so a higher hour means newer mail.
    QString at(int hour) { return QStringLiteral("2024-05-01T%1:00:00Z").arg(hour, 2, 10, QLatin1Char('0')); }
    // Listing also begins the folder's delta, which is what changesOf follows afterwards.
    FolderPage listInbox(int limit = 50) { return runTask(session->recentMessages(QStringLiteral("INBOX"), limit)); }
    // The known numbers are those of the given page alone. A test that has read older pages too
    // has to gather their numbers itself and call changes() directly. An empty optional means the
    // session cannot tell and the folder must be listed again.
    std::optional<FolderChanges> changesOf(const FolderPage &page, int limit = 500)
    {
        QList<quint32> known;
        for (const auto &m : page.messages)
            known.append(m.uid);
        return runTask(session->changes(QStringLiteral("INBOX"), 0, known, page.uidValidity, std::nullopt, limit));
    }
    QString inbox;
};

// Six messages, and a page of three: "flagged" at 06:30, m5 at 05:00 and m4 at 04:00, while the
// total counts all six. What remains, m3 to m1, must come from the older pages.
TEST_F(ListingTest, NewestPageWithStableNumbersOlderPagesAndTheDeltaBaseline)
{
    for (int h = 1; h <= 5; ++h)
        addMessage(inbox, QStringLiteral("m%1").arg(h), at(h));
    FakeGraph::Message flagged;
    flagged.folderID = inbox;
    flagged.subject = QStringLiteral("flagged");
    // The fraction has seven digits; the date is expected below at the whole second, 06:30:00.
    flagged.received = QStringLiteral("2024-05-01T06:30:00.1234567Z");
    flagged.flagStatus = QStringLiteral("flagged");
    flagged.isRead = true;
    flagged.categories = QStringList{QStringLiteral("Work")};
    flagged.fromName = QStringLiteral("Bo");
    flagged.fromAddress = QStringLiteral("bo@example.com");
    // These headers feed what is checked on the listed message: Precedence sets isBulk,
    // List-Unsubscribe sets both the trait and the unsubscribe value, and In-Reply-To gives the
    // parent's id.
    flagged.headers = {{QStringLiteral("List-Unsubscribe"), QStringLiteral("<https://example.com/u>")},
                       {QStringLiteral("Precedence"), QStringLiteral("bulk")},
                       {QStringLiteral("In-Reply-To"), QStringLiteral("<parent@example.com>")}};
    graph->addMessage(flagged);
    listedSession();

    const FolderPage page = listInbox(3);
    EXPECT_EQ(subjects(page.messages), (QStringList{QStringLiteral("flagged"), QStringLiteral("m5"), QStringLiteral("m4")}));
    EXPECT_EQ(page.total, 6);
    EXPECT_EQ(page.uidValidity, 1196379472u);
    EXPECT_TRUE(page.takesKeywords);
    const RemoteMessage &first = page.messages[0];
    EXPECT_TRUE(first.isFlagged);
    EXPECT_FALSE(first.isUnread);
    EXPECT_EQ(first.keywords, QStringList{labelKeyword(QStringLiteral("Work"))});
    EXPECT_EQ(first.from, MailAddress(QStringLiteral("Bo"), QStringLiteral("bo@example.com")));
    EXPECT_EQ(first.date, Date::fromSecondsSince1970(QDateTime(QDate(2024, 5, 1), QTime(6, 30), Qt::UTC).toSecsSinceEpoch()));
    EXPECT_EQ(first.inReplyTo, QStringLiteral("<parent@example.com>"));
    ASSERT_TRUE(first.traits);
    EXPECT_TRUE(first.traits->isBulk);
    EXPECT_TRUE(first.traits->unsubscribes);
    ASSERT_TRUE(first.unsubscribe);
    EXPECT_TRUE(page.messages[1].isUnread);
    // Newer mail has the higher number.
    EXPECT_GT(page.messages[1].uid, page.messages[2].uid);

    // The delta starts from the last listed message's date, 100 a page.
    const auto deltas = graph->requests("GET", QStringLiteral("me/mailFolders/") + inbox + QStringLiteral("/messages/delta"));
    // A single request shows that the folder was small enough for one delta page. The date in its
    // filter is that of m4, the oldest of the three listed.
    ASSERT_EQ(deltas.size(), 1);
    EXPECT_TRUE(deltas[0].target.contains(QStringLiteral("receivedDateTime%20ge%202024-05-01T04:00:00Z")))
        << qPrintable(deltas[0].target);
    EXPECT_EQ(deltas[0].headers.value("prefer"), "IdType=\"ImmutableId\", odata.maxpagesize=100");
    EXPECT_TRUE(session->hasDelta(QStringLiteral("INBOX")));

    // The call names no message to start from: the session remembers how far it has listed. That
    // is why the same call made twice gives three messages and then an empty page, which is how a
    // caller learns that the folder has ended.
    const auto older = runTask(session->olderMessages(QStringLiteral("INBOX"), 0, 50));
    EXPECT_EQ(subjects(older), (QStringList{QStringLiteral("m3"), QStringLiteral("m2"), QStringLiteral("m1")}));
    EXPECT_TRUE(runTask(session->olderMessages(QStringLiteral("INBOX"), 0, 50)).isEmpty());

    // Listing again gives the same numbers.
    const FolderPage again = listInbox(3);
    // The numbers come from the id store, so a second listing finds the ones given at the first
    // instead of handing out new ones.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(again.messages[i].uid, page.messages[i].uid);

    // Limits are held to 1..500.
    listInbox(0);
    listInbox(10000);
    const auto lists = graph->requests("GET", QStringLiteral("me/mailFolders/") + inbox + QStringLiteral("/messages"));
    // Delta requests and those without an order are dropped, which leaves the page listings. The
    // last two belong to the calls above: 0 is raised to 1 and 10000 is lowered to 500.
    QStringList tops;
    for (const auto &r : lists)
        if (!r.path.endsWith(QStringLiteral("delta")) && r.query.hasQueryItem(QStringLiteral("$orderby")))
            tops.append(r.query.queryItemValue(QStringLiteral("$top")));
    EXPECT_EQ(tops.mid(tops.size() - 2), (QStringList{QStringLiteral("1"), QStringLiteral("500")}));
}

TEST_F(ListingTest, ChangesFollowTheDeltaLink)
{
    const QString a = addMessage(inbox, QStringLiteral("a"), at(8));
    const QString b = addMessage(inbox, QStringLiteral("b"), at(9));
    const QString c = addMessage(inbox, QStringLiteral("c"), at(10));
    listedSession();
    const FolderPage page = listInbox();
    ASSERT_EQ(page.messages.size(), 3);
    // Taken while both messages still exist, to compare with what is told after b has been
    // removed.
    const quint32 uidA = uidOf(inbox, a);
    const quint32 uidB = uidOf(inbox, b);

    // Nothing happened: empty changes, the total still told.
    auto none = changesOf(page);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->newMessages.isEmpty() && none->flags.empty() && none->vanished.isEmpty());
    EXPECT_EQ(none->total, 3);

    graph->message(a)->isRead = true;
    graph->touch(*graph->message(a));
    graph->removeMessage(b);
    addMessage(inbox, QStringLiteral("d"), at(11));
    // This one comes and goes between two reads of the delta. It must show neither as new nor as
    // vanished, since the caller never had it.
    const QString gone = addMessage(inbox, QStringLiteral("e"), at(12));
    graph->removeMessage(gone);
    auto changes = changesOf(page);
    ASSERT_TRUE(changes);
    EXPECT_EQ(subjects(changes->newMessages), QStringList{QStringLiteral("d")});
    ASSERT_EQ(changes->flags.size(), 1u);
    EXPECT_FALSE(changes->flags.at(uidA).isUnread);
    EXPECT_EQ(changes->vanished, QList<quint32>{uidB});
    // Three at the start, less b, plus d; e adds nothing because it is gone again.
    EXPECT_EQ(changes->total, 3);

    // The next call starts where this one ended.
    auto quiet = changesOf(page);
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(quiet->newMessages.isEmpty());
    Q_UNUSED(c);

    // Another listing stamp, or a folder without a delta: nothing, no request.
    const int before = int(graph->seen.size());
    // The stamp 7 differs from the one the listing gave, and Drafts has not been listed, so it has
    // no delta. Both are settled from what the session holds, which the unchanged request count
    // proves.
    EXPECT_FALSE(runTask(session->changes(QStringLiteral("INBOX"), 0, {}, 7, std::nullopt, 500)));
    EXPECT_FALSE(runTask(session->changes(QStringLiteral("Drafts"), 0, {}, 1196379472u, std::nullopt, 500)));
    EXPECT_EQ(graph->seen.size(), before);
}

TEST_F(ListingTest, ChangesKeepTheirLinkUntilTheyAreWhole)
{
    addMessage(inbox, QStringLiteral("a"), at(8));
    listedSession();
    const FolderPage page = listInbox();
    addMessage(inbox, QStringLiteral("new"), at(9));

    // The folder total fails after the delta was read: the changes stay to be read.
    graph->planOnce("GET", QStringLiteral("me/mailFolders/") + inbox + QStringLiteral("$"), 500, FakeGraph::errorBody("x", "Oops"));
    EXPECT_THROW(changesOf(page), GraphError);
    auto changes = changesOf(page);
    ASSERT_TRUE(changes);
    EXPECT_EQ(subjects(changes->newMessages), QStringList{QStringLiteral("new")});
}

// Two ways in which changes cannot be told in full. An expired link gives no answer and drops the
// delta, so a new listing has to begin another; too much new mail is cut to the limit.
TEST_F(ListingTest, AnExpiredOrEndlessDeltaAsksForAFreshListing)
{
    for (int h = 1; h <= 3; ++h)
        addMessage(inbox, QStringLiteral("m%1").arg(h), at(h));
    listedSession();
    FolderPage page = listInbox();
    graph->expireDeltaLinks();
    EXPECT_FALSE(changesOf(page));
    EXPECT_FALSE(session->hasDelta(QStringLiteral("INBOX")));

    // More new mail than the limit: only the newest come.
    page = listInbox();
    for (int h = 10; h <= 14; ++h)
        addMessage(inbox, QStringLiteral("n%1").arg(h), at(h));
    // Five messages came and two are allowed: n14 and n13, newest first. A result as long as the
    // limit tells the caller that more may be waiting.
    auto limited = changesOf(page, 2);
    ASSERT_TRUE(limited);
    EXPECT_EQ(subjects(limited->newMessages), (QStringList{QStringLiteral("n14"), QStringLiteral("n13")}));
}

// Links in an answer are followed only if they lead to Graph. Here both the next page and the
// delta point to another host, and the session must treat them as the end of the road without
// asking for a token.
TEST_F(ListingTest, LinksThatLeaveGraphAreNotFollowed)
{
    addMessage(inbox, QStringLiteral("a"), at(8));
    listedSession();
    const QByteArray away = R"({"value": [], "@odata.nextLink": "https://attacker.example/v1.0/me/messages?$skip=1",
                                "@odata.deltaLink": "https://attacker.example/v1.0/delta"})";
    // Both the look at the folder's extent and the page itself lead away.
    graph->plan(FakeGraph::Planned{"GET", QStringLiteral("me/mailFolders/") + inbox + QStringLiteral("/messages$"), 200,
                                   away, {}, 2, false});
    graph->planOnce("GET", QStringLiteral("me/mailFolders/") + inbox + QStringLiteral("/messages/delta"), 200, away);
    const FolderPage page = listInbox();
    // The delta link is taken in as it came; it is turned down later, when changes() would have to
    // follow it, and the delta is dropped then.
    EXPECT_TRUE(session->hasDelta(QStringLiteral("INBOX")));
    const int before = tokenCalls;
    EXPECT_TRUE(runTask(session->olderMessages(QStringLiteral("INBOX"), 0, 50)).isEmpty());
    EXPECT_FALSE(changesOf(page));
    EXPECT_FALSE(session->hasDelta(QStringLiteral("INBOX")));
    // No token was fetched for either call, so none could have been sent to the other host.
    EXPECT_EQ(tokenCalls, before);
}

// Mail that lands between reading the page and reading the delta's baseline is in danger of
// falling through: too late for the page and already part of the baseline. The hook adds it just
// as the delta is about to be answered.
TEST_F(ListingTest, MailArrivingWhileTheFolderIsListedIsReported)
{
    addMessage(inbox, QStringLiteral("a"), at(8));
    listedSession();
    bool arrived = false;
    graph->beforeAnswer = [&](const FakeGraph::Seen &request) {
        // The flag is set before the message is added and lets it happen once, even if the delta
        // takes several requests.
        if (!arrived && request.path.endsWith(QStringLiteral("/messages/delta"))) {
            arrived = true;
            addMessage(inbox, QStringLiteral("late"), at(9));
        }
    };
    const FolderPage page = listInbox();
    ASSERT_TRUE(arrived);
    // The hook refers to this test's locals, and TearDown may still wait for requests through
    // widened(), so it is cleared while they exist.
    graph->beforeAnswer = nullptr;
    const auto changes = changesOf(page);
    ASSERT_TRUE(changes);
    // Either place will do: the page itself or the changes after it. The test leaves open in which
    // order the session makes its requests.
    EXPECT_TRUE(subjects(page.messages).contains(QStringLiteral("late")) || subjects(changes->newMessages).contains(QStringLiteral("late")))
        << qPrintable(subjects(page.messages).join(u','));
}

TEST_F(ListingTest, AnOlderPageKeepsChangesNotYetRead)
{
    // Hides the fixture's id store of the same name. uidOf is a method of the fixture and still
    // reads the store.
    QStringList ids;
    for (int h = 1; h <= 5; ++h)
        ids.append(addMessage(inbox, QStringLiteral("m%1").arg(h), at(h)));
    listedSession();
    const FolderPage page = listInbox(2);
    // m5 is on the listed page and changes before its change has been read. Reading an older page
    // may begin the delta again further back, and a new baseline would swallow the change unless
    // the session carries it over.
    graph->message(ids[4])->isRead = true;
    graph->touch(*graph->message(ids[4]));

    EXPECT_EQ(subjects(runTask(session->olderMessages(QStringLiteral("INBOX"), 0, 2))),
              (QStringList{QStringLiteral("m3"), QStringLiteral("m2")}));
    const auto changes = changesOf(page);
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->flags.count(uidOf(inbox, ids[4])), 1u);
    EXPECT_FALSE(changes->flags.at(uidOf(inbox, ids[4])).isUnread);
}

// Nine messages read in three pages of three: m9 to m7, m6 to m4, m3 to m1. A message from each
// page is then changed, and one from the middle page removed, and a single call must tell of them
// all.
TEST_F(ListingTest, OlderPagesHearOfChangesToo)
{
    // Graph keeps the first round's filter in its delta links: a delta
    // begun over the newest page alone never hears of older mail.
    QStringList ids; // oldest first
    for (int h = 1; h <= 9; ++h)
        ids.append(addMessage(inbox, QStringLiteral("m%1").arg(h), at(h)));
    listedSession();
    const FolderPage page = listInbox(3);
    QList<quint32> known;
    for (const auto &m : page.messages)
        known.append(m.uid);
    const auto older = runTask(session->olderMessages(QStringLiteral("INBOX"), 0, 3));
    // Waits until the wider delta has its baseline. The edits below then come after it and have to
    // be told by the delta itself.
    runTask(session->widened());
    ASSERT_EQ(subjects(older), (QStringList{QStringLiteral("m6"), QStringLiteral("m5"), QStringLiteral("m4")}));
    for (const auto &m : older)
        known.append(m.uid);

    // ids[4] is m5 and ids[3] is m4, both from the second page and so outside the first delta's
    // filter.
    graph->message(ids[4])->isRead = true;
    graph->touch(*graph->message(ids[4]));
    graph->removeMessage(ids[3]);
    // A message of the newest page changed while the next older page is read.
    graph->beforeAnswer = [&](const FakeGraph::Seen &request) {
        // Picks out the first request for the older page: the folder's messages, filtered to those
        // before a date, with nothing skipped yet. The look-alikes are the newest page, which has
        // no such filter, and follow-up pages, which carry $skip.
        if (request.path.endsWith(QStringLiteral("/messages")) && !request.query.hasQueryItem(QStringLiteral("$skip"))
            && request.query.queryItemValue(QStringLiteral("$filter"), QUrl::FullyDecoded).startsWith(QStringLiteral("receivedDateTime lt"))) {
            graph->beforeAnswer = nullptr;
            graph->message(ids[8])->flagStatus = QStringLiteral("flagged");
            graph->touch(*graph->message(ids[8]));
        }
    };
    const auto oldest = runTask(session->olderMessages(QStringLiteral("INBOX"), 0, 3));
    runTask(session->widened());
    graph->beforeAnswer = nullptr;
    ASSERT_EQ(subjects(oldest), (QStringList{QStringLiteral("m3"), QStringLiteral("m2"), QStringLiteral("m1")}));
    for (const auto &m : oldest)
        known.append(m.uid);
    graph->message(ids[0])->categories = QStringList{QStringLiteral("Work")};
    graph->touch(*graph->message(ids[0]));

    // Called directly with the numbers of all three pages; changesOf would pass those of the
    // newest page alone.
    const auto changes = runTask(session->changes(QStringLiteral("INBOX"), 0, known, page.uidValidity, std::nullopt, 500));
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->vanished, QList<quint32>{uidOf(inbox, ids[3])});
    ASSERT_EQ(changes->flags.count(uidOf(inbox, ids[4])), 1u);
    EXPECT_FALSE(changes->flags.at(uidOf(inbox, ids[4])).isUnread);
    ASSERT_EQ(changes->flags.count(uidOf(inbox, ids[8])), 1u);
    EXPECT_TRUE(changes->flags.at(uidOf(inbox, ids[8])).isFlagged);
    ASSERT_EQ(changes->flags.count(uidOf(inbox, ids[0])), 1u);
    EXPECT_EQ(changes->flags.at(uidOf(inbox, ids[0])).keywords, QStringList{labelKeyword(QStringLiteral("Work"))});
    // The wider delta takes in m6 to m1 for the first time, yet the caller has them from the older
    // pages, so they must not come back as new mail.
    EXPECT_TRUE(changes->newMessages.isEmpty());

    // Told once: the next changes are quiet.
    const auto quiet = runTask(session->changes(QStringLiteral("INBOX"), 0, known, page.uidValidity, std::nullopt, 500));
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(quiet->flags.empty());
    EXPECT_TRUE(quiet->vanished.isEmpty());
}

TEST_F(ListingTest, AnOlderPageIsReadBeforeTheDeltaWidensAndLosesNoChangeBetween)
{
    // The widening walks up to fifty pages: the page is asked for first.
    // What changes on it before the wider baseline is read is told still.
    QStringList ids; // oldest first
    for (int h = 1; h <= 9; ++h)
        ids.append(addMessage(inbox, QStringLiteral("m%1").arg(h), at(h)));
    listedSession();
    const FolderPage page = listInbox(3);
    QList<quint32> known;
    for (const auto &m : page.messages)
        known.append(m.uid);
    const qsizetype before = graph->seen.size();
    // -1 stands for a page request that has not been seen yet, so that 0 can mean "asked first".
    qsizetype askedBeforeThePage = -1;
    bool changedBetween = false;
    graph->beforeAnswer = [&](const FakeGraph::Seen &request) {
        const bool isPage = request.path.endsWith(QStringLiteral("/messages"))
            && !request.query.hasQueryItem(QStringLiteral("$skip"))
            && request.query.queryItemValue(QStringLiteral("$filter"), QUrl::FullyDecoded)
                   .startsWith(QStringLiteral("receivedDateTime lt"));
        if (isPage && askedBeforeThePage < 0) {
            // The fake has already recorded the request it is answering, hence the 1 taken off. If
            // the page is the first request after `before`, the sum is 0; one delta request ahead
            // of it would make it 1.
            askedBeforeThePage = graph->seen.size() - 1 - before;
        } else if (askedBeforeThePage >= 0 && !changedBetween) {
            // The widening's first request: the page was read already.
            changedBetween = true;
            // m5 and m4 have just been handed over unread and present, and the wider baseline is
            // about to read them as changed. Taking that baseline as the starting point without
            // comparing would leave the caller with stale rows.
            graph->message(ids[4])->isRead = true;
            graph->touch(*graph->message(ids[4]));
            graph->removeMessage(ids[3]);
        }
    };
    const auto older = runTask(session->olderMessages(QStringLiteral("INBOX"), 0, 3));
    EXPECT_EQ(askedBeforeThePage, 0);
    ASSERT_EQ(subjects(older), (QStringList{QStringLiteral("m6"), QStringLiteral("m5"), QStringLiteral("m4")}));
    for (const auto &m : older)
        known.append(m.uid);
    runTask(session->widened());
    graph->beforeAnswer = nullptr;
    // Without a request after the page the hook would not have altered anything, and the checks
    // below would prove nothing.
    ASSERT_TRUE(changedBetween) << "the delta was not widened";

    const auto changes = runTask(session->changes(QStringLiteral("INBOX"), 0, known, page.uidValidity, std::nullopt, 500));
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->vanished, QList<quint32>{uidOf(inbox, ids[3])});
    ASSERT_EQ(changes->flags.count(uidOf(inbox, ids[4])), 1u);
    EXPECT_FALSE(changes->flags.at(uidOf(inbox, ids[4])).isUnread);
    EXPECT_TRUE(changes->newMessages.isEmpty());
}

// Scrolling a large folder to its end widens the delta a few times, each
// reaching twice as far, and a fresh listing's delta reaches as far as the
// rows the store holds, so that older pages cost one request each.
TEST_F(ListingTest, OlderPagesOfALargeFolderWidenTheDeltaByDoubling)
{
    constexpr int total = 3000;
    constexpr int size = 50;
    const QDateTime first(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC);
    QStringList ids; // oldest first
    // One message a second, so the dates differ and m0 is the oldest.
    for (int i = 0; i < total; ++i)
        ids.append(addMessage(inbox, QStringLiteral("m%1").arg(i), first.addSecs(i).toString(Qt::ISODate)));
    listedSession();
    const QString delta = QStringLiteral("me/mailFolders/") + inbox + QStringLiteral("/messages/delta");
    // Lists the newest page, then reads older ones until an empty page comes, and returns the
    // numbers of everything read. `requestsAt` gets the requests each older page cost, from the
    // depth given on; depth is the number of rows already held when the page is asked for.
    const auto scroll = [&](int fromDepth, QList<int> &requestsAt) {
        QList<quint32> known;
        for (const RemoteMessage &m : listInbox(size).messages)
            known.append(m.uid);
        for (int depth = size;; depth += size) {
            const qsizetype before = graph->seen.size();
            const auto page = runTask(session->olderMessages(QStringLiteral("INBOX"), 0, size));
            // Awaited inside the loop so that the requests of a widening count for the page that
            // caused it and do not spill into the next.
            runTask(session->widened());
            if (page.isEmpty())
                break;
            if (depth >= fromDepth)
                requestsAt.append(int(graph->seen.size() - before));
            for (const RemoteMessage &m : page)
                known.append(m.uid);
        }
        return known;
    };

    QList<int> deep;
    const QList<quint32> known = scroll(1000, deep);
    ASSERT_EQ(known.size(), total);
    // Reaches of 100, 200, 400, 800, 1,600 and then the whole folder come to about 60 delta pages
    // at 100 messages a page. Widening anew for each older page would take some 900.
    EXPECT_LE(graph->count("GET", delta), 120);
    // Between doublings a page is the page alone; the one at 1,600 widens
    // the delta over the whole folder.
    ASSERT_FALSE(deep.isEmpty());
    EXPECT_EQ(deep.first(), 1);
    EXPECT_EQ(deep.size() - deep.count(1), 1);

    // A fresh session (a restart): the changes find no delta, and the
    // listing that follows reaches over every row held.
    listedSession();
    // The stamp is the right one here, so the missing answer is due to the delta, which went with
    // the old session. The numbers stay valid because the id store is kept.
    EXPECT_FALSE(runTask(session->changes(QStringLiteral("INBOX"), 0, known, 1196379472u, std::nullopt, 500)));
    const int walked = graph->count("GET", delta);
    QList<int> again;
    scroll(0, again);
    // The 3,000 rows are 30 delta pages of 100; the two spare requests leave room at the ends.
    EXPECT_LE(graph->count("GET", delta) - walked, 32);
    // From depth 0 on, 59 older pages are recorded: 3,000 rows less the first 50, at 50 a page.
    EXPECT_EQ(again.count(1), again.size()) << "no page needs a wider delta";
    // m10 lies almost at the far end of the folder, so hearing of it shows that the delta covers
    // the whole.
    graph->message(ids[10])->isRead = true;
    graph->touch(*graph->message(ids[10]));
    const auto changes = runTask(session->changes(QStringLiteral("INBOX"), 0, known, 1196379472u, std::nullopt, 500));
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->flags.count(uidOf(inbox, ids[10])), 1u);
    EXPECT_FALSE(changes->flags.at(uidOf(inbox, ids[10])).isUnread);
}

// Beyond what one walk of the delta can reach, older pages start none:
// each would end at the page limit without a delta.
TEST_F(ListingTest, OlderPagesBeyondTheDeltasReachStartNoWalk)
{
    constexpr int total = 5200;
    constexpr int size = 500;
    const QDateTime first(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < total; ++i)
        addMessage(inbox, QStringLiteral("m%1").arg(i), first.addSecs(i).toString(Qt::ISODate));
    listedSession();
    const QString delta = QStringLiteral("me/mailFolders/") + inbox + QStringLiteral("/messages/delta");
    qsizetype listed = listInbox(size).messages.size();
    QList<int> walks;
    while (true) {
        const int before = graph->count("GET", delta);
        const auto page = runTask(session->olderMessages(QStringLiteral("INBOX"), 0, size));
        // Lets a widening finish before the count below is taken, so that its requests are put
        // down to this page.
        runTask(session->widened());
        if (page.isEmpty())
            break;
        walks.append(graph->count("GET", delta) - before);
        listed += page.size();
    }
    ASSERT_EQ(listed, total);
    // 1,000, 2,000, 4,000 and as far as a walk goes; then nothing more.
    ASSERT_EQ(walks.size(), 10);
    for (int i = 0; i < walks.size(); ++i) {
        SCOPED_TRACE(i);
        // Each entry is an older page of 500. Page 0 brings the rows to 1,000, page 1 to 1,500 and
        // so past the first reach, page 3 to 2,500 and past 2,000, page 7 to 4,500 and past 4,000.
        // That last walk reaches 5,000, which still covers page 8. Page 9 ends at 5,200, out of
        // reach, and must not start a walk.
        EXPECT_EQ(walks[i] > 0, i == 0 || i == 1 || i == 3 || i == 7);
        EXPECT_LE(walks[i], GraphSession::deltaWalkPages + 1) << "a walk and what the narrower delta still held";
    }
    // Rows beyond the reach do not cost the folder its delta: the newer part is still followed.
    EXPECT_TRUE(session->hasDelta(QStringLiteral("INBOX")));
}

TEST_F(ListingTest, OlderPagesGoOnByDate)
{
    struct Case {
        const char *name;
        QStringList received; // oldest first
        int pageSize;
        int leaves;           // the listed message, by position in `received`, that goes away; -1 for none
    };
    // First case: page one is m5, m4, m3. Once m4 is gone, skipping three rows would start at m1
    // and miss m2; going on by date does not. Second case: page one ends inside four messages of
    // the same second, so asking for strictly earlier mail would lose three. Third case: page one
    // ends at .75 of a second, and a bound cut to whole seconds would pass over .5 and .25.
    const QList<Case> cases = {
        {"a listed message goes away", {at(1), at(2), at(3), at(4), at(5), at(6)}, 3, 4},
        {"a second shared across the end of pages", {at(1), at(5), at(5), at(5), at(5), at(6)}, 2, -1},
        {"fractions of a second", {at(1), QStringLiteral("2024-05-01T05:00:00.25Z"), QStringLiteral("2024-05-01T05:00:00.5Z"),
                                   QStringLiteral("2024-05-01T05:00:00.75Z"), at(6)}, 2, -1},
    };
    QList<QString> folderIDs;
    QList<QStringList> messageIDs;
    for (const Case &c : cases) {
        // The case name becomes the folder's name and later serves as the path given to the
        // session.
        folderIDs.append(graph->addFolder(QString::fromLatin1(c.name)));
        QStringList list;
        for (qsizetype i = 0; i < c.received.size(); ++i)
            list.append(addMessage(folderIDs.last(), QStringLiteral("m%1").arg(i), c.received[i]));
        messageIDs.append(list);
    }
    listedSession();
    for (qsizetype k = 0; k < cases.size(); ++k) {
        const Case &c = cases[k];
        SCOPED_TRACE(c.name);
        const QString path = QString::fromLatin1(c.name);
        QStringList seen = subjects(runTask(session->recentMessages(path, c.pageSize)).messages);
        QStringList expected;
        for (qsizetype i = 0; i < c.received.size(); ++i)
            expected.append(QStringLiteral("m%1").arg(i));
        if (c.leaves >= 0) {
            // Removed after the first page was read. It is taken out of both lists, so the
            // comparison is about the messages that remain.
            graph->removeMessage(messageIDs[k][c.leaves]);
            seen.removeAll(QStringLiteral("m%1").arg(c.leaves));
            expected.removeAll(QStringLiteral("m%1").arg(c.leaves));
        }
        // The bound keeps a session that repeats a page from looping for good; the repeats then
        // show up in the comparison.
        for (int pages = 0; pages < 10; ++pages) {
            const QStringList older = subjects(runTask(session->olderMessages(path, 0, c.pageSize)));
            if (older.isEmpty())
                break;
            seen.append(older);
        }
        // The order within a second is left open, so the names are sorted first. Repeats stay in
        // the list, which makes a message delivered twice fail just as a missing one does.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(ListingTest, MoreNewMailThanTheLimitAsksForAFreshListingAndLosesNothing)
{
    for (int h = 1; h <= 3; ++h)
        addMessage(inbox, QStringLiteral("old %1").arg(h), at(h));
    listedSession();
    const FolderPage page = listInbox(50);
    // Minute by minute through the next day: i = 599 is 09:59, the newest, and the padded digits
    // keep the dates well formed.
    for (int i = 0; i < 600; ++i)
        addMessage(inbox, QStringLiteral("new %1").arg(i, 3, 10, QLatin1Char('0')),
                   QStringLiteral("2024-05-02T%1:%2:00Z").arg(i / 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')));

    // No answer, or a full one, is what makes the store list the folder afresh.
    const auto changes = changesOf(page, 500);
    // Both outcomes are allowed, because both make the caller list again. A shorter list would
    // look complete and hide the rest of the 600.
    ASSERT_TRUE(!changes || changes->newMessages.size() >= 500) << changes->newMessages.size();
    if (changes) {
        EXPECT_EQ(subjects(changes->newMessages).first(), QStringLiteral("new 599"));
    }

    // Listed afresh, page by page, every message comes exactly once.
    const FolderPage fresh = listInbox(500);
    QStringList all = subjects(fresh.messages);
    for (int pages = 0; pages < 10; ++pages) {
        const QStringList older = subjects(runTask(session->olderMessages(QStringLiteral("INBOX"), 0, 500)));
        if (older.isEmpty())
            break;
        all.append(older);
    }
    EXPECT_EQ(all.size(), 603);
    // The list and the set of its subjects are equally long, so nothing came twice; 603 is the 3
    // old messages and the 600 new ones.
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), 603);
    const auto after = changesOf(fresh, 500);
    ASSERT_TRUE(after);
    // `fresh` holds 500 numbers, so the 103 messages from older pages are unknown to this call.
    // They must still not be reported as new, since they were there when the folder was listed.
    EXPECT_TRUE(after->newMessages.isEmpty());
}

// Two calls overlap on one delta: changes() has read it and waits for the total, while a listing
// begins it again. The slower call must not put its older link over the newer one.
TEST_F(ListingTest, ChangesLeaveANewerStartOfTheDeltaAlone)
{
    addMessage(inbox, QStringLiteral("a"), at(8));
    listedSession();
    const FolderPage page = listInbox();
    addMessage(inbox, QStringLiteral("b"), at(9));

    // The changes wait on a busy folder total after reading the delta...
    sleeper.manual = true;
    graph->planOnce("GET", QStringLiteral("me/mailFolders/") + inbox + QStringLiteral("$"), 503);
    QList<quint32> known;
    for (const auto &m : page.messages)
        known.append(m.uid);
    // Started lets the call run on while the test continues; changesOf would block here until the
    // wait was over.
    Started<std::optional<FolderChanges>> first(
        session->changes(QStringLiteral("INBOX"), 0, known, page.uidValidity, std::nullopt, 500));
    // Once the two-second wait is pending the delta has been read, so c, added next, is not part
    // of what this call saw.
    ASSERT_TRUE(waitUntil([&] { return sleeper.pending(2s) == 1; }));
    // ... while more mail comes and a fresh listing starts the delta again.
    addMessage(inbox, QStringLiteral("c"), at(10));
    const FolderPage fresh = listInbox();
    ASSERT_EQ(fresh.messages.size(), 3);
    ASSERT_TRUE(sleeper.wake(2s));
    ASSERT_TRUE(first.take());

    // The fresh start holds: what it took in is not reported again.
    const auto next = changesOf(fresh);
    // With the older link put back, c would be told a second time although the fresh listing holds
    // it.
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->newMessages.isEmpty());
    EXPECT_TRUE(next->flags.empty());
}

TEST_F(ListingTest, AMessageWithoutANumberIsLeftOut)
{
    addMessage(inbox, QStringLiteral("numbered"), at(8));
    listedSession();
    // Gives "numbered" its number while there are still some to give.
    listInbox();
    {
        // Every number of the folder is used up.
        MailDatabase db(root() + QStringLiteral("/remote-ids.sqlite"), false);
        // Newer mail gets a higher number, and 4294967295 is the largest that 32 bits hold, so the
        // next message finds none left. The block closes this second connection before the session
        // lists again.
        db.run(QStringLiteral("INSERT INTO ids (account, label, remote, local) VALUES (?, ?, ?, ?)"),
               {accountID, inbox, QStringLiteral("filler"), qint64(4294967295u)});
    }
    addMessage(inbox, QStringLiteral("late"), at(9));
    LogCapture log;
    const FolderPage page = listInbox();
    EXPECT_EQ(subjects(page.messages), QStringList{QStringLiteral("numbered")});
    // Zero is what a message without a number would carry. It must be left out of the page, with
    // one line in the log, instead of being passed on as 0.
    for (const auto &m : page.messages)
        EXPECT_NE(m.uid, 0u);
    EXPECT_EQ(log.count(QStringLiteral("got no local number")), 1);
}

TEST_F(ListingTest, PreviewsComeFromListingsAndOtherwiseInOneBatch)
{
    const QString a = addMessage(inbox, QStringLiteral("a"), at(8));
    listedSession();
    listInbox();
    const int batches = graph->count("POST", QStringLiteral("$batch"));
    // 999 belongs to no message here and is simply absent from the result. The unchanged batch
    // count shows that the preview of a came from the listing.
    const auto previews = runTask(session->previews({uidOf(inbox, a), 999}, QStringLiteral("INBOX")));
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews.at(uidOf(inbox, a)).text, QStringLiteral("Preview of a"));
    EXPECT_EQ(graph->count("POST", QStringLiteral("$batch")), batches);

    // A session that never listed the message asks for it.
    const quint32 uid = uidOf(inbox, a);
    // The new session replaces the old one and starts without its previews. The folders are read
    // so that the path INBOX can be resolved, but the messages are not listed.
    makeSession();
    runTask(session->folders());
    const auto fetched = runTask(session->previews({uid}, QStringLiteral("INBOX")));
    EXPECT_EQ(fetched.at(uid).text, QStringLiteral("Preview of a"));
    EXPECT_EQ(graph->count("GET", QStringLiteral("me/messages/") + a, true), 1);
}

TEST_F(ListingTest, ListHeadersInBatchesOfFour)
{
    QList<quint32> uids;
    for (int i = 0; i < 45; ++i) {
        FakeGraph::Message m;
        m.folderID = inbox;
        m.subject = QStringLiteral("list %1").arg(i);
        m.headers = {{QStringLiteral("List-Id"), QStringLiteral("<news.example.com>")},
                     {QStringLiteral("List-Unsubscribe"), QStringLiteral("<mailto:leave@example.com>")}};
        // The messages get their numbers from the store here, without having been listed.
        uids.append(uidOf(inbox, graph->addMessage(m)));
    }
    listedSession();
    const auto headers = runTask(session->listHeaders(uids, QStringLiteral("INBOX")));
    ASSERT_EQ(headers.size(), 45u);
    EXPECT_TRUE(headers.begin()->second.traits.isList);
    ASSERT_TRUE(headers.begin()->second.unsubscribe);
    // The folder listing's two, then twelve of four and one.
    EXPECT_EQ(graph->count("POST", QStringLiteral("$batch")), 2 + 12);
    // With no numbers there is nothing to ask, so the unknown folder is not looked up and does not
    // raise an error.
    EXPECT_TRUE(runTask(session->listHeaders({}, QStringLiteral("Nowhere"))).empty());
}

TEST_F(ListingTest, AServerWithoutHeadersIsListedWithoutThem)
{
    const QString a = addMessage(inbox, QStringLiteral("a"), at(8));
    graph->refusesHeaders = true;
    listedSession();
    const FolderPage page = listInbox();
    ASSERT_EQ(page.messages.size(), 1);
    // The traits are unset, which is different from traits that are all false: without headers the
    // session does not know whether the message is bulk mail.
    EXPECT_FALSE(page.messages[0].traits);
    EXPECT_FALSE(session->selectsHeaders());
    EXPECT_FALSE(session->givesListHeaders());
    // Asking for headers fails outright here, so the caller cannot take an empty answer for "no
    // list headers".
    const auto e = expectThrow<GraphError>([&] { runTask(session->listHeaders({uidOf(inbox, a)}, QStringLiteral("INBOX"))); });
    EXPECT_EQ(e, GraphError::badAnswer());
}

TEST_F(ListingTest, SearchesAndFilteredListings)
{
    const QString a = addMessage(inbox, QStringLiteral("Quarterly report"), at(8));
    FakeGraph::Message labelled;
    labelled.folderID = inbox;
    labelled.subject = QStringLiteral("labelled");
    // The apostrophe tests the quoting in the filter: OData doubles a quote inside a string, so
    // the text sent is 'Bob''s', seen below in its percent-encoded form.
    labelled.categories = QStringList{QStringLiteral("Bob's")};
    labelled.flagStatus = QStringLiteral("flagged");
    labelled.internetMessageID = QStringLiteral("<it's@example.com>");
    labelled.isRead = true;
    graph->addMessage(labelled);
    listedSession();

    EXPECT_EQ(subjects(runTask(session->plainSearch(QStringLiteral("\"quarterly\""), QStringLiteral("INBOX"), 10000))),
              QStringList{QStringLiteral("Quarterly report")});
    const auto search = graph->requests("GET", QStringLiteral("me/mailFolders/") + inbox + QStringLiteral("/messages")).last();
    // Searches have their own limit: 10000 is lowered to 250, where a listing would allow 500.
    EXPECT_EQ(search.query.queryItemValue(QStringLiteral("$top")), QStringLiteral("250"));
    EXPECT_EQ(search.query.queryItemValue(QStringLiteral("$search"), QUrl::FullyDecoded), QStringLiteral("\"quarterly\""));

    EXPECT_EQ(subjects(runTask(session->foundByKeyword(labelKeyword(QStringLiteral("Bob's")), QStringLiteral("INBOX"), 100))),
              QStringList{QStringLiteral("labelled")});
    const auto keyword = graph->requests("GET", QStringLiteral("me/mailFolders/") + inbox + QStringLiteral("/messages")).last();
    EXPECT_TRUE(keyword.target.contains(QStringLiteral("c%20eq%20%27Bob%27%27s%27"))) << qPrintable(keyword.target);

    // The space and the line break around the id are trimmed before it is compared, and the quote
    // inside it has to be doubled as well.
    EXPECT_EQ(subjects(runTask(session->foundByMessageID(QStringLiteral(" <it's@example.com>\r\n"), QStringLiteral("INBOX")))),
              QStringList{QStringLiteral("labelled")});
    EXPECT_EQ(subjects(runTask(session->flaggedMessages(QStringLiteral("INBOX"), 100))), QStringList{QStringLiteral("labelled")});
    const auto unread = runTask(session->unreadMessages(QStringLiteral("INBOX"), {}, 500));
    ASSERT_TRUE(unread);
    EXPECT_EQ(subjects(*unread), QStringList{QStringLiteral("Quarterly report")});
    // Numbers the caller already knows are left out, so the one unread message gives an empty
    // list, not an empty optional.
    EXPECT_TRUE(runTask(session->unreadMessages(QStringLiteral("INBOX"), {uidOf(inbox, a)}, 500))->isEmpty());

    // A server that refuses the dated filter (with and without headers) is asked the plain one.
    graph->plan(FakeGraph::Planned{"GET", QStringLiteral("me/mailFolders/") + inbox + QStringLiteral("/messages"), 400,
                                   {}, {}, 2, false});
    EXPECT_EQ(runTask(session->flaggedMessages(QStringLiteral("INBOX"), 100)).size(), 1);
    // The last request carries the flag condition alone: the two refusals used up the planned
    // answers, and the third attempt went through without a date.
    EXPECT_EQ(graph->requests("GET", QStringLiteral("me/mailFolders/") + inbox + QStringLiteral("/messages"))
                  .last()
                  .query.queryItemValue(QStringLiteral("$filter"), QUrl::FullyDecoded),
              QStringLiteral("flag/flagStatus eq 'flagged'"));

    // Asked for nothing: no request, not even for an unknown folder.
    const int before = int(graph->seen.size());
    // "$Flagged" is not a label's keyword and "<>" has nothing between its brackets, so both end
    // before the folder is looked up.
    EXPECT_TRUE(runTask(session->foundByKeyword(QStringLiteral("$Flagged"), QStringLiteral("Nowhere"), 10)).isEmpty());
    EXPECT_TRUE(runTask(session->foundByMessageID(QStringLiteral("<>"), QStringLiteral("Nowhere"))).isEmpty());
    EXPECT_EQ(graph->seen.size(), before);
}

} // namespace
} // namespace qb::test
