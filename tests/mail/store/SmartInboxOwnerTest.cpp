// The Smart Inbox on its own, over the real list state, notices and
// directory and a scripted store side for the lists: a change of the
// correspondence drops exactly the memoised answers it touches, a sender
// rule reaches that sender's messages and no others, and counts carried
// through a change agree with a count afresh without listing again.

#include "StoreFixture.h"
#include "SmallOwners.h"

#include "mail/model/MailTraits.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/StoredMessages.h"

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
    PreferencesStore *preferences() const override { return nullptr; }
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

class SmartInboxOwnerTest : public StoreTest {
protected:
    StoredMessages messages;
    std::unique_ptr<StoreDirectory> directory;
    MailLabels labels;
    QList<FollowUp> followUps;
    QList<SnoozeReturn> returns;
    QHash<QString, QSet<QString>> serverFinds;
    SmartInbox::CountMemos countMemos;
    quint64 listRevision = 1;
    quint64 readRevision = 1;
    int listed = 0;                    // times the ordered list was asked for
    QList<QSet<QString>> listsReading; // what forgetListsReading was handed
    int listsForgotten = 0;
    QStringList notices;               // the toasts put up, in order
    std::unique_ptr<ShownNotices> shown;
    std::unique_ptr<ChosenMailbox> list;
    std::unique_ptr<SmartInbox> smart;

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
        list = std::make_unique<ChosenMailbox>(*directory, Mailbox::allInboxes(), messages);
        SmartInbox::Host host;
        host.listRevision = [this] { return listRevision; };
        host.readRevision = [this] { return readRevision; };
        host.scopedAccountIDs = [] { return std::optional<QSet<QString>>(); };
        host.isSearching = [] { return false; };
        host.orderedMessages = [this](const Mailbox &mailbox) {
            ++listed;
            QList<MailMessage> out;
            messages.forEach([&](StoredMessages::Slot, const MailMessage &m) {
                if (isIn(mailbox, m))
                    out.append(m);
            });
            return out;
        };
        host.isInMailbox = [this](const Mailbox &mailbox, const MailMessage &m) { return isIn(mailbox, m); };
        host.rowFilters = [](const Mailbox &) { return SmartInbox::RowFilters(); };
        host.countMemos = [this]() -> SmartInbox::CountMemos & { return countMemos; };
        host.carryOrders = [](const QSet<QString> &) {};
        host.rekeyOrders = [] {};
        host.forgetLists = [this] {
            ++listsForgotten;
            countMemos.clear();
        };
        host.forgetListsReading = [this](const QSet<QString> &ids) { listsReading.append(ids); };
        smart = std::make_unique<SmartInbox>(std::move(host), messages, *directory, labels, list->owner, shown->owner,
                                             followUps, returns, serverFinds);
        smart->setUp(std::make_unique<EmptyReader>());
        // As the store does: a setting change reaches the owner before the lists are dropped.
        QObject::connect(prefs.get(), &PreferencesStore::settingChanged, smart.get(),
                         [this](const QString &name) { smart->settingChanged(name); });
    }

    static bool isIn(const Mailbox &mailbox, const MailMessage &m)
    {
        return mailbox == Mailbox::allInboxes() && m->folderID == "a/INBOX";
    }

    // The store's part of a change: the journal goes to the owner, then the revisions move.
    void commit(bool readOnly = false)
    {
        smart->follow(messages.takeJournal());
        ++(readOnly ? readRevision : listRevision);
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

} // namespace qb::test
