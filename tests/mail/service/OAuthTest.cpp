// Token answers, id tokens, PKCE, Microsoft's requests and refusals, and the
// admin-consent request.

#include "ServiceTestSupport.h"
#include "mail/service/MicrosoftOAuth.h"
#include "mail/service/OAuthTokens.h"
#include "platform/base/Error.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace qb;
using qb::test::expectThrow;
using qb::test::idToken;
using qb::test::LogCapture;

namespace {

// Produces the unpadded, URL-friendly base64 that the pieces of an id token use, so a test can
// build the middle piece of a token by hand.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Decodes a URL's query into a map for lookups by name. Order is lost and a repeated name keeps
// its last value, because insert replaces, so tests that care about order or count read queryItems
// themselves.
QMap<QString, QString> queryOf(const QUrl &url)
{
    QMap<QString, QString> out;
    for (const auto &[k, v] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        out.insert(k, v);
    return out;
}

} // namespace

TEST(OAuthTokens, DecodesAnswersAndRefusesWrongTypes)
{
    // The null scope must not make decoding fail: a null field counts as absent, while a value of
    // the wrong type, as further down, is an error.
    const auto t = OAuthTokens::decode(R"({"access_token":"a","expires_in":3600,"refresh_token":"r","id_token":"i",
                                          "token_type":"Bearer","scope":null})");
    EXPECT_EQ(t.accessToken, u"a");
    EXPECT_EQ(t.expiresIn, 3600);
    EXPECT_EQ(t.refreshToken, u"r");
    EXPECT_EQ(t.idToken, u"i");
    EXPECT_FALSE(t.error);

    // A refusal is an ordinary answer to the decoder: it throws nothing and fills error and
    // errorDescription instead. The null access_token has to come out unset, not as an empty
    // string, or the check for any token below would fail.
    const auto e = OAuthTokens::decode(R"({"error":"invalid_grant","error_description":"expired","access_token":null})");
    EXPECT_EQ(e.error, u"invalid_grant");
    EXPECT_EQ(e.errorDescription, u"expired");
    EXPECT_FALSE(e.accessToken || e.expiresIn || e.refreshToken || e.idToken);

    // A lifetime sent as the string "3600" is not converted to a number. The next two inputs fail
    // earlier: one is not JSON at all, the other is valid JSON whose top level is an array instead
    // of an object.
    EXPECT_THROW(OAuthTokens::decode(R"({"access_token":"a","expires_in":"3600"})"), DecodingError);
    EXPECT_THROW(OAuthTokens::decode("<html>busy</html>"), DecodingError);
    EXPECT_THROW(OAuthTokens::decode("[1]"), DecodingError);
}

TEST(OAuthTokens, ReadsIdTokenClaims)
{
    // Claims whose base64url form needs padding, and a token with an empty piece.
    const QJsonObject claims{{"email", "a@example.com"}, {"n", 1}};
    const QString token = idToken(claims);
    // Guards the test data itself. The compact JSON is 31 bytes, which gives 42 base64 characters,
    // and 42 % 4 is 2, so the reader has to cope with absent padding. Changed claims with a length
    // divisible by four would no longer test that.
    ASSERT_NE(base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact)).size() % 4, 0);
    EXPECT_EQ(idTokenClaims(token), claims);
    const QStringList pieces = token.split(u'.');
    // Splitting this token at its dots gives four pieces, the second one empty. The claims are
    // still found, so empty pieces are dropped before the pieces are counted and the second one is
    // taken.
    EXPECT_EQ(idTokenClaims(pieces[0] + ".." + pieces[1] + "." + pieces[2]), claims);

    // Exactly three non-empty pieces are required: two are too few and, on the next line, four are
    // too many. Bad tokens give an empty result and do not throw.
    EXPECT_FALSE(idTokenClaims(pieces[0] + "." + pieces[1]));
    EXPECT_FALSE(idTokenClaims(token + ".more"));
    // From here the number of pieces is right and the content is wrong: an array, a bare string,
    // broken JSON, and characters outside the base64 alphabet. Claims come back only for a JSON
    // object.
    EXPECT_FALSE(idTokenClaims("a." + base64Url("[1,2]") + ".c"));
    EXPECT_FALSE(idTokenClaims("a." + base64Url("\"text\"") + ".c"));
    EXPECT_FALSE(idTokenClaims("a." + base64Url("{nope") + ".c"));
    EXPECT_FALSE(idTokenClaims("a.!!!.c"));
}

TEST(OAuthTokens, PkceVerifiersAndChallenges)
{
    // The 66 characters that RFC 7636 permits in a verifier: letters, digits and four marks.
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString v = pkceVerifier();
        // RFC 7636 accepts 43 to 128 characters, so 64 lies well inside the range.
        ASSERT_EQ(v.size(), 64);
        for (const QChar c : v)
            ASSERT_TRUE(alphabet.contains(c)) << v.toStdString();
        seen.insert(v);
        const QString c = pkceChallenge(v);
        // The challenge is a SHA-256 hash: 32 bytes are 256 bits, and at 6 bits a character that
        // takes 43 characters without padding. The next line rules out the standard base64
        // alphabet and its padding.
        EXPECT_EQ(c.size(), 43);
        EXPECT_FALSE(c.contains(u'+') || c.contains(u'/') || c.contains(u'='));
    }
    // The set swallows duplicates, so a single repeated verifier among the fifty would leave fewer
    // entries.
    EXPECT_EQ(seen.size(), 50);
    // RFC 7636, appendix B.
    EXPECT_EQ(pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), u"E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(MicrosoftOAuth, AuthorizationAddressAndTokenRequests)
{
    MicrosoftOAuth oauth{"client-1", "http://127.0.0.1:5000/oauth/microsoft", MicrosoftOAuth::signInScopes()};
    const QUrl plain = oauth.authorizationURL("chal", "state-1");
    EXPECT_EQ(plain.scheme(), u"https");
    EXPECT_EQ(plain.path(), u"/common/oauth2/v2.0/authorize");
    const auto items = QUrlQuery(plain).queryItems(QUrl::FullyDecoded);
    // Has to be an ASSERT, because the loop below indexes nine items and would run past the end of
    // a shorter list.
    ASSERT_EQ(items.size(), 9);
    const QStringList names{"client_id", "redirect_uri", "response_type", "response_mode", "scope", "code_challenge",
                            "code_challenge_method", "state", "prompt"};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(items[i].first, names[i]);
    // Signing in asks for seven scopes at once, while the code exchange further down names five of
    // them or fewer than were asked for here: its body lists two mail scopes, offline_access,
    // openid and email.
    EXPECT_EQ(queryOf(plain)["scope"].split(u' ').size(), 7);
    EXPECT_EQ(queryOf(plain)["code_challenge_method"], u"S256");
    // Looks at the encoded text, since decoding would hide the difference: colons and slashes are
    // escaped, and the space between two scopes is %20, not a plus sign.
    EXPECT_TRUE(plain.toString(QUrl::FullyEncoded).contains("scope=https%3A%2F%2Foutlook.office.com%2FIMAP.AccessAsUser.All%20"));

    const QUrl hinted = oauth.authorizationURL("chal", "state-1", QStringLiteral("ann+tag@example.com"));
    const auto hintedItems = QUrlQuery(hinted).queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(hintedItems.size(), 10);
    EXPECT_EQ(hintedItems.last().first, u"login_hint");
    EXPECT_EQ(hintedItems.last().second, u"ann+tag@example.com");
    EXPECT_TRUE(hinted.toString(QUrl::FullyEncoded).endsWith("login_hint=ann%2Btag%40example.com"));

    // The exchange always asks for the mail scopes.
    const HTTPRequest exchange = oauth.codeExchangeRequest("the code", "verifier");
    EXPECT_EQ(exchange.method, "POST");
    EXPECT_EQ(exchange.request.header(QNetworkRequest::ContentTypeHeader).toString(), u"application/x-www-form-urlencoded");
    EXPECT_EQ(exchange.request.transferTimeout(), 60000);
    // Compared byte for byte, so the order of the fields counts too: they are sorted by name. The
    // redirect address is the one given to the constructor, and the space in "the code" becomes
    // %20.
    EXPECT_EQ(exchange.body, "client_id=client-1&code=the%20code&code_verifier=verifier&grant_type=authorization_code"
                             "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Foauth%2Fmicrosoft&scope="
                             "https%3A%2F%2Foutlook.office.com%2FIMAP.AccessAsUser.All%20https%3A%2F%2Foutlook.office.com"
                             "%2FSMTP.Send%20offline_access%20openid%20email");

    // Refreshing uses the scopes passed in the call, here "x y", in place of those given to the
    // constructor. The marks - . _ ~ stay as they are in the token, while the slash is escaped.
    const HTTPRequest refresh = oauth.refreshRequest("r-1.a_b~c/d é", "x y");
    EXPECT_EQ(refresh.body, "client_id=client-1&grant_type=refresh_token&refresh_token=r-1.a_b~c%2Fd%20é&scope=x%20y");
    EXPECT_EQ(refresh.request.url().path(), u"/common/oauth2/v2.0/token");
}

TEST(MicrosoftOAuth, ReadsTheRedirect)
{
    using E = MicrosoftOAuthError;
    const auto code = [](const char *url) { return MicrosoftOAuth::authorizationCode(QUrl(url), "s1"); };
    // When code appears twice the first one is taken, so the result is "abc" and not "second".
    EXPECT_EQ(code("http://127.0.0.1:1/oauth/microsoft?code=abc&state=s1&code=second"), u"abc");
    // Here the plus signs do stand for spaces, and the description is preferred to the bare error
    // code as the text of the refusal.
    EXPECT_EQ(expectThrow<E>([&] { code("http://x/?error=access_denied&error_description=AADSTS65004:+User+declined&state=s1"); }),
              E::refused("AADSTS65004: User declined"));
    // Starts capturing after the refusal above, so the count below covers just the call that
    // follows. Without a description, the error code serves as the text.
    LogCapture log;
    EXPECT_EQ(expectThrow<E>([&] { code("http://x/?error=access_denied&state=s1"); }), E::refused("access_denied"));
    EXPECT_EQ(log.count("microsoft sign-in: refused: access_denied"), 1);
    // The state is read first: an error without it, whatever its text, is not Microsoft's.
    EXPECT_EQ(expectThrow<E>([&] { code("http://x/?error=access_denied"); }), E::unexpectedRedirect());
    EXPECT_EQ(expectThrow<E>([&] { code("http://x/?error=access_denied&error_description=Call+0900+now&state=forged"); }),
              E::unexpectedRedirect());
    // The state is compared with its case: "S1" is not "s1". The two lines after it cover a code
    // without any state, and a correct state that brings neither a code nor an error; all three
    // end in the same error.
    EXPECT_EQ(expectThrow<E>([&] { code("http://x/?code=abc&state=S1"); }), E::unexpectedRedirect());
    EXPECT_EQ(expectThrow<E>([&] { code("http://x/?code=abc"); }), E::unexpectedRedirect());
    EXPECT_EQ(expectThrow<E>([&] { code("http://x/?state=s1"); }), E::unexpectedRedirect());
}

TEST(MicrosoftOAuth, MapsTokenRefusals)
{
    using E = MicrosoftOAuthError;
    struct Case {
        const char *error;
        // Null means that the answer has no error_description field at all, which is different
        // from an empty one.
        const char *description;
        E expected;
    };
    // For invalid_grant the description decides. The code AADSTS65001, or the words "scopes" or
    // "consent" in any case, mean consent is needed; anything else means the sign-in expired. The
    // code itself is matched with its case, so the small "aadsts65001" falls through to expired.
    // AADSTS70000 appears twice because its wording, not its number, makes the difference. An
    // invalid_request counts as expired when it mentions refresh_token; other errors keep their
    // description, or the error code when there is none.
    const Case cases[] = {
        {"invalid_grant", "AADSTS65001: The user has not consented", E::consentNeeded()},
        {"invalid_grant", "AADSTS70000: The request was denied because one or more SCOPES are unauthorized",
         E::consentNeeded()},
        {"invalid_grant", "AADSTS70000: The provided value for the code parameter is not valid", E::signInExpired()},
        {"invalid_grant", "Missing CONSENT for this", E::consentNeeded()},
        {"invalid_grant", "aadsts65001 written small", E::signInExpired()},
        {"invalid_grant", nullptr, E::signInExpired()},
        {"invalid_request", "AADSTS9002313: refresh_token is malformed", E::signInExpired()},
        {"invalid_request", "AADSTS900144: missing client_id", E::refused("AADSTS900144: missing client_id")},
        {"temporarily_unavailable", nullptr, E::refused("temporarily_unavailable")},
    };
    for (const auto &c : cases) {
        QJsonObject o{{"error", c.error}};
        if (c.description)
            o.insert("error_description", c.description);
        const QByteArray body = QJsonDocument(o).toJson();
        EXPECT_EQ(expectThrow<E>([&] { MicrosoftOAuth::readTokens(body); }), c.expected) << c.error << " " << c.description;
    }
    // The log gets Microsoft's codes, never the description, which can name the account.
    LogCapture log;
    const QByteArray named = R"({"error":"invalid_grant","error_description":"AADSTS50076: ann@corp.example must use MFA. Trace ID: 1"})";
    EXPECT_THROW(MicrosoftOAuth::readTokens(named), E);
    // Comparing the complete list proves that neither the address nor the trace ID was logged in
    // some other line.
    EXPECT_EQ(log.lines(), QStringList{"microsoft token: invalid_grant, AADSTS50076"});
    // An answer with neither an error nor an access token counts as a refusal, so a caller that
    // gets tokens back can rely on having one.
    EXPECT_EQ(expectThrow<E>([] { MicrosoftOAuth::readTokens(R"({"token_type":"Bearer"})"); }), E::refused("no access token"));
    EXPECT_EQ(E::refused("no access token").userMessage(), u"Microsoft refused the sign-in: no access token");
    EXPECT_THROW(MicrosoftOAuth::readTokens("not json"), DecodingError);
    EXPECT_EQ(MicrosoftOAuth::readTokens(R"({"access_token":"a"})").accessToken, u"a");
}

TEST(MicrosoftOAuth, FindsTheSignedInAddress)
{
    // The claims are tried in turn: "nobody" has no @ and is passed over, so preferred_username
    // supplies the address. In the next check the number 5 is passed over because it is not a
    // string, which leaves upn.
    EXPECT_EQ(MicrosoftOAuth::signedInAddress(idToken({{"email", "nobody"}, {"preferred_username", "ann@x.org"}})),
              u"ann@x.org");
    EXPECT_EQ(MicrosoftOAuth::signedInAddress(idToken({{"upn", "bob@corp.example"}, {"preferred_username", 5}})),
              u"bob@corp.example");
    // With two usable addresses, email wins over upn.
    EXPECT_EQ(MicrosoftOAuth::signedInAddress(idToken({{"email", "first@x.org"}, {"upn", "second@x.org"}})), u"first@x.org");
    EXPECT_FALSE(MicrosoftOAuth::signedInAddress(idToken({{"name", "Ann"}})));
    EXPECT_FALSE(MicrosoftOAuth::signedInAddress("garbage"));
}

TEST(AdminConsent, RecognisesTheRefusalsThatNeedAnAdmin)
{
    using E = MicrosoftOAuthError;
    EXPECT_TRUE(MicrosoftOAuth::needsAdminConsent(E::refused("AADSTS90094: The grant requires admin permission.")));
    // The match ignores case and accepts part of a word: "Administrator" contains "admin".
    EXPECT_TRUE(MicrosoftOAuth::needsAdminConsent(E::refused("Ask your Administrator")));
    EXPECT_TRUE(MicrosoftOAuth::needsAdminConsent(E::refused("needs admin approval")));
    EXPECT_FALSE(MicrosoftOAuth::needsAdminConsent(E::refused("AADSTS50126 wrong password")));
    EXPECT_FALSE(MicrosoftOAuth::needsAdminConsent(E::cancelled()));
    EXPECT_FALSE(MicrosoftOAuth::needsAdminConsent(E::signInExpired()));
    // The text alone is not enough. A plain Error with a matching word is not a refusal by
    // Microsoft and must not lead to the offer to ask an admin.
    EXPECT_FALSE(MicrosoftOAuth::needsAdminConsent(Error("administrator")));
}

TEST(AdminConsent, BuildsTheLinkAndTheMail)
{
    // The trailing space and tab are trimmed before the domain is taken; otherwise they would end
    // up in the path or make the domain invalid.
    const auto link = MicrosoftOAuth::adminConsentURL("cid", "ann@corp.example \t");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->host(), u"login.microsoftonline.com");
    EXPECT_EQ(link->path(), u"/corp.example/adminconsent");
    EXPECT_EQ(queryOf(*link)["client_id"], u"cid");
    EXPECT_EQ(queryOf(*link)["redirect_uri"], ServiceAddresses().approvalPage);
    // An address without an @ gives no domain, so the general "organizations" path is used. A
    // domain that is present but malformed, as on the next line, gives no link at all.
    EXPECT_EQ(MicrosoftOAuth::adminConsentURL("cid", "nobody")->path(), u"/organizations/adminconsent");
    EXPECT_FALSE(MicrosoftOAuth::adminConsentURL("cid", "ann@bad domain"));

    const auto mail = MicrosoftOAuth::adminConsentMail("cid", "nobody", "Quillbox");
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->scheme(), u"mailto");
    // The mail opens without a recipient, which the user has to fill in.
    EXPECT_TRUE(mail->path().isEmpty());
    const auto items = QUrlQuery(*mail).queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0], (std::pair<QString, QString>{"subject", "Please approve Quillbox for our Microsoft 365"}));
    EXPECT_EQ(items[1].first, u"body");
    EXPECT_TRUE(items[1].second.startsWith("Hi,\n\nI'd like to use Quillbox for my work mail (my account), and"));
    const QString fullLink = MicrosoftOAuth::adminConsentURL("cid", "nobody")->toString(QUrl::FullyEncoded);
    // The link has its own escapes and ampersands, so it must be escaped a second time inside the
    // mailto address. Decoding the body once has to give back the link exactly, still encoded for
    // its own use.
    EXPECT_TRUE(items[1].second.contains("approves it for our organization:\n" + fullLink + "\n\nMicrosoft shows what Quillbox"));
    EXPECT_TRUE(items[1].second.endsWith("says it worked.\n\nThank you!"));

    const auto offer = MicrosoftOAuth::adminConsentOffer("cid", "ann@corp.example");
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->title, u"Ask Your Admin to Approve…");
    EXPECT_EQ(offer->url.scheme(), u"mailto");
    EXPECT_FALSE(MicrosoftOAuth::adminConsentOffer("cid", "ann@bad domain"));
    EXPECT_TRUE(MicrosoftOAuth::adminConsentExplanation().startsWith("Your organization lets only its admin approve apps"));
}
