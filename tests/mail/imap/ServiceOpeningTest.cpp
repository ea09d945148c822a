// The mail service opening real IMAP sessions against Dovecot, with a
// password and with XOAUTH2 through the token endpoint, as the application
// wires it.

#include "SessionTestSupport.h"
#include "mail/database/RemoteIDStore.h"
#include "mail/model/MailErrors.h"
#include "mail/service/ImapMailService.h"
#include "mail/service/OAuthAccessTokens.h"
#include "mail/service/ServiceTestSupport.h"

#include <QTemporaryDir>

using namespace qb;
using namespace qb::test;

namespace {

// Fixture that wires an ImapMailService to the shared Dovecot and to a local web server answering
// as the token endpoint. Each test builds an account, asks the service for a session, and checks
// either that it works or how the failure is classified.
class ServiceOpeningTest : public SharedDovecotTest {
protected:
    // Reads web while constructing addresses, so web has to stay declared above addresses.
    ServiceOpeningTest() : addresses(tokenEndpointsOn(web)) {}

    void SetUp() override
    {
        SharedDovecotTest::SetUp();
        user = dovecot.addUser("opening");
        service.googleClientID = "google-client";
        service.googleTokens = std::make_shared<OAuthAccessTokens>(std::make_shared<URLSessionHTTPClient>());
        service.remoteIDs = std::make_shared<RemoteIDStore>(dir.path() + "/remote-ids.sqlite");
        // The Google account is to be opened over IMAP as well, so this answers no.
        service.usesGmailAPI = [] { return false; };
        service.timeout = 10s;
        service.makers.imap = ImapMailSession::maker();
        // The token is minted for user when the request arrives, and the request's content is
        // ignored, so any refresh token gets a valid answer.
        web.on("/token", [this](const LocalWebServer::Request &) {
            const QString token = dovecot.oauthToken(user);
            return LocalWebServer::Answer{200, QStringLiteral(R"({"access_token":"%1","expires_in":3600})").arg(token).toUtf8()};
        });
    }

    MailAccount account(std::optional<MailAccount::SignIn> signIn) const
    {
        MailAccount a;
        a.id = "acct-open";
        a.address = user; // Dovecot's XOAUTH2 names the user as its address
        a.signIn = signIn;
        a.server = {dovecot.host(), dovecot.tlsPort(), MailAccount::Security::tls, user};
        return a;
    }

    // The opened session lists the folders and the newest mail a second client put there.
    void expectWorks(const std::shared_ptr<MailSession> &session)
    {
        ASSERT_TRUE(session);
        const auto folders = runTask(session->folders());
        QStringList paths;
        for (const auto &f : folders)
            paths.append(f.path);
        EXPECT_TRUE(paths.contains(QStringLiteral("INBOX"))) << paths.join(u',').toStdString();
        const auto page = runTask(session->recentMessages(QStringLiteral("INBOX"), 10));
        // Exactly one message is expected, so a test appends once, however many sessions it then
        // opens on the mailbox.
        ASSERT_EQ(page.messages.size(), 1);
        EXPECT_EQ(page.messages.front().subject, QStringLiteral("Opened"));
        runTask(session->close());
    }

    QTemporaryDir dir;
    LocalWebServer web;
    ScopedAddresses addresses;
    ImapMailService service;
    QString user;
};

} // namespace

TEST_F(ServiceOpeningTest, PasswordAndXOAuth2AccountsGetWorkingSessions)
{
    // The message is in place before either session opens, since both sign-ins look for it in the
    // same INBOX.
    auto other = otherClient(dovecot, user);
    appendAll(*other, QStringLiteral("INBOX"), {plainMessage("Opened", "opened@example.org")});

    expectWorks(runTask(service.session(account(MailAccount::SignIn::password), DovecotServer::password(user), false)));
    // Google's refresh token becomes an access token Dovecot accepts.
    expectWorks(runTask(service.session(account(MailAccount::SignIn::google), QStringLiteral("refresh-1"), true)));
    // One request for two sessions: the password sign-in asks for no token, and XOAUTH2 asks once.
    EXPECT_EQ(web.requests(QStringLiteral("/token")).size(), 1);
}

TEST_F(ServiceOpeningTest, AWrongPasswordIsARefusedSignIn)
{
    try {
        runTask(service.session(account(MailAccount::SignIn::password), QStringLiteral("not the password"), false));
        FAIL() << "a wrong password opened a session";
    } catch (const std::exception &e) {
        // Both classifiers are checked, because an error that also counted as passing trouble
        // would look worth retrying with the same password.
        EXPECT_TRUE(isSignInRefusal(e)) << e.what();
        EXPECT_FALSE(isPassingTrouble(e)) << e.what();
    }
}
