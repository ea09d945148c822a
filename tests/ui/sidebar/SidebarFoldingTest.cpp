// Folding and unfolding in the sidebar's tree moves only the rows of the
// node that folds: no reset, no other row inserted, removed or renamed.

#include "SidebarFixture.h"

#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/DirectoryChanges.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// What the model told between two moments.
struct Told {
    // The spies listen from construction on, so a Told is made right before the action it watches.
    // Whatever the model signalled earlier isn't counted.
    explicit Told(SidebarModel &model)
        : resets(&model, &QAbstractItemModel::modelReset), inserted(&model, &QAbstractItemModel::rowsInserted),
          removed(&model, &QAbstractItemModel::rowsRemoved), moved(&model, &QAbstractItemModel::rowsMoved),
          layout(&model, &QAbstractItemModel::layoutChanged), changed(&model, &QAbstractItemModel::dataChanged)
    {
    }
    // "parent key: first-last" of each insertion or removal.
    static QStringList ranges(const QSignalSpy &spy)
    {
        QStringList out;
        // Each entry holds the signal's parent, first and last row: losing rows 0 and 1 below
        // a/Work reads "tree:a/Work: 0-1". The spy keeps a plain QModelIndex and its key is read
        // only here, so call this before the tree changes again. A top-level row has an invalid
        // parent, whose key reads as empty.
        for (const QList<QVariant> &args : spy)
            out << QStringLiteral("%1: %2-%3")
                       .arg(args[0].toModelIndex().data(SidebarModel::KeyRole).toString())
                       .arg(args[1].toInt())
                       .arg(args[2].toInt());
        return out;
    }
    QSignalSpy resets, inserted, removed, moved, layout, changed;
};

} // namespace

class SidebarFoldingTest : public SidebarTest {
protected:
    void SetUp() override
    {
        SidebarTest::SetUp();
        standardAccounts();
        // Starts from the folders already there, because setFolders() is handed the whole list and
        // not just the additions.
        QList<MailFolder> folders = store->directory().folders();
        folders << makeFolder("a/Work", "a", MailFolder::Role::custom, "Work")
                << makeFolder("a/Work/Clients", "a", MailFolder::Role::custom, "Work/Clients")
                << makeFolder("a/Work/Clients/Acme", "a", MailFolder::Role::custom, "Work/Clients/Acme")
                << makeFolder("a/Work/Travel", "a", MailFolder::Role::custom, "Work/Travel")
                << makeFolder("a/Zoo", "a", MailFolder::Role::custom, "Zoo");
        store->directoryChanges().setFolders(folders);
        makeModel();
        // Checks the model's own consistency whenever it signals a change. In Warning mode it logs
        // what it finds and doesn't fail the test. It is attached before the toggle below, so that
        // change is checked too.
        tester = std::make_unique<QAbstractItemModelTester>(model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
        // Accounts start folded, so this opens "a" and brings in the "tree:a/..." rows the tests
        // look up.
        model->toggleAccount("a");
    }
    void TearDown() override
    {
        // The tester watches the model, so it goes before the base class resets the model.
        tester.reset();
        SidebarTest::TearDown();
    }
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(SidebarFoldingTest, FoldingAFolderRemovesOnlyItsRowsAndUnfoldingPutsThemBack)
{
    // Persistent indexes follow their rows through insertions and removals, and turn invalid when
    // their row is removed or the model resets. That is how the test can tell that rows elsewhere
    // stayed the same rows.
    const QPersistentModelIndex work = at("tree:a/Work");
    const QPersistentModelIndex zoo = at("tree:a/Zoo");
    const QPersistentModelIndex inbox = at("mailbox:allInboxes");
    ASSERT_TRUE(work.isValid() && zoo.isValid() && inbox.isValid());
    ASSERT_EQ(model->rowCount(work), 2);   // Clients (with Acme), Travel
    const int builds = model->folderTreeBuilds();

    struct Case {
        const char *what;
        QStringList inserted, removed;
        int rowsBelowWork;
    };
    // Rows 0 and 1 are Clients and Travel. Acme gets no range of its own: it goes and comes with
    // Clients, its parent. The second case starts from the folded state the first one leaves.
    const QList<Case> cases{{"fold", {}, {"tree:a/Work: 0-1"}, 0}, {"unfold", {"tree:a/Work: 0-1"}, {}, 2}};
    for (const Case &c : cases) {
        Told told(*model);
        model->toggleFold(work);
        EXPECT_EQ(told.resets.count(), 0) << c.what;
        EXPECT_EQ(told.layout.count(), 0) << c.what;
        EXPECT_EQ(told.moved.count(), 0) << c.what;
        EXPECT_EQ(Told::ranges(told.inserted), c.inserted) << c.what;
        EXPECT_EQ(Told::ranges(told.removed), c.removed) << c.what;
        // Only the folded row itself changes look (its chevron and icon).
        ASSERT_EQ(told.changed.count(), 1) << c.what;
        EXPECT_EQ(told.changed[0][0].toModelIndex(), QModelIndex(work)) << c.what;
        EXPECT_EQ(model->rowCount(work), c.rowsBelowWork) << c.what;
        // Rows elsewhere are the same rows, still in their places.
        EXPECT_TRUE(zoo.isValid() && inbox.isValid()) << c.what;
        EXPECT_EQ(zoo.data().toString(), "Zoo") << c.what;
        EXPECT_EQ(model->indexOfKey("tree:a/Zoo"), QModelIndex(zoo)) << c.what;
    }
    // rows() walks depth first, so finding Acme shows that the level below Clients came back as
    // well.
    EXPECT_TRUE(rows(work).contains("Acme"));
    EXPECT_EQ(model->folderTreeBuilds(), builds);   // the folder tree was kept
}

TEST_F(SidebarFoldingTest, FoldingOtherNodesMovesOnlyTheirRows)
{
    struct Case {
        const char *what;
        // The index is looked up when the step runs, not when the list is made, so it fits the
        // tree as the earlier steps left it.
        std::function<void()> act;
        QStringList inserted, removed;
    };
    // The steps share one model and run in this order. Account "b" opens with six rows, 0 to 5, in
    // a single insertion and then closes again; All Inboxes starts folded, while the labels
    // section starts open.
    const QList<Case> cases{
        {"an account", [&] { model->toggleAccount("b"); }, {"account:b: 0-5"}, {}},
        {"the account again", [&] { model->toggleAccount("b"); }, {}, {"account:b: 0-5"}},
        {"All Inboxes", [&] { model->toggleFold(at("mailbox:allInboxes")); }, {"mailbox:allInboxes: 0-1"}, {}},
        {"the labels section", [&] { model->toggleFold(at("section:labels")); }, {}, {"section:labels: 0-0"}},
        {"the labels section again", [&] { model->toggleFold(at("section:labels")); }, {"section:labels: 0-0"}, {}},
    };
    for (const Case &c : cases) {
        Told told(*model);
        c.act();
        EXPECT_EQ(told.resets.count(), 0) << c.what;
        EXPECT_EQ(Told::ranges(told.inserted), c.inserted) << c.what;
        EXPECT_EQ(Told::ranges(told.removed), c.removed) << c.what;
    }
}

TEST_F(SidebarFoldingTest, AFolderListChangeInsertsTheNewFolderAlone)
{
    QList<MailFolder> folders = store->directory().folders();
    folders << makeFolder("a/Work/Budget", "a", MailFolder::Role::custom, "Work/Budget");
    Told told(*model);
    store->directoryChanges().setFolders(folders);
    EXPECT_EQ(told.resets.count(), 0);
    ASSERT_EQ(told.inserted.count(), 1);
    // The place of the new row is taken from the signal instead of being fixed here. First and
    // last being equal means exactly one row came in.
    const QModelIndex parent = told.inserted[0][0].toModelIndex();
    const int row = told.inserted[0][1].toInt();
    EXPECT_EQ(parent, at("tree:a/Work"));
    EXPECT_EQ(told.inserted[0][2].toInt(), row);
    EXPECT_EQ(model->index(row, 0, parent).data().toString(), "Budget");
    EXPECT_TRUE(told.removed.isEmpty());
}

TEST_F(SidebarFoldingTest, APinnedFolderAndItsAccountsCopyFoldApart)
{
    // The model already exists and is expected to follow the preference by itself. The pinned copy
    // folds under "pinned|a/Work" and the account's copy under "a/Work", so either can be folded
    // without the other.
    prefs->setPinnedFolders({"a/Work"});
    const QModelIndex pinned = at("pinned:pinned|a/Work");
    ASSERT_TRUE(pinned.isValid()) << rows().join(", ").toStdString();
    struct Case {
        std::set<QString> folded;
        QStringList removed, inserted;
    };
    const QList<Case> cases{
        {{"a/Work"}, {"tree:a/Work: 0-1"}, {}},
        {{"a/Work", "pinned|a/Work"}, {"pinned:pinned|a/Work: 0-1"}, {}},
        // A folder below a folded one isn't shown: its fold moves nothing until its parent opens.
        {{"a/Work", "pinned|a/Work", "a/Work/Clients"}, {}, {}},
        {{"pinned|a/Work", "a/Work/Clients"}, {}, {"tree:a/Work: 0-1"}},
    };
    for (const Case &c : cases) {
        Told told(*model);
        // This replaces the whole set, so each case names everything that is folded and the rows
        // that move follow from the difference to the case before. The last case drops only
        // "a/Work": its two rows return, with Clients still folded.
        prefs->setFoldedFolders(c.folded);
        EXPECT_EQ(told.resets.count(), 0);
        EXPECT_EQ(Told::ranges(told.removed), c.removed);
        EXPECT_EQ(Told::ranges(told.inserted), c.inserted);
    }
    EXPECT_EQ(rows(at("tree:a/Work")), QStringList({"Clients", "Travel"}));   // Clients folded, Acme not shown
}
