// The account sheet's steps and rules without mail servers: the provider
// grid, what each provider offers with and without the build's client ids,
// when Connect may run, the "Also send as" check, server detection and its
// entry points, ports and security, editing, and a failed sign-in.

#include "SheetFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include "ui/accounts/AccountTintPicker.h"
#include "ui/accounts/ProviderGrid.h"

#include <QComboBox>
#include <QWheelEvent>

using namespace qb;
using namespace qb::test;

namespace {

AccountSheetConfig withIDs(bool google, bool microsoft)
{
    AccountSheetConfig c;
    if (google)
        c.googleClientID = QStringLiteral("google-client.apps.example");
    if (microsoft)
        c.microsoftClientID = QStringLiteral("ms-client");
    return c;
}

} // namespace

TEST_F(SheetTest, ANewSheetStartsOnTheProviderGridWithOnlyCancel)
{
    open();
    EXPECT_EQ(sheet->step(), AccountSheet::Step::providerChoice);
    EXPECT_FALSE(mainShown());
    EXPECT_EQ(sheet->size(), QSize(460, 700));
    const auto *grid = sheet->findChild<ProviderGrid *>();
    ASSERT_TRUE(grid);
    QList<MailProvider> order;
    for (const ProviderCard *card : grid->cards()) {
        order.append(card->provider());
        EXPECT_EQ(card->height(), 88);
    }
    EXPECT_EQ(order, MailProvider::allCases());
    // Three to a row.
    EXPECT_EQ(grid->cards()[0]->y(), grid->cards()[2]->y());
    EXPECT_LT(grid->cards()[2]->y(), grid->cards()[3]->y());
    // Without a Microsoft client id the grid says so.
    EXPECT_TRUE(find<QWidget>("outlookNote"));
    EXPECT_TRUE(find<QLabel>("gridFootnote")->text().startsWith("These providers"));

    choose(MailProvider::other);
    EXPECT_EQ(sheet->step(), AccountSheet::Step::providerForm);
    EXPECT_EQ(find<QLabel>("title")->text(), "Add an IMAP Account");
    EXPECT_EQ(sheet->size(), QSize(460, 700));
}

// What each provider offers, by the client ids the build has.
TEST_F(SheetTest, BrowserSignInIsOfferedOnlyWithTheBuildsClientIDs)
{
    struct Case {
        MailProvider provider;
        bool google, microsoft;
        bool connectShown, passwordShown;
        const char *browserButton;   // the sign-in button, or null
        const char *noteContains;    // a text of the note under the identity rows
    };
    const Case cases[] = {
        {MailProvider::gmail, false, false, true, true, nullptr, "can't sign in to Google through the browser"},
        {MailProvider::gmail, true, false, false, false, "google", nullptr},
        {MailProvider::outlook, false, false, true, false, nullptr, "can't sign in to Outlook.com"},
        {MailProvider::outlook, false, true, false, false, "microsoft", "Email is optional"},
        {MailProvider::yahoo, true, true, true, true, nullptr, "Account Security"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.provider.rawValue().toStdString() + (c.google ? " google" : "") + (c.microsoft ? " ms" : ""));
        open(std::nullopt, withIDs(c.google, c.microsoft));
        choose(c.provider);
        EXPECT_EQ(mainShown(), c.connectShown);
        EXPECT_EQ(field("password") != nullptr, c.passwordShown);
        if (c.browserButton) {
            EXPECT_TRUE(find<QAbstractButton>(c.browserButton));
        }
        EXPECT_FALSE(find<QAbstractButton>(c.provider == MailProvider::gmail ? "microsoft" : "google"));
        if (c.noteContains) {
            bool found = false;
            for (const QLabel *l : sheet->findChildren<QLabel *>())
                found = found || (l->isVisibleTo(sheet.get()) && l->text().contains(c.noteContains));
            EXPECT_TRUE(found) << c.noteContains;
        }
        if (c.provider == MailProvider::outlook && !c.microsoft) {
            type("address", "kim@outlook.com");
            EXPECT_FALSE(mainEnabled()) << "Outlook has no way in without Microsoft sign-in";
        }
    }
    // Choosing an app password instead of Google brings the password row and Connect.
    open(std::nullopt, withIDs(true, false));
    choose(MailProvider::gmail);
    click("useAppPassword");
    EXPECT_TRUE(mainShown());
    ASSERT_TRUE(field("password"));
    EXPECT_FALSE(find<QAbstractButton>("google"));
}

TEST_F(SheetTest, ConnectWaitsForACompleteDraftAndAPasswordAndGoingBackKeepsIt)
{
    open(std::nullopt, withIDs(false, true));
    choose(MailProvider::other);
    EXPECT_FALSE(mainEnabled());
    type("address", "kim@example.org");
    type("host", "imap.example.org");
    EXPECT_FALSE(mainEnabled()) << "no password yet";
    type("password", "secret");
    EXPECT_TRUE(mainEnabled());
    // The outgoing server follows the incoming one until typed.
    EXPECT_EQ(field("outgoingHost")->placeholderText(), "smtp.example.org");
    EXPECT_EQ(field("username")->placeholderText(), "kim@example.org");

    // A Microsoft consumer address under another provider stops Connect and says why.
    clear("address");
    type("address", "kim@hotmail.com");
    EXPECT_TRUE(sheet->microsoftAddressOnOtherProvider());
    EXPECT_FALSE(mainEnabled());
    EXPECT_TRUE(find<QAbstractButton>("switchToOutlook"));

    clear("address");
    type("address", "kim@example.org");
    click("back");
    EXPECT_EQ(sheet->step(), AccountSheet::Step::providerChoice);
    choose(MailProvider::other);
    EXPECT_EQ(field("address")->text(), "kim@example.org");
    EXPECT_EQ(field("host")->text(), "imap.example.org");
}

TEST_F(SheetTest, AnAddressLessSendAsLineStopsConnectUntilItIsFixed)
{
    open();
    choose(MailProvider::other);
    type("address", "kim@example.org");
    type("host", "127.0.0.1");
    type("password", "secret");
    click("showSendAs");
    auto *lines = find<QPlainTextEdit>("sendAs");
    ASSERT_TRUE(lines);
    lines->setFocus();
    QTest::keyClicks(lines, "Sales Team, billing");
    click("main");
    EXPECT_TRUE(errorText().startsWith(QString::fromUtf8("Also send as has no email address in “Sales Team”, “billing”")))
        << errorText().toStdString();
    EXPECT_FALSE(sheet->isConnecting());
    EXPECT_TRUE(store->directory().accounts().isEmpty());
    // Fixing the lines clears the message with no further click.
    lines->selectAll();
    QTest::keyClicks(lines, "Sales <sales@example.org>");
    QCoreApplication::processEvents();
    EXPECT_FALSE(sheet->error());
}

TEST_F(SheetTest, AFailedSignInShowsWhyKeepsTheFormAndKeepsNothing)
{
    // The store has no mail service: every sign-in fails.
    open();
    choose(MailProvider::other);
    type("address", "kim@example.org");
    type("host", "imap.example.org");
    type("password", "secret");
    click("main");
    ASSERT_TRUE(settle());
    EXPECT_TRUE(sheet->error());
    EXPECT_FALSE(errorText().isEmpty());
    EXPECT_EQ(sheet->step(), AccountSheet::Step::providerForm);
    EXPECT_EQ(field("address")->text(), "kim@example.org");
    EXPECT_TRUE(store->directory().accounts().isEmpty());
    EXPECT_TRUE(secrets->items().isEmpty());
}

TEST_F(SheetTest, DetectionRunsOncePerDomainFromTheAddressAndDropsStaleResults)
{
    open();
    choose(MailProvider::other);
    // A known provider's domain answers at once, without lookups, and switches the provider.
    type("address", "kim@gmail.com");
    click("detect");
    ASSERT_TRUE(settle());
    EXPECT_EQ(*lookups, 0);
    EXPECT_EQ(sheet->chosen(), MailProvider(MailProvider::gmail));
    ASSERT_TRUE(sheet->detectionNote());
    EXPECT_TRUE(sheet->detectionNote()->found);

    // A domain that nothing knows: the not-found note, and the servers open.
    open();
    choose(MailProvider::other);
    type("address", "kim@nowhere.example");
    QTest::keyClick(field("address"), Qt::Key_Return);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(sheet->detectionNote());
    EXPECT_FALSE(sheet->detectionNote()->found);
    EXPECT_EQ(sheet->detectionNote()->text, AccountDetection::notFoundText("nowhere.example"));
    EXPECT_TRUE(sheet->showsServers());
    int asked = *lookups;
    EXPECT_GT(asked, 0);
    // Leaving the field again with the same domain detects nothing more.
    QTest::keyClick(field("address"), Qt::Key_Return);
    ASSERT_TRUE(settle());
    EXPECT_EQ(*lookups, asked);
    // Another domain within the same form: the note goes as the domain changes.
    type("address", "x");
    EXPECT_FALSE(sheet->detectionNote());
    // A typed incoming server keeps automatic detection away; the button still works.
    type("host", "mail.elsewhere.example");
    ASSERT_TRUE(settle());
    asked = *lookups;
    clear("address");
    type("address", "kim@elsewhere.example");
    QTest::keyClick(field("address"), Qt::Key_Return);
    ASSERT_TRUE(settle());
    EXPECT_EQ(*lookups, asked);
    click("detect");
    ASSERT_TRUE(settle());
    EXPECT_GT(*lookups, asked);
}

TEST_F(SheetTest, GoingBackWhileDetectingDropsTheResult)
{
    open();
    choose(MailProvider::other);
    // Lookups that take their time and then name a server.
    auto answer = std::make_shared<bool>(false);
    sheet->detector.lookups.serviceRecords = [answer](QString, CancellationToken) -> QCoro::Task<QList<AccountDetection::ServiceRecord>> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(300));
        co_return QList<AccountDetection::ServiceRecord>{{0, 0, 993, QStringLiteral("imap.provider.example")}};
    };
    type("address", "kim@slow.example");
    click("detect");
    EXPECT_TRUE(sheet->isDetecting());
    EXPECT_FALSE(mainEnabled());
    click("back");
    ASSERT_TRUE(settle());
    EXPECT_TRUE(sheet->draft().host.isEmpty());
    EXPECT_FALSE(sheet->detectionNote());
}

TEST_F(SheetTest, APortPicksItsSecurityUntilChosenByHand)
{
    open();
    choose(MailProvider::other);
    // The port counts once it is entered (Return or leaving the field), not at each digit.
    clear("port");
    type("port", "143");
    QTest::keyClick(field("port"), Qt::Key_Return);
    EXPECT_EQ(sheet->draft().port, 143);
    EXPECT_EQ(sheet->draft().security, MailAccount::Security::startTLS);
    clear("outgoingPort");
    type("outgoingPort", "465");
    QTest::keyClick(field("outgoingPort"), Qt::Key_Return);
    EXPECT_EQ(sheet->draft().outgoingSecurity, MailAccount::Security::tls);
    clear("outgoingPort");
    type("outgoingPort", "2525");
    QTest::keyClick(field("outgoingPort"), Qt::Key_Return);
    EXPECT_EQ(sheet->draft().outgoingPort, 2525);
    EXPECT_EQ(sheet->draft().outgoingSecurity, MailAccount::Security::tls) << "an unknown port keeps the choice";
    auto *security = find<QComboBox>("portSecurity");
    ASSERT_TRUE(security);
    EXPECT_EQ(security->currentText(), "STARTTLS");
}

TEST_F(SheetTest, ScrollingPastASecurityChoiceLeavesItAlone)
{
    open();
    choose(MailProvider::other);
    auto *security = find<QComboBox>("portSecurity");
    ASSERT_TRUE(security);
    const auto before = sheet->draft().security;
    auto wheel = [&] {
        const QPointF at(security->width() / 2.0, security->height() / 2.0);
        QWheelEvent event(at, security->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(security, &event);
        QCoreApplication::processEvents();
    };
    field("address")->setFocus();
    wheel();
    EXPECT_EQ(sheet->draft().security, before) << "the wheel scrolls the form, not the choice";
    security->setFocus();
    if (security->hasFocus()) {
        wheel();
        EXPECT_NE(sheet->draft().security, before) << "once chosen into, the wheel changes it";
    }
}

TEST_F(SheetTest, EditingOpensOnTheEditFormAndSavesWithoutANewPassword)
{
    MailAccount account = makeAccount("e", "kim@example.org");
    account.server.host = "imap.example.org";
    account.server.port = 993;
    open(account);
    EXPECT_EQ(sheet->step(), AccountSheet::Step::edit);
    EXPECT_EQ(find<QLabel>("title")->text(), "Edit Account");
    EXPECT_EQ(sheet->mainButton()->text(), "Save");
    EXPECT_TRUE(mainEnabled()) << "the stored password is kept";
    EXPECT_FALSE(field("address")->isEnabled());
    EXPECT_EQ(field("password")->placeholderText(), "Unchanged");
    EXPECT_TRUE(find<QWidget>("signatureEditor"));
    EXPECT_TRUE(find<QPlainTextEdit>("sendAs"));
    EXPECT_TRUE(sheet->findChild<QWidget *>("folderRoles"));
}

TEST_F(SheetTest, EditingOffersTheAddressesTheAccountSentFromOnceEach)
{
    standardAccounts();
    const QString own = store->directory().account("a")->address;
    put({makeMessage("a/Sent", 1, "a", 0, [](MailMessageFields &f) { f.from = MailAddress("Ann Sales", "sales@work.example"); }),
         makeMessage("a/Sent", 2, "a", 0, [&](MailMessageFields &f) { f.from = MailAddress("Ann", own); })});
    MailAccount account = *store->directory().account("a");
    account.server.host = "imap.work.example";
    account.server.port = 993;
    open(account);
    auto *found = find<QWidget>("sendAsSuggestions");
    ASSERT_TRUE(found);
    const auto buttons = found->findChildren<QAbstractButton *>();
    ASSERT_EQ(buttons.size(), 1) << "the account's own address is no suggestion";
    EXPECT_EQ(buttons[0]->text(), "+ sales@work.example");
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet->draft().sendAs.contains("sales@work.example"));
    EXPECT_FALSE(found->isVisibleTo(sheet.get())) << "an address already listed isn't offered again";
}

TEST_F(SheetTest, ZohoFollowsTheRegionOfTheAddressAndOfThePicker)
{
    open();
    choose(MailProvider::zoho);
    auto *region = find<QComboBox>("region");
    ASSERT_TRUE(region);
    EXPECT_EQ(region->count(), 6);
    EXPECT_EQ(region->currentText(), ZohoRegion(ZohoRegion::global).title());
    const int port = sheet->draft().port;
    const int outgoingPort = sheet->draft().outgoingPort;

    // An address at a regional domain moves the picker and both hosts at once.
    type("address", "kim@zohomail.eu");
    EXPECT_EQ(sheet->draft().zohoRegion, ZohoRegion::europe);
    EXPECT_EQ(region->currentText(), ZohoRegion(ZohoRegion::europe).title());
    EXPECT_EQ(sheet->draft().host, "imap.zoho.eu");
    EXPECT_EQ(sheet->draft().outgoingHost, "smtp.zoho.eu");
    // One at the global domain, or elsewhere, leaves them as they are.
    clear("address");
    type("address", "kim@zoho.com");
    EXPECT_EQ(sheet->draft().zohoRegion, ZohoRegion::europe);
    EXPECT_EQ(sheet->draft().host, "imap.zoho.eu");

    // The picker rewrites the hosts, never the ports.
    const int india = region->findData(ZohoRegion(ZohoRegion::india).rawValue());
    ASSERT_GE(india, 0);
    region->setCurrentIndex(india);
    Q_EMIT region->activated(india);
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->draft().zohoRegion, ZohoRegion::india);
    EXPECT_EQ(sheet->draft().host, "imap.zoho.in");
    EXPECT_EQ(sheet->draft().outgoingHost, "smtp.zoho.in");
    EXPECT_EQ(sheet->draft().port, port);
    EXPECT_EQ(sheet->draft().outgoingPort, outgoingPort);

    // Editing a Zoho account shows no picker.
    MailAccount account = makeAccount("z", "kim@zohomail.in");
    account.server.host = "imap.zoho.in";
    open(account);
    EXPECT_FALSE(find<QComboBox>("region"));
}

TEST_F(SheetTest, ANoteUnderTheAddressShowsAllItsLines)
{
    // Asked for by the button, and by leaving the address field as a person
    // does (Return ends the editing as leaving it does), in a window short
    // enough for the form to scroll.
    for (const bool byButton : {true, false}) {
        SCOPED_TRACE(byButton ? "button" : "return");
        open();
        sheet->resize(460, 640);
        choose(MailProvider::other);
        type("address", "ann@try.example");
        if (byButton)
            click("detect");
        else
            QTest::keyClick(field("address"), Qt::Key_Return);
        ASSERT_TRUE(settle());
        auto *status = find<QLabel>("detectionStatus");
        ASSERT_TRUE(status);
        ASSERT_TRUE(status->text().startsWith("Couldn't find the settings for try.example")) << status->text().toStdString();
        // Let the layouts settle, as a window does before it paints.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        // Visible, not just tall: a parent that stays short clips it.
        EXPECT_GE(status->visibleRegion().boundingRect().height(), status->heightForWidth(status->width()))
            << "the note is cut off";
    }
}

// The form holds still under the pointer: the note that detection leaves
// under the address takes room kept for it, so no field below it moves.
TEST_F(SheetTest, TheDetectionNoteTakesRoomKeptForItAndNothingBelowMoves)
{
    open();
    sheet->resize(460, 720);
    choose(MailProvider::other);
    type("address", "ann@try.example");
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QWidget *row = find<QWidget>("detectionRow");
    ASSERT_TRUE(row);
    const int rowTop = row->mapTo(sheet.get(), QPoint(0, 0)).y();
    QHash<QLineEdit *, QPoint> below;
    for (QLineEdit *f : sheet->findChildren<QLineEdit *>())
        if (f->isVisibleTo(sheet.get()) && f->mapTo(sheet.get(), QPoint(0, 0)).y() > rowTop)
            below.insert(f, f->mapTo(sheet.get(), QPoint(0, 0)));
    ASSERT_FALSE(below.isEmpty());

    click("detect");
    ASSERT_TRUE(settle());
    ASSERT_TRUE(sheet->detectionNote());
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    for (auto it = below.cbegin(); it != below.cend(); ++it)
        EXPECT_EQ(it.key()->mapTo(sheet.get(), QPoint(0, 0)), it.value()) << it.key()->objectName().toStdString();
}

// A new account's colour, until one is chosen, is the one it will show beside
// the accounts there already: not theirs when its address would give it theirs.
TEST_F(SheetTest, ANewAccountIsOfferedAColourTheOthersDontShow)
{
    const QString first = QStringLiteral("ann@example.com");
    QString second;
    for (int i = 0; second.isEmpty(); ++i)
        if (const QString a = QStringLiteral("u%1@example.com").arg(i); MailLabel::automaticTint(a) == MailLabel::automaticTint(first))
            second = a;
    store->directoryChanges().setAccounts({makeAccount("a", first)});
    const MailLabel::Tint taken = shownAccountTint(store->directory().accounts().first(), store->directory().accounts());
    open();
    choose(MailProvider::other);
    type("address", second);
    auto *picker = find<AccountTintPicker>("tint");
    ASSERT_TRUE(picker);
    EXPECT_NE(picker->effectiveTint(), taken);
    // What it shows is what the account gets once added after the first.
    MailAccount added = makeAccount("b", second);
    EXPECT_EQ(picker->effectiveTint(), shownAccountTint(added, {store->directory().accounts().first(), added}));
}

// A sheet destroyed while its address field has the keyboard (the app
// quitting with it open) goes without running detection in its remains.
TEST_F(SheetTest, ASheetGoesQuietlyWithTheKeyboardInItsAddressField)
{
    open();
    choose(MailProvider::other);
    type("address", "kim@example.org");
    ASSERT_TRUE(field("address")->hasFocus());
    sheet.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(*lookups, 0) << "no detection started for a sheet that is gone";
}
