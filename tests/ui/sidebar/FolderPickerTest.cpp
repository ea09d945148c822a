// The folder picker: which lines show, what a tick pins, what a pinned
// folder brings, searching and folding, and the folder made from the sheet.

#include "SidebarFixture.h"

#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/DirectoryChanges.h"
#include "ui/sidebar/FolderPicker.h"
#include "ui/sidebar/FolderPickerSheet.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

// withTree() supplies nested folders and linesOf() turns the picker's lines into text, so one
// comparison covers order, depth, tick and lock together.
class FolderPickerTest : public SidebarTest {
protected:
    // Adds to account a three folders nested in each other, and "Old/2023" without a folder "Old".
    // The picker then has to show a line for "Old" that has no folder behind it.
    void withTree()
    {
        standardAccounts();
        // Starts from the folders already there, because the whole list is handed to setFolders
        // again.
        QList<MailFolder> folders = store->directory().folders();
        folders << makeFolder("a/Work", "a", MailFolder::Role::custom, "Work")
                << makeFolder("a/Work/Clients", "a", MailFolder::Role::custom, "Work/Clients")
                << makeFolder("a/Work/Clients/Acme", "a", MailFolder::Role::custom, "Work/Clients/Acme")
                << makeFolder("a/Old/2023", "a", MailFolder::Role::custom, "Old/2023");
        store->directoryChanges().setFolders(folders);
    }
    // "name" of each line of account a, "[x]" when ticked, "(locked with X)" when brought.
    QStringList linesOf(const FolderPicker &picker, const QString &account = "a") const
    {
        QStringList out;
        const QSet<QString> chosen = picker.chosen();
        for (const FolderPicker::Group &g : picker.groups())
            if (g.account.id == account)
                for (const FolderPickerLine &l : g.lines) {
                    // Two spaces for each level, so Acme at depth 2 is indented by four.
                    QString s = QString(l.line.depth * 2, ' ') + l.line.name;
                    // A line that only stands for a missing parent, such as "Old", has no folder
                    // and so never shows a tick.
                    if (l.line.folder && FolderPicker::isChecked(l, chosen))
                        s += " [x]";
                    // With Work pinned, Clients comes out as "  Clients [x] (with Work)".
                    if (l.broughtBy)
                        s += " (with " + l.broughtBy->title() + ")";
                    out << s;
                }
        return out;
    }
};

TEST_F(FolderPickerTest, WithoutAccountsTheListIsEmptyAndNothingCanBeMade)
{
    // Makes the store without adding accounts, which is the state this test is about.
    makeStore();
    FolderPicker picker(store.get(), prefs.get());
    EXPECT_TRUE(picker.groups().isEmpty());
    EXPECT_FALSE(picker.canCreate());
    FolderPickerSheet sheet(store.get(), prefs.get());
    EXPECT_FALSE(sheet.newFolderButton()->isEnabled());
    EXPECT_EQ(sheet.list()->topLevelItemCount(), 0);
}

TEST_F(FolderPickerTest, APinnedFolderBringsAndLocksWhatLiesBelowItUntilUnpinned)
{
    withTree();
    FolderPicker picker(store.get(), prefs.get());
    // Acme is pinned on its own before its ancestor Work is, so that the test can see what becomes
    // of the earlier pin.
    prefs->setPinnedFolders({"b/INBOX", "a/Work/Clients/Acme"});
    picker.toggle("a/Work");
    // The new pin goes to the end, and Acme's own pin stays in the list although Work now brings
    // it. Dropping it here would lose the tick once Work is unpinned.
    EXPECT_EQ(prefs->pinnedFolders(), QStringList({"b/INBOX", "a/Work/Clients/Acme", "a/Work"}));
    // The pin is in the stored defaults at once, with no separate save.
    EXPECT_EQ(defaults->stringArray("pinnedFolders"), prefs->pinnedFolders());
    // Skips the six lines of the standard folders, leaving the five that withTree() added.
    EXPECT_EQ(linesOf(picker).mid(6), QStringList({"Old", "  2023", "Work [x]", "  Clients [x] (with Work)",
                                                   "    Acme [x] (with Work)"}));

    picker.toggle("a/Work");   // the child pinned earlier shows its own tick again
    EXPECT_EQ(prefs->pinnedFolders(), QStringList({"b/INBOX", "a/Work/Clients/Acme"}));
    EXPECT_EQ(linesOf(picker).mid(6), QStringList({"Old", "  2023", "Work", "  Clients", "    Acme [x]"}));
}

TEST_F(FolderPickerTest, SearchingNarrowsTheLinesAndOpensEveryGroupWhileItLasts)
{
    withTree();
    prefs->setPinnedFolders({"a/Work"});
    FolderPicker picker(store.get(), prefs.get());
    // Folded before the search begins, so that an open group below can only come from the search.
    picker.setExpanded("a", false);

    struct Case {
        const char *query;
        bool searching;
        QStringList linesOfA;
        int groups;
    };
    // An empty linesOfA means the lines aren't compared for that query, not that none are
    // expected: the blank query shows them all.
    const QList<Case> cases{
        {"  \t", false, {}, 2},                                     // blank: all lines, fold kept
        {" acme ", true, {"    Acme [x] (with Work)"}, 1},          // alone, at its depth, still brought
        {"inbox", true, {"Inbox"}, 2},
        {"nothing", true, {}, 0},                                   // no group, no header
    };
    // One picker goes through the queries in turn, each replacing the last, and the fold set above
    // has to outlive them.
    for (const Case &c : cases) {
        picker.setQuery(c.query);
        EXPECT_EQ(picker.isSearching(), c.searching) << c.query;
        EXPECT_EQ(picker.groups().size(), c.groups) << c.query;
        // Account a was folded, so it is open exactly while a search is on, even when nothing
        // matches.
        EXPECT_EQ(picker.isExpanded("a"), c.searching) << c.query;
        EXPECT_TRUE(picker.isExpanded("b")) << c.query;
        if (!c.linesOfA.isEmpty()) {
            EXPECT_EQ(linesOf(picker), c.linesOfA) << c.query;
        }
    }
    // The last query, "nothing", is still in force here.
    EXPECT_EQ(linesOf(picker, "a").size(), 0);
    picker.setQuery("");
    // Six standard lines and five from withTree(): clearing the query brings them all back.
    EXPECT_EQ(linesOf(picker).size(), 11);

    // Folding while searching shows only once the search is cleared.
    picker.setQuery("work");
    picker.setExpanded("b", false);
    EXPECT_TRUE(picker.isExpanded("b"));
    picker.setQuery("");
    EXPECT_FALSE(picker.isExpanded("b"));
}

TEST_F(FolderPickerTest, IconsFollowTheRoleAndGmailFoldersAreLabels)
{
    prefs->setMailAccounts({makeAccount("a", "a@example.com"), makeAccount("g", "g@gmail.com", MailAccount::Kind::gmail)});
    makeStore();
    store->directoryChanges().setAccounts(prefs->mailAccounts());
    store->directoryChanges().setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox), makeFolder("a/Trash", "a", MailFolder::Role::trash),
                       makeFolder("a/Work", "a", MailFolder::Role::custom, "Work"),
                       makeFolder("g/Work", "g", MailFolder::Role::custom, "Work")});
    FolderPicker picker(store.get(), prefs.get());
    struct Case {
        const char *id;
        const char *icon;
    };
    // The two Work folders have the same role and name and differ only in the kind of their
    // account, so the tag comes from the Gmail account alone.
    for (const Case &c : QList<Case>{{"a/INBOX", "inbox"}, {"a/Trash", "delete-02"}, {"a/Work", "folder-01"}, {"g/Work", "tag-01"}})
        EXPECT_EQ(picker.icon(*store->directory().folder(c.id)), c.icon) << c.id;
}

TEST_F(FolderPickerTest, AFolderMadeFromTheSheetOpensItsAccountAndIsPinnedUnlessBrought)
{
    withTree();
    prefs->setPinnedFolders({"a/Work"});
    FolderPicker picker(store.get(), prefs.get());
    // Folded first, so the check below shows that pinning a made folder opens its account.
    picker.setExpanded("a", false);

    QList<MailFolder> folders = store->directory().folders();
    folders << makeFolder("a/Work/New", "a", MailFolder::Role::custom, "Work/New")
            << makeFolder("a/Top", "a", MailFolder::Role::custom, "Top");
    // The made folders are put in the store before they are pinned, since an id the store doesn't
    // know is not pinned, as the last case shows.
    store->directoryChanges().setFolders(folders);
    picker.pinMadeFolder("a/Work/New", "a");   // inside a pinned folder: nothing added
    EXPECT_TRUE(picker.isExpanded("a"));
    EXPECT_EQ(prefs->pinnedFolders(), QStringList({"a/Work"}));
    picker.pinMadeFolder("a/Top", "a");
    EXPECT_EQ(prefs->pinnedFolders(), QStringList({"a/Work", "a/Top"}));
    picker.pinMadeFolder("a/Top", "a");   // already there: not toggled off
    EXPECT_EQ(prefs->pinnedFolders(), QStringList({"a/Work", "a/Top"}));
    // Neither the folder nor its account exists, and the pins stay as they were.
    picker.pinMadeFolder("x/Gone", "x");
    EXPECT_EQ(prefs->pinnedFolders(), QStringList({"a/Work", "a/Top"}));
}

TEST_F(FolderPickerTest, TheSheetTicksWriteAtOnceAndLockedLinesCannotBeTicked)
{
    withTree();
    FolderPickerSheet sheet(store.get(), prefs.get());
    QTreeWidget *list = sheet.list();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    QTreeWidgetItem *a = list->topLevelItem(0);
    // Looks the line up anew on each call, since a tick may rebuild the list and leave an older
    // item pointer dangling. The lines are direct children of the account's item whatever their
    // depth, which is why Clients is found here and not below Work.
    const auto find = [&](const QString &name) -> QTreeWidgetItem * {
        for (int i = 0; i < list->topLevelItem(0)->childCount(); ++i)
            if (list->topLevelItem(0)->child(i)->text(0) == name)
                return list->topLevelItem(0)->child(i);
        return nullptr;
    };
    ASSERT_TRUE(find("Work"));
    EXPECT_TRUE(a->isExpanded());
    // Changing the state in code sends the same itemChanged signal as a click on the box.
    find("Work")->setCheckState(0, Qt::Checked);
    // Lets work queued by the tick run before the lines are looked up again.
    QCoreApplication::processEvents();
    EXPECT_EQ(prefs->pinnedFolders(), QStringList({"a/Work"}));
    ASSERT_TRUE(find("Clients"));
    EXPECT_EQ(find("Clients")->checkState(0), Qt::Checked);
    // A brought folder is ticked but disabled, so it can be released only through the folder that
    // brings it.
    EXPECT_FALSE(find("Clients")->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(find("Clients")->text(1), "with Work");

    sheet.search()->setText("acme");
    // Account b has no match and loses its header too. The ASSERT guards the topLevelItem(0) that
    // follows.
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->childCount(), 1);
}
