// Loading older mail below a folder's window, the list's loading questions
// and the raw source, against a scripted session.

#include "RefreshFixture.h"
#include "mail/store/FolderListing.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/OlderMail.h"
#include "mail/store/Notices.h"
#include "mail/store/ListState.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/OrderedLists.h"

using namespace qb;
using namespace qb::test;

namespace {

class OlderMailTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        standardAccounts();
        session = std::make_shared<RefreshSession>();
        store->sessions().put(QStringLiteral("a"), session);
    }
    // Lists the inbox with `listed` (of a folder of `total`).
    void list(const QList<RemoteMessage> &listed, qint64 total)
    {
        session->pages[QStringLiteral("INBOX")].append(pageOf(listed, total));
        ASSERT_TRUE(runTask(store->folderListing().reload(inbox)));
    }
    qint64 stored() const { return store->mailboxCounts().loadedInFolder(inbox).total; }

    const QString inbox = QStringLiteral("a/INBOX");
    std::shared_ptr<RefreshSession> session;
};

TEST_F(OlderMailTest, LoadsThePageBelowTheWindowAndStopsOnAnEmptyAnswer)
{
    session->olderOf[QStringLiteral("INBOX")] = remoteRange(1, 120);
    list(remoteRange(121, 30), 150);
    EXPECT_TRUE(runTask(store->olderMail().loadOlder(inbox, 50, false)));
    EXPECT_EQ(session->olderAsked, QStringList{QStringLiteral("INBOX < 121")});
    EXPECT_EQ(stored(), 80);
    EXPECT_TRUE(store->message(inbox + QStringLiteral("|71")).has_value());
    EXPECT_TRUE(store->folderSyncState().loadingOlder().isEmpty());
    EXPECT_EQ(store->folderSyncState().totals().value(inbox), 150);

    // The end of the list keeps asking while the folder is short.
    runTask(store->olderMail().extendList(Mailbox::folder(inbox)));
    runTask(store->olderMail().extendList(Mailbox::folder(inbox)));
    EXPECT_EQ(stored(), 150);
    session->olderAsked.clear();
    runTask(store->olderMail().extendList(Mailbox::folder(inbox)));
    EXPECT_TRUE(session->olderAsked.isEmpty());
}

// An older page that holds only messages already stored (unread ones kept
// out of the window) must not end the offer of older mail: the next page
// starts below the lowest UID the server answered.
TEST_F(OlderMailTest, APageOfStoredMessagesMovesOnInsteadOfStopping)
{
    QList<RemoteMessage> all = remoteRange(1, 200);
    session->olderOf[QStringLiteral("INBOX")] = all;
    // The newest 50 are listed and read; 50 unread ones below them were
    // taken in by the unread catch-up and stay stored.
    QList<RemoteMessage> listed = all.mid(150, 50);
    list(listed, 200);
    QList<MailMessage> unread;
    for (quint32 uid = 101; uid <= 150; ++uid)
        unread.append(makeMessage(inbox, uid, QStringLiteral("a")));
    put(unread);
    ASSERT_EQ(stored(), 100);

    // The window starts at the oldest read message, 151: the page below it
    // is 101..150, all stored already.
    const bool got = runTask(store->olderMail().loadOlder(inbox, 50, false));
    EXPECT_TRUE(got);
    EXPECT_EQ(stored(), 100);
    EXPECT_EQ(store->folderSyncState().totals().value(inbox), 200) << "the total is pinned only by an empty answer";

    // The next page goes on below it and brings new mail.
    EXPECT_TRUE(runTask(store->olderMail().loadOlder(inbox, 50, false)));
    EXPECT_EQ(session->olderAsked.last(), QStringLiteral("INBOX < 101"));
    EXPECT_EQ(stored(), 150);
    runTask(store->olderMail().extendList(Mailbox::folder(inbox)));
    runTask(store->olderMail().extendList(Mailbox::folder(inbox)));
    EXPECT_EQ(stored(), 200);
    EXPECT_FALSE(runTask(store->olderMail().loadOlder(inbox, 50, false)));
    EXPECT_EQ(store->folderSyncState().totals().value(inbox), 200);
}

TEST_F(OlderMailTest, StartsFromTheOldestOfAllWhenEveryMessageIsKeptOutOfTheWindow)
{
    put({makeMessage(inbox, 40, QStringLiteral("a")),
         makeMessage(inbox, 30, QStringLiteral("a"), 0, [](MailMessageFields &f) {
             f.isUnread = false;
             f.isFlagged = true;
         })});
    runTask(store->olderMail().loadOlder(inbox, 50, false));
    EXPECT_EQ(session->olderAsked, QStringList{QStringLiteral("INBOX < 30")});
}

TEST_F(OlderMailTest, OneLoadPerFolderAtATimeAndNothingWithoutAStart)
{
    EXPECT_FALSE(runTask(store->olderMail().loadOlder(inbox, 50, false)));   // nothing stored: no UID to start from
    EXPECT_FALSE(runTask(store->olderMail().loadOlder(QStringLiteral("nowhere"), 50, false)));
    EXPECT_TRUE(session->olderAsked.isEmpty());

    put({makeMessage(inbox, 40, QStringLiteral("a"))});
    store->folderSyncState().setLoadingOlder({inbox});
    EXPECT_FALSE(runTask(store->olderMail().loadOlder(inbox, 50, false)));
    EXPECT_TRUE(session->olderAsked.isEmpty());
}

TEST_F(OlderMailTest, AFailureIsShownOnlyWhenTheUserAsked)
{
    put({makeMessage(inbox, 40, QStringLiteral("a"))});
    // A failure retrying cannot mend.
    session->olderFailures.insert(QStringLiteral("INBOX"), MailServiceError::invalidFolderName());
    {
        LogCapture log;
        EXPECT_FALSE(runTask(store->olderMail().loadOlder(inbox, 100, true)));
        EXPECT_FALSE(store->notices().lastError().has_value());
        EXPECT_EQ(log.count(QStringLiteral("history:")), 1);
    }
    EXPECT_FALSE(runTask(store->olderMail().loadOlder(inbox, 50, false)));
    ASSERT_TRUE(store->notices().lastError().has_value());
    EXPECT_TRUE(store->notices().lastError()->startsWith(QStringLiteral("Couldn't load older messages (User a)")))
        << store->notices().lastError()->toStdString();
    EXPECT_TRUE(store->folderSyncState().loadingOlder().isEmpty());
    EXPECT_EQ(store->mailboxCounts().loadedInFolder(inbox).total, 1);
}

TEST_F(OlderMailTest, QuickPreviewsForTheFirst25AndAMessageListedMeanwhileIsStoredOnce)
{
    list(remoteRange(100, 1), 200);
    // The listing asks the preview of its own new message first.
    const qsizetype asksBefore = session->previewsAsked.size();
    session->olderOf[QStringLiteral("INBOX")] = remoteRange(70, 30);
    for (quint32 uid = 70; uid < 100; ++uid)
        session->previewsOf[QStringLiteral("INBOX")][uid] = RemotePreview{QStringLiteral("Preview %1").arg(uid), false};
    // While the quick preview question is out, a listing brings message 99.
    session->previewDelay = 50ms;
    auto loading = store->olderMail().loadOlder(inbox, 50, false);
    put({makeMessage(inbox, 99, QStringLiteral("a"))});
    runTask(std::move(loading));
    ASSERT_GT(session->previewsAsked.size(), asksBefore);
    EXPECT_EQ(session->previewsAsked[asksBefore].size(), 25);
    EXPECT_EQ(stored(), 31);
    int copies = 0;
    for (const MailMessage &m : store->storedMessages().all())
        copies += m.id() == inbox + QStringLiteral("|99") ? 1 : 0;
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(store->message(inbox + QStringLiteral("|71")).value()->snippet, QStringLiteral("Preview 71"));
    // The rest got theirs from the untimed pass.
    EXPECT_EQ(store->message(inbox + QStringLiteral("|70")).value()->snippet, QStringLiteral("Preview 70"));
}

// A server that refuses the fields for good is not asked them page after page.
TEST_F(OlderMailTest, AnInboxPageOfAServerThatRefusesTheListFieldsIsStoredWithoutAskingThem)
{
    prefs->setSmartInbox(true);
    session->refusesListHeaders = true;
    list(remoteRange(100, 1), 100);
    session->olderOf[QStringLiteral("INBOX")] = remoteRange(97, 3);
    session->headersAsked.clear();
    EXPECT_TRUE(runTask(store->olderMail().loadOlder(inbox, 50, true)));
    EXPECT_TRUE(session->headersAsked.isEmpty());
    for (quint32 uid = 97; uid <= 99; ++uid) {
        const auto m = store->message(inbox + QStringLiteral("|%1").arg(uid));
        ASSERT_TRUE(m.has_value()) << uid;
        EXPECT_FALSE((*m)->traits) << uid;
    }
}

// History is listed without the list header fields; they are asked after
// the page is stored. Meanwhile its messages are in the inbox's list but in
// no category (never in Primary, nor counted there); once they come the page
// ends as one listed with them at once.
TEST_F(OlderMailTest, AnInboxPageIsListedAtOnceAndSortedWhenItsListFieldsCome)
{
    prefs->setSmartInbox(true);
    const QString path = QStringLiteral("INBOX");
    const Mailbox box = Mailbox::folder(inbox);
    ListHeaders newsletter;
    newsletter.traits.isList = newsletter.traits.unsubscribes = true;
    newsletter.unsubscribe = MailUnsubscribe::parse(QStringLiteral("<https://news.example.com/leave>"),
                                                    QStringLiteral("List-Unsubscribe=One-Click"));
    ASSERT_TRUE(newsletter.unsubscribe);
    ListHeaders bulk;
    bulk.traits.isBulk = bulk.traits.isAutomated = true;
    session->headersOf[path] = {{97, newsletter}, {98, bulk}};   // 99: none of the fields
    QList<RemoteMessage> lean = remoteRange(97, 3, true);
    lean[1].inReplyTo = QStringLiteral("<remote.97@example.com>");
    QList<RemoteMessage> whole = lean;
    for (RemoteMessage &r : whole) {
        const auto h = session->headersOf[path].find(r.uid);
        r.traits = h != session->headersOf[path].end() ? h->second.traits : MailTraits();
        r.unsubscribe = h != session->headersOf[path].end() ? h->second.unsubscribe : std::nullopt;
    }
    const auto pageIDs = [&] {
        QStringList ids;
        for (quint32 uid = 97; uid <= 99; ++uid)
            ids.append(inbox + QStringLiteral("|%1").arg(uid));
        return ids;
    };
    const auto askedOfPage = [&] {
        MailSession::UIDs asked;
        for (const MailSession::UIDs &q : std::as_const(session->headersAsked))
            for (const quint32 uid : q)
                if (uid >= 97 && uid <= 99)
                    asked.append(uid);
        std::sort(asked.begin(), asked.end());
        return asked;
    };
    // Each on a store of its own, as two first syncs.
    const auto loaded = [&](const QList<RemoteMessage> &page) {
        store.reset();
        standardAccounts();
        store->sessions().put(QStringLiteral("a"), session);
        list(remoteRange(100, 1), 100);
        session->olderOf[path] = page;
        session->headersAsked.clear();
        EXPECT_TRUE(runTask(store->olderMail().loadOlder(inbox, 50, true)));
        EXPECT_TRUE(waitUntil([&] {
            for (const QString &id : pageIDs())
                if (!store->message(id) || !store->message(id).value()->traits)
                    return false;
            return true;
        }));
        QList<std::pair<MailMessage, MailCategory>> out;
        for (const QString &id : pageIDs()) {
            const MailMessage m = store->message(id).value();
            out.append(std::pair<MailMessage, MailCategory>(m, store->smartInbox().category(m)));
        }
        return out;
    };
    qsizetype storedWhileAsked = 0;
    qsizetype listedWhileAsked = 0;
    QStringList sortedWhileAsked;
    std::optional<SmartInbox::SmartCounts> countsWhileAsked;
    session->whileAskingHeaders = [&](const MailSession::UIDs &uids) {
        if (!uids.contains(97))
            return;
        for (const QString &id : pageIDs())
            if (const auto m = store->message(id)) {
                ++storedWhileAsked;
                if (store->smartInbox().category(*m) != MailCategory::unsorted)
                    sortedWhileAsked.append(id);
            }
        for (const MailCategory c : MailCategory::allCases())
            for (const MailMessage &m : store->lists().orderedInCategory(box, c))
                if (m.id().isIn(pageIDs()))
                    sortedWhileAsked.append(QString(m.id()) + QLatin1Char('@') + c.rawValue());
        for (const MailMessage &m : store->lists().orderedMessages(box))
            listedWhileAsked += m.id().isIn(pageIDs()) ? 1 : 0;
        countsWhileAsked = store->smartInbox().smartCounts(box);
    };
    const auto second = loaded(lean);
    EXPECT_EQ(askedOfPage(), (MailSession::UIDs{97, 98, 99}));
    EXPECT_EQ(storedWhileAsked, 3);
    EXPECT_EQ(listedWhileAsked, 3);
    EXPECT_TRUE(sortedWhileAsked.isEmpty()) << sortedWhileAsked.join(' ').toStdString();
    ASSERT_TRUE(countsWhileAsked);
    EXPECT_EQ(countsWhileAsked->unread.count(MailCategory::primary), 0u);
    const SmartInbox::SmartCounts sorted = store->smartInbox().smartCounts(box);
    EXPECT_EQ(sorted.unread.at(MailCategory::primary), 1);
    const auto atOnce = loaded(whole);
    EXPECT_TRUE(askedOfPage().isEmpty());
    ASSERT_EQ(second.size(), atOnce.size());
    for (qsizetype i = 0; i < second.size(); ++i) {
        const MailMessage &m = second[i].first, &o = atOnce[i].first;
        SCOPED_TRACE(m.id().toStdString());
        EXPECT_EQ(m->traits, o->traits);
        EXPECT_EQ(m->unsubscribe.toOptional(), o->unsubscribe.toOptional());
        EXPECT_EQ(m->listHeadersRead, o->listHeadersRead);
        EXPECT_EQ(m, o);
        EXPECT_TRUE(second[i].second == atOnce[i].second);
    }
    EXPECT_TRUE(second[0].first->traits->isList);
    EXPECT_TRUE(second[0].second == MailCategory::promotions);
    EXPECT_TRUE(store->lists().orderedInCategory(box, MailCategory::promotions).contains(second[0].first));
    EXPECT_TRUE(second[1].first->traits->isBulk);
    EXPECT_EQ(second[1].first->inReplyTo, QStringLiteral("<remote.97@example.com>"));
    EXPECT_EQ(second[2].first->traits, MailTraits());
    EXPECT_TRUE(second[2].second == MailCategory::primary);

    // Outside the inbox (or with the Smart Inbox off) nothing sorts by
    // them: they are asked when a message is opened.
    session->headersAsked.clear();
    session->olderOf[QStringLiteral("Archive")] = remoteRange(1, 2);
    put({makeMessage(QStringLiteral("a/Archive"), 10, QStringLiteral("a"))});
    EXPECT_TRUE(runTask(store->olderMail().loadOlder(QStringLiteral("a/Archive"), 50, true)));
    EXPECT_TRUE(session->headersAsked.isEmpty());
    EXPECT_FALSE(store->message(QStringLiteral("a/Archive|1")).value()->traits);
    EXPECT_FALSE(store->message(QStringLiteral("a/Archive|1")).value()->listHeadersRead.has_value());
    prefs->setSmartInbox(false);
    session->olderOf[path] = remoteRange(95, 2);
    EXPECT_TRUE(runTask(store->olderMail().loadOlder(inbox, 50, true)));
    EXPECT_FALSE(store->message(inbox + QStringLiteral("|95")).value()->listHeadersRead.has_value());
}

// The second question broken off: the page is stored without the fields,
// and the next listing of the inbox asks for them again until they come.
TEST_F(OlderMailTest, AnInboxPageWhoseListFieldsDidNotComeGetsThemAtALaterListing)
{
    prefs->setSmartInbox(true);
    list(remoteRange(100, 1), 100);
    ListHeaders newsletter;
    newsletter.traits.isList = true;
    session->headersOf[QStringLiteral("INBOX")] = {{98, newsletter}, {99, ListHeaders()}};
    session->olderOf[QStringLiteral("INBOX")] = remoteRange(98, 2);
    session->headersFailure = MailServiceError::timedOut();
    EXPECT_TRUE(runTask(store->olderMail().loadOlder(inbox, 50, true)));
    EXPECT_FALSE(store->message(inbox + QStringLiteral("|98")).value()->traits);
    // Asked after the page was stored; it failed.
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(session->headersAsked.begin(), session->headersAsked.end(),
                           [](const MailSession::UIDs &q) { return q.contains(98); });
    }));

    session->headersFailure.reset();
    list(remoteRange(100, 1), 100);
    ASSERT_TRUE(waitUntil([&] { return store->message(inbox + QStringLiteral("|98")).value()->traits.has_value(); }));
    EXPECT_TRUE(store->message(inbox + QStringLiteral("|98")).value()->traits->isList);
    EXPECT_EQ(store->message(inbox + QStringLiteral("|98")).value()->listHeadersRead, true);
    ASSERT_TRUE(waitUntil([&] { return store->message(inbox + QStringLiteral("|99")).value()->traits.has_value(); }));
    EXPECT_EQ(*store->message(inbox + QStringLiteral("|99")).value()->traits, MailTraits());
    // What came is not asked again.
    const qsizetype asked = session->headersAsked.size();
    list(remoteRange(100, 1), 100);
    EXPECT_EQ(session->headersAsked.size(), asked);
}

// Broken off between the two questions by a quit: the next run's first
// listing of the inbox asks for what is still missing.
TEST_F(OlderMailTest, AnInboxPageStoredWithoutItsListFieldsGetsThemInTheNextRun)
{
    prefs->setSmartInbox(true);
    const auto start = [&] {
        store.reset();
        makeStore(true);
        standardAccounts();
        store->sessions().put(QStringLiteral("a"), session);
    };
    start();
    list(remoteRange(100, 1), 100);
    ListHeaders newsletter;
    newsletter.traits.isList = true;
    session->headersOf[QStringLiteral("INBOX")] = {{98, newsletter}, {99, ListHeaders()}, {100, ListHeaders()}};
    session->olderOf[QStringLiteral("INBOX")] = remoteRange(98, 2);
    session->headersFailure = MailServiceError::timedOut();
    EXPECT_TRUE(runTask(store->olderMail().loadOlder(inbox, 50, true)));
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(session->headersAsked.begin(), session->headersAsked.end(),
                           [](const MailSession::UIDs &q) { return q.contains(98); });
    }));
    store->saveToCache();
    cache->waitForQueue();

    session->headersFailure.reset();
    session->headersAsked.clear();
    start();
    runTask(store->restore());
    const Mailbox box = Mailbox::folder(inbox);
    const auto held = [&](quint32 uid) { return store->message(inbox + QStringLiteral("|%1").arg(uid)).value(); };
    ASSERT_TRUE(store->message(inbox + QStringLiteral("|98")));
    EXPECT_FALSE(held(98)->traits);
    // Still owed after the restart: listed, but in no category until they come.
    EXPECT_EQ(held(98)->listHeadersRead, false);
    EXPECT_TRUE(store->smartInbox().category(held(98)) == MailCategory::unsorted);
    EXPECT_TRUE(store->smartInbox().category(held(99)) == MailCategory::unsorted);
    EXPECT_TRUE(store->lists().orderedMessages(box).contains(held(98)));
    EXPECT_FALSE(store->lists().orderedInCategory(box, MailCategory::primary).contains(held(98)));
    list(remoteRange(100, 1), 100);
    ASSERT_TRUE(waitUntil([&] { return held(98)->traits.has_value(); }));
    EXPECT_TRUE(held(98)->traits->isList);
    ASSERT_TRUE(waitUntil([&] { return held(99)->traits.has_value(); }));
    EXPECT_TRUE(store->lists().orderedInCategory(box, MailCategory::updates).contains(held(98)));
    EXPECT_TRUE(store->lists().orderedInCategory(box, MailCategory::primary).contains(held(99)));
}

// A server that keeps failing the fields: the page's messages stay listed,
// held out of every category while the fields are asked again, and are then
// sorted from what is known rather than held for good.
TEST_F(OlderMailTest, AnInboxPageWhoseListFieldsKeepFailingIsSortedWithoutThem)
{
    prefs->setSmartInbox(true);
    const Mailbox box = Mailbox::folder(inbox);
    list(remoteRange(100, 1), 100);
    session->olderOf[QStringLiteral("INBOX")] = remoteRange(98, 2);
    session->headersFailure = MailServiceError::timedOut();
    const auto held = [&](quint32 uid) { return store->message(inbox + QStringLiteral("|%1").arg(uid)).value(); };
    const auto askedOf98 = [&] {
        return std::count_if(session->headersAsked.begin(), session->headersAsked.end(),
                             [](const MailSession::UIDs &q) { return q.contains(98); });
    };
    EXPECT_TRUE(runTask(store->olderMail().loadOlder(inbox, 50, true)));
    ASSERT_TRUE(waitUntil([&] { return askedOf98() >= 1; }));
    for (int asked = 2; asked <= 3; ++asked) {
        SCOPED_TRACE(asked);
        EXPECT_EQ(held(98)->listHeadersRead, false);
        EXPECT_TRUE(store->smartInbox().category(held(98)) == MailCategory::unsorted);
        EXPECT_TRUE(store->lists().orderedMessages(box).contains(held(98)));
        EXPECT_FALSE(store->lists().orderedInCategory(box, MailCategory::primary).contains(held(98)));
        // The next listing of the inbox asks again.
        list(remoteRange(100, 1), 100);
        ASSERT_TRUE(waitUntil([&] { return askedOf98() >= asked; }));
    }
    ASSERT_TRUE(waitUntil([&] { return !held(98)->listHeadersRead.has_value(); }));
    for (const quint32 uid : {98u, 99u}) {
        SCOPED_TRACE(uid);
        EXPECT_FALSE(held(uid)->traits);
        EXPECT_TRUE(store->smartInbox().category(held(uid)) == MailCategory::primary);
        EXPECT_TRUE(store->lists().orderedInCategory(box, MailCategory::primary).contains(held(uid)));
    }
    // Fields that come later still sort it.
    session->headersFailure.reset();
    ListHeaders newsletter;
    newsletter.traits.isList = true;
    session->headersOf[QStringLiteral("INBOX")] = {{98, newsletter}};
    runTask(store->olderMail().loadListHeaders({inbox + QStringLiteral("|98")}));
    EXPECT_TRUE(store->smartInbox().category(held(98)) == MailCategory::updates);
}

// A history page of an inbox the Smart Inbox sorts is stored with what the
// list shows; its list header fields wait while the walk goes on at once
// and come at its end, and its previews follow once the walk has moved on
// (here: at the bottom).
TEST_F(OlderMailTest, AHistoryPageIsStoredWithWhatTheListShowsAndItsFieldsAndPreviewsFollowTheWalk)
{
    prefs->setSmartInbox(true);
    session->listsHistoryWithHeaders = true;
    list(remoteRange(100, 1), 100);
    ListHeaders newsletter;
    newsletter.traits.isList = true;
    session->headersOf[QStringLiteral("INBOX")] = {{98, newsletter}};
    session->olderOf[QStringLiteral("INBOX")] = remoteRange(97, 3);
    for (quint32 uid = 97; uid < 100; ++uid)
        session->previewsOf[QStringLiteral("INBOX")][uid] = RemotePreview{QStringLiteral("Preview %1").arg(uid), false};
    session->headersAsked.clear();
    session->previewsAsked.clear();
    const auto held = [&](quint32 uid) { return store->message(inbox + QStringLiteral("|%1").arg(uid)); };
    // The fields are never asked while a page of the walk is out.
    session->whileAskingHeaders = [&](const MailSession::UIDs &) {
        EXPECT_FALSE(store->folderSyncState().loadingOlder().contains(inbox));
    };

    EXPECT_TRUE(runTask(store->olderMail().loadOlder(inbox, 2, true)));
    EXPECT_EQ(session->olderWithHeadersAsked, 0);
    EXPECT_TRUE(session->previewsAsked.isEmpty());
    ASSERT_TRUE(held(98) && held(99));
    EXPECT_FALSE((*held(98))->traits);
    EXPECT_EQ((*held(98))->listHeadersRead, false);
    EXPECT_TRUE((*held(99))->snippet.isEmpty());
    EXPECT_TRUE(store->olderMail().owesPreviews(inbox));

    EXPECT_TRUE(runTask(store->olderMail().loadOlder(inbox, 2, true)));
    EXPECT_TRUE(session->previewsAsked.isEmpty());
    EXPECT_FALSE(runTask(store->olderMail().loadOlder(inbox, 2, true)));
    ASSERT_TRUE(waitUntil([&] {
        for (quint32 uid = 97; uid < 100; ++uid)
            if (!held(uid) || (*held(uid))->snippet != QStringLiteral("Preview %1").arg(uid) || !(*held(uid))->traits)
                return false;
        return true;
    }));
    EXPECT_FALSE(store->olderMail().owesPreviews(inbox));
    EXPECT_TRUE((*held(98))->traits->isList);
    EXPECT_EQ((*held(99))->traits, MailTraits());
    EXPECT_EQ((*held(99))->listHeadersRead, true);
}

TEST_F(OlderMailTest, ExtendListWaitsAfterAMoveAndGoesInSourceOrder)
{
    session->olderOf[QStringLiteral("INBOX")] = remoteRange(1, 10);
    auto other = std::make_shared<RefreshSession>();
    other->olderOf[QStringLiteral("INBOX")] = remoteRange(1, 10);
    store->sessions().put(QStringLiteral("b"), other);
    put({makeMessage(inbox, 20, QStringLiteral("a"), 0, [](MailMessageFields &f) { f.isUnread = false; }),
         makeMessage(QStringLiteral("b/INBOX"), 20, QStringLiteral("b"), 0,
                     [](MailMessageFields &f) { f.isUnread = false; })});
    store->folderSyncState().setTotal(inbox, 11);
    store->folderSyncState().setTotal(QStringLiteral("b/INBOX"), 11);
    store->listState().advanceAfterMove({}, [] {});
    runTask(store->olderMail().extendList(Mailbox::allInboxes()));
    EXPECT_TRUE(session->olderAsked.isEmpty());
    runTask(store->olderMail().extendList(Mailbox::allInboxes(), true));   // the button
    EXPECT_EQ(session->olderAsked.size(), 1);
    EXPECT_EQ(other->olderAsked.size(), 1);
}

TEST_F(OlderMailTest, ListingQuestions)
{
    const Mailbox mailbox = Mailbox::folder(inbox);
    EXPECT_FALSE(store->olderMail().hasListing(mailbox));
    EXPECT_FALSE(store->olderMail().awaitsMessages(mailbox));
    EXPECT_FALSE(store->olderMail().hasListing(Mailbox::starred()));
    MailStore::CountedFolder counted;
    counted.server.unread = 3;
    counted.server.total = 10;
    store->folderSyncState().setFolderCounts({{inbox, counted}});
    EXPECT_TRUE(store->olderMail().awaitsMessages(mailbox));
    list(remoteRange(1, 1), 10);
    EXPECT_TRUE(store->olderMail().hasListing(mailbox));
    EXPECT_FALSE(store->olderMail().awaitsMessages(mailbox));
    EXPECT_TRUE(store->olderMail().hasListing(Mailbox::allInboxes()));
}

TEST_F(OlderMailTest, RawSourceDecodesBadBytesWithReplacements)
{
    put({makeMessage(inbox, 5, QStringLiteral("a")), makeMessage(inbox, 6, QStringLiteral("a"))});
    session->rawOf[QStringLiteral("INBOX|5")] = QByteArray("Subject: caf\xe9\r\n\r\nbody");
    const auto text = runTask(store->rawMessage(inbox + QStringLiteral("|5")));
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->contains(QChar(0xFFFD)));
    EXPECT_TRUE(text->startsWith(QStringLiteral("Subject: caf")));
    EXPECT_FALSE(runTask(store->rawMessage(inbox + QStringLiteral("|6")))) << "an empty source is no source";
    EXPECT_FALSE(runTask(store->rawMessage(QStringLiteral("nothing|1"))));
}

} // namespace
