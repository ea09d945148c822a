/*
 * Checks the live counts of smart folders and the model behind the smart folder editor, both
 * against a FakeSmartStore holding one account with an inbox, a trash and a spam folder. The count
 * tests fill the store, hand over the folders and wait for isCounting() to turn false, because a
 * count ends later than the call that starts it; apply() then carries in single changes, while
 * recount() starts over. The editor tests change rules by their id and read back the folder, its
 * texts and what reaches store.saved.
 */
#include "FakeSmartStore.h"
#include "SmartTestSupport.h"
#include "mail/smart/SmartFolderCounts.h"
#include "mail/smart/SmartFolderEditorModel.h"
#include "support/TestSupport.h"

#include <random>

using namespace qb;
using namespace qb::test;

namespace {

using F = SmartRule::Field;
using R = MailFolder::Role;

class SmartModelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No folder here has the id "unknown", so a message filed under it stands for one whose
        // folder the store doesn't list.
        store.folderList = {MailFolder("inbox", "A1", "INBOX", R::inbox, "INBOX"),
                            MailFolder("trash", "A1", "Trash", R::trash, "Trash"),
                            MailFolder("spam", "A1", "Junk", R::spam, "Junk")};
        MailAccount a;
        a.id = "A1";
        a.name = "Ann";
        store.accountList = {a};
    }
    static SmartFolder folder(const QString &id, QList<SmartRule> rules, bool all = true)
    {
        return SmartFolder{id, id, all, std::move(rules)};
    }
    // The shared default id is enough while a folder has a single rule; a test that addresses its
    // rule through the editor passes an id of its own.
    static SmartRule rule(F field, const QString &value = {}, const QString &id = QStringLiteral("r"))
    {
        return SmartRule{id, field, false, value};
    }
    MailMessage mail(int i, bool unread, const QString &folderID = "inbox", const QString &subject = "Invoice")
    {
        return changed(message(QString::number(i), "shop@x.org", subject, Date::now(), "A1", folderID),
                       [&](MailMessageFields &f) { f.isUnread = unread; });
    }

    // The models under test hold on to this store and are locals of each test body, so they are
    // gone before the fixture takes it down.
    FakeSmartStore store;
};

} // namespace

TEST_F(SmartModelsTest, CountsFollowMessagesOneAtATime)
{
    QList<MailMessage> list;
    // Messages 0 to 39 land in the inbox, 40 to 44 in the trash and 45 to 49 in a folder nobody
    // lists. Even numbers are unread, which leaves 40 countable messages, 20 of them unread.
    for (int i = 0; i < 50; ++i)
        list.append(mail(i, i % 2 == 0, i < 40 ? "inbox" : (i < 45 ? "trash" : "unknown")));
    store.messages = list;
    SmartFolderCounts counts(store);
    counts.setFolders({folder("unread", {rule(F::unread)}), folder("invoices", {rule(F::subject, "invoice")}),
                       folder("blank", {rule(F::subject, " ")})});
    EXPECT_EQ(counts.count("unread"), std::nullopt) << "not known before the first count";
    ASSERT_TRUE(waitUntil([&] { return !counts.isCounting(); }));
    EXPECT_EQ(counts.count("unread"), (SmartFolderCounts::Count{20, 20})) << "trash, spam and unknown folders leave out";
    EXPECT_EQ(counts.count("invoices"), (SmartFolderCounts::Count{40, 20}));
    EXPECT_EQ(counts.count("blank"), (SmartFolderCounts::Count{0, 0}));

    // A message read, one moved to the trash, one removed, one added.
    counts.apply({mail(0, false), mail(2, true, "trash"), mail(100, true, "inbox", "Receipt")}, {"4", "nope"});
    // Messages 0, 2 and 4 drop out and 100 comes in: 20 - 3 + 1 = 18. The id "nope" was never
    // counted and must not lower anything.
    EXPECT_EQ(counts.count("unread"), (SmartFolderCounts::Count{18, 18}));
    // Message 0 is read but still an invoice, so the total loses only 2 and 4 (40 - 2 = 38) while
    // the unread part loses all three (20 - 3 = 17). The receipt doesn't match.
    EXPECT_EQ(counts.count("invoices"), (SmartFolderCounts::Count{38, 17}));
    EXPECT_FALSE(counts.isCounting()) << "no walk over every message for a change of a few";
}

TEST_F(SmartModelsTest, ChangesDuringACountAreKept)
{
    // The state after any mix of counts and changes equals a count from
    // scratch over the messages then stored.
    std::mt19937 rng(5);
    // The reference the counts are held against; each change goes into it and the store before
    // apply() hears of it, so a walk and a change never disagree about the final state.
    QHash<QString, MailMessage> stored;
    for (int i = 0; i < 2000; ++i)
        stored.insert(QString::number(i), mail(i, rng() % 2, rng() % 5 ? "inbox" : "trash"));
    store.messages = stored.values();
    SmartFolderCounts counts(store);
    counts.setFolders({folder("unread", {rule(F::unread)})});
    // A recount starts in rounds 0, 5, 10 and 15, and events are processed just once a round, so
    // changes can arrive while a walk is still under way.
    for (int round = 0; round < 20; ++round) {
        if (round % 5 == 0)
            counts.recount();
        // Ids from 2000 to 2099 aren't stored at first, so some rounds may add a new message or
        // remove one that was never there.
        const QString id = QString::number(rng() % 2100);
        if (rng() % 3 == 0) {
            stored.remove(id);
            store.messages = stored.values();
            counts.apply({}, {id});
        } else {
            const auto m = mail(id.toInt(), rng() % 2, rng() % 5 ? "inbox" : "trash");
            stored.insert(id, m);
            store.messages = stored.values();
            counts.apply({m}, {});
        }
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitUntil([&] { return !counts.isCounting(); }));
    // Whatever matches the unread rule is itself unread, so one number serves as both total and
    // unread count.
    qsizetype expected = 0;
    for (const MailMessage &m : stored)
        expected += m->isUnread && m->folderID == "inbox";
    EXPECT_EQ(counts.count("unread"), (SmartFolderCounts::Count{expected, expected}));
}

TEST_F(SmartModelsTest, EditedFoldersAndLabelsAreCountedAgain)
{
    store.messages = {mail(1, true), mail(2, false)};
    const auto label = store.labelStore.addLabel("Work", MailLabel::Tint::blue);
    SmartFolderCounts counts(store);
    QList<SmartFolder> folders{folder("l", {rule(F::label, label.id)})};
    counts.setFolders(folders);
    ASSERT_TRUE(waitUntil([&] { return !counts.isCounting(); }));
    EXPECT_EQ(counts.count("l")->total, 0);
    store.labelStore.setLabel(label.id, {store.messages[1]}, true);
    counts.recount();
    ASSERT_TRUE(waitUntil([&] { return !counts.isCounting(); }));
    EXPECT_EQ(counts.count("l")->total, 1);

    folders.append(folder("u", {rule(F::unread)}));
    counts.setFolders(folders);
    ASSERT_TRUE(waitUntil([&] { return !counts.isCounting(); }));
    EXPECT_EQ(counts.count("u")->total, 1);
    // A folder taken off the list loses its count altogether: nullopt, as before a first count,
    // not zero.
    counts.setFolders({folders[1]});
    EXPECT_EQ(counts.count("l"), std::nullopt);
}

// ---- the editor ----

TEST_F(SmartModelsTest, EditorCountsAndSaves)
{
    store.messages = {mail(1, true), mail(2, true, "trash"), mail(3, false)};
    int closed = 0;
    const auto fresh = SmartFolder::makeNew();
    SmartFolderEditorModel editor(store, fresh, [&] { ++closed; });
    // Without a delay the waits below don't have to sit out the pause before a count.
    editor.setCountDelay(std::chrono::milliseconds(0));
    EXPECT_EQ(editor.title(), "New Smart Folder");
    EXPECT_FALSE(editor.canSave());
    EXPECT_EQ(editor.matchCountText(), "Add a rule: a sender, words, an account, a label, unread or starred, a date.");

    editor.setName("   ");
    // A new folder already comes with one rule, which is edited here instead of adding another.
    const QString ruleID = editor.folder().rules[0].id;
    editor.setRuleField(ruleID, F::unread);
    EXPECT_FALSE(editor.canSave()) << "a name of spaces";
    editor.setName("  Unread \n");
    EXPECT_TRUE(editor.canSave());
    ASSERT_TRUE(waitUntil([&] { return editor.matchCount() == 1; }));
    EXPECT_EQ(editor.matchCountText(), "1 message matches now.");

    editor.setRuleNegated(ruleID, true);
    // The negated rule matches message 3 instead of message 1, so the number stays 1 and
    // isCounting() has to be asked as well.
    ASSERT_TRUE(waitUntil([&] { return editor.matchCount() == 1 && !editor.isCounting(); }));
    store.setMessages({mail(1, true), mail(3, true)});
    ASSERT_TRUE(waitUntil([&] { return editor.matchCount() == 0; })) << "a change of the messages counts again";
    EXPECT_EQ(editor.matchCountText(), "0 messages match now.");

    editor.save();
    ASSERT_EQ(store.saved.size(), 1);
    EXPECT_EQ(store.saved[0].name, "Unread");
    EXPECT_EQ(store.saved[0].id, fresh.id);
    EXPECT_EQ(closed, 1);
}

TEST_F(SmartModelsTest, EditorRules)
{
    store.smartFolders = {folder("f", {rule(F::subject, "x", "r1")})};
    SmartFolderEditorModel editor(store, store.smartFolders[0], {});
    EXPECT_EQ(editor.title(), "Edit Smart Folder");

    editor.setRuleField("r1", F::received);
    EXPECT_EQ(editor.folder().rules[0].value, "7");
    EXPECT_EQ(editor.ruleDays("r1"), 7);
    // Days are held between 1 and 3650, and a value that is no number, such as "soon" below, reads
    // as 7.
    editor.setRuleDays("r1", 0);
    EXPECT_EQ(editor.ruleDays("r1"), 1);
    editor.setRuleDays("r1", 99999);
    EXPECT_EQ(editor.ruleDays("r1"), 3650);
    editor.setRuleValue("r1", "soon");
    EXPECT_EQ(editor.ruleDays("r1"), 7);
    EXPECT_EQ(SmartFolderEditorModel::daysText(1), "1 day");
    EXPECT_EQ(SmartFolderEditorModel::daysText(7), "7 days");
    editor.setRuleField("r1", F::from);
    EXPECT_EQ(editor.folder().rules[0].value, "");

    editor.addRule();
    EXPECT_EQ(editor.folder().rules.size(), 2);
    EXPECT_EQ(editor.folder().rules[1].field, F::from);
    editor.removeRule("r1");
    // With "r1" gone the added rule has moved up to index 0, so this removes the last one.
    editor.removeRule(editor.folder().rules[0].id);
    EXPECT_TRUE(editor.folder().rules.isEmpty());
    EXPECT_FALSE(editor.canSave());
    editor.cancel();
    EXPECT_TRUE(store.saved.isEmpty());

    EXPECT_EQ(editor.accountChoices(), (QList<std::pair<QString, QString>>{{"", "Choose an account"}, {"A1", "Ann"}}));
    const auto work = store.labelStore.addLabel("Work", MailLabel::Tint::blue);
    store.gmailChoices = {{"gmail:Projects", "Projects"}};
    editor.addRule();
    const QString labelRule = editor.folder().rules[0].id;
    editor.setRuleField(labelRule, F::label);
    editor.setRuleValue(labelRule, "gmail:Old/Gone");
    using C = SmartFolderEditorModel::LabelChoice;
    // The placeholder comes first, then the store's own labels, then the Gmail ones. A value the
    // rule holds but no list offers is still appended, named without its "gmail:" prefix, so the
    // rule's choice stays visible.
    EXPECT_EQ(editor.labelChoices(labelRule), (QList<C>{{"", "Choose a label", false},
                                                        {work.id, "Work", false},
                                                        {"gmail:Projects", "Projects", true},
                                                        {"gmail:Old/Gone", "Old/Gone", false}}));
}
