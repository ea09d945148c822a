// The contacts screen in the application: what it asks of the app is there.
#include "AppTestSupport.h"

#include "app/AppContacts.h"
#include "contacts/ContactBook.h"
#include "contacts/ContactPictures.h"
#include "platform/addressbook/AddressBook.h"
#include "ui/window/ViewMakers.h"
#include "ui/contacts/ContactScreen.h"
#include "ui/kit/ToolButtons.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>

using namespace qb;
using namespace qb::test;

namespace {

// Answers the next file dialog with `path`, once it shows.
class FileDialogAnswer : public QObject {
public:
    // The filter sits on the application object, so it sees the events of dialogs the code under
    // test makes by itself and the test needs no pointer to them. It has to be in place before the
    // action that opens the dialog.
    explicit FileDialogAnswer(QString path) : m_path(std::move(path)) { qApp->installEventFilter(this); }
    ~FileDialogAnswer() override { qApp->removeEventFilter(this); }
    bool answered = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<QFileDialog *>(watched);
        // Every other event passes through untouched. Once `answered` is set, later dialogs pass
        // too, so one object answers one dialog.
        if (!dialog || event->type() != QEvent::Show || answered)
            return false;
        answered = true;
        // The answer runs later from the event loop, when the dialog may already be destroyed; the
        // QPointer is null then and the answer is dropped. The path is copied for the same reason,
        // as this object may be gone as well.
        QPointer<QFileDialog> shown(dialog);
        const QString path = m_path;
        // Queued, so that the dialog finishes handling its Show event before a file is selected
        // and the dialog is closed.
        QMetaObject::invokeMethod(dialog, [shown, path] {
            if (!shown)
                return;
            shown->selectFile(path);
            // QFileDialog::accept checks the choice; QDialog has it public.
            static_cast<QDialog *>(shown.data())->accept();
        }, Qt::QueuedConnection);
        // False lets the dialog have its own Show event; true would swallow it.
        return false;
    }

private:
    QString m_path;
};

class ContactsWiringTest : public ShellTest {};

} // namespace

TEST_F(ContactsWiringTest, TheContactsMoreMenuImportsTheVCardFileThePersonPicks)
{
    const QString path = QDir(root()).filePath(QStringLiteral("people.vcf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zoe Cardwell\r\nEMAIL:zoe@cards.example\r\nEND:VCARD\r\n");
    // Closing flushes the buffered card to disk, so the import reads it whole.
    file.close();
    AppState &s = makeState();
    ContactBook *book = &s.contacts();
    ASSERT_TRUE(book);
    // Made without a parent, so the unique_ptr is the sole owner.
    std::unique_ptr<QWidget> made(AppContacts::makeList(s, s.services(), s.libraryMail(), nullptr));
    auto *list = qobject_cast<ContactListPane *>(made.get());
    ASSERT_TRUE(list);
    QAction *item = nullptr;
    // The item is found by its shown text, ellipsis included. A changed label leaves `item` null
    // and fails the assertion below.
    for (QAction *a : list->moreMenu()->menu()->actions())
        if (a->text() == QStringLiteral("Import a vCard File…"))
            item = a;
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->isEnabled()) << "the app answers the menu's item";
    // Made before the trigger, which may show the dialog at once.
    FileDialogAnswer answer(path);
    item->trigger();
    // Both must hold: the dialog was answered, and the card can be looked up by its address.
    ASSERT_TRUE(waitUntil([&] { return answer.answered && book->contact(QStringLiteral("zoe@cards.example")).has_value(); }, 30s));
}

// The badges of the app's views draw the contact book's pictures.
TEST_F(ContactsWiringTest, TheBadgesShowTheContactBooksPictures)
{
    auto &s = makeState();
    ContactBook *book = &s.contacts();
    ASSERT_TRUE(book);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    // The picture is stored under the address. Running the task to its end lets the lookup below
    // be a plain call.
    runTask(book->pictures().save({{QStringLiteral("maya@example.com"), png}}));
    ASSERT_TRUE(s.viewMakers().contactPicture);
    const auto picture = s.viewMakers().contactPicture(QStringLiteral("maya@example.com"));
    ASSERT_TRUE(picture);
    // The book keeps its pictures re-encoded: near the colour given.
    const QColor middle = picture->pixelColor(picture->width() / 2, picture->height() / 2);
    // Qt::green is 0, 255, 0, so re-encoding may cost the green 14 steps and may add 15 to red and
    // blue together.
    EXPECT_GT(middle.green(), 240);
    EXPECT_LT(middle.red() + middle.blue(), 16);
    // An address without a saved picture gives an empty result.
    EXPECT_FALSE(s.viewMakers().contactPicture(QStringLiteral("nobody@example.com")));
}

// The import line's button after a turned-down file book asks for the file
// again and takes its cards.
TEST_F(ContactsWiringTest, ATurnedDownFileBookIsAskedForAgainFromTheImportLine)
{
    const QString path = QDir(root()).filePath(QStringLiteral("again.vcf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada Again\r\nEMAIL:ada@again.example\r\nEND:VCARD\r\n");
    file.close();
    // The book of a desktop without address books: a file, refused the first time it is asked for.
    int asked = 0;
    AppState::Environment env = environment();
    // Replaces the environment's address book. The counter is captured by reference so that the
    // test can read how often the chooser was asked.
    env.makeAddressBook = [&asked, path] {
        auto book = std::make_unique<VCardFileAddressBook>(std::nullopt);
        book->setChooser([&asked, path]() -> QCoro::Task<std::optional<QString>> {
            // Counted before the answer is chosen: the first call sees 1 and returns nothing, as a
            // cancelled dialog would, and the second returns the path.
            ++asked;
            co_return asked == 1 ? std::nullopt : std::optional<QString>(path);
        });
        return std::unique_ptr<AddressBook>(std::move(book));
    };
    // The state is built here from the changed environment, so that the contact book gets the
    // address book made above.
    state = std::make_unique<AppState>(env);
    watch(*state);
    ContactBook *book = &state->contacts();
    ASSERT_TRUE(book);
    runTask(book->importContacts());
    // The refusal has to be recorded before the list is made, for the button is looked for in the
    // import line of a refused book.
    ASSERT_EQ(book->importState().kind, ContactBook::ImportState::Kind::noAccess);
    std::unique_ptr<QWidget> made(AppContacts::makeList(*state, state->services(), state->libraryMail(), nullptr));
    auto *list = qobject_cast<ContactListPane *>(made.get());
    ASSERT_TRUE(list);
    list->show();
    auto *again = list->importLine()->findChild<QPushButton *>(QStringLiteral("chooseBookAgain"));
    ASSERT_TRUE(again);
    // isVisibleTo asks about the button within its line only, so the answer doesn't depend on the
    // window system having shown the list.
    ASSERT_TRUE(again->isVisibleTo(list->importLine())) << "the app answers the button";
    again->click();
    ASSERT_TRUE(waitUntil([&] { return book->contact(QStringLiteral("ada@again.example")).has_value(); }, 30s));
    // One refused request and one from the click; a higher count would mean that something else
    // asks too.
    EXPECT_EQ(asked, 2);
}
