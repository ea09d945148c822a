// Google and Microsoft sign-in from the sheet through a stand-in system
// browser, the loopback redirect and local token endpoints: the refresh token
// becomes the account's keychain secret and nothing else; the Gmail signature
// comes along sanitised; closing the sheet while the browser is out stops the
// sign-in and keeps nothing; a work account that needs its admin gets the
// ready-made request.

#include "FakeSessions.h"
#include "ServiceTestSupport.h"
#include "SheetFixture.h"
#include "mail/store/StoreDirectory.h"

#include "mail/gmail/GmailAddresses.h"
#include "mail/gmail/GoogleSignInFlow.h"
#include "mail/service/ImapMailService.h"
#include "mail/service/MicrosoftOAuth.h"
#include "mail/service/OAuthAccessTokens.h"
#include "mail/store/AccountSessions.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

// An IMAP session that only signs in (asking its token source, so the
// refresh token really goes to the token endpoint) and lists an inbox.
class TokenSession : public NoMail<ImapSessionOpening> {
public:
    explicit TokenSession(ImapSessionParts parts) : m_parts(std::move(parts)) {}
    // Signing in here means awaiting the access token that the service put into the parts. The
    // result is recorded in `tokens`, so a test can read which token reached the session.
    QCoro::Task<void> open() override
    {
        // Other kinds of sign-in skip the token source, so opening such a session records nothing.
        if (m_parts.signIn.isXOAuth2())
            tokens.append(co_await m_parts.signIn.accessToken());
    }
    bool greeted() const override { return true; }
    QCoro::Task<void> closeAfterFailedOpening() override { co_return; }
    QCoro::Task<QList<RemoteFolder>> folders() override
    {
        co_return QList<RemoteFolder>{{QStringLiteral("INBOX"), QStringLiteral("Inbox"), MailFolder::Role::inbox, QStringLiteral("/")}};
    }
    std::shared_ptr<MailUsage> usage() const override { return m_usage; }
    bool isIMAP() const override { return true; }
    // Static because the service creates the sessions through its maker and the tests hold no
    // pointer to them. The list outlives a session and the test that made it, so `SetUp` has to
    // clear it.
    static inline QStringList tokens;

private:
    ImapSessionParts m_parts;
    std::shared_ptr<MailUsage> m_usage = std::make_shared<MailUsage>();
};

class BrowserSheetTest : public SheetTest {
protected:
    // `addresses` is built from `web`, so `web` must stay declared above it: members are
    // constructed in declaration order, whatever the initialiser list says.
    BrowserSheetTest() : addresses(tokenEndpointsOn(web)) {}
    void SetUp() override
    {
        SheetTest::SetUp();
        // The Gmail addresses are shared static state. The copy taken here is what `TearDown` puts
        // back, so it has to be made before `setCurrent`.
        savedGmail = GmailAddresses::current();
        GmailAddresses gmail = savedGmail;
        gmail.api = web.base() + QStringLiteral("/gmail/");
        gmail.authorization = web.base() + QStringLiteral("/auth");
        GmailAddresses::setCurrent(gmail);
        TokenSession::tokens.clear();
        service = std::make_shared<ImapMailService>();
        service->googleClientID = config.googleClientID;
        service->microsoftClientID = config.microsoftClientID;
        // With both API switches answering false, Gmail and Outlook accounts are opened through
        // `makers.imap` below, which is how `TokenSession` gets to see their tokens.
        service->usesGmailAPI = [] { return false; };
        service->usesGraphAPI = [] { return false; };
        service->googleTokens = std::make_shared<OAuthAccessTokens>(std::make_shared<URLSessionHTTPClient>());
        service->microsoftTokens = std::make_shared<OAuthAccessTokens>(std::make_shared<URLSessionHTTPClient>());
        service->makers.imap = [](ImapSessionParts parts) { return std::make_shared<TokenSession>(std::move(parts)); };
        // The store comes from the base fixture, so this can run only after `SheetTest::SetUp`.
        store->sessions().setService(service);
        // Google's and Microsoft's answers: a long-lived sign-in for the code, access for the refresh token.
        const auto tokens = [](const QString &email) {
            // The handler outlives the call that creates it, so it captures the address by value.
            // The access token names the grant it came from: a `refresh_token` request gets
            // "access-refresh_token", a code exchange gets "access-authorization_code". A test can
            // therefore tell which of the two a session used.
            return [email](const LocalWebServer::Request &r) {
                QJsonObject answer{{"access_token", "access-" + r.field("grant_type")}, {"expires_in", 3600}};
                // A refresh token and an ID token come back for the code exchange alone; a later
                // refresh yields just another access token.
                if (r.field("grant_type") == u"authorization_code") {
                    answer["refresh_token"] = "refresh-" + email;
                    answer["id_token"] = idToken({{"email", email}});
                }
                return LocalWebServer::Answer{200, QJsonDocument(answer).toJson()};
            };
        };
        web.on("/token", tokens("kim@gmail.com"));
        web.on("/common/oauth2/v2.0/token", tokens("kim@outlook.com"));
        // The default entry and the primary entry are different on purpose: taking the default
        // would give "Other", taking the primary gives "Kim". The primary's markup also holds an
        // event handler and a script that must not survive into the account.
        web.serve("/gmail/settings/sendAs",
                  QJsonDocument(QJsonObject{{"sendAs", QJsonArray{QJsonObject{{"isDefault", true}, {"signature", "Other"}},
                                                                  QJsonObject{{"isPrimary", true},
                                                                              {"signature", "<b>Kim</b> <img src=x onerror=alert(1)><script>steal()</script>"}}}}})
                      .toJson());
    }
    void TearDown() override
    {
        GmailAddresses::setCurrent(savedGmail);
        SheetTest::TearDown();
    }
    // Opens a sheet for a new account and then swaps in the given opener. The order matters,
    // because `open` has to supply the sheet whose members are set here, and both must be set
    // before a sign-in button is clicked.
    AccountSheet &openWithBrowser(BrowserOpener opener)
    {
        open(std::nullopt, config);
        sheet->browser = std::move(opener);
        sheet->browserSignInChecksOutgoing = false;
        return *sheet;
    }

    // `SetUp` copies the two client IDs into the service, so the sheet and the service present the
    // same client to the token endpoint.
    AccountSheetConfig config{QStringLiteral("Quillbox"), QStringLiteral("google-client"), QStringLiteral("ms-client")};
    LocalWebServer web;
    ScopedAddresses addresses;
    GmailAddresses savedGmail;
    StandInBrowser standIn;
    std::shared_ptr<ImapMailService> service;
};

} // namespace

TEST_F(BrowserSheetTest, GoogleSignInKeepsOnlyTheRefreshTokenAndBringsTheSanitisedGmailSignature)
{
    openWithBrowser(standIn(codeFor));
    choose(MailProvider::gmail);
    EXPECT_FALSE(mainShown());
    type("address", "kim@gmail.com");
    click("google");
    ASSERT_TRUE(settle());
    ASSERT_FALSE(sheet->error()) << errorText().toStdString();
    // The sheet stops at the signature offer, yet the checks below already find the account in the
    // store with its secret: saving the account does not wait for the user's answer here.
    ASSERT_EQ(sheet->step(), AccountSheet::Step::signatureOffer);

    ASSERT_EQ(standIn.opened.size(), 1);
    const QUrlQuery page(standIn.opened[0]);
    EXPECT_EQ(standIn.opened[0].path(), "/auth");
    EXPECT_EQ(page.queryItemValue("login_hint", QUrl::FullyDecoded), "kim@gmail.com");
    EXPECT_EQ(page.queryItems().last().first, "login_hint");
    // Google hands out a refresh token only when offline access is requested.
    EXPECT_EQ(page.queryItemValue("access_type"), "offline");
    EXPECT_EQ(web.requests("/token").first().field("code"), "the-code");

    ASSERT_EQ(store->directory().accounts().size(), 1);
    const MailAccount account = store->directory().accounts().first();
    EXPECT_EQ(account.signIn, MailAccount::SignIn::google);
    EXPECT_EQ(account.address, "kim@gmail.com");
    // Comparing the whole map, not one key, is what shows that no access token or other value was
    // stored beside the refresh token.
    EXPECT_EQ(secrets->items(), (QHash<QString, QString>{{"imap-password." + account.id, "refresh-kim@gmail.com"}}));
    // The session signed in with an access token made from that refresh token.
    EXPECT_EQ(TokenSession::tokens, QStringList{"access-refresh_token"});
    // The primary address's Gmail signature, made inert.
    const QString html = account.signatureHTML.value_or(QString());
    EXPECT_TRUE(html.contains("<b>Kim</b>")) << html.toStdString();
    EXPECT_FALSE(html.contains("script"));
    EXPECT_FALSE(html.contains("onerror"));
    EXPECT_EQ(sheet->draft().signature, "Kim");
    EXPECT_TRUE(mainEnabled()) << "Save Signature has a signature to save";
}

TEST_F(BrowserSheetTest, ClosingTheSheetWhileTheBrowserIsOutKeepsNothing)
{
    QList<QUrl> pages;
    // Returning true reports the page as opened, so the sign-in goes on waiting for a redirect
    // that does not come.
    openWithBrowser([&pages](const QUrl &url) {
        pages.append(url);
        return true;   // the user looks at the page and never finishes
    });
    choose(MailProvider::outlook);
    click("microsoft");
    // Waits for the page itself rather than with `settle`, since the sign-in is still pending at
    // this point.
    ASSERT_TRUE(waitUntil([&] { return !pages.isEmpty(); }));
    EXPECT_TRUE(sheet->isConnecting());
    // Read before cancelling, as the address is needed afterwards. It is percent-encoded inside
    // the page's query, hence the full decoding.
    const QUrl redirect(QUrlQuery(pages[0]).queryItemValue("redirect_uri", QUrl::FullyDecoded));
    click("cancel");
    ASSERT_TRUE(settle(5s)) << "the waiting sign-in stops with the sheet";
    EXPECT_FALSE(sheet->error()) << "a cancelled sign-in says nothing";
    EXPECT_TRUE(store->directory().accounts().isEmpty());
    EXPECT_TRUE(secrets->items().isEmpty());
    // No code arrived, so none may have been exchanged.
    EXPECT_EQ(web.count("/common/oauth2/v2.0/token"), 0);
    // The loopback address no longer takes a code.
    QNetworkAccessManager network;
    QUrl late = redirect;
    late.setQuery(QStringLiteral("code=late&state=x"));
    QNetworkReply *reply = network.get(QNetworkRequest(late));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    // A refused connection and an HTTP error status both count as a reply error, so either
    // satisfies this.
    EXPECT_NE(reply->error(), QNetworkReply::NoError);
    reply->deleteLater();
    EXPECT_TRUE(store->directory().accounts().isEmpty());
}

TEST_F(BrowserSheetTest, MicrosoftSignInAddsTheAccountOrAsksForTheAdmin)
{
    openWithBrowser(standIn(codeFor));
    choose(MailProvider::outlook);
    EXPECT_FALSE(field("password"));
    click("microsoft");
    ASSERT_TRUE(settle());
    ASSERT_FALSE(sheet->error()) << errorText().toStdString();
    ASSERT_EQ(store->directory().accounts().size(), 1);
    const MailAccount account = store->directory().accounts().first();
    EXPECT_EQ(account.signIn, MailAccount::SignIn::microsoft);
    EXPECT_EQ(account.address, "kim@outlook.com");
    EXPECT_EQ(secrets->items().value("imap-password." + account.id), "refresh-kim@outlook.com");
    EXPECT_FALSE(QUrlQuery(standIn.opened[0]).hasQueryItem("login_hint")) << "no address typed, no hint";

    // A work account whose organisation lets only its admin approve apps.
    open(std::nullopt, config);
    // Plays the provider's refusal by returning the redirect's query. The page's own `state` is
    // echoed so that the answer belongs to this request, and the AADSTS90094 code in the
    // description is what marks the refusal as one for the admin.
    sheet->browser = standIn([](const QUrlQuery &page) {
        return QStringLiteral("error=access_denied&error_description=AADSTS90094%3A+admin+approval+required&state=") +
               page.queryItemValue("state");
    });
    choose(MailProvider::outlook);
    type("address", "ann@contoso.example");
    // The button for the admin request is there before any sign-in has failed.
    EXPECT_TRUE(find<QAbstractButton>("adminApproval"));
    click("microsoft");
    ASSERT_TRUE(settle());
    EXPECT_EQ(errorText(), MicrosoftOAuth::adminConsentExplanation());
    ASSERT_TRUE(sheet->help());
    click("helpLink");
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].scheme(), "mailto");
    // The one account is the Outlook one from the first half; the refused sign-in added none.
    EXPECT_EQ(store->directory().accounts().size(), 1);
}

namespace {

TEST_F(BrowserSheetTest, SignInAgainFromTheEditFormReplacesOnlyTheSecret)
{
    openWithBrowser(standIn(codeFor));
    choose(MailProvider::gmail);
    type("address", "kim@gmail.com");
    click("google");
    ASSERT_TRUE(settle());
    ASSERT_EQ(store->directory().accounts().size(), 1);
    const MailAccount account = store->directory().accounts().first();
    const QString secretName = "imap-password." + account.id;
    // The old token is revoked: the next sign-in brings a new one.
    runTask(secrets->write("revoked", secretName));
    // Replaces the handler from `SetUp`. The ID token names the same address as before, so the
    // answer fits the account being edited.
    web.on("/token", [](const LocalWebServer::Request &r) {
        QJsonObject answer{{"access_token", "access-again"}, {"expires_in", 3600}};
        if (r.field("grant_type") == u"authorization_code") {
            answer["refresh_token"] = "refresh-again";
            answer["id_token"] = idToken({{"email", "kim@gmail.com"}});
        }
        return LocalWebServer::Answer{200, QJsonDocument(answer).toJson()};
    });

    // `openWithBrowser` opens a sheet for a new account, so the edit form is opened directly and
    // its browser and outgoing check are set again by hand.
    open(account, config);
    sheet->browser = standIn(codeFor);
    sheet->browserSignInChecksOutgoing = false;
    EXPECT_EQ(sheet->step(), AccountSheet::Step::edit);
    EXPECT_FALSE(field("password")) << "a Google account has no password to type";
    auto *again = find<QAbstractButton>("google");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text(), "Sign In Again");
    click("google");
    ASSERT_TRUE(settle());
    ASSERT_FALSE(sheet->error()) << errorText().toStdString();
    // `standIn` is shared by both sheets, so its list holds the first sign-in's page and then this
    // one.
    EXPECT_EQ(standIn.opened.size(), 2);
    // Nothing was typed into this form, so the hint comes from the account being edited.
    EXPECT_EQ(QUrlQuery(standIn.opened.last()).queryItemValue("login_hint", QUrl::FullyDecoded), "kim@gmail.com");
    ASSERT_EQ(store->directory().accounts().size(), 1) << "the same account, not a second one";
    EXPECT_EQ(store->directory().accounts().first().id, account.id);
    // The secret's name is built from the account's ID. With the ID unchanged, the new token lands
    // on the same key and replaces "revoked", leaving one entry.
    EXPECT_EQ(secrets->items(), (QHash<QString, QString>{{secretName, "refresh-again"}}));
}

} // namespace
