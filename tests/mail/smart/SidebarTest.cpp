/*
 * Checks how sidebar entries get their keys, how they are hidden, shown and reordered, and how
 * folders are laid out as lines, picker rows and a tree. The fixture puts a MailPreferences on top
 * of UserDefaults in a JSON file under the temporary root, and the hiding and ordering calls take
 * those preferences as their store. Results are read back through the preferences or straight from
 * the defaults, and a signal spy counts writes where none may happen. Steps inside a test build on
 * what earlier steps stored, so their order matters. The folder tests mainly work on small
 * MailFolder lists made by a helper and need preferences only for the hidden set.
 */
#include "mail/settings/MailPreferences.h"
#include "mail/model/SidebarOrder.h"
#include "mail/smart/FolderLines.h"
#include "mail/smart/SidebarItem.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"

#include <QSignalSpy>

using namespace qb;

namespace {

class SidebarTest : public qb::test::TempPathsTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because root(), used for the defaults file on the next line,
        // belongs to it.
        TempPathsTest::SetUp();
        defaults = std::make_unique<UserDefaults>(root() + QStringLiteral("/defaults.json"));
        prefs = std::make_unique<MailPreferences>(*defaults);
    }
    void TearDown() override
    {
        // Tear-down runs in reverse: the preferences were built on *defaults, so they go before
        // the defaults, and the base fixture comes last.
        prefs.reset();
        defaults.reset();
        TempPathsTest::TearDown();
    }
    QStringList keysOf(const QList<SidebarSection> &l) const
    {
        QStringList out;
        for (auto s : l)
            out.append(rawValue(s));
        return out;
    }
    // Reads the order from the preferences on each call, so it shows the effect of the latest save
    // or move. These keys lack the "mailbox:" prefix that SidebarItem::key() puts in front:
    // "all:sent" here, "mailbox:all:sent" there.
    QStringList mailboxKeys() const
    {
        QStringList out;
        for (const auto &m : SidebarOrder::ordered(SidebarOrder::defaultMailboxes(), *prefs))
            out.append(SidebarItem::mailboxKey(m));
        return out;
    }
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MailPreferences> prefs;
};

using R = MailFolder::Role;

} // namespace

// The same strings are what the preferences store for hidden and ordered entries, such as
// "mailbox:allInboxes" or "section:accounts". A changed spelling would leave stored entries
// without a match, so the literals are written out here.
TEST_F(SidebarTest, KeysOfEveryCase)
{
    EXPECT_EQ(SidebarItem::mailbox(Mailbox::all(R::sent)).key(), "mailbox:all:sent");
    EXPECT_EQ(SidebarItem::smart(SmartFilter::category(MailCategory::promotions)).key(), "smart:category:promotions");
    EXPECT_EQ(SidebarItem::smart(SmartFilter::needsReply()).key(), "smart:needsReply");
    EXPECT_EQ(SidebarItem::section(SidebarSection::smartFolders).key(), "section:smartFolders");
    EXPECT_EQ(SidebarItem::mailbox(Mailbox::label("L1")).key(), "mailbox:label:L1");
    // The identifier goes in unescaped, even with a colon inside. A key can therefore be split
    // only at its first colon, giving "label" and "a:b".
    EXPECT_EQ(SidebarItem::label("a:b").key(), "label:a:b");
    EXPECT_EQ(SidebarItem::mailbox(Mailbox::smartFolder("f")).key(), "mailbox:smartFolder:f");
    EXPECT_EQ(SidebarItem::mailbox(Mailbox::vip()).key(), "mailbox:vip");
    EXPECT_EQ(SidebarItem::account("A").key(), "account:A");
    EXPECT_EQ(SidebarItem::folder("F").key(), "folder:F");
    // Equal identifiers of different kinds are different items, as the kind is part of the
    // comparison.
    EXPECT_NE(SidebarItem::label("x"), SidebarItem::folder("x"));
    EXPECT_EQ(SidebarItem::mailbox(Mailbox::all(R::trash)), SidebarItem::mailbox(Mailbox::all(R::trash)));
}

TEST_F(SidebarTest, HidingAndShowing)
{
    const auto sent = SidebarItem::mailbox(Mailbox::all(R::sent));
    const auto inbox = SidebarItem::mailbox(Mailbox::all(R::inbox));
    const auto allInboxes = SidebarItem::mailbox(Mailbox::allInboxes());
    // Nothing is stored yet, so these are the defaults: sent and archive start hidden, inbox and
    // all inboxes start shown. That makes anyHidden true before the user has changed anything.
    EXPECT_TRUE(sent.isHidden(*prefs));
    EXPECT_TRUE(SidebarItem::mailbox(Mailbox::all(R::archive)).isHidden(*prefs));
    EXPECT_FALSE(inbox.isHidden(*prefs));
    EXPECT_FALSE(allInboxes.isHidden(*prefs));
    EXPECT_TRUE(SidebarItem::anyHidden(*prefs));

    // Hiding a role mailbox already hidden writes nothing and keeps the order.
    defaults->set("hiddenUnifiedMailboxes", QVariantList{"trash", "sent"});
    // The list was set directly in the defaults, so a new MailPreferences is made to start from
    // it. "trash" before "sent" is not alphabetical, so a rewrite in sorted order would show up
    // below.
    prefs = std::make_unique<MailPreferences>(*defaults);
    // The spy watches one object and has to be created after prefs was replaced; its count covers
    // everything from here to the clear() further down.
    QSignalSpy changed(prefs.get(), &MailPreferences::settingChanged);
    sent.setHidden(true, *prefs);
    // Drafts is not in the stored list, so showing it is a request without effect too.
    SidebarItem::mailbox(Mailbox::all(R::drafts)).setHidden(false, *prefs);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(prefs->hiddenUnifiedMailboxes(), (QStringList{"trash", "sent"}));

    // The unified inbox and all inboxes are two entries.
    inbox.setHidden(true, *prefs);
    EXPECT_TRUE(inbox.isHidden(*prefs));
    EXPECT_FALSE(allInboxes.isHidden(*prefs));
    allInboxes.setHidden(true, *prefs);
    // The unified inbox is hidden as well but does not appear in this set. Role mailboxes are kept
    // in hiddenUnifiedMailboxes, and sidebarHidden takes the all-inboxes entry.
    EXPECT_EQ(prefs->sidebarHidden(), (MailPreferences::StringSet{"mailbox:allInboxes"}));

    // The labels section is a switch of its own.
    SidebarItem::section(SidebarSection::labels).setHidden(true, *prefs);
    EXPECT_FALSE(prefs->sidebarShowsLabels());
    // The switch alone holds the state of the labels section; a second copy in the hidden set
    // could disagree with it.
    EXPECT_EQ(prefs->sidebarHidden().count("section:labels"), 0u);
    SidebarItem::section(SidebarSection::accounts).setHidden(true, *prefs);
    EXPECT_TRUE(SidebarItem::section(SidebarSection::accounts).isHidden(*prefs));
    EXPECT_EQ(defaults->stringArray("sidebarHidden"), (QStringList{"mailbox:allInboxes", "section:accounts"}));

    // By now all three stores hold something: role mailboxes in their own list, two keys in
    // sidebarHidden, and the labels switch turned off. showAll has to reset each of them for
    // anyHidden to become false.
    SidebarItem::showAll(*prefs);
    EXPECT_FALSE(SidebarItem::anyHidden(*prefs));
    changed.clear();
    SidebarItem::showAll(*prefs);
    EXPECT_EQ(changed.count(), 0) << "nothing hidden, nothing written";
}

TEST_F(SidebarTest, OrdersSaveAndMove)
{
    EXPECT_EQ(keysOf(SidebarOrder::ordered(SidebarOrder::defaultSections(), *prefs)),
              (QStringList{"smartInbox", "mailboxes", "pinned", "labels", "smartFolders", "accounts"}));
    EXPECT_EQ(SidebarOrder::defaultMailboxes().size(), 10);
    EXPECT_EQ(SidebarOrder::defaultSmartInbox().size(), 7);

    // The stored list is partial and has one unknown key. The two known sections lead in stored
    // order, "section:fromTheFuture" is dropped, and the four sections not listed follow in their
    // default order.
    prefs->setSidebarOrder({{"sections", {"section:accounts", "section:smartInbox", "section:fromTheFuture"}}});
    EXPECT_EQ(keysOf(SidebarOrder::ordered(SidebarOrder::defaultSections(), *prefs)),
              (QStringList{"accounts", "smartInbox", "mailboxes", "pinned", "labels", "smartFolders"}));

    // Saving the order already stored writes nothing; a list without an entry is written.
    QSignalSpy changed(prefs.get(), &MailPreferences::settingChanged);
    // Evaluated anew on each call, so every save or move below starts from the order stored at
    // that moment.
    const auto mailboxes = [&] {
        QList<SidebarItem> out;
        for (const auto &m : SidebarOrder::ordered(SidebarOrder::defaultMailboxes(), *prefs))
            out.append(SidebarItem::mailbox(m));
        return out;
    };
    // Only "sections" has a stored list so far. The order passed equals the default one, yet it
    // counts as a change because "mailboxes" had no list.
    SidebarOrder::save(mailboxes(), SidebarOrder::List::mailboxes, *prefs);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(prefs->sidebarOrder().at("mailboxes").size(), 10);
    SidebarOrder::save(mailboxes(), SidebarOrder::List::mailboxes, *prefs);
    EXPECT_EQ(changed.count(), 1);

    // Move among the shown entries (sent and trash hidden): hidden entries
    // keep their slots, and showing one again puts it back where it was.
    const auto shownNow = [&] {
        QList<SidebarItem> out;
        for (const auto &i : mailboxes())
            if (i != SidebarItem::mailbox(Mailbox::all(R::sent)) && i != SidebarItem::mailbox(Mailbox::all(R::trash)))
                out.append(i);
        return out;
    };
    // No target means the end of the shown entries. Counting slots from 0, sent stays in slot 5
    // and trash in slot 9, while the eight shown entries fill the others in their new order. All
    // inboxes therefore lands in slot 8, before trash.
    SidebarOrder::move(SidebarItem::mailbox(Mailbox::allInboxes()), std::nullopt, shownNow(),
                       SidebarOrder::List::mailboxes, *prefs);
    EXPECT_EQ(mailboxKeys(), (QStringList{"vip", "starred", "scheduled", "snoozed", "all:drafts", "all:sent",
                                          "all:archive", "all:spam", "allInboxes", "all:trash"}));
    // Spam stood below vip and now lands directly before it. The entries between move down one
    // shown slot each, so drafts jumps from slot 4 over the hidden sent to slot 6.
    SidebarOrder::move(SidebarItem::mailbox(Mailbox::all(R::spam)), SidebarItem::mailbox(Mailbox::vip()), shownNow(),
                       SidebarOrder::List::mailboxes, *prefs);
    EXPECT_EQ(mailboxKeys(), (QStringList{"all:spam", "vip", "starred", "scheduled", "snoozed", "all:sent",
                                          "all:drafts", "all:archive", "allInboxes", "all:trash"}));
    const auto shown = shownNow();
    // Unknown items change nothing; a label mailbox is no entry of the list.
    const auto before = mailboxKeys();
    // A missing target would normally append, but an item that is not in the list must not get in
    // that way. The save after it must not empty the list either: the order would then fall back
    // to the default, which differs from `before`.
    SidebarOrder::move(SidebarItem::mailbox(Mailbox::label("L")), std::nullopt, shown, SidebarOrder::List::mailboxes, *prefs);
    SidebarOrder::save({SidebarItem::mailbox(Mailbox::label("L"))}, SidebarOrder::List::mailboxes, *prefs);
    EXPECT_EQ(mailboxKeys(), before);

    // An item moved onto itself stores the current order when none was stored.
    SidebarOrder::move(SidebarItem::smart(SmartFilter::waiting()), SidebarItem::smart(SmartFilter::waiting()), {},
                       SidebarOrder::List::smartInbox, *prefs);
    EXPECT_EQ(prefs->sidebarOrder().at("smartInbox").size(), 7);
    EXPECT_EQ(prefs->sidebarOrder().at("smartInbox").first(), "smart:category:primary");
}

// ---- folder lines ----

namespace {

// The name is the last part of the path, so "Work/Projects/Apollo" gives "Apollo". Parents are not
// created, which lets a test leave out "Work/Projects" and get a line without a folder.
MailFolder folder(const QString &id, const QString &path, R role = R::custom, const QString &account = "A1")
{
    return MailFolder(id, account, path.section(QLatin1Char('/'), -1), role, path, QStringLiteral("/"));
}

// Writes each line as one string so that a whole layout compares at once: two spaces per level,
// "*" when no folder stands behind the line, "!" when a folder above is hidden. A line at depth 1
// with both marks reads "  Projects*!".
QStringList describe(const QList<SidebarFolderLine> &lines)
{
    QStringList out;
    for (const auto &l : lines)
        out.append(QStringLiteral("%1%2%3%4")
                       .arg(QString(l.depth * 2, QLatin1Char(' ')), l.name, l.folder ? "" : "*", l.isUnderHidden ? "!" : ""));
    return out;
}

} // namespace

TEST_F(SidebarTest, FolderLinesAndPicker)
{
    // Seven folders give eight lines, because "Work/Projects" exists only as part of Apollo's
    // path. Receipts comes out at the top level although its path lies under INBOX.
    const QList<MailFolder> folders{
        folder("in", "INBOX", R::inbox),      folder("w", "Work"),          folder("wp", "Work/Projects/Apollo"),
        folder("gm", "[Gmail]/All Mail", R::archive), folder("a", "Archive"), folder("wh", "Work/Hiring"),
        folder("ip", "INBOX/Receipts"),
    };
    const auto hidden = [](const MailFolder &f) { return f.id() == "w"; };
    EXPECT_EQ(describe(SidebarFolderLine::lines(folders, hidden)),
              (QStringList{"Inbox", "All Mail", "Archive", "Receipts", "Work", "  Hiring!", "  Projects*!", "    Apollo!"}))
        << "role folders first, a Gmail archive by its own name, the hidden folder's own line unmarked";
    EXPECT_TRUE(SidebarFolderLine::lines({}).isEmpty());

    // The indexes follow the eight lines above: 4 is Work, 7 is Apollo. Apollo is chosen itself,
    // yet it is reported as brought by Work, since Work above it is chosen too.
    const auto picker = FolderPickerLine::lines(folders, {"w", "wp"}, QString());
    ASSERT_EQ(picker.size(), 8);
    EXPECT_FALSE(picker[4].broughtBy) << "a chosen folder is not brought by itself";
    EXPECT_EQ(picker[7].line.name, "Apollo");
    EXPECT_EQ(picker[7].broughtBy->id(), "w") << "the outermost chosen folder above";
    // The search text is trimmed and compared without regard to case. The hit keeps depth 2 and
    // its link to Work, although neither Work nor Projects is among the results.
    const auto found = FolderPickerLine::lines(folders, {"w"}, "  apoll\t");
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].line.depth, 2);
    EXPECT_EQ(found[0].broughtBy->id(), "w");
    // A search of blanks counts as no search and lists all eight lines.
    EXPECT_EQ(FolderPickerLine::lines(folders, {}, "   ").size(), 8);
}

TEST_F(SidebarTest, FolderTreeOperations)
{
    const QList<MailFolder> folders{folder("w", "Work"), folder("wp", "Work/Projects/Apollo"), folder("wh", "Work/Hiring"),
                                    folder("x", "Lists/Kernel"), folder("o", "Other", R::custom, "A2")};
    // The roots are sorted by name across accounts: Lists, Other, Work. Lists has no folder of its
    // own and exists only because of Kernel's path.
    const auto tree = FolderNode::tree(folders);
    ASSERT_EQ(tree.size(), 3);
    EXPECT_EQ(tree[0].name, "Lists");
    EXPECT_FALSE(tree[0].folder);
    EXPECT_FALSE(FolderNode::find(tree[0].id, tree)) << "path-only nodes are never found";
    EXPECT_EQ(FolderNode::find("wp", tree)->name, "Apollo");

    // Hiding Kernel drops the path-only Lists node; hiding Hiring and Apollo
    // leaves Work without children.
    const auto pruned = FolderNode::pruned(tree, [](const MailFolder &f) {
        return f.id() == "x" || f.id() == "wh" || f.id() == "wp";
    });
    ASSERT_EQ(pruned.size(), 2);
    EXPECT_EQ(pruned[1].name, "Work");
    // Projects has no folder either, so it goes once Apollo is hidden. With nothing left below
    // Work, the children are absent rather than an empty list.
    EXPECT_FALSE(pruned[1].children);

    prefs->setSidebarHidden({"folder:w"});
    // Hiding Work takes its whole branch along and leaves Lists and Other. Without preferences
    // nothing is filtered.
    EXPECT_EQ(FolderNode::visibleInSidebar(tree, prefs.get()).size(), 2);
    EXPECT_EQ(FolderNode::visibleInSidebar(tree, nullptr).size(), 3);

    // The copy can stand beside the original tree, so every node in the branch gets a prefixed id,
    // also those that exist only as a path. Hiring sorts before Projects, which puts Projects at
    // index 1.
    const auto copy = FolderNode::pinnedCopy(*FolderNode::find("w", tree));
    EXPECT_EQ(copy.id, "pinned|w");
    const auto &projects = copy.children->at(1);
    EXPECT_TRUE(projects.id.startsWith("pinned|path|"));
    EXPECT_EQ(projects.children->at(0).id, "pinned|wp");
    EXPECT_FALSE(projects.children->at(0).children);

    EXPECT_FALSE(FolderNode::spansAccounts({}));
    // A single root cannot span accounts; the full tree does, because Other belongs to A2 and the
    // rest to A1.
    EXPECT_FALSE(FolderNode::spansAccounts({tree[1]}));
    EXPECT_TRUE(FolderNode::spansAccounts(tree));
}
