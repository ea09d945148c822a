// The pieces of the account forms on their own: the colour picker, the
// signature editor (whatever HTML comes in, what goes out is sanitised), and
// an alias's own outgoing server, checked for real against the test SMTP
// server with AUTH before anything is kept.

#include "SheetFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include "mail/service/ImapMailService.h"
#include "support/servers/SmtpTestServer.h"
#include "ui/accounts/AccountTintPicker.h"
#include "app/mail/LibraryMail.h"
#include "ui/accounts/OwnServerSheet.h"
#include "ui/accounts/SignatureEditor.h"
#include "ui/compose/editor/RichTextEditorController.h"
#include "ui/compose/editor/EditorWebView.h"
#include "ui/compose/editor/RichTextEditor.h"
#include "ui/accounts/RailPictures.h"
#include "ui/window/RailModel.h"
#include "platform/base/AppPaths.h"
#include "mail/store/AccountSessions.h"

#include <QComboBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QBuffer>
#include <QStackedWidget>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineScript>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;
using Tint = MailLabel::Tint;

TEST(AccountTintPicker, TheTickFollowsTheAddressUntilAColourIsChosen)
{
    AccountTintPicker picker;
    EXPECT_EQ(picker.effectiveTint(), Tint::orange) << "no address, no choice";
    picker.setAddress("  Kim@Example.org ");
    const Tint derived = picker.effectiveTint();
    EXPECT_EQ(derived, AccountTintPicker::effectiveTint(std::nullopt, "kim@example.org"));
    EXPECT_TRUE(picker.swatch(derived)->isChecked());
    int ticked = 0;
    for (const Tint t : MailLabel::allTints())
        ticked += picker.swatch(t)->isChecked();
    EXPECT_EQ(ticked, 1);
    // Clicking the derived swatch stores it as chosen; the address no longer matters.
    std::optional<Tint> chosen;
    QObject::connect(&picker, &AccountTintPicker::tintChosen, [&](Tint t) { chosen = t; });
    QTest::mouseClick(picker.swatch(derived), Qt::LeftButton);
    EXPECT_EQ(chosen, derived);
    picker.setAddress("someone.else@example.com");
    EXPECT_EQ(picker.effectiveTint(), derived);
    EXPECT_EQ(picker.swatch(Tint::red)->accessibleName(), MailLabel::title(Tint::red));
}

namespace {

// Runs a script in the signature editor's page and gives its result.
QVariant inPage(SignatureEditor &editor, const QString &script)
{
    QVariant result;
    bool done = false;
    editor.formattedView()->webView()->page()->runJavaScript(script, QWebEngineScript::MainWorld,
                                                             [&](const QVariant &v) {
                                                                 result = v;
                                                                 done = true;
                                                             });
    EXPECT_TRUE(waitUntil([&] { return done; }, 20s)) << script.toStdString();
    return result;
}

// Waits until the formatted view's page has loaded and talks to its owner.
bool pageReady(SignatureEditor &editor)
{
    return waitUntil([&] { return editor.formattedView() && editor.formattedView()->isLoaded(); }, 30s)
        && waitUntil([&] { return inPage(editor, "typeof window.editorPost === 'function'").toBool(); }, 10s);
}

} // namespace

TEST(SignatureEditor, WhatGoesOutIsSanitisedWhateverComesIn)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *editor = new SignatureEditor("Kim\nExample Ltd", QString(), SignatureEditor::Kind::signature, &window);
    layout->addWidget(editor);
    window.resize(460, 220);
    window.show();

    // A plain two-line signature with no HTML opens as those two lines.
    ASSERT_TRUE(pageReady(*editor));
    EXPECT_EQ(inPage(*editor, "editorAPI.html()").toString(), "<div>Kim</div><div>Example Ltd</div>");
    EXPECT_EQ(editor->findChild<QStackedWidget *>()->height(), 110) << "a signature's editor keeps its height";

    // Pasted HTML with a script, a handler and a frame, in the HTML view.
    editor->setEditsHTML(true);
    EXPECT_EQ(editor->htmlView()->toPlainText(), "<div>Kim</div><div>Example Ltd</div>");
    for (const char *button : {"text-bold", "text-italic", "text-underline", "link-01", "image-add-01", "text-clear"})
        EXPECT_FALSE(editor->findChild<QToolButton *>(button)->isEnabled()) << button;
    editor->htmlView()->setPlainText(
        "<p onclick=\"steal()\">Kim <b>Example</b></p><script>steal()</script><iframe src=\"https://x.example\"></iframe>"
        "<a href=\"javascript:steal()\">site</a>");
    EXPECT_FALSE(editor->signatureHTML().contains("script"));
    EXPECT_FALSE(editor->signatureHTML().contains("onclick"));
    EXPECT_FALSE(editor->signatureHTML().contains("iframe"));
    EXPECT_FALSE(editor->signatureHTML().contains("javascript"));
    EXPECT_TRUE(editor->signatureHTML().contains("<b>Example</b>"));
    EXPECT_EQ(editor->signature(), "Kim Example site");

    // Back in the formatted view, made afresh from the same content; a link
    // typed without its scheme goes in with https.
    editor->setEditsHTML(false);
    EXPECT_TRUE(editor->findChild<QToolButton *>("text-bold")->isEnabled());
    ASSERT_TRUE(pageReady(*editor));
    EXPECT_TRUE(inPage(*editor, "editorAPI.text()").toString().contains("Kim Example"));
    inPage(*editor, "(function(){var r=document.createRange();r.selectNodeContents(document.getElementById('editor'));"
                    "r.collapse(false);var s=getSelection();s.removeAllRanges();s.addRange(r);})()");
    editor->addLink("  example.org/about\t");
    ASSERT_TRUE(waitUntil([&] { return editor->signatureHTML().contains("https://example.org/about"); }, 5s))
        << editor->signatureHTML().toStdString();
    EXPECT_TRUE(editor->signature().contains("https://example.org/about"));
    EXPECT_FALSE(editor->signatureHTML().contains("javascript"));

    // Dropped files: the picture goes in as a data address, the text file is skipped.
    QTemporaryDir dir;
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(dir.filePath("logo.png")));
    QFile text(dir.filePath("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    EXPECT_EQ(editor->insertPictures({QUrl::fromLocalFile(dir.filePath("notes.txt")),
                                      QUrl::fromLocalFile(dir.filePath("logo.png"))}),
              1);
    ASSERT_TRUE(waitUntil([&] { return editor->signatureHTML().contains("data:image/png;base64,"); }, 5s))
        << editor->signatureHTML().toStdString();
    EXPECT_EQ(editor->signatureHTML().count("<img"), 1);
}

TEST(SignatureEditor, PicturesAndAddressesAreReadiedBeforeThePageSeesThem)
{
    // A picture wider than 2000 pixels is redrawn, still a PNG; a small one keeps its bytes.
    QImage wide(4000, 10, QImage::Format_ARGB32);
    wide.fill(Qt::blue);
    QByteArray png;
    QBuffer sink(&png);
    sink.open(QIODevice::WriteOnly);
    ASSERT_TRUE(wide.save(&sink, "PNG"));
    const auto address = SignatureEditor::pictureAddress(png);
    ASSERT_TRUE(address);
    ASSERT_TRUE(address->startsWith("data:image/png;base64,"));
    const QImage redrawn = QImage::fromData(QByteArray::fromBase64(address->mid(22).toLatin1()), "PNG");
    EXPECT_EQ(redrawn.width(), 2000);
    QImage small(40, 20, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray smallPNG;
    QBuffer smallSink(&smallPNG);
    smallSink.open(QIODevice::WriteOnly);
    ASSERT_TRUE(small.save(&smallSink, "PNG"));
    EXPECT_EQ(SignatureEditor::pictureAddress(smallPNG), "data:image/png;base64," + QString::fromLatin1(smallPNG.toBase64()));
    EXPECT_FALSE(SignatureEditor::pictureAddress("not a picture"));

    struct Case {
        const char *typed;
        std::optional<QString> address;
    };
    const Case cases[] = {{"  example.org/logo.png\t", "https://example.org/logo.png"},
                          {"http://example.org", "http://example.org"},
                          {"mailto:kim@example.org", "https://mailto:kim@example.org"},
                          {"   ", std::nullopt}};
    for (const Case &c : cases)
        EXPECT_EQ(SignatureEditor::confirmedAddress(c.typed), c.address) << c.typed;
}

namespace {

class OwnServerTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        MailAccount account = makeAccount("a", "kim@example.org");
        account.sendAs = QList<MailAddress>{MailAddress(QString(), "Kim@Other.example")};
        prefs->setMailAccounts({account});
        makeStore();
        store->directoryChanges().setAccounts({account});
        auto service = std::make_shared<ImapMailService>();
        service->outgoingTimeout = 10s;
        store->sessions().setService(service);
        smtp = std::make_unique<SmtpTestServer>(
            QJsonObject{{"mode", "tls"}, {"users", QJsonObject{{"Kim@Other.example", "right"}}}});
        QString error;
        ASSERT_TRUE(smtp->start(&error)) << error.toStdString();
    }
    void fill(OwnServerSheet &sheet, const QString &password)
    {
        sheet.findChild<QLineEdit *>("host")->setText("  127.0.0.1 ");
        sheet.findChild<QLineEdit *>("port")->setText(QString::number(smtp->port()));
        sheet.findChild<QLineEdit *>("password")->setText(password);
    }
    std::unique_ptr<SmtpTestServer> smtp;
};

} // namespace

TEST_F(OwnServerTest, TheServerIsCheckedWithAuthBeforeAnythingIsKept)
{
    {
        OwnServerSheet sheet(LibraryMail(store.get()).accounts, "a", "Kim@Other.example");
        EXPECT_FALSE(sheet.canSave()) << "a new server needs a password";
        fill(sheet, "wrong");
        EXPECT_EQ(sheet.findChild<QComboBox *>("security")->currentIndex(), 1) << "port other than 465 keeps STARTTLS";
        sheet.findChild<QComboBox *>("security")->setCurrentIndex(0);
        ASSERT_TRUE(sheet.canSave());
        sheet.save();
        ASSERT_TRUE(waitUntil([&] { return !sheet.isChecking(); }, 20s));
        EXPECT_TRUE(sheet.errorText().startsWith("The server didn't accept these settings: ")) << sheet.errorText().toStdString();
        EXPECT_FALSE(store->directory().account("a")->aliasOutgoing);
        EXPECT_TRUE(secrets->items().isEmpty());
        ASSERT_TRUE(waitUntil([&] { return smtp->auths().size() == 1; }, 5s)) << "the server was asked for real";

        sheet.findChild<QLineEdit *>("password")->setText("right");
        sheet.save();
        ASSERT_TRUE(waitUntil([&] { return !sheet.isChecking(); }, 20s));
        EXPECT_TRUE(sheet.errorText().isEmpty()) << sheet.errorText().toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return smtp->auths().size() == 2; }, 5s));
    EXPECT_EQ(smtp->auths().last().username, "Kim@Other.example") << "a blank username is the alias address";
    const auto kept = store->directory().account("a")->aliasOutgoing;
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->count("kim@other.example"), 1u);
    EXPECT_EQ(kept->at("kim@other.example").host, "127.0.0.1");
    EXPECT_EQ(secrets->items().value(SecretStore::aliasSMTPPasswordName("a", "kim@other.example")), "right");

    // Opened again: the stored server, Save without retyping the password, and Remove.
    OwnServerSheet again(LibraryMail(store.get()).accounts, "a", "kim@other.example");
    EXPECT_EQ(again.findChild<QLineEdit *>("host")->text(), "127.0.0.1");
    EXPECT_TRUE(again.canSave());
    again.remove();
    ASSERT_TRUE(waitUntil([&] { return !store->directory().account("a")->aliasOutgoing.has_value(); }, 5s));
    EXPECT_TRUE(waitUntil([&] { return secrets->items().isEmpty(); }, 5s));
}

TEST(RailPictures, AStoredPictureIsWhatTheRailShowsUntilRemoved)
{
    QTemporaryDir home;
    const QString id = QStringLiteral("../A B/1");
    // The rail reads under the application's folder, here a temporary one.
    const QString before = AppPaths::root();
    AppPaths::setRoot(home.path());
    QImage wide(300, 100, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    ASSERT_TRUE(RailPictures::store(id, wide));
    EXPECT_TRUE(RailPictures::path(id).startsWith(AppPaths::applicationSupport()));
    EXPECT_FALSE(QFileInfo(RailPictures::path(id)).fileName().contains(u'/'));
    const QPixmap shown = RailModel::railPicture(id);
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(128, 128));
    EXPECT_EQ(shown.toImage().pixelColor(64, 64), QColor(Qt::blue));
    EXPECT_EQ(shown.toImage().pixelColor(64, 5).alpha(), 0) << "kept whole, not stretched";
    RailPictures::remove(id);
    EXPECT_TRUE(RailModel::railPicture(id).isNull());
    EXPECT_FALSE(RailPictures::store(id, QImage()));
    AppPaths::setRoot(before);
}
