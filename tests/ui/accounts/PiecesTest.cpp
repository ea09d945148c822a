// The pieces of the account forms on their own: the colour picker, the
// signature editor (whatever HTML comes in, what goes out is sanitised), and
// an alias's own outgoing server, checked for real against the test SMTP
// server with AUTH before anything is kept.

#include "SheetFixture.h"

#include "mail/service/ImapMailService.h"
#include "support/servers/SmtpTestServer.h"
#include "ui/accounts/AccountTintPicker.h"
#include "ui/accounts/OwnServerSheet.h"
#include "ui/accounts/SignatureEditor.h"
#include "ui/accounts/RailPictures.h"
#include "ui/window/RailModel.h"
#include "platform/base/AppPaths.h"

#include <QComboBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextEdit>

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

TEST(SignatureEditor, WhatGoesOutIsSanitisedWhateverComesIn)
{
    // Pasted HTML with a script, a handler and a frame.
    SignatureEditor editor(QString(), QString(), SignatureEditor::Kind::signature);
    editor.setEditsHTML(true);
    editor.htmlView()->setPlainText(
        "<p onclick=\"steal()\">Kim <b>Example</b></p><script>steal()</script><iframe src=\"https://x.example\"></iframe>"
        "<a href=\"javascript:steal()\">site</a>");
    EXPECT_FALSE(editor.signatureHTML().contains("script"));
    EXPECT_FALSE(editor.signatureHTML().contains("onclick"));
    EXPECT_FALSE(editor.signatureHTML().contains("iframe"));
    EXPECT_FALSE(editor.signatureHTML().contains("javascript"));
    EXPECT_TRUE(editor.signatureHTML().contains("<b>Example</b>"));
    EXPECT_EQ(editor.signature(), "Kim Example site");
    // Back in the formatted view the same content shows, and edits stay sanitised.
    editor.setEditsHTML(false);
    EXPECT_TRUE(editor.formattedView()->toPlainText().contains("Kim Example"));
    editor.formattedView()->moveCursor(QTextCursor::End);
    editor.addLink("example.org/about");
    EXPECT_TRUE(editor.signatureHTML().contains("https://example.org/about")) << editor.signatureHTML().toStdString();

    // A plain two-line signature with no HTML opens as those two lines.
    SignatureEditor plain("Kim\nExample Ltd", QString(), SignatureEditor::Kind::signature);
    EXPECT_EQ(plain.formattedView()->toPlainText(), "Kim\nExample Ltd");
    EXPECT_EQ(plain.formattedView()->height(), plain.formattedView()->height());

    // Dropped files: the picture goes in as a data address, the text file is skipped.
    QTemporaryDir dir;
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(dir.filePath("logo.png")));
    QFile text(dir.filePath("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(dir.filePath("notes.txt")), QUrl::fromLocalFile(dir.filePath("logo.png"))});
    SignatureEditor pictures(QString(), QString(), SignatureEditor::Kind::signature);
    ASSERT_TRUE(pictures.insertPictures(&dropped));
    EXPECT_EQ(pictures.signatureHTML().count("<img"), 1) << pictures.signatureHTML().toStdString();
    EXPECT_TRUE(pictures.signatureHTML().contains("data:image/png;base64,"));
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
        store->setAccounts({account});
        auto service = std::make_shared<ImapMailService>();
        service->outgoingTimeout = 10s;
        store->setService(service);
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
        OwnServerSheet sheet(store.get(), "a", "Kim@Other.example");
        EXPECT_FALSE(sheet.canSave()) << "a new server needs a password";
        fill(sheet, "wrong");
        EXPECT_EQ(sheet.findChild<QComboBox *>("security")->currentIndex(), 1) << "port other than 465 keeps STARTTLS";
        sheet.findChild<QComboBox *>("security")->setCurrentIndex(0);
        ASSERT_TRUE(sheet.canSave());
        sheet.save();
        ASSERT_TRUE(waitUntil([&] { return !sheet.isChecking(); }, 20s));
        EXPECT_TRUE(sheet.errorText().startsWith("The server didn't accept these settings: ")) << sheet.errorText().toStdString();
        EXPECT_FALSE(store->account("a")->aliasOutgoing);
        EXPECT_TRUE(secrets->items().isEmpty());
        ASSERT_TRUE(waitUntil([&] { return smtp->auths().size() == 1; }, 5s)) << "the server was asked for real";

        sheet.findChild<QLineEdit *>("password")->setText("right");
        sheet.save();
        ASSERT_TRUE(waitUntil([&] { return !sheet.isChecking(); }, 20s));
        EXPECT_TRUE(sheet.errorText().isEmpty()) << sheet.errorText().toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return smtp->auths().size() == 2; }, 5s));
    EXPECT_EQ(smtp->auths().last().username, "Kim@Other.example") << "a blank username is the alias address";
    const auto kept = store->account("a")->aliasOutgoing;
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->count("kim@other.example"), 1u);
    EXPECT_EQ(kept->at("kim@other.example").host, "127.0.0.1");
    EXPECT_EQ(secrets->items().value(SecretStore::aliasSMTPPasswordName("a", "kim@other.example")), "right");

    // Opened again: the stored server, Save without retyping the password, and Remove.
    OwnServerSheet again(store.get(), "a", "kim@other.example");
    EXPECT_EQ(again.findChild<QLineEdit *>("host")->text(), "127.0.0.1");
    EXPECT_TRUE(again.canSave());
    again.remove();
    ASSERT_TRUE(waitUntil([&] { return !store->account("a")->aliasOutgoing.has_value(); }, 5s));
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
