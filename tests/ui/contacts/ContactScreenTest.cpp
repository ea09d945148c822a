// The contacts screen: the list's states, the label bar and its removal from
// everyone, the import line and a person's card.
#include "FrameFakes.h"
#include "StoreContactMail.h"

#include "contacts/ContactBook.h"
#include "mail/store/MailStore.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoredMessages.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/keychain/InMemorySecretStore.h"
#include "ui/contacts/ContactScreen.h"
#include "ui/kit/QuickTip.h"
#include "ui/kit/ToolButtons.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace qb;
using namespace qb::test;

namespace {

// Drives the contact list, label bar, import line and person's card over a ContactBook fed by
// messages in a store. A test puts mail, makes the book, builds a widget on it, then changes the
// book or works the widget and compares what both report. The two dialogs are replaceable
// functions, confirmRemoveFromEveryone and askForNewLabel; tests swap in their own answers and
// TearDown puts the originals back. MenuPick and buttonWithText reach menus and buttons much as a
// person would. The widgets are locals of each test, so they are gone before TearDown frees the
// book and then the store.
class ContactScreenTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        MailAccount work = hostedAccount("work", "me@work.example");
        work.label = QStringLiteral("Work");
        MailAccount home = hostedAccount("home", "me@home.example");
        home.name = QStringLiteral("Home");
        // A label of only spaces counts as none: the card test below expects this account to be
        // called "Home", after its name.
        home.label = QStringLiteral("   ");
        store->directoryChanges().setAccounts({work, home});
        store->directoryChanges().setFolders({MailFolder("in", "work", "INBOX", MailFolder::Role::inbox, "INBOX")});
    }
    void TearDown() override
    {
        // The replaced functions often capture locals of the test body by reference, and those are
        // gone by now, so no later test may call them.
        confirmRemoveFromEveryone() = saved;
        askForNewLabel() = savedAsk;
        book.reset();
        store.reset();
        FrameTest::TearDown();
    }
    // Waits until indexing is over, so mail put in before this call is already counted as people.
    // Mail put in afterwards reaches the book by itself, a little later, and has to be waited for.
    ContactBook &makeBook()
    {
        book = std::make_unique<ContactBook>(*store, *prefs, *defaults, std::nullopt, std::nullopt, nullptr);
        EXPECT_TRUE(waitUntil([&] { return !book->isIndexing(); }));
        return *book;
    }
    // Adds one message received by the given account. The date is in seconds, and a larger number
    // is newer, so 20 comes before 10 in a newest-first list. The sender must parse, because the
    // result is used unchecked.
    void put(const QString &id, const QString &from, const QString &account, double date)
    {
        MailMessageFields f(id, account);
        f.folderID = "in";
        f.from = *MailAddress::parse(from);
        f.to = {MailAddress({}, "me@" + account + ".example")};
        f.subject = "About " + id;
        f.date = Date(date);
        store->changeMessages({}, [&](StoredMessages &t) { t.append(MailMessage(std::move(f))); });
    }
    std::unique_ptr<ContactBook> book;
    // Copied while the fixture is built, before a test body can replace the functions.
    std::function<bool(QWidget *, const QString &)> saved = confirmRemoveFromEveryone();
    std::function<std::optional<QString>(QWidget *)> savedAsk = askForNewLabel();
};

// Picks an item of the next menu that shows, as a person does (the item
// made current, then Return), once the menu runs its own loop.
class MenuPick : public QObject {
public:
    // The filter sits on the whole application because the menu to be picked from may not exist
    // yet. It has to be in place before the click that opens the menu.
    explicit MenuPick(QString item) : m_item(std::move(item)) { qApp->installEventFilter(this); }
    ~MenuPick() override { qApp->removeEventFilter(this); }
    bool picked = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *menu = qobject_cast<QMenu *>(watched);
        // Only the first menu shown is handled; picked is set at once, so later ones pass through
        // untouched.
        if (!menu || event->type() != QEvent::Show || picked)
            return false;
        picked = true;
        // Becomes null if the menu is destroyed before the queued call runs.
        QPointer<QMenu> shown(menu);
        // Copied, so the queued call does not depend on this object still being there.
        const QString item = m_item;
        // Queued because Show arrives while the menu is still opening; a key sent right here would
        // come too early.
        QMetaObject::invokeMethod(menu, [shown, item] {
            if (!shown)
                return;
            // If no text matches, nothing is made current but picked is still true, so a caller
            // must also check what the choice changed.
            for (QAction *a : shown->actions())
                if (a->text() == item)
                    shown->setActiveAction(a);
            QTest::keyClick(shown.data(), Qt::Key_Return);
        }, Qt::QueuedConnection);
        // Lets the menu receive its own Show event as usual.
        return false;
    }

private:
    QString m_item;
};

// Finds a button by its exact text. Hidden ones count as absent, and a child is visible only when
// its parents are, so callers show the widget first. Null means no such button, which some tests
// expect.
QPushButton *buttonWithText(QWidget *in, const QString &text)
{
    for (QPushButton *b : in->findChildren<QPushButton *>())
        if (b->text() == text && b->isVisible())
            return b;
    return nullptr;
}

} // namespace

TEST_F(ContactScreenTest, TheListSaysWhyItIsEmpty)
{
    ContactBook &b = makeBook();
    ContactListPane list(&b, contactMail(*store), prefs.get(), {}, "Quillbox");
    EXPECT_EQ(list.emptyText(), "No Contacts: The people you write to and hear from show up here.");
    // Arrives after the list was built, so this also shows that an open list follows the book.
    put("1", "Ann Lee <ann@x.org>", "work", 10);
    ASSERT_TRUE(waitUntil([&] { return list.shown().size() == 1; }));
    EXPECT_EQ(list.emptyText(), "");
    // Ann is still in the book but does not match, so the text must name the search and not claim
    // there are no contacts.
    list.searchField()->setText("zed");
    EXPECT_EQ(list.emptyText(), "No Results: No contact matches “zed”.");
    list.searchField()->clear();
    EXPECT_EQ(list.shown().size(), 1);
}

// Switched to dark while the screen is open, its texts take the new ink.
TEST_F(ContactScreenTest, TheListsTextsTakeTheAppearanceItSwitchesTo)
{
    // Builds a palette with strong contrast: the ink is 23 of 255 on light, a lightness of about
    // 0.09, and 237 on dark, about 0.93. Either is far from the 0.5 used as the dividing line
    // below.
    const auto around = [](bool light) {
        QPalette p;
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
            p.setColor(role, light ? QColor(255, 255, 255) : QColor(23, 23, 23));
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            p.setColor(role, light ? QColor(23, 23, 23) : QColor(237, 237, 237));
        return p;
    };
    ContactBook &b = makeBook();
    QWidget host;
    host.setPalette(around(true));
    new ContactListPane(&b, contactMail(*store), prefs.get(), {}, "Quillbox", &host);
    host.show();
    QLabel *title = nullptr;
    for (QLabel *l : host.findChildren<QLabel *>())
        if (l->text() == "Contacts")
            title = l;
    ASSERT_TRUE(title);
    EXPECT_LT(title->palette().color(QPalette::WindowText).lightnessF(), 0.5);
    host.setPalette(around(false));
    // Waited for, since the title may take its new colour only after further events.
    EXPECT_TRUE(waitUntil([&] { return title->palette().color(QPalette::WindowText).lightnessF() > 0.5; }));
}

TEST_F(ContactScreenTest, LabelChipsFilterAndRemovingALabelFromEveryoneAsksFirst)
{
    put("1", "Ann <ann@x.org>", "work", 10);
    put("2", "Bob <bob@x.org>", "work", 20);
    ContactBook &b = makeBook();
    b.setLabel("Family", true, {"ann@x.org", "bob@x.org"});
    b.setLabel("Work 10", true, {"bob@x.org"});
    b.setLabel("Work 2", true, {"bob@x.org"});
    ContactLabelBar bar(&b);
    // The star marks the chip in force. Numbers in names sort by value, so "Work 2" comes before
    // "Work 10", unlike a plain comparison of characters.
    EXPECT_EQ(bar.chipTitles(), (QStringList{"Everyone *", "Family", "Work 2", "Work 10"}));
    bar.click("Family");
    EXPECT_EQ(b.labelFilter(), QString("Family"));
    bar.click("Family");
    EXPECT_FALSE(b.labelFilter()) << "a selected chip's click returns to everyone";
    bar.click("Family");

    QStringList asked;
    // Notes each question and refuses, so the test can tell that it was asked and that refusing
    // changes nothing.
    confirmRemoveFromEveryone() = [&](QWidget *, const QString &label) {
        asked.append(label);
        return false;
    };
    bar.removeFromEveryone("Family");
    EXPECT_EQ(asked, QStringList{"Family"});
    EXPECT_EQ(b.contactLabels().value("ann@x.org"), QStringList{"Family"}) << "cancelled: everyone keeps it";
    EXPECT_EQ(b.labelFilter(), QString("Family"));

    confirmRemoveFromEveryone() = [](QWidget *, const QString &) { return true; };
    bar.removeFromEveryone("Family");
    // Family was Ann's only label, so she has no entry left at all; Bob keeps his other two.
    EXPECT_FALSE(b.contactLabels().contains("ann@x.org"));
    // A person's own labels are in plain character order here, where "Work 10" comes before "Work
    // 2", unlike in the chips above.
    EXPECT_EQ(b.contactLabels().value("bob@x.org"), (QStringList{"Work 10", "Work 2"}));
    EXPECT_FALSE(b.labelFilter()) << "the filtered label went with it";
}

// Unticking a label in a person's menu asks first only when it takes the
// label off the last people who carry it, which removes it from everyone.
TEST_F(ContactScreenTest, UntickingTheLastPeoplesLabelAsksAsRemovingItFromEveryoneDoes)
{
    put("1", "Ann <ann@x.org>", "work", 10);
    put("2", "Bob <bob@x.org>", "work", 20);
    ContactBook &b = makeBook();
    b.setLabel("Family", true, {"ann@x.org", "bob@x.org"});
    QStringList asked;
    bool agree = false;
    confirmRemoveFromEveryone() = [&](QWidget *, const QString &label) {
        asked.append(label);
        return agree;
    };
    // Fills a new menu on each call, so its ticks show the labels as they stand now. An ASSERT
    // that fails in here leaves only this lambda, and the test goes on.
    const auto untick = [&](const QStringList &ids) {
        QMenu menu;
        fillContactLabelMenu(&menu, &b, ids);
        for (QAction *a : menu.actions())
            if (a->text() == "Family") {
                ASSERT_TRUE(a->isChecked());
                a->trigger();
                // Stops at the item found; going on would reach the failure below.
                return;
            }
        ADD_FAILURE() << "no Family item";
    };
    untick({"ann@x.org"});
    EXPECT_TRUE(asked.isEmpty()) << "Bob still carries it";
    EXPECT_FALSE(b.contactLabels().value("ann@x.org").contains("Family"));
    untick({"bob@x.org"});
    EXPECT_EQ(asked, QStringList{"Family"});
    EXPECT_EQ(b.labelNames(), QStringList{"Family"}) << "cancelled: the label stays";
    // The handler captured agree by reference, so the same one now says yes.
    agree = true;
    untick({"bob@x.org"});
    // Two questions in all: the one refused and the one agreed to. Ann's unticking added none.
    EXPECT_EQ(asked.size(), 2);
    EXPECT_TRUE(b.labelNames().isEmpty());
}

TEST_F(ContactScreenTest, TheImportLineFollowsTheImport)
{
    ContactBook &b = makeBook();
    ContactImportLine line(&b, "Quillbox", {});
    using S = ContactBook::ImportState;
    // The third number of done stands for people already here: with 3 there the line says so, and
    // with all zeros it says nobody had an address. Only a running import cannot be closed.
    const struct {
        S state;
        const char *text;
        bool closable;
    } cases[] = {
        {S::importing(), "Importing from Contacts…", false},
        {S::done({0, 0, 3}), "Everyone in Contacts is already here.", true},
        {S::done({0, 0, 0}), "No one in Contacts has an email address.", true},
        {S::noAccess(true), "Contacts access is restricted on this computer.", true},
        {S::noAccess(false), "Contacts access is off for Quillbox.", true},
        {S::failed("The book is locked"), "The book is locked", true},
    };
    for (const auto &c : cases) {
        b.setImportState(c.state);
        EXPECT_EQ(line.text(), QString::fromUtf8(c.text));
        EXPECT_EQ(line.closable(), c.closable) << c.text;
    }
    line.closeLine();
    // Closing resets the state in the book itself, not just this widget.
    EXPECT_EQ(b.importState(), S::idle());
    EXPECT_FALSE(line.isVisibleTo(nullptr));
}

TEST_F(ContactScreenTest, TheCardShowsThePersonAndTheAccountsTheirMailWentThrough)
{
    // Same sender through both accounts: the book makes one person of them by address, which is
    // why the placeholder counts 1 contact.
    put("1", "Ann Lee <ann@x.org>", "work", 10);
    put("2", "Ann Lee <ann@x.org>", "home", 20);
    ContactBook &b = makeBook();
    ContactDetailPane detail(&b, contactMail(*store), &shell, {});
    EXPECT_EQ(detail.placeholderTitle(), "1 Contact");
    b.setSelectedID("ann@x.org");
    const QStringList texts = detail.cardTexts();
    EXPECT_TRUE(texts.contains("Ann Lee"));
    EXPECT_TRUE(texts.contains("pill:ann@x.org"));
    // Names both accounts: Work by its label, and Home by its name because its label is blank.
    EXPECT_TRUE(texts.contains("Through Work and Home")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("About 2")) << "recent messages, newest first";
    // Selecting an unknown address must fall back to the same placeholder as no selection, not
    // leave Ann's card up.
    b.setSelectedID("gone@x.org");
    EXPECT_EQ(detail.placeholderTitle(), "1 Contact") << "a selection the book no longer knows";
}

// The card's own Labels menu changes the person's labels; the card shows the
// change once the menu is gone, and nothing it held is used after it went.
TEST_F(ContactScreenTest, ALabelChangedFromTheCardsOwnMenuShowsOnTheCard)
{
    put("1", "Ann <ann@x.org>", "work", 10);
    ContactBook &b = makeBook();
    b.setLabel("Family", true, {"ann@x.org"});
    // Answers the question for a new label's name at once, without opening a dialog.
    askForNewLabel() = [](QWidget *) { return std::optional<QString>("Friends"); };
    // Ann is the last to carry each label taken off: agreed to.
    confirmRemoveFromEveryone() = [](QWidget *, const QString &) { return true; };
    QWidget host;
    host.resize(900, 700);
    auto *detail = new ContactDetailPane(&b, contactMail(*store), &shell, {}, &host);
    detail->resize(900, 700);
    host.show();
    b.setSelectedID("ann@x.org");
    // Each case starts from what the last one left, so the order matters: Friends joins Family,
    // then Family is unticked, then Friends, which leaves none.
    const struct {
        const char *item;
        QStringList labels;
    } cases[] = {
        {"New Label…", {"Family", "Friends"}},
        {"Family", {"Friends"}},
        {"Friends", {}},
    };
    for (const auto &c : cases) {
        // Looked up afresh each round, since the card may have been rebuilt and the earlier button
        // deleted.
        QPushButton *labels = buttonWithText(detail, "Labels");
        ASSERT_TRUE(labels) << c.item;
        // Made before the click, which may not return until the menu has closed.
        MenuPick pick(QString::fromUtf8(c.item));
        QTest::mouseClick(labels, Qt::LeftButton);
        // Also waits until no popup is left, because the card shows the change only after the menu
        // has gone.
        ASSERT_TRUE(waitUntil([&] { return pick.picked && !QApplication::activePopupWidget(); })) << c.item;
        EXPECT_EQ(b.contactLabels().value("ann@x.org"), c.labels) << c.item;
        ASSERT_TRUE(waitUntil([&] {
            const QStringList texts = detail->cardTexts();
            // Compares both ways: a pill must be there when the label is expected and absent when
            // it is not, so a stale pill fails as surely as a lacking one.
            for (const QString label : {"Family", "Friends"})
                if (texts.contains("pill:" + label) != c.labels.contains(label))
                    return false;
            return true;
        })) << c.item << ": " << detail->cardTexts().join(" | ").toStdString();
    }
}

// Names and subjects from mail that look like markup are shown as written.
TEST_F(ContactScreenTest, MarkupInANameOrSubjectIsShownAsWritten)
{
    const QString name = "<b>Ann</b> <img src=x>";
    // Built by hand instead of through put(), which parses the sender from one string; given
    // directly, the angle brackets stay in the name.
    MailMessageFields f("1", "work");
    f.folderID = "in";
    f.from = MailAddress(name, "ann@x.org");
    f.to = {MailAddress({}, "me@work.example")};
    f.subject = "<h1>Hi</h1><table><tr><td>there";
    f.date = Date(10);
    store->changeMessages({}, [&](StoredMessages &t) { t.append(MailMessage(std::move(f))); });
    ContactBook &b = makeBook();
    ContactDetailPane detail(&b, contactMail(*store), &shell, {});
    b.setSelectedID("ann@x.org");
    const QStringList texts = detail.cardTexts();
    EXPECT_TRUE(texts.contains(name)) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("<h1>Hi</h1><table><tr><td>there")) << texts.join(" | ").toStdString();
    // A QLabel guesses the format of its text by default and would render something like this as
    // rich text, so each label with text must be set to plain.
    for (QLabel *l : detail.findChildren<QLabel *>())
        if (!l->text().isEmpty()) {
            EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
        }
}

TEST_F(ContactScreenTest, ALabelNamedEveryoneFiltersLikeAnyOther)
{
    put("1", "Ann <ann@x.org>", "work", 10);
    ContactBook &b = makeBook();
    b.setLabel("Everyone", true, {"ann@x.org"});
    ContactLabelBar bar(&b);
    // The built-in chip and the label share a title here; only the star tells which one is in
    // force.
    EXPECT_EQ(bar.chipTitles(), (QStringList{"Everyone *", "Everyone"}));
    // By title, a click goes to the real label; clickEveryone() is the way to the built-in chip,
    // whatever the labels are called.
    bar.click("Everyone");
    EXPECT_EQ(b.labelFilter(), QString("Everyone")) << "the label, not every person";
    EXPECT_EQ(bar.chipTitles(), (QStringList{"Everyone", "Everyone *"}));
    bar.clickEveryone();
    EXPECT_FALSE(b.labelFilter());
}

// Where the desktop's books give nobody, the line offers a vCard file; the
// toolbar's More menu always does.
TEST_F(ContactScreenTest, AVCardFileIsOfferedWhenTheBooksGiveNobodyAndAlwaysFromTheMenu)
{
    ContactBook &b = makeBook();
    int asked = 0;
    ContactHooks hooks;
    hooks.importVCardFile = [&](QWidget *) { ++asked; };
    ContactImportLine line(&b, "Quillbox", hooks);
    using S = ContactBook::ImportState;
    // A file is offered when the import found nobody or failed. It is not offered while importing,
    // when people were added or already here, or when access was refused.
    const struct {
        S state;
        bool offers;
    } cases[] = {
        {S::importing(), false},
        {S::done({0, 0, 0}), true},
        {S::done({0, 0, 3}), false},
        {S::done({2, 0, 0}), false},
        {S::failed("The book is locked"), true},
        {S::noAccess(false), false},
    };
    for (const auto &c : cases) {
        b.setImportState(c.state);
        EXPECT_EQ(line.offersFile(), c.offers) << line.text().toStdString();
    }
    // The loop ended on a state without an offer, so one that has it is set again before looking
    // for the button.
    b.setImportState(S::done({0, 0, 0}));
    line.show();
    QPushButton *choose = buttonWithText(&line, "Import a vCard File…");
    ASSERT_TRUE(choose);
    choose->click();
    EXPECT_EQ(asked, 1);
    // Same state, but no hook to call, so the offer is withheld.
    EXPECT_FALSE(ContactImportLine(&b, "Quillbox", {}).offersFile()) << "nothing to offer without the hook";

    // Given the same hooks, so choosing the menu item raises the same count from 1 to 2.
    ContactListPane list(&b, contactMail(*store), prefs.get(), hooks, "Quillbox");
    QAction *item = nullptr;
    for (QAction *a : list.moreMenu()->menu()->actions())
        if (a->text() == "Import a vCard File…")
            item = a;
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_EQ(asked, 2);
}

// A book the user turned down (no file chosen) is asked for again by a
// button that says so: there are no privacy settings to open here.
TEST_F(ContactScreenTest, ATurnedDownBookIsAskedForAgainByAButtonThatSaysSo)
{
    ContactBook &b = makeBook();
    int asked = 0;
    ContactHooks hooks;
    hooks.chooseBookAgain = [&] { ++asked; };
    ContactImportLine line(&b, "Quillbox", hooks);
    line.show();
    b.setImportState(ContactBook::ImportState::noAccess(false));
    // Refused access must not lead to a settings button here; the button calls chooseBookAgain
    // instead.
    EXPECT_FALSE(buttonWithText(&line, "Open Privacy Settings"));
    QPushButton *again = buttonWithText(&line, "Choose a vCard File…");
    ASSERT_TRUE(again);
    again->click();
    EXPECT_EQ(asked, 1);
    // A failure is not a refusal, so this button goes away again.
    b.setImportState(ContactBook::ImportState::failed("The book is locked"));
    EXPECT_FALSE(buttonWithText(&line, "Choose a vCard File…"));
    // A second line on the same book without hooks, to show that the button depends on the hook
    // and not just on the state.
    ContactImportLine bare(&b, "Quillbox", {});
    bare.show();
    b.setImportState(ContactBook::ImportState::noAccess(false));
    EXPECT_FALSE(buttonWithText(&bare, "Choose a vCard File…")) << "no button that does nothing";
}

// The order's menu is titled with the order in force, over its "Sort By" items.
TEST_F(ContactScreenTest, TheSortMenuIsTitledWithTheOrderInForce)
{
    ContactBook &b = makeBook();
    ContactListPane list(&b, contactMail(*store), prefs.get(), {}, "Quillbox");
    b.setSort(ContactSort::frequent);
    // The title is brought up to date by a later event, so pending events run before it is read.
    QApplication::processEvents();
    EXPECT_EQ(list.sortMenu()->title(), "Sort: Most Frequent");
    EXPECT_EQ(list.sortMenu()->accessibleName(), "Sort");
    const QList<QAction *> items = list.sortMenu()->menu()->actions();
    // Four entries: the "Sort By" heading, which Qt makes as a separator with text, and three
    // orders.
    ASSERT_EQ(items.size(), 4);
    EXPECT_TRUE(items[0]->isSeparator());
    EXPECT_EQ(items[0]->text(), "Sort By");
    EXPECT_EQ(items[1]->text(), "Most Frequent");
    EXPECT_TRUE(items[1]->isChecked());
    // Choosing an item changes the book's order, and the title then follows from the book.
    items[2]->trigger();
    EXPECT_EQ(b.sort(), ContactSort::recent);
    QApplication::processEvents();
    EXPECT_EQ(list.sortMenu()->title(), "Sort: Most Recent");
    // The hover tip says it too.
    list.show();
    // The tip panel is shared by the whole process; hidden first, so a tip left from before cannot
    // satisfy the wait below.
    QuickTipPanel::shared().hide();
    // Sent by hand in place of a real pointer moving over the button.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(list.sortMenu(), &enter);
    ASSERT_TRUE(waitUntil([&] { return QuickTipPanel::shared().isShown(); }));
    EXPECT_EQ(QuickTipPanel::shared().shownText(), "Sort: Most Recent");
    QuickTipPanel::shared().hide();
    // These are the actions fetched before the change, so the menu must move the tick between them
    // and not replace them.
    EXPECT_TRUE(items[2]->isChecked());
    EXPECT_FALSE(items[1]->isChecked());
}
