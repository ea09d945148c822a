// The contacts and the palettes through the real application, as a new user
// takes them: a vCard file imported on the contacts screen, a message begun
// to an imported person there (whose address the composer then completes),
// a message found through Search Everywhere, and archived through the
// command palette, on the server too.
#include "RoadFixture.h"
#include "SessionTestSupport.h"

#include "contacts/ContactBook.h"
#include "mail/smart/SearchEverywhereModel.h"
#include "mail/store/MailStore.h"
#include "mail/store/ListState.h"
#include "platform/addressbook/AddressBook.h"
#include "ui/compose/recipients/RecipientField.h"
#include "ui/contacts/ContactScreen.h"
#include "ui/list/MessageListRows.h"
#include "ui/list/MessageTable.h"
#include "ui/palette/SearchPalette.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QTest>

using namespace qb;
using namespace qb::test;

namespace {

// A visible button a person finds by its words: its text, or the name a
// screen reader gives it (icon buttons and the rail).
QAbstractButton *buttonNamed(const QString &name)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible())
            for (QAbstractButton *b : top->findChildren<QAbstractButton *>())
                if (b->isVisible() && (b->text() == name || b->accessibleName() == name))
                    return b;
    return nullptr;
}

template<typename W>
W *visible()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible())
            for (W *w : top->findChildren<W *>())
                if (w->isVisible())
                    return w;
    return nullptr;
}

const QString zoe = QStringLiteral("Zoe Cardwell <zoe@cards.example>");

} // namespace

TEST_F(RoadTest, AVCardImportedAMessageToAPersonAndMailFoundAndArchivedThroughThePalettes)
{
    const QString cards = QDir(root()).filePath(QStringLiteral("people.vcf"));
    {
        QFile f(cards);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zoe Cardwell\r\nN:Cardwell;Zoe;;;\r\n"
                "EMAIL;TYPE=INTERNET:zoe@cards.example\r\nTEL;TYPE=CELL:+1 555 0100\r\nEND:VCARD\r\n"
                "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Alice From Cards\r\nEMAIL:alice@example.org\r\nEND:VCARD\r\n");
    }
    makeAddressBook = [cards] { return std::make_unique<VCardFileAddressBook>(cards); };
    QList<QByteArray> seeded;
    const QStringList subjects{QStringLiteral("Harbour tide tables for March"), QStringLiteral("Lunch on Friday?"),
                               QStringLiteral("The quarterly figures")};
    for (int n = 0; n < subjects.size(); ++n)
        seeded.append(RoadMessages::message(n + 4, subjects[n], "Text of the message.\r\n", address));
    appendAll(*secondClient(), QStringLiteral("INBOX"), seeded);
    startApp();
    ASSERT_NO_FATAL_FAILURE(addAccountInTheSheet());
    ASSERT_TRUE(waitUntil([&] { return listedSubjects().size() >= subjects.size(); }, 60s))
        << shownTexts().join(" | ").toStdString();

    // The rail's Contacts: the people of the mail, then the cards imported.
    click(buttonNamed(QStringLiteral("Contacts")));
    ASSERT_TRUE(waitUntil([] { return visible<ContactListPane>(); }, 10s)) << shownTexts().join(" | ").toStdString();
    ContactBook *book = &state().contacts();
    ASSERT_TRUE(book);
    ASSERT_TRUE(waitUntil([&] { return !book->isIndexing() && book->contact(QStringLiteral("alice@example.org")); }, 30s));
    click(buttonNamed(QStringLiteral("Import from Contacts")));
    ASSERT_TRUE(waitUntil([&] { return book->importState().kind == ContactBook::ImportState::Kind::done; }, 30s))
        << int(book->importState().kind) << " " << book->importState().message.toStdString();
    ASSERT_TRUE(waitUntil([&] { return book->contact(QStringLiteral("zoe@cards.example")).has_value(); }, 30s));
    EXPECT_TRUE(waitUntil([&] { return shownTexts().join(" ").contains(QStringLiteral("Imported")); }, 10s))
        << shownTexts().join(" | ").toStdString();
    picture(QStringLiteral("10-contacts-imported"));

    // Zoe's card, and a message to her from it.
    QListView *list = visible<ContactListPane>()->list();
    std::optional<QModelIndex> row;
    ASSERT_TRUE(waitUntil([&] {
        for (int r = 0; r < list->model()->rowCount(); ++r)
            if (list->model()->index(r, 0).data().toString() == QStringLiteral("Zoe Cardwell"))
                row = list->model()->index(r, 0);
        return row.has_value();
    }, 10s));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(*row).center());
    ASSERT_TRUE(waitUntil([&] { return shownTexts().contains(QStringLiteral("+1 555 0100")); }, 10s))
        << shownTexts().join(" | ").toStdString();
    picture(QStringLiteral("11-contact-card"));
    QAbstractButton *write = nullptr;
    for (QAbstractButton *b : visible<ContactDetailPane>()->findChildren<QAbstractButton *>())
        if (b->isVisible() && b->text() == QStringLiteral("New Message"))
            write = b;
    click(write);
    RecipientField *to = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        to = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            for (RecipientField *f : top->findChildren<RecipientField *>())
                if (f->isVisible() && f->tokens().contains(zoe))
                    to = f;
        return to != nullptr;
    }, 10s)) << shownTexts().join(" | ").toStdString();
    // The field completes from the contact book: the imported card included.
    QLineEdit *typed = to->textField();
    ASSERT_TRUE(typed);
    typed->setFocus();
    QTest::keyClicks(typed, QStringLiteral("alice"));
    EXPECT_TRUE(waitUntil([&] { return to->matches().contains(QStringLiteral("Alice Example <alice@example.org>")); }, 10s))
        << to->matches().join(" | ").toStdString();
    typed->clear();

    // Ctrl+K typed there adds a link; from the list it is Search Everywhere,
    // which finds a message by its words and opens it.
    QWidget *window = mainWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    click(buttonNamed(QStringLiteral("All Inboxes")));
    ASSERT_TRUE(waitUntil([&] { return shownTable() && listedSubjects().size() >= subjects.size(); }, 10s))
        << shownTexts().join(" | ").toStdString();
    shownTable()->setFocus();
    QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([] { return visible<SearchPalette>(); }, 10s)) << shownTexts().join(" | ").toStdString();
    SearchPalette *palette = visible<SearchPalette>();
    QTest::keyClicks(palette->field(), QStringLiteral("tide tables"));
    const QString wanted = subjects[0];
    const std::optional<QString> id = listedID(wanted);
    ASSERT_TRUE(id);
    ASSERT_TRUE(waitUntil([&] { return palette->model()->found().contains(*id); }, 20s))
        << palette->model()->found().join(" ").toStdString();
    picture(QStringLiteral("12-search-palette"));
    QTest::keyClick(palette->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return store().listState().selection() == QSet<QString>{*id}; }, 10s));
    EXPECT_TRUE(waitUntil([] { return !visible<SearchPalette>(); }, 10s));

    // The command palette archives it: gone from the list and, on the
    // server, in Archive.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([] { return visible<SearchPalette>(); }, 10s));
    palette = visible<SearchPalette>();
    QTest::keyClicks(palette->field(), QStringLiteral(">archive"));
    picture(QStringLiteral("13-command-palette"));
    QTest::keyClick(palette->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !listedSubjects().contains(wanted); }, 10s)) << listedSubjects().join(" | ").toStdString();
    // The server is asked now and then, not on every turn of the event loop.
    QElapsedTimer asked;
    EXPECT_TRUE(waitUntil([&] {
        if (asked.isValid() && asked.elapsed() < 400)
            return false;
        asked.start();
        return serverSubjects(QStringLiteral("Archive")).contains(wanted);
    }, 30s)) << serverSubjects(QStringLiteral("Archive")).join(" | ").toStdString();
}
