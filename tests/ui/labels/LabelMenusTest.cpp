// The labels menu and the Gmail label items over a real mail store: what
// they show for the messages acted on, and what choosing an item does.

#include "StoreFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

#include "mail/settings/MailPreferences.h"
#include "app/mail/LibraryMail.h"
#include "ui/labels/LabelMenus.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/Notices.h"

#include <QMenu>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// A Gmail session that records the label writes it is asked for.
class LabelSession : public FakeSession {
public:
    QStringList writes;   // "+label uids" or "-label uids"
    // Only notes the request, one entry for each call: adding Work to UID 1 leaves "+Work 1". The
    // two unnamed arguments do not show in the entry.
    QCoro::Task<void> setGmailLabel(QString label, bool add, UIDs uids, QStringList, QString) override
    {
        QStringList numbers;
        for (const auto uid : uids)
            numbers.append(QString::number(uid));
        // Makes the entry independent of the order in which the UIDs come. The sort is by text, so
        // 10 stands before 2.
        numbers.sort();
        writes.append((add ? "+" : "-") + label + " " + numbers.join(','));
        co_return;
    }
};

// The menu's items as text: "[x] title", "[ ] title", "title", "---",
// "== heading", and "> title" with a submenu's items indented below.
QStringList outline(const QMenu *menu, const QString &indent = {})
{
    QStringList out;
    for (QAction *a : menu->actions()) {
        // Tested first, because the action of a submenu would otherwise be printed as a plain item
        // and its contents lost.
        if (a->menu()) {
            out << indent + "> " + a->text();
            out << outline(a->menu(), indent + "  ");
        } else if (a->isSeparator() || a->property("menuHeading").toBool()) {
            // A heading can be a separator with a text or an action with the menuHeading property.
            // Either one without a text prints as "---".
            out << indent + (a->text().isEmpty() ? QString("---") : "== " + a->text());
        } else {
            const QString mark = a->isCheckable() ? (a->isChecked() ? "[x] " : "[ ] ") : QString();
            // Only plain items get the "(off)" mark; a disabled submenu or heading prints like an
            // enabled one.
            out << indent + mark + a->text() + (a->isEnabled() ? QString() : QString(" (off)"));
        }
    }
    return out;
}

// Searches depth first in menu order and skips the titles of submenus, so "Work" leads to the item
// Work inside the submenu Work. The text must match exactly, ellipsis included; without a match
// the result is nullptr.
QAction *find(const QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text && !a->menu())
            return a;
        if (a->menu())
            if (QAction *inner = find(a->menu(), text))
                return inner;
    }
    return nullptr;
}

class LabelMenusTest : public StoreTest {
protected:
    // The accounts go into the preferences first and are read back from there for the directory,
    // so both hold the same list. Account g is the Gmail one.
    void SetUp() override
    {
        StoreTest::SetUp();
        prefs->setMailAccounts({makeAccount("g", "ann@gmail.com", MailAccount::Kind::gmail),
                                makeAccount("a", "ann@work.example")});
        makeStore();
        store->directoryChanges().setAccounts(prefs->mailAccounts());
    }
    // The LabelMenuItems object is gone once the statement ends, while its items are triggered
    // later. The counter is reached through a pointer, so it has to live as long as "New Label…"
    // may be triggered; without one the choice is ignored.
    QStringList localMenu(const QStringList &ids, int *newLabels = nullptr)
    {
        menu = std::make_unique<QMenu>();
        LabelMenuItems(LibraryMail(store.get()).labels, ids, [newLabels] {
            if (newLabels)
                ++*newLabels;
        }).addTo(menu.get());
        return outline(menu.get());
    }
    // An empty result means that nothing was added, neither divider nor heading.
    QStringList gmailMenu(const QStringList &ids)
    {
        menu = std::make_unique<QMenu>();
        GmailLabelMenuItems(LibraryMail(store.get()).labels, ids).addTo(menu.get());
        return outline(menu.get());
    }
    // Hands over the whole folder list each time, with the inboxes and a/Projects in it, so
    // gmailFolders({}) leaves account g without labels.
    void gmailFolders(const QStringList &labelPaths)
    {
        QList<MailFolder> folders{makeFolder("g/INBOX", "g", MailFolder::Role::inbox),
                                  makeFolder("a/INBOX", "a", MailFolder::Role::inbox),
                                  makeFolder("a/Projects", "a", MailFolder::Role::custom)};
        for (const QString &p : labelPaths)
            folders << makeFolder("g/" + p, "g", MailFolder::Role::custom, p);
        store->directoryChanges().setFolders(folders);
    }
    // Owns the menu built last. Building another one deletes it, so a pointer from find() must not
    // be used after the next localMenu() or gmailMenu() call.
    std::unique_ptr<QMenu> menu;
};

} // namespace

TEST_F(LabelMenusTest, WithoutLabelsOnlyNewLabelShows)
{
    put({makeMessage("a/INBOX", 1, "a")});
    int asked = 0;
    // A message id is the folder id, a bar and the UID. With no labels above it, "New Label…"
    // stands without a divider.
    EXPECT_EQ(localMenu({"a/INBOX|1"}, &asked), QStringList{"New Label…"});
    find(menu.get(), "New Label…")->trigger();
    EXPECT_EQ(asked, 1);
}

TEST_F(LabelMenusTest, MessagesTheStoreNoLongerHoldsLeaveEveryLabelOffAndDisabled)
{
    store->labels().addLabel("Work", MailLabel::Tint::blue);
    store->labels().addLabel("Work/Clients", MailLabel::Tint::red);
    int asked = 0;
    // No message was put, so the id matches nothing and the label items have nothing to act on,
    // while "New Label…" stays enabled. Local labels are listed flat under their full names,
    // unlike the nested Gmail ones.
    EXPECT_EQ(localMenu({"a/INBOX|404"}, &asked),
              (QStringList{"[ ] Work (off)", "[ ] Work/Clients (off)", "---", "New Label…"}));
    find(menu.get(), "New Label…")->trigger();
    EXPECT_EQ(asked, 1);
}

TEST_F(LabelMenusTest, ALabelSomeMessagesCarryIsPutOnAllThenTakenOffAll)
{
    const MailLabel work = store->labels().addLabel("Work", MailLabel::Tint::blue);
    const MailMessage one = makeMessage("a/INBOX", 1, "a"), two = makeMessage("a/INBOX", 2, "a");
    put({one, two});
    store->marks().addLabel(work.id, {one.id()}, true, false);
    // The unknown third id must not count as a message without the label; otherwise the menu below
    // could not reach "[x] Work".
    const QStringList ids{one.id(), two.id(), "a/INBOX|404"};

    EXPECT_EQ(localMenu(ids), (QStringList{"[ ] Work", "---", "New Label…"}));
    // Whatever state the menu reports, the item does what its state when built implies.
    QAction *item = find(menu.get(), "Work");
    item->setChecked(false);
    // trigger() flips a checkable action before its signal goes out, so the check seen at that
    // moment is no guide to what was meant.
    item->trigger();
    EXPECT_TRUE(store->labels().hasLabel(*store->message(one.id()), work.id));
    EXPECT_TRUE(store->labels().hasLabel(*store->message(two.id()), work.id));

    // Built again, because the state is taken when the menu is built. The item pointer from above
    // is dead from here on.
    EXPECT_EQ(localMenu(ids), (QStringList{"[x] Work", "---", "New Label…"}));
    find(menu.get(), "Work")->trigger();
    EXPECT_FALSE(store->labels().hasLabel(*store->message(one.id()), work.id));
    EXPECT_FALSE(store->labels().hasLabel(*store->message(two.id()), work.id));
}

TEST_F(LabelMenusTest, TakingALabelOffOneMessageCanBeUndone)
{
    const MailLabel work = store->labels().addLabel("Work", MailLabel::Tint::blue);
    const MailMessage one = makeMessage("a/INBOX", 1, "a");
    put({one});
    store->marks().addLabel(work.id, {one.id()}, true, false);
    EXPECT_EQ(localMenu({one.id()}), (QStringList{"[x] Work", "---", "New Label…"}));
    find(menu.get(), "Work")->trigger();
    EXPECT_FALSE(store->labels().hasLabel(*store->message(one.id()), work.id));
    // Asserted, because the next line dereferences the notice.
    ASSERT_TRUE(store->notices().notice());
    EXPECT_EQ(store->notices().notice()->text, "Work removed");
    ASSERT_TRUE(store->writes().undoManager().canUndo());
    EXPECT_EQ(store->writes().undoManager().undoActionName(), "Remove Label");
    // No event loop runs between this and the check below, so the undo has to reach the store
    // before it returns.
    store->writes().undoManager().undo();
    EXPECT_TRUE(store->labels().hasLabel(*store->message(one.id()), work.id));
}

TEST_F(LabelMenusTest, AMenuThatStaysIsFilledAfreshForTheMessagesChosenWhenItOpens)
{
    gmailFolders({"Receipts"});
    const MailLabel work = store->labels().addLabel("Work", MailLabel::Tint::blue);
    const MailMessage one = makeMessage("g/INBOX", 1, "g"), two = makeMessage("g/INBOX", 2, "g");
    put({one, two});
    // Captured by reference below, so a new choice is seen at the next opening. It is declared
    // before the menu and so outlives the callback.
    QStringList chosen{one.id()};
    QMenu stays;
    fillLabelsMenuOnOpening(&stays, LibraryMail(store.get()).labels, [&] { return chosen; }, [] {});
    // Emitted by hand in place of opening the menu, so no window has to appear.
    emit stays.aboutToShow();
    EXPECT_EQ(outline(&stays), (QStringList{"[ ] Work", "---", "New Label…", "---", "== Gmail Labels", "[ ] Receipts"}));

    store->marks().addLabel(work.id, {one.id()}, true, false);
    // Had the old items been left in place, the first line would still read "[ ] Work".
    emit stays.aboutToShow();
    EXPECT_EQ(outline(&stays).first(), "[x] Work");

    // The second message lacks the label, so the item reads unchecked again and choosing it puts
    // the label on both.
    chosen = {one.id(), two.id()};
    emit stays.aboutToShow();
    EXPECT_EQ(outline(&stays).first(), "[ ] Work");
    find(&stays, "Work")->trigger();
    EXPECT_TRUE(store->labels().hasLabel(*store->message(two.id()), work.id));
}

TEST_F(LabelMenusTest, GmailItemsShowOnlyForMessagesOfOneGmailAccountWithLabels)
{
    gmailFolders({"Work"});
    // a/Projects is a custom folder too, so the second check below shows that the kind of account
    // decides, not the presence of such folders.
    put({makeMessage("g/INBOX", 1, "g"), makeMessage("a/INBOX", 1, "a"), makeMessage("a/Projects", 2, "a")});
    EXPECT_TRUE(gmailMenu({"g/INBOX|1", "a/INBOX|1"}).isEmpty());   // two accounts: not even the divider
    EXPECT_TRUE(gmailMenu({"a/INBOX|1", "a/Projects|2"}).isEmpty()); // not a Gmail account
    EXPECT_TRUE(gmailMenu({}).isEmpty());
    EXPECT_TRUE(gmailMenu({"g/INBOX|404"}).isEmpty());
    // An unknown id alone gives no items, but next to a known message it is passed over.
    EXPECT_EQ(gmailMenu({"g/INBOX|1", "g/INBOX|404"}), (QStringList{"---", "== Gmail Labels", "[ ] Work"}));

    gmailFolders({});
    EXPECT_TRUE(gmailMenu({"g/INBOX|1"}).isEmpty());   // a Gmail account without labels
}

TEST_F(LabelMenusTest, GmailLabelsNestLikeTheirPaths)
{
    // Work is a label and also a parent, so its submenu opens with the label itself and a divider.
    // Travel has no folder of its own, so its submenu holds just the two years.
    gmailFolders({"Work", "Work/Clients", "Work/Clients/Acme", "Travel/2024", "Travel/2025"});
    put({makeMessage("g/INBOX", 1, "g")});
    EXPECT_EQ(gmailMenu({"g/INBOX|1"}), (QStringList{"---", "== Gmail Labels",
                                                     "> Work", "  [ ] Work", "  ---",
                                                     "  > Clients", "    [ ] Clients", "    ---", "    [ ] Acme",
                                                     "> Travel", "  [ ] 2024", "  [ ] 2025"}));
}

TEST_F(LabelMenusTest, AGmailLabelSomeMessagesCarryIsPutOnAllAndOneAllCarryIsTakenOff)
{
    auto session = std::make_shared<LabelSession>();
    store->sessions().put("g", session);
    gmailFolders({"Work"});
    // The second lies in the label's folder without a list of labels: it carries it.
    const MailMessage one = makeMessage("g/INBOX", 1, "g", 0, [](MailMessageFields &f) { f.gmailLabels = QStringList(); });
    // This message has no list, so its folder speaks for it, while the empty list of the first one
    // means that it carries no label.
    const MailMessage two = makeMessage("g/Work", 2, "g");
    put({one, two});

    EXPECT_EQ(gmailMenu({one.id(), two.id()}), (QStringList{"---", "== Gmail Labels", "[ ] Work"}));
    QAction *item = find(menu.get(), "Work");
    item->setChecked(false);
    item->trigger();
    // The write reaches the session asynchronously, so the test waits for it before it reads the
    // entry.
    ASSERT_TRUE(waitUntil([&] { return session->writes.size() == 1; }));
    // UID 2 already carries the label and is left out of the write.
    EXPECT_EQ(session->writes, QStringList{"+Work 1"});
    EXPECT_TRUE(carriesGmailLabel(*store->message(one.id()), *store->directory().folder("g/Work")));

    EXPECT_EQ(gmailMenu({one.id(), two.id()}), (QStringList{"---", "== Gmail Labels", "[x] Work"}));
    find(menu.get(), "Work")->trigger();
    // The messages lie in two folders and the number of removal writes is left open: at least one
    // must follow, and the first must be a removal.
    ASSERT_TRUE(waitUntil([&] { return session->writes.size() >= 2; }));
    EXPECT_TRUE(session->writes.at(1).startsWith("-Work"));
}

TEST_F(LabelMenusTest, TheColourMenuStoresATintUnderTheLabelsIDAndNoneRemovesIt)
{
    gmailFolders({"Receipts"});
    const MailFolder receipts = *store->directory().folder("g/Receipts");
    const auto colours = [&] {
        menu = std::make_unique<QMenu>();
        addGmailLabelColorMenu(menu.get(), LibraryMail(store.get()).labels, receipts);
        return outline(menu.get());
    };
    EXPECT_EQ(colours(), (QStringList{"> Color", "  [x] None", "  ---", "  [ ] Red", "  [ ] Orange", "  [ ] Yellow",
                                      "  [ ] Green", "  [ ] Teal", "  [ ] Blue", "  [ ] Indigo", "  [ ] Purple",
                                      "  [ ] Pink", "  [ ] Gray"}));
    find(menu.get(), "Teal")->trigger();
    EXPECT_EQ(prefs->gmailLabelTints().at("g/Receipts"), "teal");
    // Checked a second time in the defaults beneath the preferences, where the tint must stand by
    // name under the folder id.
    EXPECT_EQ(defaults->dictionary("gmailLabelTints")->value("g/Receipts").toString(), "teal");

    const QStringList shown = colours();
    EXPECT_TRUE(shown.contains("  [x] Teal"));
    EXPECT_TRUE(shown.contains("  [ ] None"));
    // Choosing the stored tint stores it again; "None" removes the entry whatever its check.
    find(menu.get(), "Teal")->trigger();
    EXPECT_EQ(prefs->gmailLabelTints().at("g/Receipts"), "teal");
    find(menu.get(), "None")->trigger();
    // The entry itself has to go; an empty value under the id would still count as 1.
    EXPECT_EQ(prefs->gmailLabelTints().count("g/Receipts"), 0u);

    // A stored value that names no tint reads as none.
    prefs->setGmailLabelTints({{"g/Receipts", "mauve"}});
    // The menu is built again from the stored value. An unknown name has to check "None" rather
    // than leave the menu with no item checked.
    EXPECT_TRUE(colours().contains("  [x] None"));
}
