// The new-mail announcement, addresses found in Sent, the Sent history fill
// and the conversation-folder reloads.

#include "WatchFixture.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/FolderListing.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/Snoozes.h"
#include "mail/store/NewMail.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// Keeps one entry for each call, however many messages it carries, so a test can check both how
// mail was grouped and how many announcements were made. Only ids are kept, in the order they were
// handed over.
class RecordingNotifier : public FakeNotifier {
public:
    QList<QPair<QStringList, QString>> told;   // message ids, account id
    void notifyNewMail(const QList<MailMessage> &messages, const MailAccount &account) override
    {
        QStringList ids;
        for (const MailMessage &m : messages)
            ids.append(m.id());
        told.append({ids, account.id});
    }
};

// Runs the whole store over accounts a and b, each with an inbox, Sent and Archive. Announcements
// land in recording, and what the receipts hook is given lands in receipts.
class NewMailTest : public WatchTest {
protected:
    void SetUp() override
    {
        WatchTest::SetUp();
        standardAccounts();
        // The notifier is passed to the store's constructor, so a store from the base set-up is
        // dropped and a new one built around recording. Everything set on the store below must
        // come after this.
        store.reset();
        store = std::make_unique<MailStore>(secrets, prefs.get(), &recording, nullptr);
        store->tells().setQuietWindow(0);
        store->sessions().setService(service);
        store->directoryChanges().setAccounts(prefs->mailAccounts());
        QList<MailFolder> folders;
        for (const QString &account : {QStringLiteral("a"), QStringLiteral("b")})
            folders << makeFolder(account + "/INBOX", account, MailFolder::Role::inbox)
                    << makeFolder(account + "/Sent", account, MailFolder::Role::sent)
                    << makeFolder(account + "/Archive", account, MailFolder::Role::archive);
        store->directoryChanges().setFolders(folders);
        store->hooks().noticeReceipts = [this](const QList<MailMessage> &messages) {
            receipts.append(messages.size());
        };
    }
    RecordingNotifier recording;
    // The message count of each noticeReceipts call: its size says how often the hook ran, its
    // last entry how many messages came that time.
    QList<qsizetype> receipts;
};

// New mail hears of a listing: unread mail above the inbox's mark is announced.
TEST_F(NewMailTest, NewMailAListingBringsIsAnnounced)
{
    const auto session = std::make_shared<FakeSession>();
    store->sessions().put("a", session);
    FolderPage first;
    first.messages = {makeRemote(10, "Old")};
    first.total = 1;
    first.uidValidity = 5;
    // Copying the first page keeps uidValidity at 5, and UIDs can be compared only under the same
    // value. The first listing sets the mark at 10, so in the second 11 lies above it and is
    // announced while 10 is not.
    FolderPage second = first;
    second.messages.prepend(makeRemote(11, "New"));
    second.total = 2;
    session->pages["INBOX"] = {first, second};
    ASSERT_TRUE(runTask(store->folderListing().reload("a/INBOX")));
    EXPECT_TRUE(recording.told.isEmpty());   // the first listing only sets the mark
    ASSERT_TRUE(runTask(store->folderListing().reload("a/INBOX")));
    EXPECT_EQ(recording.told, (QList<QPair<QStringList, QString>>{{{"a/INBOX|11"}, "a"}}));
}

TEST_F(NewMailTest, AnnouncementsKeepQuietWhatTheUserDoesNotWantToHear)
{
    // Three senders for the cases below: one whose address has capitals, the default one, and an
    // empty one.
    put({makeMessage("a/INBOX", 1, "a", 0, [](auto &f) { f.from = MailAddress("Vip", "Boss@Example.com"); }),
         makeMessage("a/INBOX", 2, "a"), makeMessage("a/INBOX", 3, "a", 0, [](auto &f) { f.from = MailAddress(); })});
    const MailFolder inbox = *store->directory().folder("a/INBOX");
    LogCapture log;
    // The id ending in gone has no stored message and is dropped without holding back the other
    // two. With nullopt for the ring, the log line says the mail came without one.
    store->newMail().announce({"a/INBOX|1", "a/INBOX|2", "a/INBOX|gone"}, inbox, std::nullopt);
    ASSERT_EQ(recording.told.size(), 1);
    EXPECT_EQ(recording.told[0].first, (QStringList{"a/INBOX|1", "a/INBOX|2"}));
    EXPECT_EQ(log.count(", not after a ring"), 1);

    // Only important senders, compared in lower case; no sender is never one.
    prefs->setVipSenders({"boss@example.com", "Other@Example.com"});
    prefs->setNotifiesVIPOnly(true);
    prefs->setNotifiesPrimaryOnly(true);
    store->newMail().announce({"a/INBOX|1", "a/INBOX|2", "a/INBOX|3"}, inbox, std::nullopt);
    EXPECT_EQ(recording.told.last().first, QStringList{"a/INBOX|1"});
    EXPECT_EQ(log.count("new mail: 2 kept quiet (not from a VIP)"), 1);

    // A muted account is told to nobody, but its mail still reaches the tracker.
    prefs->setNotifiesVIPOnly(false);
    prefs->setSmartInbox(false);
    prefs->setMutedAccounts({"a"});
    store->newMail().announce({"a/INBOX|1", "a/INBOX|2", "a/INBOX|3"}, inbox, std::nullopt);
    // Still the two entries from the earlier calls: muting adds none, not even an empty one.
    EXPECT_EQ(recording.told.size(), 2);
    EXPECT_EQ(log.count("new mail: 3 kept quiet (the account's notifications are off"), 1);
    EXPECT_EQ(receipts.last(), 3);

    // A message just back from snooze was told by its wake-up.
    prefs->setMutedAccounts({});
    // A return names its message by Message-ID, not by store id, so it is read from the stored
    // copy. Only message 2 is held back; message 1 in the same call is still told.
    store->snoozing().setReturns({SnoozeReturn{*(*store->storedMessages().find("a/INBOX|2"))->messageID, Date::now()}});
    store->newMail().announce({"a/INBOX|1", "a/INBOX|2"}, inbox, std::nullopt);
    EXPECT_EQ(recording.told.last().first, QStringList{"a/INBOX|1"});

    // Nothing left: no line, no tracker.
    const qsizetype trackerCalls = receipts.size();
    store->newMail().announce({"a/INBOX|gone"}, inbox, std::nullopt);
    EXPECT_EQ(receipts.size(), trackerCalls);
}

TEST_F(NewMailTest, RingTimingSuffixes)
{
    // The first number is the seconds since the ring, the second when the listing came, left out
    // of the text if unknown. At 119.9 there is still a suffix; from 120 there is none, even with
    // a listing time, and NaN gives none either.
    EXPECT_EQ(ringTimingSuffix(1.3, 0.9), QString(", 1.3 s after the ring (listed at 0.9 s)"));
    EXPECT_EQ(ringTimingSuffix(119.9, std::nullopt), QString(", 119.9 s after the ring"));
    EXPECT_FALSE(ringTimingSuffix(120, 1.0));
    EXPECT_FALSE(ringTimingSuffix(std::nan(""), std::nullopt));
}

TEST_F(NewMailTest, AddressesFoundInSentLeaveOutOwnAndMalformedAddresses)
{
    // The returned function runs after from has returned, so it must capture name and email by
    // copy.
    const auto from = [](QString name, QString email) {
        return [=](MailMessageFields &f) { f.from = MailAddress(name, email); };
    };
    put({makeMessage("a/Sent", 1, "a", 0, from("", "team@x.example")),
         makeMessage("a/Sent", 2, "a", 0, from("The Team", "team@x.example")),
         makeMessage("a/Sent", 3, "a", 0, from("", "A@Example.com")),
         makeMessage("a/Sent", 4, "a", 0, from("", "alias@x.example")),
         makeMessage("a/Sent", 5, "a", 0, from("", "no-at-sign")),
         makeMessage("a/Sent", 6, "a", 0, from("", "b@x.example")),
         makeMessage("a/Sent", 7, "a", 0, from("", "b@x.example")),
         makeMessage("a/INBOX", 8, "a", 0, from("", "inbox@x.example"))});
    // Addresses used twice, b and team, come before alias, used once. Team takes its name from
    // message 2, as message 1 has none. The account's own address is left out despite its
    // capitals, and message 8 because it is not in Sent.
    const QList<MailAddress> found = store->newMail().sentFromAddresses("a", 5);
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[0], MailAddress("", "b@x.example"));
    EXPECT_EQ(found[1], MailAddress("The Team", "team@x.example"));
    EXPECT_EQ(found[2], MailAddress("", "alias@x.example"));
    EXPECT_TRUE(store->newMail().sentFromAddresses("nobody", 5).isEmpty());
}

TEST_F(NewMailTest, TheSentHistoryIsFilledPageByPageUpToItsTarget)
{
    auto session = std::make_shared<WatchedSession>();
    store->sessions().put("a", session);
    QList<MailMessage> stored;
    // UIDs 3001 to 3120, so 120 messages are stored and 380 are missing from the target of 500.
    for (quint32 uid = 3001; uid < 3121; ++uid)
        stored.append(makeMessage("a/Sent", uid, "a"));
    put(stored);
    store->folderSyncState().setTotal("a/Sent", 900);
    store->folderSyncState().setLoadedFolders({"a/Sent"});
    // A thousand older messages, more than the fill needs, so it stops at its target and not
    // because the server ran out.
    for (quint32 uid = 3000; uid > 2000; --uid)
        session->older.append(makeRemote(uid, "old"));
    runTask(store->newMail().fillSent("a"));
    // The fill counts as over once sentFills is empty; the stored total is read only then.
    ASSERT_TRUE(waitUntil([&] { return store->newMail().sentFills().isEmpty(); }));
    EXPECT_EQ(store->mailboxCounts().loadedInFolder("a/Sent").total, 500);
    ASSERT_GE(session->olderAsked.size(), 8);
    // The first page is asked for below the lowest stored UID. Seven pages of 50 bring 120 to 470,
    // and the eighth asks for the last 30.
    EXPECT_EQ(session->olderAsked[0], (std::pair<quint32, int>{3001, 50}));
    EXPECT_EQ(session->olderAsked.last().second, 30);   // 470 stored: the missing 30
    EXPECT_TRUE(store->folderSyncState().loadingOlder().isEmpty());
}

TEST_F(NewMailTest, RepliesWhoseFirstMessageIsMissingReloadSentAndArchiveOnceAMinute)
{
    auto session = std::make_shared<WatchedSession>();
    store->sessions().put("a", session);
    store->folderSyncState().setLoadedFolders({"a/Sent"});
    // Message 1 answers message 2, which is stored, so its conversation needs no reload. Message 3
    // answers one that is nowhere in the store.
    put({makeMessage("a/INBOX", 1, "a", 0, [](auto &f) { f.inReplyTo = QString("<a/INBOX.2@example.com>"); }),
         makeMessage("a/INBOX", 2, "a"),
         makeMessage("a/INBOX", 3, "a", 0, [](auto &f) { f.inReplyTo = QString("<missing@example.com>"); })});
    store->newMail().reloadConversationFolders({"a/INBOX|1"}, "a");
    // Asked in turn: the listing the next reload asks for alone below says this one asked none.
    EXPECT_TRUE(session->listingsAsked.isEmpty());
    store->newMail().reloadConversationFolders({"a/INBOX|3"}, "a");
    ASSERT_TRUE(waitUntil([&] { return session->listingsAsked.size() == 1; }));
    EXPECT_EQ(session->listingsAsked, QStringList{"Sent"});   // Archive was never loaded
    // Within the minute Sent is not listed again; Archive, loaded now, is, and
    // its reload is started and asked after the one Sent's would be.
    ASSERT_TRUE(waitUntil([&] { return !store->folderSyncState().listingSince("a/Sent"); }));
    store->folderSyncState().setLoadedFolders({"a/Sent", "a/Archive"});
    store->newMail().reloadConversationFolders({"a/INBOX|3"}, "a");
    // Waits for Archive by name, since a wait for two listings would also end on a second one of
    // Sent.
    ASSERT_TRUE(waitUntil([&] { return session->listingsAsked.contains("Archive"); }));
    EXPECT_EQ(session->listingsAsked, (QStringList{"Sent", "Archive"}));
}

} // namespace
