// Snoozing and waking: the snooze folder on the server, the records and
// their rows, the merge from other devices, the wake-up and its drops and
// retries, and the move to a folder the user picked; the main road also
// against the real Dovecot.

#include "DovecotFixture.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/FolderManagement.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/LaterTimer.h"
#include "StoreFixture.h"
#include "mail/store/DirectoryChanges.h"

#include "mail/model/BackendError.h"
#include "mail/model/LaterDates.h"
#include "mail/model/MailServiceError.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/FolderListing.h"
#include "mail/store/MoveChoices.h"
#include "mail/store/Notices.h"
#include "mail/store/ReadState.h"
#include "mail/store/Snoozes.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/TellPacer.h"
#include "platform/base/StartTask.h"
#include "platform/base/Wakeup.h"

#include <QMap>

namespace qb::test {
namespace {

// A mail server in memory: folders that creates add to, messages that moves
// carry (with new UIDs) and flags that writes change.
class ServerSession : public FakeSession {
public:
    struct Box {
        // Gives out UIDs from 1 and only goes up, so a UID isn't used again in the same box after
        // its message has moved away.
        quint32 next = 1;
        QList<RemoteMessage> messages;   // oldest first
    };
    QMap<QString, Box> boxes;
    QSet<QString> refused;               // paths whose creation fails
    QStringList createAsked;
    QStringList unseenWrites;            // "path uid"
    QStringList lookups;                 // "Message-ID @ path"
    QHash<QString, std::exception_ptr> moveFailures;   // destination path -> what a move there throws

    void addBox(const QString &path, MailFolder::Role role)
    {
        // The name is the last part of the path, so INBOX/Snoozed is listed as Snoozed.
        folderList.append(RemoteFolder{path, path.section(QLatin1Char('/'), -1), role, QStringLiteral("/")});
        // Looking the path up with [] inserts an empty box. createFolder relies on this, since it
        // takes a path found in boxes as one that already exists.
        boxes[path];
    }
    quint32 add(const QString &path, const QString &subject, std::optional<QString> messageID, bool unread = false)
    {
        Box &box = boxes[path];
        // The UID is taken before the counter moves on: the first message gets UID 1 and leaves
        // next at 2.
        RemoteMessage m = makeRemote(box.next++, subject);
        m.messageID = std::move(messageID);
        m.isUnread = unread;
        // Each message is dated one second after the one added before it to the same box, about a
        // day ago, so dates run in the same order as the list and none lies in the future.
        m.date = Date::now().addingSeconds(-86400.0 + box.next);
        box.messages.append(m);
        return m.uid;
    }
    QStringList subjects(const QString &path) const
    {
        QStringList out;
        // value() reads a copy, so asking about a folder that doesn't exist gives an empty list
        // and doesn't create it, as [] would.
        for (const RemoteMessage &m : boxes.value(path).messages)
            out.append(m.subject + (m.isUnread ? QStringLiteral(" (unread)") : QString()));
        return out;
    }

    QCoro::Task<QList<RemoteFolder>> folders() override
    {
        QList<RemoteFolder> listed = folderList;
        co_return listed;
    }
    QCoro::Task<void> createFolder(QString path) override
    {
        createAsked.append(path);
        // A path that already exists fails with the same error as a refused one, so the caller
        // can't tell from the error whether the folder is there.
        if (refused.contains(path) || boxes.contains(path))
            throw MailServiceError::invalidFolderName();
        addBox(path, MailFolder::Role::custom);
        co_return;
    }
    QCoro::Task<std::optional<FolderChanges>> changes(QString, UID, UIDs, quint32, std::optional<quint64>,
                                                      int) override
    {
        // There is never a set of changes to hand out; a folder's content is served by
        // recentMessages in full pages.
        co_return std::nullopt;
    }
    QCoro::Task<FolderPage> recentMessages(QString path, int limit) override
    {
        // Noted before the failure check, so a listing that fails is counted as asked too.
        listingsAsked.append(path);
        if (listingFailures.contains(path))
            throw MailServiceError::sendFailed(listingFailures.value(path));
        FolderPage page;
        const QList<RemoteMessage> &all = boxes[path].messages;
        // The list is oldest first, so the page is its tail: with 6 messages and a limit of 2 it
        // starts at index 4 and holds UIDs 5 and 6. The max keeps the start at 0 when the folder
        // is shorter than the limit.
        page.messages = all.mid(std::max<qsizetype>(0, all.size() - limit));
        // The total covers the whole folder, which lets a reader see that older messages lie
        // beyond the page.
        page.total = all.size();
        // The value stays the same from one listing to the next, which tells the reader that the
        // UIDs it knows still hold.
        page.uidValidity = 7;
        co_return page;
    }
    QCoro::Task<QList<RemoteMessage>> foundByMessageID(QString messageID, QString path) override
    {
        // The search goes through the whole box and not just the recent page. The note lets a test
        // tell a message found by search from one found on the page.
        lookups.append(messageID + QStringLiteral(" @ ") + path);
        QList<RemoteMessage> hits;
        for (const RemoteMessage &m : boxes.value(path).messages)
            if (m.messageID == messageID)
                hits.append(m);
        co_return hits;
    }
    QCoro::Task<void> move(UIDs uids, QString from, QString to) override
    {
        // This comes before any change, so a failed move leaves both folders as they were. A path
        // without an entry gives a null pointer, which counts as no failure.
        if (const std::exception_ptr failure = moveFailures.value(to))
            std::rethrow_exception(failure);
        Box &source = boxes[from];
        Box &target = boxes[to];
        for (qsizetype i = 0; i < source.messages.size();)
            if (uids.contains(source.messages[i].uid)) {
                // After a take the next message slides into index i, so i goes up only in the
                // other branch; otherwise the neighbour of a moved message would be skipped.
                RemoteMessage m = source.messages.takeAt(i);
                // The target numbers its own messages. A first message moved into Snoozed becomes
                // UID 1 there, whatever its UID was before.
                m.uid = target.next++;
                target.messages.append(m);
            } else {
                ++i;
            }
        co_return;
    }
    QCoro::Task<void> setSeen(bool seen, UIDs uids, QString path) override
    {
        for (RemoteMessage &m : boxes[path].messages)
            if (uids.contains(m.uid)) {
                // Only the messages asked for and found in the folder change, and only writes that
                // make a message unread are noted below.
                m.isUnread = !seen;
                if (!seen)
                    unseenWrites.append(path + QLatin1Char(' ') + QString::number(m.uid));
            }
        co_return;
    }
};

// A server whose previews wait, as behind a busy connection's long queue
// of the inbox's previews, until they are let go.
class HeldPreviewsSession : public ServerSession {
public:
    QList<std::shared_ptr<Wakeup>> held;
    bool holds = true;
    QCoro::Task<std::map<UID, RemotePreview>> previews(UIDs, QString) override
    {
        if (!holds)
            co_return std::map<UID, RemotePreview>{};
        // Each request waits on its own Wakeup, and held keeps a share of it so that letGo can
        // reach it later.
        auto waiting = Wakeup::create();
        held.append(waiting);
        co_await waiting->wait();
        co_return std::map<UID, RemotePreview>{};
    }
    void letGo()
    {
        // Cleared before anything is woken, so a preview asked for by a task that resumes here is
        // answered at once and doesn't wait again.
        holds = false;
        // The list is emptied before the loop, so waking a task can't change the list being
        // walked.
        for (const auto &w : std::exchange(held, {}))
            w->wake();
    }
};

// Keeps what would have been shown to the user as text, with folder and read state, so a test can
// compare the whole notification in one string.
class NotingNotifier : public FakeNotifier {
public:
    QStringList notified;   // "account: subject (folder, unread)"
    void notifyNewMail(const QList<MailMessage> &messages, const MailAccount &account) override
    {
        for (const MailMessage &m : messages)
            notified.append(account.id + QStringLiteral(": ") + m->subject + QStringLiteral(" (") + m->folderID
                            + (m->isUnread ? QStringLiteral(", unread)") : QStringLiteral(")")));
    }
};

class SnoozeTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        prefs->setSmartInbox(false);
        // Takes the place of the store from the base set-up so that notifications go to noting.
        // Anything a test gets from the store must be fetched after this point.
        store = std::make_unique<MailStore>(secrets, prefs.get(), &noting, openCache());
        store->tells().setQuietWindow(0);
        store->hooks().onSound = [this](SoundEvent e) { sounds.append(e); };
        store->hooks().onAnalytics = [this](const QString &event, const QVariantMap &properties) {
            events.append({event, properties});
        };
    }

    // An account on its own server with an inbox (listed) and an Archive.
    std::shared_ptr<ServerSession> account(const QString &id, const QStringList &subjects = {},
                                           std::shared_ptr<ServerSession> session = std::make_shared<ServerSession>())
    {
        session->addBox(QStringLiteral("INBOX"), MailFolder::Role::inbox);
        session->addBox(QStringLiteral("Archive"), MailFolder::Role::archive);
        for (const QString &subject : subjects)
            session->add(QStringLiteral("INBOX"), subject, QLatin1Char('<') + subject + QStringLiteral("@example.org>"));
        // The new account joins those already there, so a test can call this once for each account
        // it needs.
        QList<MailAccount> accounts = store->directory().accounts();
        accounts.append(makeAccount(id, id + QStringLiteral("@example.com")));
        store->directoryChanges().setAccounts(accounts);
        // The session has to be in place before the folders and the inbox are read, since both are
        // fetched through it.
        store->sessions().put(id, session);
        runTask(store->folderManagement().reloadFolders(id));
        // A store folder ID is the account and the server path joined by a bar, as in a|INBOX,
        // while the session itself deals in bare paths such as INBOX.
        EXPECT_TRUE(runTask(store->folderListing().reload(id + QStringLiteral("|INBOX"))));
        sessions.insert(id, session);
        return session;
    }
    // An account whose server holds a snooze folder with these messages.
    std::shared_ptr<ServerSession> snoozedAccount(const QString &id, const QStringList &snoozed)
    {
        auto server = account(id);
        // account() has already read the folder list, so the store learns of this folder only
        // through the second reloadFolders below.
        server->addBox(QStringLiteral("Snoozed"), MailFolder::Role::custom);
        for (const QString &subject : snoozed)
            server->add(QStringLiteral("Snoozed"), subject, QLatin1Char('<') + subject + QStringLiteral("@example.org>"));
        runTask(store->folderManagement().reloadFolders(id));
        return server;
    }
    // A fresh start for the next case of a table.
    void forgetEverything()
    {
        // The IDs are collected first and removed afterwards, so the store doesn't change while
        // forEach walks through it.
        QSet<QString> all;
        store->storedMessages().forEach([&](auto, const MailMessage &m) { all.insert(m.id()); });
        store->removeStored(all);
        // Needed because account() appends to the list: without it the next case would have a
        // second account a.
        store->directoryChanges().setAccounts({});
        store->directoryChanges().setFolders({});
        // Records, return marks, retries and the last error are cleared as well, as the next case
        // uses the same account and Message-ID and would otherwise meet the state of the one
        // before.
        store->snoozing().setRecords({});
        store->snoozing().setReturns({});
        store->laterTimer().clearRetries();
        store->notices().setLastError(std::nullopt);
    }
    QString idOf(const QString &subject) const
    {
        QString found;
        // The walk doesn't stop at a match, so with equal subjects the last one visited wins.
        // Without a match the ID is empty.
        store->storedMessages().forEach([&](auto, const MailMessage &m) {
            if (m->subject == subject)
                found = m.id();
        });
        return found;
    }
    QString folderOf(const QString &subject) const
    {
        // The folder is read through the current ID, so it is right after a move too; a message
        // that isn't stored gives an empty string.
        const auto m = store->message(idOf(subject));
        return m ? (*m)->folderID : QString();
    }
    QStringList laterRows(const QString &kind) const
    {
        QStringList out;
        for (const QByteArray &row : cache->loadLaterJson(kind))
            out.append(QString::fromUtf8(row));
        return out;
    }
    // A snooze due now, its message already on the account's server in `path`.
    Snooze dueSnooze(const QString &accountID, const QString &subject, const QString &returnPath = "INBOX")
    {
        // The Message-ID is built just as account() and snoozedAccount() build it, which is what
        // ties the record to the server's message. The time comes from the store's own clock, so
        // the snooze is due by one second under a held clock too.
        Snooze s{accountID, QLatin1Char('<') + subject + QStringLiteral("@example.org>"),
                 store->tuning().clock.now().addingSeconds(-1), returnPath, subject};
        // The second argument of save lists the IDs of records to delete; here there are none.
        store->snoozing().save({s}, {});
        return s;
    }

    NotingNotifier noting;
    QList<SoundEvent> sounds;
    QList<QPair<QString, QVariantMap>> events;
    QHash<QString, std::shared_ptr<ServerSession>> sessions;
};

TEST_F(SnoozeTest, SnoozingMakesTheFolderMovesTheMessageAndKeepsTheRecord)
{
    auto server = account("a", {"Lunch", "Report"});
    const Date until = Date::now().addingSeconds(3 * 3600);
    runTask(store->snoozing().snooze({idOf("Lunch")}, until));

    // The server started with only INBOX and Archive, so the folder had to be made, and the first
    // name was enough.
    EXPECT_EQ(server->createAsked, QStringList{"Snoozed"});
    EXPECT_EQ(server->subjects("Snoozed"), QStringList{"Lunch"});
    EXPECT_EQ(server->subjects("INBOX"), QStringList{"Report"});
    EXPECT_EQ(folderOf("Lunch"), "a|Snoozed");
    ASSERT_EQ(store->snoozing().records().size(), 1);
    const Snooze kept = store->snoozing().records().first();
    // The record keeps the bare server path INBOX as the place to return to, not the store's
    // a|INBOX.
    EXPECT_EQ(kept, (Snooze{"a", "<Lunch@example.org>", until, "INBOX", "Lunch"}));
    EXPECT_EQ(cache->loadSnoozes(), QList<Snooze>{kept});
    ASSERT_TRUE(store->notices().notice());
    EXPECT_EQ(store->notices().notice()->text,
              QStringLiteral("Snoozed until ") + LaterDates::title(until, Date::now(), LaterCalendar()));
    EXPECT_EQ(events.first().first, "snoozed");
    EXPECT_EQ(events.first().second.value("count").toInt(), 1);
    EXPECT_TRUE(store->laterTimer().isArmed());
    // The move is undone under the action's name.
    EXPECT_EQ(store->writes().undoManager().undoActionName(), "Snooze");
}

// Names are tried until one is created. In the fourth case INBOX/Snoozed can't be created because
// it exists, and the name after it is refused, yet the message lands in INBOX/Snoozed. A failed
// creation therefore doesn't mean that the folder is missing.
TEST_F(SnoozeTest, TheSnoozeFolderIsTriedUnderEachNameInTurn)
{
    struct Case {
        const char *name;
        QStringList refused;
        QStringList onServerAlready;
        QStringList asked;
        QString folder;      // empty: nothing snoozed
    } cases[] = {
        {"top level", {}, {}, {"Snoozed"}, "a|Snoozed"},
        {"second name", {"Snoozed"}, {}, {"Snoozed", "Quillbox Snoozed"}, "a|Quillbox Snoozed"},
        {"under the inbox", {"Snoozed", "Quillbox Snoozed"}, {}, {"Snoozed", "Quillbox Snoozed", "INBOX/Snoozed"},
         "a|INBOX/Snoozed"},
        {"on the server but not here", {"Snoozed", "Quillbox Snoozed", "INBOX/Quillbox Snoozed"}, {"INBOX/Snoozed"},
         {"Snoozed", "Quillbox Snoozed", "INBOX/Snoozed", "INBOX/Quillbox Snoozed"}, "a|INBOX/Snoozed"},
        {"every name refused", {"Snoozed", "Quillbox Snoozed", "INBOX/Snoozed", "INBOX/Quillbox Snoozed"}, {},
         {"Snoozed", "Quillbox Snoozed", "INBOX/Snoozed", "INBOX/Quillbox Snoozed"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        forgetEverything();
        auto server = account("a", {"Lunch"});
        // Set after account() has read the folders, so the store meets each refusal only when it
        // tries to create that folder.
        server->refused = QSet<QString>(c.refused.begin(), c.refused.end());
        // Made on the server by another program since the store read its folders.
        for (const QString &path : c.onServerAlready)
            server->addBox(path, MailFolder::Role::custom);

        runTask(store->snoozing().snooze({idOf("Lunch")}, Date::now().addingSeconds(600)));
        EXPECT_EQ(server->createAsked, c.asked);
        if (QString(c.folder).isEmpty()) {
            // With no folder to go to, the message stays in the inbox, no record is left that
            // could fall due later, and the user gets an error.
            EXPECT_EQ(folderOf("Lunch"), "a|INBOX");
            EXPECT_TRUE(store->snoozing().records().isEmpty());
            ASSERT_TRUE(store->notices().lastError());
            EXPECT_TRUE(store->notices().lastError()->startsWith(u"Couldn't snooze")) << store->notices().lastError()->toStdString();
        } else {
            EXPECT_EQ(folderOf("Lunch"), c.folder);
            EXPECT_EQ(store->snoozing().records().size(), 1);
        }
    }
}

TEST_F(SnoozeTest, SnoozingAgainOnlyMovesTheTimeAndCountsTheMessage)
{
    auto server = account("a", {"Lunch"});
    runTask(store->snoozing().snooze({idOf("Lunch")}, Date::now().addingSeconds(600)));
    // The move gave the message a new UID in Snoozed; the next idOf works with the row that this
    // listing brings.
    runTask(store->folderListing().reload("a|Snoozed"));   // the snoozed copy as the server lists it
    const Date later = Date::now().addingSeconds(7200);
    runTask(store->snoozing().snooze({idOf("Lunch")}, later));
    ASSERT_EQ(store->snoozing().records().size(), 1);
    EXPECT_EQ(store->snoozing().records().first().until, later);
    // Still the inbox, although the message sat in Snoozed when it was snoozed again. With Snoozed
    // as the return path, waking would have nowhere to take it.
    EXPECT_EQ(store->snoozing().records().first().returnPath, "INBOX");
    EXPECT_EQ(cache->loadSnoozes().first().until, later);
    EXPECT_EQ(server->subjects("Snoozed"), QStringList{"Lunch"});
    EXPECT_TRUE(store->notices().notice()->text.startsWith(u"Snoozed until "));
}

TEST_F(SnoozeTest, TheNoticeCountsEveryAccountAndNamesWhatCouldNotBeSnoozed)
{
    account("a", {"One"});
    auto b = account("b", {});
    b->add("INBOX", "Two", "<two@example.org>");
    // Without a Message-ID a record couldn't point to the message once its UID changes with the
    // move, so this one can't be snoozed.
    b->add("INBOX", "Anonymous", std::nullopt);
    // The inbox of b was listed while empty, so both messages reach the store only now.
    runTask(store->folderListing().reload("b|INBOX"));
    const Date until = Date::now().addingSeconds(600);
    const QString when = LaterDates::title(until, Date::now(), LaterCalendar());

    store->notices().setNotice(std::nullopt);
    // The unknown ID is passed over, so the failure notice comes from Anonymous alone and speaks
    // of one message.
    runTask(store->snoozing().snooze({"nobody", idOf("Anonymous")}, until));
    ASSERT_TRUE(store->notices().notice());
    EXPECT_EQ(store->notices().notice()->text, "This message can't be snoozed: it has no Message-ID to find it by.");
    EXPECT_EQ(store->notices().notice()->kind, MailStore::Notice::Kind::failed);
    EXPECT_EQ(sounds, QList<SoundEvent>{SoundEvent::error});

    // A message not on the server yet is passed over without a word.
    put({makeMessage("a|INBOX", 0, "a", 0, [](MailMessageFields &f) {
        // This row has a Message-ID but no UID, so only the missing UID can be the reason it is
        // skipped.
        f.uid.reset();
        f.messageID = "<local@example.org>";
        f.subject = "Local";
    })});
    store->notices().setNotice(std::nullopt);
    runTask(store->snoozing().snooze({idOf("Local"), "nobody"}, until));
    EXPECT_FALSE(store->notices().notice());

    // Two of the three can be snoozed, one in each account. The notice adds up both accounts, and
    // Anonymous stays where it is.
    runTask(store->snoozing().snooze({idOf("One"), idOf("Two"), idOf("Anonymous")}, until));
    EXPECT_EQ(store->notices().notice()->text, QStringLiteral("2 messages snoozed until ") + when);
    EXPECT_EQ(folderOf("One"), "a|Snoozed");
    EXPECT_EQ(folderOf("Two"), "b|Snoozed");
    EXPECT_EQ(folderOf("Anonymous"), "b|INBOX");
    EXPECT_EQ(store->snoozing().records().size(), 2);
}

TEST_F(SnoozeTest, ADueSnoozeComesBackUnreadWithItsNotice)
{
    auto server = account("a", {"Lunch"});
    runTask(store->snoozing().snooze({idOf("Lunch")}, Date::now().addingSeconds(600)));
    ASSERT_EQ(store->snoozing().records().size(), 1);
    Snooze due = store->snoozing().records().first();
    due.until = Date::now().addingSeconds(-1);
    // Saving a record with the same account and Message-ID replaces the old one, so the snooze
    // becomes due without any waiting.
    store->snoozing().save({due}, {});

    runTask(store->laterTimer().runDue());
    // The write names the snooze folder, so the message was made unread before the move and
    // reached the inbox already unread. After the move the path would have been INBOX.
    EXPECT_EQ(server->unseenWrites, QStringList{"Snoozed 1"});
    EXPECT_EQ(server->subjects("INBOX"), QStringList{"Lunch (unread)"});
    EXPECT_TRUE(server->subjects("Snoozed").isEmpty());
    EXPECT_EQ(folderOf("Lunch"), "a|INBOX");
    EXPECT_TRUE(store->isMessageUnread(idOf("Lunch")));
    EXPECT_TRUE(store->snoozing().records().isEmpty());
    EXPECT_TRUE(cache->loadSnoozes().isEmpty());
    // The record goes but a return mark stays, in memory and in the cache, as the trace that this
    // message came back from snooze.
    ASSERT_EQ(store->snoozing().returns().size(), 1);
    EXPECT_EQ(store->snoozing().returns().first().messageID, "<Lunch@example.org>");
    EXPECT_EQ(cache->loadSnoozeReturns().size(), 1);
    EXPECT_EQ(store->notices().notice()->text, "“Lunch” is back from snooze");
    EXPECT_TRUE(sounds.contains(SoundEvent::reminder));
    EXPECT_EQ(noting.notified, QStringList{"a: Lunch (a|INBOX, unread)"});
    // With no record left there is no moment to wait for.
    EXPECT_FALSE(store->laterTimer().nextMoment());

    // Waking the same message again keeps one mark, the later one.
    const Date first = store->snoozing().returns().first().at;
    // A time already past makes the new snooze due at once, so the second wake-up can run right
    // after it.
    runTask(store->snoozing().snooze({idOf("Lunch")}, Date::now().addingSeconds(-1)));
    runTask(store->laterTimer().runDue());
    ASSERT_EQ(store->snoozing().returns().size(), 1);
    // Not strictly later, as both wake-ups can fall on the same reading of the clock.
    EXPECT_GE(store->snoozing().returns().first().at, first);
}

TEST_F(SnoozeTest, DueSnoozesWakeTogetherWithoutWaitingForPreviews)
{
    auto server = std::make_shared<HeldPreviewsSession>();
    // The held session is passed in before the first listing, so previews asked for during the
    // set-up wait as well.
    account("a", {}, server);
    server->addBox(QStringLiteral("Snoozed"), MailFolder::Role::custom);
    const QStringList subjects{"Call Maya", "Invoice", "Tickets"};
    for (const QString &subject : subjects) {
        server->add(QStringLiteral("Snoozed"), subject, QLatin1Char('<') + subject + QStringLiteral("@example.org>"));
        dueSnooze("a", subject);
    }
    runTask(store->folderManagement().reloadFolders("a"));
    // Forgets the listings of the set-up, so the count at the end covers only those of the wake-up
    // run.
    server->listingsAsked.clear();

    bool ran = false;
    // The coroutine uses its captures through this lambda object, so the lambda has a name and
    // lives until the run is over. A temporary would be gone at the first suspension.
    auto run = [&]() -> QCoro::Task<void> {
        co_await store->laterTimer().runDue();
        ran = true;
    };
    // Started without waiting for its end: if a held preview did block the run, the test would
    // fail at its own waitUntil and not hang here.
    startTask(run());
    // All back while every preview still waits: neither the snooze folder's
    // nor the inbox's, listed after the wake-ups, holds them up.
    ASSERT_TRUE(waitUntil([&] { return ran; })) << store->snoozing().records().size() << " still snoozed";
    // Shows that previews really were waiting, without which the run above would prove nothing.
    EXPECT_FALSE(server->held.isEmpty());
    EXPECT_TRUE(store->snoozing().records().isEmpty());
    // Sorted because the order in which the three come back isn't part of the rule.
    QStringList back = server->subjects("INBOX");
    back.sort();
    EXPECT_EQ(back, (QStringList{"Call Maya (unread)", "Invoice (unread)", "Tickets (unread)"}));
    for (const QString &subject : subjects)
        EXPECT_EQ(folderOf(subject), "a|INBOX") << subject.toStdString();
    // The snooze folder was listed once for the three.
    EXPECT_EQ(server->listingsAsked.count(QStringLiteral("Snoozed")), 1);
    // Lets the waiting tasks go on and finish while the store and the session still exist.
    server->letGo();
    EXPECT_TRUE(waitPastPostedEvents());
}

TEST_F(SnoozeTest, AnOlderSnoozedMessageIsFoundByItsMessageID)
{
    auto server = snoozedAccount("a", {"Oldest", "Newer 1", "Newer 2", "Newer 3", "Newer 4", "Newer 5"});
    StoreTuning tuning = store->tuning();
    // A page of 2 out of 6 shows only Newer 4 and Newer 5, with UIDs 5 and 6, so Oldest with UID 1
    // has to be found by search.
    tuning.recentPageSize = 2;
    store->setTuning(tuning);
    dueSnooze("a", "Oldest");
    runTask(store->laterTimer().runDue());
    EXPECT_EQ(server->lookups, QStringList{"<Oldest@example.org> @ Snoozed"});
    EXPECT_EQ(server->subjects("INBOX"), QStringList{"Oldest (unread)"});
    EXPECT_EQ(server->subjects("Snoozed").size(), 5);
    EXPECT_TRUE(store->snoozing().records().isEmpty());
}

// The cases part on what the wake-up can know. A message missing from a snooze folder that was
// listed is gone, so its record is dropped; a failed listing or move proves nothing, so the record
// stays and is tried again. If only the folder of origin is gone, the inbox takes its place.
TEST_F(SnoozeTest, AWakeUpDropsOrPostponesWhatItCannotFinish)
{
    struct Case {
        const char *name;
        std::function<void(ServerSession &)> arrange;
        QString returnPath;
        bool kept;             // still snoozed, tried again in a minute
        QString inboxAfter;    // the server's inbox after the run
    } cases[] = {
        {"moved away elsewhere", [](ServerSession &s) { s.boxes["Snoozed"].messages.clear(); }, "INBOX", false, ""},
        {"folder of origin gone", {}, "Projects", false, "Lunch (unread)"},
        {"back to its folder", [](ServerSession &s) { s.addBox("Projects", MailFolder::Role::custom); }, "Projects",
         false, ""},
        {"listing fails", [](ServerSession &s) { s.listingFailures.insert("Snoozed", "BAD listing"); }, "INBOX", true,
         ""},
        // The move back isn't confirmed: the message stays snoozed and is tried again.
        {"move back refused for good",
         [](ServerSession &s) {
             // The failure is tied to the destination, so making the message unread in Snoozed
             // still works and only the move to INBOX throws.
             s.moveFailures.insert("INBOX", std::make_exception_ptr(MailServiceError::cannotMoveBetweenAccounts()));
         },
         "INBOX", true, ""},
        {"return folder gone on the server",
         [](ServerSession &s) {
             s.moveFailures.insert("INBOX", std::make_exception_ptr(BackendError::commandFailed(
                                                "NO", "Mailbox doesn't exist: INBOX", "TRYCREATE")));
         },
         "INBOX", true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        forgetEverything();
        // With the clock held, the retry moment can be compared exactly: 60 seconds after heldAt.
        holdClock();
        auto server = snoozedAccount("a", {"Lunch"});
        // A case with {} has an empty function, which must not be called.
        if (c.arrange) {
            c.arrange(*server);
            // Tells the store about folders the arrangement added, such as Projects; otherwise it
            // would take the return folder as gone.
            runTask(store->folderManagement().reloadFolders("a"));
        }
        const Snooze s = dueSnooze("a", "Lunch", c.returnPath);
        runTask(store->laterTimer().runDue());
        EXPECT_EQ(store->snoozing().records().size(), c.kept ? 1 : 0);
        // Memory and cache must agree, or a dropped snooze would come back at the next start.
        EXPECT_EQ(cache->loadSnoozes().size(), c.kept ? 1 : 0);
        EXPECT_EQ(store->laterTimer().retries().contains(s.id()), c.kept);
        if (c.kept) {
            EXPECT_EQ(store->laterTimer().retries().value(s.id()).secondsSince(heldAt), 60);
            // Any folder but the inbox will do, also none at all, since some cases never get as
            // far as listing the message.
            EXPECT_NE(folderOf("Lunch"), "a|INBOX");
            EXPECT_TRUE(store->snoozing().returns().isEmpty());
        }
        EXPECT_EQ(server->subjects("INBOX").join(","), c.inboxAfter);
        if (QString(c.name) == "back to its folder") {
            EXPECT_EQ(server->subjects("Projects"), QStringList{"Lunch (unread)"});
        }
    }
}

TEST_F(SnoozeTest, AWakeUpWithoutAccountOrSessionIsDroppedOrPostponed)
{
    holdClock();
    auto server = snoozedAccount("a", {"Lunch"});
    const Snooze s = dueSnooze("a", "Lunch");

    // The account stays but has no connection, which may pass, so the snooze is kept for a retry.
    store->sessions().take("a");
    runTask(store->laterTimer().runDue());
    EXPECT_EQ(store->snoozing().records().size(), 1);
    EXPECT_TRUE(store->laterTimer().retries().contains(s.id()));
    // Not due again until its retry moment.
    EXPECT_EQ(store->laterTimer().nextMoment()->secondsSince(heldAt), 60);

    // Without its account the snooze can never be finished, so this time it is dropped.
    store->directoryChanges().setAccounts({});
    // The clock is held, so the retry set above would stay 60 seconds away and the next run would
    // pass the snooze over.
    store->laterTimer().clearRetries();
    runTask(store->laterTimer().runDue());
    EXPECT_TRUE(store->snoozing().records().isEmpty());
    EXPECT_TRUE(cache->loadSnoozes().isEmpty());
    // Dropping the record doesn't touch the server: the message stays in the snooze folder.
    EXPECT_EQ(server->subjects("Snoozed"), QStringList{"Lunch"});
}

TEST_F(SnoozeTest, APausedAccountsMessageComesBackQuietly)
{
    auto server = snoozedAccount("a", {"Lunch"});
    // The pause silences sound, notice and notification, but the move, the unread state and the
    // return mark happen as usual.
    prefs->setPausedAccounts({"a"});
    dueSnooze("a", "Lunch");
    runTask(store->laterTimer().runDue());
    EXPECT_EQ(server->subjects("INBOX"), QStringList{"Lunch (unread)"});
    EXPECT_TRUE(sounds.isEmpty());
    EXPECT_FALSE(store->notices().notice());
    EXPECT_TRUE(noting.notified.isEmpty());
    EXPECT_EQ(store->snoozing().returns().size(), 1);
}

TEST_F(SnoozeTest, UnsnoozingWakesTheMessageInEveryAccount)
{
    for (const QString &id : {QStringLiteral("a"), QStringLiteral("b")}) {
        // The order fixes the UIDs in each account: shared is 1 and the other message 2, so
        // a|Snoozed|1 below is the shared one.
        snoozedAccount(id, {"shared", "other-" + id});
        // The snoozed rows have to be in the store, since unsnooze is given message IDs and needs
        // the Message-ID behind them.
        runTask(store->folderListing().reload(id + "|Snoozed"));
    }
    // An hour ahead, so nothing is due and whatever comes back does so through unsnooze.
    const Date later = Date::now().addingSeconds(3600);
    store->snoozing().save({{"a", "<shared@example.org>", later, "INBOX", "shared"},
                        {"b", "<shared@example.org>", later, "INBOX", "shared"},
                        {"a", "<other-a@example.org>", later, "INBOX", "other-a"}},
                       {});
    // Not snoozed: nothing changes.
    runTask(store->snoozing().unsnooze({"nobody"}));
    EXPECT_EQ(store->snoozing().records().size(), 3);

    // Only the row of a is named. The copy in b comes along because its record has the same
    // Message-ID, while other-a stays snoozed.
    runTask(store->snoozing().unsnooze({"a|Snoozed|1"}));
    ASSERT_EQ(store->snoozing().records().size(), 1);
    EXPECT_EQ(store->snoozing().records().first().subject, "other-a");
    EXPECT_EQ(sessions["a"]->subjects("INBOX"), QStringList{"shared (unread)"});
    EXPECT_EQ(sessions["b"]->subjects("INBOX"), QStringList{"shared (unread)"});
}

TEST_F(SnoozeTest, SnoozesFromAnotherDeviceAreMergedByKey)
{
    // A fixed moment in 2033: neither snooze falls due during the test, and the records compare
    // exactly.
    const Date t = Date::fromSecondsSince1970(2'000'000'000);
    const Snooze one{"a", "<1@x>", t, "INBOX", "One"};
    const Snooze two{"a", "<2@x>", t, "INBOX", "Two"};
    store->snoozing().save({one, two}, {});
    EXPECT_EQ(store->snoozing().records(), (QList<Snooze>{one, two}));
    EXPECT_TRUE(store->laterTimer().isArmed());

    // An equal record writes nothing and leaves the timer alone.
    store->laterTimer().arm();
    // Takes the row out of the cache behind the store's back. If saving the equal record wrote
    // anything, the row would reappear in the next check.
    cache->deleteLaterBlocking(MailCache::LaterKind::snooze, one.id());
    store->snoozing().save({one}, {});
    EXPECT_EQ(cache->loadSnoozes(), QList<Snooze>{two});

    Snooze moved = one;
    // The time isn't part of the key, so this is still the record of one and replaces it.
    moved.until = t.addingSeconds(60);
    // Saves and deletes in one call: two goes, and an ID that no record has is passed over.
    store->snoozing().save({moved}, {two.id(), "a|<unknown>"});
    EXPECT_EQ(store->snoozing().records(), QList<Snooze>{moved});
    EXPECT_EQ(cache->loadSnoozes(), QList<Snooze>{moved});
}

TEST_F(SnoozeTest, APickedFolderIsRememberedCountedAndMovedTo)
{
    account("a", {"One", "Two"});
    account("b", {"Three"});
    struct Case {
        const char *name;
        QStringList subjects;
        QString folder;
        bool across;
    } cases[] = {
        {"same account", {"One"}, "a|Archive", false},
        {"another account among them", {"Two", "Three"}, "a|Archive", true},
        {"unknown folder", {"Two"}, "a|Nowhere", true},
        {"nothing stored", {}, "b|Archive", false},
    };
    // These cases build on each other, as nothing is reset between them except events; the checks
    // after the loop see the sum of all four.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        // An ID without a message is in every case and must not make a move count as across
        // accounts, as the first and last cases show.
        QStringList ids{"not-stored"};
        for (const QString &subject : c.subjects)
            ids.append(idOf(subject));
        runTask(store->moveChoices().moveToPickedFolder(ids, c.folder));
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0].first, "moved");
        // The flag is set when a message's account isn't the one of the target folder. An unknown
        // folder belongs to no account, so it counts as across; with no stored message nothing can
        // differ.
        EXPECT_EQ(events[0].second, (QVariantMap{{"acrossAccounts", c.across}}));
        // The latest pick comes first, and it is remembered even if the folder is unknown or
        // nothing was moved.
        EXPECT_EQ(prefs->recentMoveFolders().value(0), c.folder);
        // The folder is also remembered by sender, which takes at least one stored message to read
        // the sender from.
        if (!c.subjects.isEmpty()) {
            EXPECT_EQ(prefs->senderMoveFolders().at("ann@example.com"), c.folder);
        }
    }
    EXPECT_EQ(folderOf("One"), "a|Archive");
    // The second case moved it here; the later try with the unknown folder left it in place.
    EXPECT_EQ(folderOf("Two"), "a|Archive");
    EXPECT_EQ(sessions["a"]->subjects("Archive"), (QStringList{"One", "Two"}));
    EXPECT_EQ(store->notices().notice()->text, "Moved to Archive");
}

// Against the real Dovecot: the snooze folder is made on the server, the
// message moves there, and at its time it comes back unread to the inbox,
// also when newer snoozed mail pushed it off the listed page.
class DovecotSnoozeTest : public WithDovecot<SnoozeTest> {
protected:
    // Subjects and read states in a folder, as the server has them now.
    QMap<QString, bool> onServer(const QString &folder)
    {
        QMap<QString, bool> out;
        // Asks the server directly and not the store, so a change that was only made locally would
        // show up as a difference.
        for (const RemoteMessage &r : runTask(session->recentMessages(folder, 50)).messages)
            out.insert(r.subject, r.isUnread);
        return out;
    }

    // Has to be set by the test before onServer is called, which reads through it.
    std::shared_ptr<ImapMailSession> session;
};

TEST_F(DovecotSnoozeTest, ASnoozedMessageGoesToSnoozedAndComesBackUnread)
{
    const DovecotAccount d = dovecotAccount(
        "d", QStringLiteral("snz"), {plainMessage("Lunch", "lunch@example.org"), plainMessage("Report", "report@example.org")});
    // A second connection to the same account: mail it adds later arrives without the store having
    // had a part in it.
    const auto &other = d.client;
    session = d.session;
    runTask(store->folderManagement().reloadFolders("d"));
    ASSERT_TRUE(store->directory().folder("d|INBOX"));
    ASSERT_TRUE(runTask(store->folderListing().reload("d|INBOX")));
    // Marked as read first, so that the unread state at the end can only come from the wake-up.
    runTask(store->reads().setUnread(false, {idOf("Lunch")}, false));

    runTask(store->snoozing().snooze({idOf("Lunch")}, Date::now().addingSeconds(3600)));
    const auto snoozed = store->directory().snoozeFolder("d");
    ASSERT_TRUE(snoozed);
    EXPECT_EQ(snoozed->path, "Snoozed");
    // Still read while snoozed; the state changes when the message wakes, not when it is put away.
    EXPECT_EQ(onServer("Snoozed"), (QMap<QString, bool>{{"Lunch", false}}));
    EXPECT_EQ(onServer("INBOX").keys(), QStringList{"Report"});
    ASSERT_EQ(store->snoozing().records().size(), 1);
    EXPECT_EQ(cache->loadSnoozes(), store->snoozing().records());
    EXPECT_FALSE(store->notices().lastError());

    // Newer snoozed mail pushes it off the page the listing reads.
    appendAll(*other, QStringLiteral("Snoozed"),
              {plainMessage("Later 1", "later1@example.org"), plainMessage("Later 2", "later2@example.org")});
    StoreTuning tuning = store->tuning();
    // With two newer messages in Snoozed, a page of 1 can't contain Lunch, so the wake-up must
    // find it by its Message-ID on the real server.
    tuning.recentPageSize = 1;
    store->setTuning(tuning);
    Snooze due = store->snoozing().records().first();
    // Moves the kept record's time into the past, so the real hour doesn't have to go by.
    due.until = Date::now().addingSeconds(-1);
    store->snoozing().save({due}, {});
    runTask(store->laterTimer().runDue());

    // Report was never read, so its unread state is its original one; only that of Lunch comes
    // from waking.
    EXPECT_EQ(onServer("INBOX"), (QMap<QString, bool>{{"Lunch", true}, {"Report", true}}));
    EXPECT_EQ(onServer("Snoozed").keys(), (QStringList{"Later 1", "Later 2"}));
    EXPECT_TRUE(store->snoozing().records().isEmpty());
    EXPECT_TRUE(cache->loadSnoozes().isEmpty());
    ASSERT_EQ(store->snoozing().returns().size(), 1);
    EXPECT_EQ(store->notices().notice()->text, "“Lunch” is back from snooze");
    // The ID is looked up again because the message has a new row since it came back to the inbox.
    const auto back = store->message(idOf("Lunch"));
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)->folderID, "d|INBOX");
    EXPECT_TRUE((*back)->isUnread);
    EXPECT_FALSE(store->notices().lastError());
}

} // namespace
} // namespace qb::test
