// The command palette's table, its filter and the places of a search.
#include "PaletteFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include "mail/model/MailLabels.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/ReadState.h"

#include <QCoreApplication>

using namespace qb;
using namespace qb::test;

TEST_F(PaletteTest, WithoutASelectionTheTableStartsWithWritingAndThePlaces)
{
    // The second argument asks for the folders' rows. False is the table before a word is typed.
    const auto table = PaletteCommands::build(context, false);
    EXPECT_EQ(ids(table).mid(0, 3), (QStringList{"new", "go|inboxes", "go|starred"}));
    EXPECT_FALSE(find(table, "go|folder|proj-acct0")) << "folders only once a word is typed";
    EXPECT_TRUE(find(table, "go|inbox|acct0"));
    EXPECT_EQ(find(table, "new")->keys, QString("Ctrl+N"));
    EXPECT_EQ(ids(table).last(), "settings");
    // The store has no such message, so the places still follow "new" directly, with no row for a
    // selection in between.
    select({"gone"});
    EXPECT_EQ(ids(PaletteCommands::build(context, false)).at(1), "go|inboxes") << "a selection the store doesn't hold";
}

TEST_F(PaletteTest, SelectionCommandsSayWhatTheyWillDo)
{
    // The arguments after the id are unread, flagged and date: m1 is unread, m2 is read and newer,
    // and both have a star.
    put("m1", true, true, 100);
    put("m2", false, true, 200);
    const MailLabel work = store->labels().addLabel("Work", MailLabel::Tint::blue);
    store->marks().addLabel(work.id, {"m1"}, true, false);
    select({"m1", "m2"});
    auto table = PaletteCommands::build(context, false);
    // One unread message among the two is enough to offer marking as read. The star is offered for
    // removal because both have it, and a label follows the same rule: it is taken off only when
    // both carry it.
    EXPECT_EQ(find(table, "read")->title, "Mark as Read");
    EXPECT_EQ(find(table, "read")->icon, HugeIcon::mailOpen);
    EXPECT_EQ(find(table, "star")->title, "Remove Star");
    EXPECT_EQ(find(table, "label|" + work.id)->title, "Label: Work") << "only one of the two carries it";
    store->marks().addLabel(work.id, {"m2"}, true, false);
    table = PaletteCommands::build(context, false);
    EXPECT_EQ(find(table, "label|" + work.id)->title, "Remove Label: Work");

    // Reply acts on the newest selected message.
    find(table, "reply")->run();
    // The reply's effect may come through the event loop, so pending events run before the call is
    // looked for. m2 has date 200 against 100 for m1.
    QCoreApplication::processEvents();
    EXPECT_TRUE(shell.calls.contains("composeFor 1 m2")) << shell.calls.join(" | ").toStdString();
    // Archive files both into the account's Archive.
    QList<MailFolder> folders = store->directory().folders();
    // setFolders() gets the whole list, so the present folders are copied and the Archive is added
    // to them.
    folders << MailFolder("archive-acct0", "acct0", "Archive", MailFolder::Role::archive, "Archive");
    store->directoryChanges().setFolders(folders);
    // This table was built before the Archive folder existed. Its command still files there, so
    // the folder is looked up when the command runs.
    find(table, "archive")->run();
    for (const QString id : {"m1", "m2"})
        EXPECT_TRUE(waitUntil([&] { return (*store->message(id))->folderID == "archive-acct0"; })) << id.toStdString();
}

TEST_F(PaletteTest, FolderRowsNameTheAccountOnlyWhenThereAreTwo)
{
    auto table = PaletteCommands::build(context, true);
    ASSERT_TRUE(find(table, "go|folder|proj-acct0"));
    EXPECT_EQ(find(table, "go|folder|proj-acct0")->title, "Go to Projects");
    EXPECT_FALSE(find(table, "go|folder|inbox-acct0")) << "inboxes have rows of their own";
    // With a second account "Projects" exists twice, and the account's name is put in front to
    // tell the two apart. The fixture calls the second one Home.
    setAccounts(2);
    table = PaletteCommands::build(context, true);
    EXPECT_EQ(find(table, "go|folder|proj-acct1")->title, "Go to Home · Projects");
    EXPECT_EQ(find(table, "go|folder|proj-acct1")->place, QString("Home · Projects"));
}

TEST_F(PaletteTest, TypedWordsFilterTitlesInAnyOrderAndCase)
{
    put("m1", true);
    select({"m1"});
    store->labels().addLabel("Café", MailLabel::Tint::red);
    PaletteCommands commands;
    // The sign alone holds no word yet, so the folders' rows stay hidden.
    commands.update(">", context);
    EXPECT_FALSE(std::any_of(commands.shown().begin(), commands.shown().end(),
                             [](const auto &c) { return c.id.startsWith("go|folder|"); }));
    // Every word has to be found in the title, but the words may come in any order and needn't be
    // neighbours: "as" stands between them here.
    commands.update("> MARK read", context);
    EXPECT_EQ(titles(commands.shown()), QStringList{"Mark as Read"});
    commands.update("> read mark", context);
    EXPECT_EQ(titles(commands.shown()), QStringList{"Mark as Read"});
    // The accent doesn't matter either. One label gives two rows, one to put it on the message and
    // one to go to it.
    commands.update("> cafe", context);
    EXPECT_EQ(titles(commands.shown()), (QStringList{"Label: Café", "Go to Café"}));
    commands.update("> event", context);
    EXPECT_TRUE(commands.shown().isEmpty()) << "an id is no title";

    // The highlight goes from 0 to 2 and stays there for the same text. Moves past either end stop
    // at the first or the last row instead of wrapping round.
    commands.update("> go", context);
    commands.move(1);
    commands.move(1);
    EXPECT_EQ(commands.index(), 2);
    commands.update("> go", context);
    EXPECT_EQ(commands.index(), 2) << "the same text leaves the highlight";
    commands.move(-10);
    EXPECT_EQ(commands.index(), 0);
    commands.move(1000);
    EXPECT_EQ(commands.index(), int(commands.shown().size()) - 1);

    commands.update("> nothing at all", context);
    int closed = 0;
    // Without a given row, run() takes the highlighted one. Here no title matches, so nothing runs
    // and the closing callback isn't called.
    commands.run(std::nullopt, [&] { ++closed; });
    EXPECT_EQ(closed, 0) << "nothing highlighted: the palette stays";
}

TEST_F(PaletteTest, PlacesPreferNamesThatBeginWithTheWord)
{
    store->labels().addLabel("Invoices", MailLabel::Tint::green);
    const QStringList places = PaletteCommands::places("in", context);
    ASSERT_GE(places.size(), 2);
    EXPECT_TRUE(places.first().startsWith("go|label|")) << places.join(", ").toStdString();
    EXPECT_LE(places.size(), 3);
    // A search term with an operator is no name of a place, so it offers none.
    EXPECT_TRUE(PaletteCommands::places("from:ann", context).isEmpty());
    // The table itself has "new" first and the inboxes before the starred, so this order can come
    // only from the list asked for.
    const QStringList order{"go|starred", "new", "go|inboxes"};
    EXPECT_EQ(ids(PaletteCommands::lookup(order, context)), order) << "in the order asked";
}

// The palette's table is built at its first key and kept while keys only
// filter it: the titles follow the state once the store or the settings
// tell of a change, at the next key.
TEST_F(PaletteTest, TheTableIsBuiltOnceAndMadeAgainAfterTheStoreOrTheSettingsChange)
{
    put("m1", true);
    put("m2", false, false, 200);
    for (int i = 0; i < 40; ++i)
        put(QStringLiteral("more%1").arg(i), false, false, 300 + i);
    select({"m1"});
    PaletteCommands commands;
    // Eight updates with different texts share one table. It holds the folders' rows from the
    // start, and the filter alone decides when they show.
    for (const char *typed : {">", "> m", "> ma", "> mar", "> mark", "> mark ", "> mark r", "> projects"})
        commands.update(QString::fromUtf8(typed), context);
    EXPECT_EQ(commands.tableBuilds(), 1);
    EXPECT_EQ(titles(commands.shown()), QStringList{"Go to Projects"}) << "the folders' rows are in it too";

    // The message read meanwhile: the next key says so.
    store->reads().markReadLocally({"m1"});
    commands.update("> mark as", context);
    EXPECT_EQ(commands.tableBuilds(), 2);
    EXPECT_EQ(titles(commands.shown()), QStringList{"Mark as Unread"});
    // Nothing changed since the last key, so a longer text must not build again.
    commands.update("> mark as u", context);
    EXPECT_EQ(commands.tableBuilds(), 2);

    // Another selection, then a setting.
    select({"m2"});
    // A new selection counts as a change too. m2 has no star, so the row offers to add one.
    commands.update("> star", context);
    EXPECT_EQ(commands.tableBuilds(), 3);
    EXPECT_TRUE(titles(commands.shown()).contains("Star")) << titles(commands.shown()).join(", ").toStdString();
    // Read rather than assumed, so the test holds for either starting state.
    const bool hidden = prefs->mailSidebarHidden();
    commands.update("> sidebar", context);
    EXPECT_EQ(titles(commands.shown()), QStringList{hidden ? "Show Sidebar" : "Hide Sidebar"});
    prefs->setMailSidebarHidden(!hidden);
    // One letter less, because a change is taken up at the next key. The count ends at 4, one more
    // than after the selection, so the key for "sidebar" before it used the table already there.
    commands.update("> sideba", context);
    EXPECT_EQ(titles(commands.shown()), QStringList{hidden ? "Hide Sidebar" : "Show Sidebar"});
    EXPECT_EQ(commands.tableBuilds(), 4);
}
