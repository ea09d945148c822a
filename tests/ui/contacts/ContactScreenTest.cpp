// The contacts screen: the list's states, the label bar and its removal from
// everyone, the import line and a person's card.
#include "FrameFakes.h"

#include "contacts/ContactBook.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoredMessages.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/keychain/InMemorySecretStore.h"
#include "ui/contacts/ContactScreen.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>

using namespace qb;
using namespace qb::test;

namespace {

class ContactScreenTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        store = std::make_unique<MailStore>(std::make_shared<InMemorySecretStore>(), prefs.get(), nullptr, nullptr);
        store->setQuietWindow(0);
        MailAccount work = hostedAccount("work", "me@work.example");
        work.label = QStringLiteral("Work");
        MailAccount home = hostedAccount("home", "me@home.example");
        home.name = QStringLiteral("Home");
        home.label = QStringLiteral("   ");
        store->setAccounts({work, home});
        store->setFolders({MailFolder("in", "work", "INBOX", MailFolder::Role::inbox, "INBOX")});
    }
    void TearDown() override
    {
        confirmRemoveFromEveryone() = saved;
        book.reset();
        store.reset();
        FrameTest::TearDown();
    }
    ContactBook &makeBook()
    {
        book = std::make_unique<ContactBook>(*store, *prefs, *defaults, std::nullopt, std::nullopt, nullptr);
        EXPECT_TRUE(waitUntil([&] { return !book->isIndexing(); }));
        return *book;
    }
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
    std::unique_ptr<MailStore> store;
    std::unique_ptr<ContactBook> book;
    std::function<bool(QWidget *, const QString &)> saved = confirmRemoveFromEveryone();
};

} // namespace

TEST_F(ContactScreenTest, TheListSaysWhyItIsEmpty)
{
    ContactBook &b = makeBook();
    ContactListPane list(&b, store.get(), prefs.get(), {}, "Quillbox");
    EXPECT_EQ(list.emptyText(), "No Contacts: The people you write to and hear from show up here.");
    put("1", "Ann Lee <ann@x.org>", "work", 10);
    ASSERT_TRUE(waitUntil([&] { return list.shown().size() == 1; }));
    EXPECT_EQ(list.emptyText(), "");
    list.searchField()->setText("zed");
    EXPECT_EQ(list.emptyText(), "No Results: No contact matches “zed”.");
    list.searchField()->clear();
    EXPECT_EQ(list.shown().size(), 1);
}

// Switched to dark while the screen is open, its texts take the new ink.
TEST_F(ContactScreenTest, TheListsTextsTakeTheAppearanceItSwitchesTo)
{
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
    new ContactListPane(&b, store.get(), prefs.get(), {}, "Quillbox", &host);
    host.show();
    QLabel *title = nullptr;
    for (QLabel *l : host.findChildren<QLabel *>())
        if (l->text() == "Contacts")
            title = l;
    ASSERT_TRUE(title);
    EXPECT_LT(title->palette().color(QPalette::WindowText).lightnessF(), 0.5);
    host.setPalette(around(false));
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
    EXPECT_EQ(bar.chipTitles(), (QStringList{"Everyone *", "Family", "Work 2", "Work 10"}));
    bar.click("Family");
    EXPECT_EQ(b.labelFilter(), QString("Family"));
    bar.click("Family");
    EXPECT_FALSE(b.labelFilter()) << "a selected chip's click returns to everyone";
    bar.click("Family");

    QStringList asked;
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
    EXPECT_FALSE(b.contactLabels().contains("ann@x.org"));
    EXPECT_EQ(b.contactLabels().value("bob@x.org"), (QStringList{"Work 10", "Work 2"}));
    EXPECT_FALSE(b.labelFilter()) << "the filtered label went with it";
}

TEST_F(ContactScreenTest, TheImportLineFollowsTheImport)
{
    ContactBook &b = makeBook();
    ContactImportLine line(&b, "Quillbox", {});
    using S = ContactBook::ImportState;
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
    EXPECT_EQ(b.importState(), S::idle());
    EXPECT_FALSE(line.isVisibleTo(nullptr));
}

TEST_F(ContactScreenTest, TheCardShowsThePersonAndTheAccountsTheirMailWentThrough)
{
    put("1", "Ann Lee <ann@x.org>", "work", 10);
    put("2", "Ann Lee <ann@x.org>", "home", 20);
    ContactBook &b = makeBook();
    ContactDetailPane detail(&b, store.get(), &shell, {});
    EXPECT_EQ(detail.placeholderTitle(), "1 Contact");
    b.setSelectedID("ann@x.org");
    const QStringList texts = detail.cardTexts();
    EXPECT_TRUE(texts.contains("Ann Lee"));
    EXPECT_TRUE(texts.contains("pill:ann@x.org"));
    EXPECT_TRUE(texts.contains("Through Work and Home")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("About 2")) << "recent messages, newest first";
    b.setSelectedID("gone@x.org");
    EXPECT_EQ(detail.placeholderTitle(), "1 Contact") << "a selection the book no longer knows";
}
