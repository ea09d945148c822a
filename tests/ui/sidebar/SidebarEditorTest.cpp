// The Edit Sidebar sheet: what it lists, what a tick hides or shows, what a
// drag reorders, and "Show All".

#include "SidebarFixture.h"

#include "mail/model/MailLabels.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/DirectoryChanges.h"
#include "ui/sidebar/SidebarEditor.h"
#include "ui/sidebar/SidebarEditorModel.h"

#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

using Part = SidebarEditorModel::Part;

QStringList headers(const SidebarEditorModel &editor)
{
    QStringList out;
    for (const auto &s : editor.sections())
        out << s.header;
    return out;
}

// Puts a row's state into one string: two spaces per level, " [ ]" for an unticked box and "
// (off)" for a disabled row. "  Clients (off)" is thus one level down, still ticked, but not to be
// changed.
QStringList titles(const QList<SidebarEditorModel::Row> &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out << QString(r.depth * 2, ' ') + r.title + (r.isBox && !r.ticked ? " [ ]" : "") + (r.enabled ? "" : " (off)");
    return out;
}

} // namespace

class SidebarEditorTest : public SidebarTest {
protected:
    void SetUp() override
    {
        SidebarTest::SetUp();
        standardAccounts();
        // Starts from the folders already there, because setFolders is handed the complete list.
        // "Old/2023" comes without a folder "Old", so the tree has to show a row for a level that
        // has no folder of its own.
        QList<MailFolder> folders = store->directory().folders();
        folders << makeFolder("a/Work", "a", MailFolder::Role::custom, "Work")
                << makeFolder("a/Work/Clients", "a", MailFolder::Role::custom, "Work/Clients")
                << makeFolder("a/Old/2023", "a", MailFolder::Role::custom, "Old/2023");
        store->directoryChanges().setFolders(folders);
        editor = std::make_unique<SidebarEditorModel>(store.get(), prefs.get());
    }
    void TearDown() override
    {
        // The editor model points at the store and the preferences, so it is released before the
        // base class takes those down.
        editor.reset();
        SidebarTest::TearDown();
    }
    std::unique_ptr<SidebarEditorModel> editor;
};

TEST_F(SidebarEditorTest, TheSmartInboxSectionShowsOnlyInTheSidebarLayoutWithTheFiltersInUse)
{
    prefs->setSmartInboxLayout(SmartInboxLayout::tabs);
    EXPECT_EQ(headers(*editor), QStringList({"Sections", "Mailboxes", "Labels", "Accounts", "Account Folders"}));
    EXPECT_FALSE(titles(editor->rows(Part::sections)).contains("Smart Inbox"));

    prefs->setSmartInboxLayout(SmartInboxLayout::sidebar);
    // Two filters are out of use at first: Social is switched off, and Needs Reply is missing
    // because such mail is not being marked. Neither gets a row, not even an unticked one.
    prefs->setSmartCategoriesOff({"social"});
    prefs->setMarksNeedsReply(false);
    EXPECT_EQ(headers(*editor)[1], "Smart Inbox");
    EXPECT_EQ(titles(editor->rows(Part::sections)).first(), "Smart Inbox");
    EXPECT_EQ(titles(editor->rows(Part::smartInbox)),
              QStringList({"Primary", "Updates", "Promotions", "Forums", "Waiting"}));
    prefs->setMarksNeedsReply(true);
    EXPECT_TRUE(titles(editor->rows(Part::smartInbox)).contains("Needs Reply"));

    // Reordering the shown sections leaves the Smart Inbox's saved place alone.
    prefs->setSmartInboxLayout(SmartInboxLayout::tabs);
    // The positions count only the rows on show, so 4 is Accounts while the Smart Inbox is left
    // out. Once it is back it still comes first, with Accounts right behind it.
    editor->move(Part::sections, 4, 0);   // Accounts first among the shown
    EXPECT_EQ(titles(editor->rows(Part::sections)).first(), "Accounts");
    prefs->setSmartInboxLayout(SmartInboxLayout::sidebar);
    EXPECT_EQ(titles(editor->rows(Part::sections)).mid(0, 2), QStringList({"Smart Inbox", "Accounts"}));
}

TEST_F(SidebarEditorTest, TicksWriteWhereEachKindOfEntryKeepsItsVisibility)
{
    // Each check reads the preference directly instead of asking the editor, so a tick written to
    // the wrong place is caught.
    struct Case {
        Part part;
        QString row;
        std::function<bool()> hidden;
    };
    // Visibility is kept in three places: the Labels section has a setting of its own,
    // "mailbox:all:archive" is kept as plain "archive" among the hidden unified mailboxes, and the
    // other four go into sidebarHidden under their row keys.
    const QList<Case> cases{
        {Part::sections, "section:labels", [&] { return !prefs->sidebarShowsLabels(); }},
        {Part::sections, "section:accounts", [&] { return prefs->sidebarHidden().count("section:accounts") > 0; }},
        {Part::mailboxes, "mailbox:all:archive",
         [&] { return prefs->hiddenUnifiedMailboxes().contains("archive"); }},
        {Part::mailboxes, "mailbox:starred", [&] { return prefs->sidebarHidden().count("mailbox:starred") > 0; }},
        {Part::accounts, "account:b", [&] { return prefs->sidebarHidden().count("account:b") > 0; }},
        {Part::accountFolders, "folder:a/Work", [&] { return prefs->sidebarHidden().count("folder:a/Work") > 0; }},
    };
    // Nothing may be hidden at the start, or canShowAll would be true before the first box is
    // unticked.
    prefs->setHiddenUnifiedMailboxes({});
    EXPECT_FALSE(editor->canShowAll());
    for (const Case &c : cases) {
        editor->setTicked(c.part, c.row, false);
        EXPECT_TRUE(c.hidden()) << c.row.toStdString();
        EXPECT_TRUE(editor->canShowAll()) << c.row.toStdString();
    }
    // A hidden folder disables the boxes below it; their own state stays.
    EXPECT_EQ(titles(editor->rows(Part::accountFolders)).mid(6, 4),
              QStringList({"Old", "  2023", "Work [ ]", "  Clients (off)"}));
    editor->setTicked(Part::accountFolders, "folder:a/Work/Clients", false);   // disabled: nothing changes
    // The click on the disabled box must not be stored. Otherwise "Clients" would stay hidden
    // after "Work" is ticked again.
    EXPECT_EQ(prefs->sidebarHidden().count("folder:a/Work/Clients"), 0u);

    for (const Case &c : cases) {
        editor->setTicked(c.part, c.row, true);
        EXPECT_FALSE(c.hidden()) << c.row.toStdString();
    }
    // Each case has been ticked again by now, so an entry left behind in any of the three places
    // would keep this true.
    EXPECT_FALSE(editor->canShowAll());
}

TEST_F(SidebarEditorTest, ShowAllBringsBackHiddenEntriesButNotUnpinnedFolders)
{
    // "gone" stands for a pinned ID without a folder. It gets no row but stays in the preference
    // when other entries change.
    prefs->setPinnedFolders({"a/Work", "gone", "b/INBOX"});
    EXPECT_EQ(titles(editor->rows(Part::folders)), QStringList({"Work — User a", "Inbox — User b"}));
    // In this section a row is there because the folder is pinned, so unticking takes the ID out
    // of the list instead of marking it hidden. That leaves nothing for showAll to bring back.
    editor->setTicked(Part::folders, "a/Work", false);
    EXPECT_EQ(prefs->pinnedFolders(), QStringList({"gone", "b/INBOX"}));
    editor->setTicked(Part::sections, "section:labels", false);
    editor->setTicked(Part::mailboxes, "mailbox:all:sent", false);
    editor->showAll();
    EXPECT_TRUE(prefs->sidebarShowsLabels());
    EXPECT_TRUE(prefs->sidebarHidden().empty());
    EXPECT_TRUE(prefs->hiddenUnifiedMailboxes().isEmpty());
    EXPECT_EQ(prefs->pinnedFolders(), QStringList({"gone", "b/INBOX"}));

    // Reordering pinned folders puts the ids without a folder at the end.
    prefs->setPinnedFolders({"a/Work", "gone", "b/INBOX"});
    // Positions refer to visible rows: "a/Work" is 0 and "b/INBOX" is 1, as "gone" has no row to
    // count. The new order is written from the rows, with the leftover ID behind them.
    editor->move(Part::folders, 1, 0);
    EXPECT_EQ(prefs->pinnedFolders(), QStringList({"b/INBOX", "a/Work", "gone"}));
    prefs->setPinnedFolders({"gone"});
    // The preference is not empty, but no row comes of it, so the section's header goes too.
    EXPECT_FALSE(headers(*editor).contains("Folders"));
}

TEST_F(SidebarEditorTest, DragsReorderMailboxesLabelsAndAccounts)
{
    store->labels().addLabel("One", MailLabel::Tint::red);
    store->labels().addLabel("Two", MailLabel::Tint::blue);
    editor->move(Part::labels, 1, 0);
    EXPECT_EQ(titles(editor->rows(Part::labels)), QStringList({"Two", "One"}));
    // The target is a gap between rows, counted before the row is taken out. With two accounts, 2
    // is the end of the list, so "a" lands behind "b".
    editor->move(Part::accounts, 0, 2);
    EXPECT_EQ(store->directory().accounts().first().id, "b");
    const QStringList before = titles(editor->rows(Part::mailboxes));
    editor->move(Part::mailboxes, 2, 0);   // Starred first
    EXPECT_EQ(titles(editor->rows(Part::mailboxes)).first(), before[2]);
    // The order is saved by row key, not by position or title, under the name of the section.
    EXPECT_EQ(prefs->sidebarOrder().at("mailboxes").first(), "mailbox:starred");
}

TEST_F(SidebarEditorTest, TheSheetStartsWithEveryAccountFoldedAndItsTicksWriteAtOnce)
{
    // Makes sure nothing is hidden, so that "Show All" starts out disabled.
    prefs->setHiddenUnifiedMailboxes({});
    SidebarEditor sheet(store.get(), prefs.get());
    QTreeWidget *list = sheet.list();
    QTreeWidgetItem *accountFolders = list->topLevelItem(list->topLevelItemCount() - 1);
    ASSERT_EQ(accountFolders->text(0), "Account Folders");
    for (int i = 0; i < accountFolders->childCount(); ++i)
        EXPECT_FALSE(accountFolders->child(i)->isExpanded());
    EXPECT_FALSE(sheet.showAllButton()->isEnabled());

    QTreeWidgetItem *sections = list->topLevelItem(0);
    QTreeWidgetItem *labels = nullptr;
    for (int i = 0; i < sections->childCount(); ++i)
        if (sections->child(i)->text(0) == "Labels")
            labels = sections->child(i);
    // The row is looked up by its title and not by position. Stopping here avoids using a null
    // pointer if it was not found.
    ASSERT_TRUE(labels);
    labels->setCheckState(0, Qt::Unchecked);
    // Lets the work queued by the tick run. The list is filled afresh afterwards, so item pointers
    // fetched before this must not be used again.
    QCoreApplication::processEvents();
    EXPECT_FALSE(prefs->sidebarShowsLabels());
    EXPECT_TRUE(sheet.showAllButton()->isEnabled());

    // A drop lands only among the rows of the dragged row's own section
    // (the list was filled afresh after the tick).
    sections = list->topLevelItem(0);
    QTreeWidgetItem *mailboxes = list->topLevelItem(1);
    // Both calls drag the same row and pass the same last argument. Only the section of the target
    // differs, so that alone makes the second drop give no move.
    EXPECT_TRUE(SidebarEditorList::moveOf(mailboxes->child(2), mailboxes->child(0), false));
    EXPECT_FALSE(SidebarEditorList::moveOf(mailboxes->child(2), sections->child(0), false));
}
