// Adding an IMAP account in the real sheet against the test Dovecot and SMTP
// server, as a user does it: typing the address, detection naming servers
// outside the address's domain (held back until confirmed), the sign-in
// check, and the save; the account's folders then sync. A wrong password,
// an unreachable server and a certificate nobody trusts each end in a clear
// message and keep nothing.

#include "SheetFixture.h"
#include "mail/store/StoreDirectory.h"

#include "mail/imap/ImapMailSession.h"
#include "mail/service/ImapMailService.h"
#include "SessionTestSupport.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoredMessages.h"
#include "support/servers/SmtpTestServer.h"
#include "ui/accounts/SignatureEditor.h"

#include <QPlainTextEdit>

#include <QDirIterator>
#include <QFile>
#include <QTcpServer>
#include <QTextEdit>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

class SheetDovecotTest : public SheetTest {
protected:
    void SetUp() override
    {
        SheetTest::SetUp();
        if (!dovecot.isRunning())
            GTEST_FAIL() << "Dovecot did not start: " << dovecot.error().toStdString();
        service = std::make_shared<ImapMailService>();
        service->timeout = 10s;
        service->outgoingTimeout = 10s;
        service->makers.imap = ImapMailSession::maker();
        // A record of its own, as the application hands its service one:
        // the sheet's detection must record into it.
        service->hostConfirmations = std::make_shared<HostConfirmations>();
        store->sessions().setService(service);
        user = dovecot.addUser(QStringLiteral("sheet"));
        password = DovecotServer::password(user);
        smtp = std::make_unique<SmtpTestServer>(QJsonObject{{"mode", "tls"}, {"users", QJsonObject{{user, password}}}});
        QString error;
        ASSERT_TRUE(smtp->start(&error)) << error.toStdString();
    }
    void TearDown() override
    {
        sheet.reset();
        store.reset();
        smtp.reset();
        SheetTest::TearDown();
    }
    // Service records of the domain naming the test servers, outside the domain.
    void recordsNameTheTestServers(const QString &host = QStringLiteral("127.0.0.1"))
    {
        const int imapPort = dovecot.tlsPort();
        const int smtpPort = smtp->port();
        sheet->detector.lookups.serviceRecords =
            [=](QString name, CancellationToken) -> QCoro::Task<QList<AccountDetection::ServiceRecord>> {
            if (name.startsWith(u"_imaps."))
                co_return QList<AccountDetection::ServiceRecord>{{0, 0, imapPort, host}};
            if (name.startsWith(u"_submissions."))
                co_return QList<AccountDetection::ServiceRecord>{{0, 0, smtpPort, host}};
            co_return {};
        };
    }
    // The form up to Connect: address (detected on leaving the field), confirmation, username, password.
    void fillIn(const QString &typedPassword)
    {
        choose(MailProvider::other);
        type("address", address());
        QTest::keyClick(field("address"), Qt::Key_Return);
        ASSERT_TRUE(settle());
        type("username", user);
        type("password", typedPassword);
        type("name", "Kim Example");
    }
    QString address() const { return user + QStringLiteral("@dove.example"); }
    // Nothing of the account stays: no account, no folders, no secret.
    void expectNothingKept()
    {
        EXPECT_TRUE(store->directory().accounts().isEmpty());
        EXPECT_TRUE(prefs->mailAccounts().isEmpty());
        EXPECT_TRUE(secrets->items().isEmpty());
        EXPECT_EQ(sheet->step(), AccountSheet::Step::providerForm);
    }
    // No file under the test's folders holds the password (settings, caches, logs).
    bool anyFileHolds(const QByteArray &secret) const
    {
        QDirIterator it(root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(secret))
                return true;
        }
        return false;
    }

    DovecotServer &dovecot = DovecotServer::shared();
    std::shared_ptr<ImapMailService> service;
    std::unique_ptr<SmtpTestServer> smtp;
    QString user;
    QString password;
};

} // namespace

TEST_F(SheetDovecotTest, AnAccountAddedByAddressAndPasswordAppearsAndItsFoldersSync)
{
    auto other = otherClient(dovecot, user);
    appendAll(*other, QStringLiteral("INBOX"), {plainMessage("Welcome aboard", "team@dove.example")});
    open();
    recordsNameTheTestServers();
    fillIn(password);

    // Only DNS named the servers, outside the address's domain: they wait for the user.
    ASSERT_TRUE(sheet->detectionNote());
    EXPECT_TRUE(sheet->detectionNote()->found);
    EXPECT_EQ(sheet->draft().host, "127.0.0.1");
    EXPECT_EQ(sheet->serversToConfirm(), QStringList{"127.0.0.1"});
    EXPECT_TRUE(find<QWidget>("confirmServers"));
    EXPECT_FALSE(mainEnabled()) << "no password goes to unconfirmed servers";
    click("useServers");
    EXPECT_TRUE(sheet->serversToConfirm().isEmpty());
    ASSERT_TRUE(mainEnabled());

    click("main");
    EXPECT_TRUE(sheet->isConnecting());
    EXPECT_TRUE(secrets->items().isEmpty()) << "nothing is kept before the sign-in check passed";
    ASSERT_TRUE(settle(40s));
    ASSERT_FALSE(sheet->error()) << errorText().toStdString();
    ASSERT_EQ(sheet->step(), AccountSheet::Step::signatureOffer);
    ASSERT_EQ(store->directory().accounts().size(), 1);
    const MailAccount added = store->directory().accounts().first();
    EXPECT_EQ(added.address, address());
    EXPECT_EQ(added.name, "Kim Example");
    EXPECT_EQ(prefs->mailAccounts().size(), 1);
    EXPECT_EQ(secrets->items().value("imap-password." + added.id), password);
    EXPECT_EQ(secrets->items().size(), 1);
    EXPECT_EQ(find<QLabel>("title")->text(), "Kim Example is connected");
    EXPECT_FALSE(mainEnabled()) << "Save Signature waits for a signature";

    // Its folders sync: the inbox and its message arrive.
    ASSERT_TRUE(waitUntil([&] { return store->directory().roleFolder(MailFolder::Role::inbox, added.id).has_value(); }, 20s));
    const QString inbox = store->directory().roleFolder(MailFolder::Role::inbox, added.id)->id();
    const auto hasWelcome = [&] {
        bool found = false;
        store->storedMessages().forEach([&](MailStore::Slot, const MailMessage &m) {
            found = found || (m->subject == u"Welcome aboard" && m->folderID == inbox);
        });
        return found;
    };
    EXPECT_TRUE(waitUntil(hasWelcome, 20s));
    // The SMTP server was asked for real during the check.
    EXPECT_TRUE(waitUntil([&] { return !smtp->auths().isEmpty(); }, 5s));
    EXPECT_EQ(smtp->auths().first().username, user);
    EXPECT_FALSE(anyFileHolds(password.toUtf8()));

    // The signature offer: what is typed goes to the account.
    auto *editor = sheet->findChild<SignatureEditor *>("signatureEditor");
    ASSERT_TRUE(editor);
    editor->setEditsHTML(true);
    editor->htmlView()->setFocus();
    QTest::keyClicks(editor->htmlView(), "Kim, Dove Example");
    ASSERT_TRUE(mainEnabled());
    click("main");
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(store->directory().account(added.id)->signature, "Kim, Dove Example");

    // Editing: a wrong new password is refused and the stored one stays;
    // a new name alone is saved.
    open(*store->directory().account(added.id));
    type("password", "nope");
    click("main");
    ASSERT_TRUE(settle(40s));
    EXPECT_TRUE(sheet->error());
    EXPECT_EQ(secrets->items().value("imap-password." + added.id), password);
    clear("password");
    clear("label");
    type("label", "Dove");
    click("main");
    ASSERT_TRUE(settle(40s));
    ASSERT_FALSE(sheet->error()) << errorText().toStdString();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(store->directory().account(added.id)->label, "Dove");
    EXPECT_EQ(secrets->items().value("imap-password." + added.id), password);
}

TEST_F(SheetDovecotTest, WrongPasswordUnreachableServerAndUntrustedCertificateKeepNothing)
{
    // A port nobody listens on.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    struct Case {
        const char *what;
        QString host;     // as the SRV records name it
        int port;         // incoming port, 0: Dovecot's
        QString typed;    // the password typed
        QString says;     // a piece of the message
    };
    const Case cases[] = {
        {"wrong password", QStringLiteral("127.0.0.1"), 0, QStringLiteral("not-the-password"), QString()},
        {"unreachable", QStringLiteral("127.0.0.1"), closedPort, password, QString()},
        // Not written as a loopback address, so the certificate is checked like any server's.
        {"untrusted certificate", QStringLiteral("127.1"), 0, password, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        open();
        recordsNameTheTestServers(c.host);
        fillIn(c.typed);
        click("useServers");
        if (c.port) {
            clear("port");
            type("port", QString::number(c.port));
        }
        click("main");
        ASSERT_TRUE(settle(40s));
        ASSERT_TRUE(sheet->error());
        EXPECT_FALSE(errorText().trimmed().isEmpty());
        std::cout << "  " << c.what << ": " << errorText().toStdString() << "\n";
        expectNothingKept();
        EXPECT_FALSE(anyFileHolds(c.typed.toUtf8()));
    }
}
