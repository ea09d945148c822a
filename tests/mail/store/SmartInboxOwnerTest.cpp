// The Smart Inbox on its own, over the real list state, notices, search,
// servers' counts and directory and a scripted store side for the lists: a
// change of the correspondence drops exactly the memoised answers it
// touches, a sender rule reaches that sender's messages and no others,
// counts carried through a change agree with a count afresh without
// listing again, and a smart folder saved in view is asked of its servers.

#include "StoreFixture.h"
#include "SmallOwners.h"
#include "StoredMoves.h"

#include "mail/model/MailTraits.h"
#include "mail/model/SmartFolder.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/KeywordLabels.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/ListShown.h"
#include "mail/store/Searches.h"
#include "mail/store/ServerCounts.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// The smart-folder counts read through this; the tests keep no smart folders.
class EmptyReader : public SmartStore {
public:
    QList<MailMessage> storedMessages() const override { return {}; }
    std::optional<MailMessage> message(const QString &) const override { return std::nullopt; }
    QMetaObject::Connection onMessagesChanged(QObject *, std::function<void()>) override { return {}; }
    std::optional<MailFolder> folder(const QString &) const override { return std::nullopt; }
    QList<MailFolder> folders() const override { return {}; }
    std::optional<MailAccount> account(const QString &) const override { return std::nullopt; }
    QList<MailAccount> accounts() const override { return {}; }
    QList<MailAccount> activeAccounts() const override { return {}; }
    std::optional<QSet<QString>> workspaceAccountIDs() const override { return std::nullopt; }
    std::optional<MailAccount> composeAccount() const override { return std::nullopt; }
    QString folderPath(const MailFolder &) const override { return {}; }
    MailPreferences *preferences() const override { return nullptr; }
    MailLabels *labels() const override { return nullptr; }
    SmartRule::Context smartRuleContext() const override { return {}; }
    std::optional<SmartFolder> smartFolder(const QString &) const override { return std::nullopt; }
    void saveSmartFolder(const SmartFolder &) override {}
    QList<std::pair<QString, QString>> gmailLabelChoices() const override { return {}; }
    void openMessage(const QString &) override {}
    QCoro::Task<int> searchEverywhere(QString, QString, std::optional<QStringList>,
                                      std::function<void(const QStringList &)>) override
    {
        co_return 0;
    }
    QList<MailAddress> sendAsCandidates(const QString &, int) const override { return {}; }
};

static bool isIn(const Mailbox &mailbox, const MailMessage &m)
{
    return mailbox == Mailbox::allInboxes() && m->folderID == "a/INBOX";
}

// The store's side of the lists: the inbox's messages straight from the
// table, the revisions the test moves, and what the owner drops.
struct ScriptedLists final : NothingShown, SmartLists, ListForgets {
    explicit ScriptedLists(const StoredMessages &messages) : messages(messages) {}

    QList<MailMessage> orderedMessages(const Mailbox &mailbox) override
    {
        ++listed;
        QList<MailMessage> out;
        messages.forEach([&](StoredMessages::Slot, const MailMessage &m) {
            if (isIn(mailbox, m))
                out.append(m);
        });
        return out;
    }
    bool isInMailbox(const Mailbox &mailbox, const MailMessage &m) const override { return isIn(mailbox, m); }
    quint64 listRevision() const override { return revision; }
    quint64 readRevision() const override { return reads; }

    void carryOrders(const QSet<QString> &, const std::vector<qint32> &) override {}
    void rekeyOrders() override {}
    void forgetLists() override
    {
        ++forgotten;
        countMemos.clear();
    }
    void forgetSmartLists(const QSet<QString> &ids) override { reading.append(ids); }

    const StoredMessages &messages;
    SmartInbox::CountMemos countMemos;
    quint64 revision = 1;
    quint64 reads = 1;
    int listed = 0;                // times the ordered list was asked for
    QList<QSet<QString>> reading;  // the messages whose lists were dropped
    int forgotten = 0;
};

// The search and the servers' counts the owner asks of smart folders and
// traits, over the test's directory and list. The account's server finds
// nothing and notes each search it is asked.
struct ServerPeers {
    ServerPeers(StoreDirectory &directory, ListState &list, StoredMessages &messages)
        : notices(directory), keywords(background, directory, labels, messages),
          watches(StoreGround{background, directory, messages, syncState, tuning, notices.owner, underway}, later),
          moves(directory, notices, list, messages, background, tuning),
          search(quiet.storeSignals, quiet, quiet, quiet,
                 StoreGround{background, directory, messages, syncState, tuning, notices.owner, underway}, list, moves.owner,
                 unlanded, nullptr, nullptr),
          counts(finds, StoreGround{background, directory, messages, syncState, tuning, notices.owner, underway}, list,
                 CountsLocalWork{moves.flags, unsyncedReads, unlanded}, keywords, watches)
    {
        directory.putSession("a", session);
    }

    // The smart folder finds asked of the servers: each asks the inbox once.
    qsizetype findsAsked() const
    {
        return std::count_if(session->searchesAsked.cbegin(), session->searchesAsked.cend(),
                             [](const QString &asked) { return asked.endsWith(QLatin1String(" @ INBOX")); });
    }

    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    BackgroundTasks background;
    StoreTuning tuning;
    UntoldSyncState syncTells;
    FolderSyncState syncState{syncTells};
    ChangesUnderway underway;
    LaterTimer later;
    QSet<QString> unsyncedReads;
    QSet<QString> unlanded;
    MailLabels labels;
    CommitsInto finds;   // what the counts take in is dropped
    QuietSearch quiet;
    ShownNotices notices;
    KeywordLabels keywords;
    InboxWatches watches;
    StoredMoves moves;
    Searches search;
    ServerCounts counts;
};

class SmartInboxOwnerTest : public StoreTest {
protected:
    StoredMessages messages;
    std::unique_ptr<StoreDirectory> directory;
    MailLabels labels;
    QList<FollowUp> followUps;
    QList<SnoozeReturn> returns;
    StoreTuning tuning;   // on the system's clock
    ScriptedLists lists{messages};
    QStringList notices;               // the toasts put up, in order
    std::unique_ptr<ShownNotices> shown;
    std::unique_ptr<ChosenMailbox> list;
    std::unique_ptr<ServerPeers> peers;
    std::unique_ptr<SmartInbox> smart;
    // What the owner read and dropped of the lists.
    SmartInbox::CountMemos &countMemos = lists.countMemos;
    int &listed = lists.listed;
    QList<QSet<QString>> &listsReading = lists.reading;
    int &listsForgotten = lists.forgotten;
    TableCommits touches{messages};   // empty changes of the stored messages told

    void SetUp() override
    {
        StoreTest::SetUp();
        directory = std::make_unique<StoreDirectory>(prefs.get());
        directory->setAccounts({makeAccount("a", "a@example.com")});
        directory->setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox),
                               makeFolder("a/Sent", "a", MailFolder::Role::sent)});
        shown = std::make_unique<ShownNotices>(*directory, [this](const std::optional<store::Notice> &notice) {
            if (notice)
                notices.append(notice->text);
        });
        list = std::make_unique<ChosenMailbox>(*directory, Mailbox::allInboxes(), messages, lists);
        peers = std::make_unique<ServerPeers>(*directory, list->owner, messages);
        smart = std::make_unique<SmartInbox>(
            touches,
            StoreGround{peers->background, *directory, messages, peers->syncState, tuning, shown->owner, peers->underway},
            labels, list->owner, lists, lists, lists.countMemos, SmartFinds{peers->search, peers->counts},
            SmartRecords{followUps, returns});
        smart->setUp(std::make_unique<EmptyReader>());
        // As the store does: a setting change reaches the owner before the lists are dropped.
        QObject::connect(prefs.get(), &MailPreferences::settingChanged, smart.get(),
                         [this](const QString &name) { smart->settingChanged(name); });
    }

    // The store's part of a change: the journal goes to the owner, then the revisions move.
    void commit(bool readOnly = false)
    {
        smart->follow(messages.takeJournal());
        ++(readOnly ? lists.reads : lists.revision);
        smart->rekeyCounts();
    }

    void waitForCorrespondence()
    {
        ASSERT_TRUE(waitUntil([&] { return smart->isCorrespondenceReady(); }, 5s));
    }

    // List mail from `from`; its category depends on whether the user wrote to the sender.
    MailMessage received(quint32 uid, const QString &from, bool unread = true)
    {
        return makeMessage("a/INBOX", uid, "a", 0, [&](MailMessageFields &f) {
            f.from = MailAddress(from.section('@', 0, 0), from);
            f.messageID = QString("<in%1@x.example>").arg(uid);
            f.isUnread = unread;
            MailTraits t;
            t.isList = true;
            f.traits = t;
        });
    }

    MailMessage sentTo(quint32 uid, const QString &to)
    {
        return makeMessage("a/Sent", uid, "a", 0, [&](MailMessageFields &f) {
            f.from = MailAddress("Me", "a@example.com");
            f.to = {MailAddress(QString(), to)};
            f.messageID = QString("<out%1@x.example>").arg(uid);
            f.isUnread = false;
        });
    }

    MailCategory categoryOf(const QString &id) const { return smart->category(*messages.find(id)); }
};

} // namespace

TEST_F(SmartInboxOwnerTest, ACorrespondenceChangeDropsExactlyTheAnswersItTouches)
{
    for (const MailMessage &m : {received(1, "ann@x.example"), received(2, "ann@x.example"),
                                 received(3, "bob@x.example")})
        messages.append(m);
    commit();
    waitForCorrespondence();
    for (const QString id : {"a/INBOX|1", "a/INBOX|2", "a/INBOX|3"})
        EXPECT_EQ(categoryOf(id), MailCategory::updates) << id.toStdString();
    ASSERT_EQ(smart->decidedCategories(), (QSet<QString>{"a/INBOX|1", "a/INBOX|2", "a/INBOX|3"}));
    listsReading.clear();

    // Writing to Ann changes what her mail is; Bob's answer is kept.
    messages.append(sentTo(1, "ann@x.example"));
    commit();
    EXPECT_EQ(smart->decidedCategories(), QSet<QString>{"a/INBOX|3"});
    ASSERT_EQ(listsReading.size(), 1);
    EXPECT_EQ(listsReading.first(), (QSet<QString>{"a/INBOX|1", "a/INBOX|2"}));
    EXPECT_EQ(categoryOf("a/INBOX|1"), MailCategory::primary);
    EXPECT_EQ(categoryOf("a/INBOX|2"), MailCategory::primary);
    EXPECT_EQ(categoryOf("a/INBOX|3"), MailCategory::updates);

    // Received mail teaches the correspondence nothing: no answer is dropped.
    listsReading.clear();
    messages.append(received(4, "ann@x.example"));
    commit();
    EXPECT_TRUE(listsReading.isEmpty());
    EXPECT_EQ(smart->decidedCategories(), (QSet<QString>{"a/INBOX|1", "a/INBOX|2", "a/INBOX|3"}));
}

TEST_F(SmartInboxOwnerTest, ASenderRuleReachesThatSendersMessagesAndNoOthers)
{
    for (const MailMessage &m : {received(1, "Shop@X.example"), received(2, "shop@x.example"),
                                 received(3, "bob@x.example")})
        messages.append(m);
    commit();
    waitForCorrespondence();
    ASSERT_EQ(categoryOf("a/INBOX|3"), MailCategory::updates);
    const int forgotten = listsForgotten;

    smart->setSenderRule({"a/INBOX|1", "missing"}, MailCategory::promotions);
    EXPECT_EQ(categoryOf("a/INBOX|1"), MailCategory::promotions);
    EXPECT_EQ(categoryOf("a/INBOX|2"), MailCategory::promotions) << "the rule is keyed by the lower-cased address";
    EXPECT_EQ(categoryOf("a/INBOX|3"), MailCategory::updates);
    EXPECT_EQ(listsForgotten, forgotten + 1);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().contains("Promotions")) << notices.first().toStdString();

    smart->removeSenderRule("shop@x.example");
    EXPECT_EQ(categoryOf("a/INBOX|1"), MailCategory::updates);
    EXPECT_EQ(categoryOf("a/INBOX|2"), MailCategory::updates);
    EXPECT_EQ(categoryOf("a/INBOX|3"), MailCategory::updates);

    // Nothing to rule on: no setting written, no lists dropped.
    const int before = listsForgotten;
    smart->setSenderRule({"missing"}, MailCategory::social);
    EXPECT_EQ(listsForgotten, before);
    EXPECT_TRUE(prefs->smartSenderRules().empty());
}

TEST_F(SmartInboxOwnerTest, CountsCarriedThroughAChangeAgreeWithACountAfreshWithoutListingAgain)
{
    for (const MailMessage &m : {received(1, "ann@x.example"), received(2, "bob@x.example"),
                                 received(3, "cy@x.example", false)})
        messages.append(m);
    commit();
    waitForCorrespondence();
    const auto counted = [&] { return smart->smartCounts(Mailbox::allInboxes()); };
    const SmartInbox::SmartCounts first = counted();
    EXPECT_EQ(first.unread, (std::map<MailCategory::Value, qint64>{{MailCategory::updates, 2}}));
    EXPECT_EQ(listed, 1);

    // A read change, a new message and one written to: each carried, none listed again.
    messages.update(*messages.slotOf("a/INBOX|1"), [](MailMessageFields &f) { f.isUnread = false; });
    commit(true);
    messages.append(received(4, "dee@x.example"));
    commit();
    messages.append(sentTo(1, "bob@x.example"));
    commit();
    const SmartInbox::SmartCounts carried = counted();
    EXPECT_EQ(listed, 1);

    countMemos.clear();
    EXPECT_EQ(carried, counted());
    EXPECT_EQ(listed, 2);
    EXPECT_EQ(carried.unread,
              (std::map<MailCategory::Value, qint64>{{MailCategory::updates, 1}, {MailCategory::primary, 1}}));
}

TEST_F(SmartInboxOwnerTest, SavingTheSmartFolderInViewAsksItsServersAgain)
{
    SmartFolder folder = SmartFolder::makeNew();
    folder.name = QStringLiteral("Receipts");
    SmartRule rule;
    rule.id = QStringLiteral("r1");
    rule.field = SmartRule::Field::subject;
    rule.value = QStringLiteral("receipt");
    folder.rules = {rule};

    // Saved while another mailbox is in view: the folder is chosen, and
    // choosing it asks its servers.
    smart->saveSmartFolder(folder);
    EXPECT_EQ(list->owner.selectedMailbox(), Mailbox::smartFolder(folder.id));
    ASSERT_TRUE(waitUntil([&] { return peers->findsAsked() == 1; }));
    EXPECT_EQ(touches.commits, 1);

    // Saved again while in view: its servers are asked again.
    const int forgotten = listsForgotten;
    smart->saveSmartFolder(folder);
    ASSERT_TRUE(waitUntil([&] { return peers->findsAsked() == 2; }));
    EXPECT_EQ(peers->session->searchesAsked.filter(QStringLiteral(" @ INBOX")),
              (QStringList{QStringLiteral("receipt @ INBOX"), QStringLiteral("receipt @ INBOX")}));
    EXPECT_EQ(listsForgotten, forgotten + 1);
    EXPECT_EQ(touches.commits, 2);

    // Removed while in view: All Inboxes is chosen, and no server asked.
    smart->removeSmartFolder(folder.id);
    EXPECT_EQ(list->owner.selectedMailbox(), Mailbox::allInboxes());
    EXPECT_EQ(touches.commits, 3);
    EXPECT_EQ(peers->findsAsked(), 2);
}

} // namespace qb::test
