// Renders the account sheet's steps to <build>/gallery, light and dark, for
// people to look at: the provider grid, the sheet while detection runs, the
// servers waiting for confirmation, a sign-in error, the server settings,
// the signature editor and the colour picker. Nothing is compared.

#include "SheetFixture.h"

#include "core/PaletteChoices.h"
#include "support/Gallery.h"
#include "support/WebFrames.h"
#include "ui/accounts/AccountTintPicker.h"
#include "ui/accounts/SignatureEditor.h"
#include "ui/compose/editor/RichTextEditorController.h"
#include "ui/compose/editor/EditorWebView.h"
#include "ui/compose/editor/RichTextEditor.h"

#include <QApplication>
#include <QFileInfo>
#include <QVBoxLayout>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

QPalette accountsPaletteFor(bool light)
{
    // The sheets sit on a lighter dark ground than the window's, and show placeholders.
    QPalette p = galleryPalette(light);
    if (!light) {
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
            p.setColor(role, QColor(30, 30, 30));
    }
    p.setColor(QPalette::PlaceholderText, light ? QColor(150, 150, 150) : QColor(120, 120, 120));
    return p;
}

class AccountsGalleryTest : public SheetTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        SheetTest::SetUp();
        saved = QApplication::palette();
        QApplication::setPalette(accountsPaletteFor(GetParam()));
        PaletteChoices::current().update(*prefs, GetParam() ? ColorScheme::light : ColorScheme::dark);
    }
    void TearDown() override
    {
        sheet.reset();
        PaletteChoices::current().update(*prefs, ColorScheme::dark);
        QApplication::setPalette(saved);
        SheetTest::TearDown();
    }
    void shoot(QWidget *w, const QString &name)
    {
        ASSERT_TRUE(waitPastPostedEvents()); // laid out
        const QString path = renderToGallery(w, "accounts-" + name + (GetParam() ? "-light" : "-dark"));
        EXPECT_TRUE(QFileInfo::exists(path)) << name.toStdString();
    }
    QPalette saved;
};

} // namespace

TEST_P(AccountsGalleryTest, TheSheetsSteps)
{
    open();
    shoot(sheet.get(), "provider-grid");

    // During detection: lookups that take a while.
    // Each service's own record: IMAP over TLS on 993, submission on 587.
    sheet->detector.lookups.serviceRecords = [](QString name, CancellationToken) -> QCoro::Task<QList<AccountDetection::ServiceRecord>> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(400));
        if (name.startsWith(QStringLiteral("_imaps.")))
            co_return QList<AccountDetection::ServiceRecord>{{0, 0, 993, QStringLiteral("mail.hostingco.example")}};
        if (name.startsWith(QStringLiteral("_submission.")))
            co_return QList<AccountDetection::ServiceRecord>{{0, 0, 587, QStringLiteral("smtp.hostingco.example")}};
        co_return QList<AccountDetection::ServiceRecord>{};
    };
    choose(MailProvider::other);
    type("address", "kim@smallbiz.example");
    click("detect");
    shoot(sheet.get(), "detecting");
    ASSERT_TRUE(settle());
    type("password", "secret");
    shoot(sheet.get(), "servers-to-confirm");
    click("useServers");
    shoot(sheet.get(), "server-settings");

    // A sign-in error (this store has no mail service).
    click("main");
    ASSERT_TRUE(settle());
    shoot(sheet.get(), "sign-in-error");

    // A provider form with its steps.
    open();
    choose(MailProvider::yahoo);
    type("address", "kim@yahoo.com");
    shoot(sheet.get(), "yahoo-form");

    // The edit form with the signature editor.
    MailAccount account = makeAccount("e", "kim@example.org");
    account.server.host = "imap.example.org";
    account.server.port = 993;
    account.signature = "Kim Example\nExample Ltd";
    account.signatureHTML = "<div><b>Kim Example</b></div><div><a href=\"https://example.org\">Example Ltd</a></div>";
    open(account);
    auto *signature = sheet->findChild<SignatureEditor *>("signatureEditor");
    ASSERT_TRUE(signature);
    if (auto *scroll = sheet->findChild<QScrollArea *>())
        scroll->ensureWidgetVisible(signature);
    ASSERT_TRUE(waitUntil([&] { return signature->formattedView() && signature->formattedView()->isLoaded(); }, 30s));
    ASSERT_TRUE(waitFrameDrawn(signature->formattedView()->webView()));
    shoot(sheet.get(), "edit-signature");

    // The signature editor on its own, formatted and as HTML.
    QWidget holder;
    auto *layout = new QVBoxLayout(&holder);
    auto *editor = new SignatureEditor(account.signature.value_or(QString()), account.signatureHTML.value_or(QString()), SignatureEditor::Kind::signature, &holder);
    layout->addWidget(editor);
    holder.resize(420, 190);
    holder.show();
    ASSERT_TRUE(waitUntil([&] { return editor->formattedView() && editor->formattedView()->isLoaded(); }, 30s));
    ASSERT_TRUE(waitFrameDrawn(editor->formattedView()->webView()));
    shoot(&holder, "signature-editor");
    editor->setEditsHTML(true);
    shoot(&holder, "signature-editor-html");

    AccountTintPicker picker;
    picker.setAddress("kim@example.org");
    picker.resize(260, 28);
    shoot(&picker, "colour-picker");
}

INSTANTIATE_TEST_SUITE_P(Looks, AccountsGalleryTest, ::testing::Bool());
