/*
 * Turns the steps of Microsoft's sign-in into request values and URLs, and turns the answers into
 * tokens or a MicrosoftOAuthError; sending is left to the callers. The state and PKCE challenge
 * that go out with the authorization URL come back into play later: the redirect is checked
 * against the same state, and the code exchange sends the verifier behind the challenge. Token
 * answers of the exchange and of later refreshes are read by the same function. A refusal keeps
 * Microsoft's own text as its reason, and the admin-consent part searches that text to tell
 * whether an admin has to approve the app.
 */
#include "mail/service/MicrosoftOAuth.h"

#include "mail/model/Localized.h"
#include "mail/service/OAuthAccessTokens.h"
#include "mail/service/ServiceAddresses.h"
#include "platform/base/Logging.h"
#include "platform/base/Text.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QUrlQuery>

namespace qb {

namespace {

// Only `refused` uses the reason. The switch has no default label, so a compiler that checks enum
// switches can point out a case added without a text; the empty string after it serves values
// outside the enum.
QString microsoftErrorText(MicrosoftOAuthError::Case c, const QString &reason)
{
    using C = MicrosoftOAuthError::Case;
    switch (c) {
    case C::refused:
        return localized("Microsoft refused the sign-in: %1", "Microsoft refused the sign-in: %1",
                         "The placeholder is the reason Microsoft gave, often in English.")
            .arg(reason);
    case C::notConfigured: return localized("Sign in with Microsoft is not set up in this build.");
    case C::cancelled: return localized("Sign-in was cancelled.");
    case C::unexpectedRedirect: return localized("Microsoft's answer could not be read. Try again.");
    case C::signInExpired: return localized("Microsoft's sign-in has expired. Use Edit Account → Sign In Again.");
    case C::consentNeeded:
        return localized("This account has not allowed the app to use Microsoft Graph yet. Use Edit Account → Sign In "
                         "Again.");
    }
    return {};
}

// These names are not localized: the constructor joins them to a prefix, giving for example
// "MicrosoftOAuthError.signInExpired", which stays the same in any language.
QString caseName(MicrosoftOAuthError::Case c)
{
    using C = MicrosoftOAuthError::Case;
    switch (c) {
    case C::refused: return QStringLiteral("refused");
    case C::notConfigured: return QStringLiteral("notConfigured");
    case C::cancelled: return QStringLiteral("cancelled");
    case C::unexpectedRedirect: return QStringLiteral("unexpectedRedirect");
    case C::signInExpired: return QStringLiteral("signInExpired");
    case C::consentNeeded: return QStringLiteral("consentNeeded");
    }
    return {};
}

// Looked up on each call rather than stored. The value needs a scheme and no trailing slash,
// because the endpoints append a path that starts with "/" and adminConsentURL takes the scheme
// back out.
QString signInHost() { return ServiceAddresses::current().microsoftSignIn; }

// A form value: letters, marks and digits of any script and "-._~" stay,
// everything else is written as the percent-encoded bytes of its UTF-8 form.
QByteArray formValue(const QString &value)
{
    QByteArray out;
    // Works on code points, not UTF-16 units, so a character stored as a surrogate pair is
    // classified and encoded as one.
    const QList<uint> points = value.toUcs4();
    for (const uint cp : points) {
        const QChar::Category cat = QChar::category(char32_t(cp));
        // The two ranges rely on the order of Qt's category values: marks and numbers stand next
        // to each other, and so do the letter categories.
        const bool keep = (cat >= QChar::Mark_NonSpacing && cat <= QChar::Number_Other)
            || (cat >= QChar::Letter_Uppercase && cat <= QChar::Letter_Other) || cp == '-' || cp == '.' || cp == '_'
            || cp == '~';
        const QByteArray utf8 = QString::fromUcs4(reinterpret_cast<const char32_t *>(&cp), 1).toUtf8();
        if (keep) {
            out += utf8;
            continue;
        }
        for (const char byte : utf8) {
            out += '%';
            // The cast stops bytes from 0x80 up being read as negative numbers, and the padding
            // keeps two digits: a line feed becomes "%0A", not "%A". A space becomes "%20" and a
            // plus sign "%2B".
            out += QByteArray::number(uchar(byte), 16).toUpper().rightJustified(2, '0');
        }
    }
    return out;
}

// A URL from its text with query items, each value encoded as a query value.
QUrl withQuery(const QString &base, const QList<std::pair<QString, QString>> &items)
{
    // `base` must not have a query yet, since a "?" is always added. Encoding keeps separators
    // inside a value from splitting it: "a b&c" becomes "a%20b%26c".
    QByteArray query;
    for (const auto &[name, value] : items) {
        if (!query.isEmpty())
            query += '&';
        query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    // The text is already encoded, so it is parsed strictly instead of being repaired. A malformed
    // base gives an invalid QUrl, which the admin-consent callers test for.
    return QUrl(base + QLatin1Char('?') + QString::fromLatin1(query), QUrl::StrictMode);
}

// The value of the first query item of that name. A "+" in an error text
// stands for a space, as in a submitted form.
std::optional<QString> queryItem(const QUrlQuery &query, const QString &name, bool plusIsSpace = false)
{
    // Items are read still encoded so that decoding happens once, here, after the plus signs are
    // dealt with. An item that is present but empty gives an empty string, not nullopt, so callers
    // check for both.
    for (const auto &[key, value] : query.queryItems(QUrl::FullyEncoded)) {
        if (QUrl::fromPercentEncoding(key.toUtf8()) != name)
            continue;
        QByteArray raw = value.toUtf8();
        // This has to come before decoding: "a+b%2Bc" becomes "a b+c", while the other order would
        // also turn the encoded plus into a space.
        if (plusIsSpace)
            raw.replace('+', ' ');
        return QUrl::fromPercentEncoding(raw);
    }
    return std::nullopt;
}

} // namespace

// `reason` is copied, not moved, because several arguments of the same call read it and their
// evaluation order is not fixed. The raw reason is handed on beside the worded text, as
// needsAdminConsent searches it.
MicrosoftOAuthError::MicrosoftOAuthError(Case c, QString reason)
    : SignInError(c, reason, microsoftErrorText(c, reason), QStringLiteral("MicrosoftOAuthError.") + caseName(c))
{
}

// The sign-in flow depends on the last three words: offline_access brings the refresh token,
// openid and email the ID token that names the address. The string is a function-local static, so
// it is ready whenever a MicrosoftOAuth is built, whatever the order of static initialization.
const QString &MicrosoftOAuth::mailScopes()
{
    static const QString s = QStringLiteral("https://outlook.office.com/IMAP.AccessAsUser.All "
                                            "https://outlook.office.com/SMTP.Send offline_access openid email");
    return s;
}

// Kept apart from the mail scopes because Microsoft issues an access token for one resource at a
// time, and Outlook and Graph are two.
const QString &MicrosoftOAuth::graphScopes()
{
    static const QString s =
        QStringLiteral("https://graph.microsoft.com/Mail.ReadWrite https://graph.microsoft.com/Mail.Send offline_access");
    return s;
}

// Fit for the authorization request, where consent for several resources can be asked at once, but
// not for a token request, which may name the scopes of one resource.
const QString &MicrosoftOAuth::signInScopes()
{
    static const QString s =
        mailScopes() + QStringLiteral(" https://graph.microsoft.com/Mail.ReadWrite https://graph.microsoft.com/Mail.Send");
    return s;
}

QUrl MicrosoftOAuth::authorizeEndpoint() { return QUrl(signInHost() + QStringLiteral("/common/oauth2/v2.0/authorize")); }

QUrl MicrosoftOAuth::tokenEndpoint() { return QUrl(signInHost() + QStringLiteral("/common/oauth2/v2.0/token")); }

// clientID and redirectURI must be set before the call. `state` must be kept for
// authorizationCode, and the verifier that `codeChallenge` was made from for codeExchangeRequest.
QUrl MicrosoftOAuth::authorizationURL(const QString &codeChallenge, const QString &state,
                                      const std::optional<QString> &loginHint) const
{
    // The "query" response mode puts the answer where authorizationCode looks for it.
    // "select_account" shows the account picker even when the browser already has a Microsoft
    // session, so that session's account is not taken silently.
    QList<std::pair<QString, QString>> items{
        {QStringLiteral("client_id"), clientID},
        {QStringLiteral("redirect_uri"), redirectURI},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("response_mode"), QStringLiteral("query")},
        {QStringLiteral("scope"), authorizeScopes},
        {QStringLiteral("code_challenge"), codeChallenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("state"), state},
        {QStringLiteral("prompt"), QStringLiteral("select_account")},
    };
    if (loginHint)
        items.append({QStringLiteral("login_hint"), *loginHint});
    return withQuery(authorizeEndpoint().toString(), items);
}

// redirect_uri has to equal the one sent with the authorization, so redirectURI must not change
// between the two calls. The scopes stay with mail because one token covers one resource; a Graph
// token is fetched later through refreshRequest.
HTTPRequest MicrosoftOAuth::codeExchangeRequest(const QString &code, const QString &codeVerifier) const
{
    return tokenRequest(tokenEndpoint(), {{QStringLiteral("client_id"), clientID},
                                          {QStringLiteral("code"), code},
                                          {QStringLiteral("code_verifier"), codeVerifier},
                                          {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                          {QStringLiteral("redirect_uri"), redirectURI},
                                          {QStringLiteral("scope"), mailScopes()}});
}

// `scope` decides which resource the new access token is for. Microsoft's refresh tokens are not
// bound to one resource, so the same one serves both mail and Graph.
HTTPRequest MicrosoftOAuth::refreshRequest(const QString &refreshToken, const QString &scope) const
{
    return tokenRequest(tokenEndpoint(), {{QStringLiteral("client_id"), clientID},
                                          {QStringLiteral("refresh_token"), refreshToken},
                                          {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                          {QStringLiteral("scope"), scope}});
}

HTTPRequest MicrosoftOAuth::tokenRequest(const QUrl &endpoint, const std::map<QString, QString> &fields)
{
    HTTPRequest r;
    r.request = QNetworkRequest(endpoint);
    // Qt counts this time without progress, in milliseconds, not the length of the whole transfer.
    r.request.setTransferTimeout(60000);
    r.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    r.method = "POST";
    // std::map orders names by UTF-16 code units, which for the ASCII names
    // used here is code-point order.
    for (const auto &[name, value] : fields) {
        // The separator goes in front of each field but the first: "a" = "x y" and "b" = "1" give
        // "a=x%20y&b=1". Names are written unencoded, so they must be plain like the ones used
        // above.
        if (!r.body.isEmpty())
            r.body += '&';
        r.body += name.toUtf8() + '=' + formValue(value);
    }
    return r;
}

QString MicrosoftOAuth::authorizationCode(const QUrl &redirect, const QString &expectedState)
{
    const QUrlQuery query(redirect);
    // The state first: only then is an error Microsoft's and its text fit to show.
    const auto state = queryItem(query, QStringLiteral("state"));
    // `expectedState` must be the value given to authorizationURL for this same attempt. On a
    // mismatch nothing from the redirect is logged or shown.
    if (!state || *state != expectedState)
        throw MicrosoftOAuthError::unexpectedRedirect();
    const auto error = queryItem(query, QStringLiteral("error"), true);
    // An empty "error" item counts as no error, and the code is looked for instead.
    if (error && !error->isEmpty()) {
        qCInfo(lcMail).noquote() << "microsoft sign-in: refused:" << oauthErrorCodeForLog(*error);
        const auto description = queryItem(query, QStringLiteral("error_description"), true);
        // The description is preferred and the bare error code is the fallback. With
        // "access_denied" and the description "AADSTS65004:+User+declined", the reason is
        // "AADSTS65004: User declined", which needsAdminConsent then recognizes by its number.
        throw MicrosoftOAuthError::refused(description && !description->isEmpty() ? *description : *error);
    }
    // Read without the plus rule, so a literal "+" in the code reaches the exchange unchanged.
    const auto code = queryItem(query, QStringLiteral("code"));
    if (!code || code->isEmpty())
        throw MicrosoftOAuthError::unexpectedRedirect();
    return *code;
}

// Judges the answer by its body alone; the HTTP status is not looked at. An error field wins even
// if an access token stands beside it.
OAuthTokens MicrosoftOAuth::readTokens(const QByteArray &body)
{
    OAuthTokens tokens = OAuthTokens::decode(body);
    if (tokens.error) {
        const QString &error = *tokens.error;
        const QString description = tokens.errorDescription.value_or(error);
        // The codes only: the description can name the account.
        QStringList codes{oauthErrorCodeForLog(error)};
        static const QRegularExpression numbered(QStringLiteral("AADSTS\\d+"));
        for (auto it = numbered.globalMatch(description); it.hasNext();)
            codes.append(it.next().captured());
        // A number repeated in the description is logged once, so the line may read
        // "invalid_grant, AADSTS65001".
        codes.removeDuplicates();
        qCInfo(lcMail).noquote() << QStringLiteral("microsoft token: %1").arg(codes.join(QStringLiteral(", ")));
        // invalid_grant covers both a missing consent and a dead refresh token, so the signs of
        // missing consent are tested first and what remains counts as expired.
        if (error == u"invalid_grant") {
            if (description.contains(QLatin1String("AADSTS65001")))
                throw MicrosoftOAuthError::consentNeeded();
            // This number alone does not settle it: with "scope" in the description it means
            // consent is needed, and without it, or the word "consent" tested next, the answer
            // falls through to signInExpired.
            if (description.contains(QLatin1String("AADSTS70000"))
                && description.contains(QLatin1String("scope"), Qt::CaseInsensitive))
                throw MicrosoftOAuthError::consentNeeded();
            if (description.contains(QLatin1String("consent"), Qt::CaseInsensitive))
                throw MicrosoftOAuthError::consentNeeded();
            throw MicrosoftOAuthError::signInExpired();
        }
        // A complaint about the refresh_token field itself has the same remedy as an expired one:
        // signing in again.
        if (error == u"invalid_request" && description.contains(QLatin1String("refresh_token")))
            throw MicrosoftOAuthError::signInExpired();
        throw MicrosoftOAuthError::refused(description);
    }
    // Only the access token is required here. The refresh and ID tokens may be missing, and
    // callers that need them check for themselves.
    if (tokens.accessToken)
        return tokens;
    throw MicrosoftOAuthError::refused(
        localized("no access token", "no access token", "The reason shown after “refused the sign-in:”."));
}

std::optional<QString> MicrosoftOAuth::signedInAddress(const QString &idToken)
{
    const auto claims = idTokenClaims(idToken);
    if (!claims)
        return std::nullopt;
    // The order is the preference. A claim that is missing, not a string or without "@" is passed
    // over, since a user name need not be a mail address.
    for (const char *name : {"email", "preferred_username", "upn"}) {
        const QJsonValue v = claims->value(QLatin1String(name));
        if (v.isString() && v.toString().contains(QLatin1Char('@')))
            return v.toString();
    }
    return std::nullopt;
}

std::shared_ptr<OAuthAccessTokens> MicrosoftOAuth::accessTokens()
{
    // Created on the first call and kept until the process ends, with an HTTP client of its own,
    // so callers share the tokens already fetched.
    static const auto cache = std::make_shared<OAuthAccessTokens>(std::make_shared<URLSessionHTTPClient>());
    return cache;
}

// ---------------------------------------------------------------- admin consent

bool MicrosoftOAuth::needsAdminConsent(const std::exception &error)
{
    // Takes any exception, so a caller can pass on what it caught. consentNeeded gives false as
    // well: there the user is asked to sign in again, not to turn to an admin.
    const auto *e = dynamic_cast<const MicrosoftOAuthError *>(&error);
    if (!e || e->errorCase() != MicrosoftOAuthError::Case::refused)
        return false;
    // Lowercased once, so the words below must be lowercase too. The numbers still match when
    // Microsoft's sentence is in another language; the phrases catch English texts that carry none
    // of them.
    const QString reason = e->reason().toLower();
    for (const char *word : {"aadsts90094", "aadsts90095", "aadsts65004", "aadsts90008", "admin approval",
                             "admin consent", "administrator"})
        if (reason.contains(QLatin1String(word)))
            return true;
    return false;
}

std::optional<QUrl> MicrosoftOAuth::adminConsentURL(const QString &clientID, const QString &address)
{
    QString tenant;
    if (address.contains(QLatin1Char('@'))) {
        // The text after the last "@" names the tenant: "a@b@c" gives "c". A lone "@" leaves no
        // pieces, and the fallback below applies.
        const QStringList pieces = address.split(QLatin1Char('@'), Qt::SkipEmptyParts);
        if (!pieces.isEmpty())
            tenant = text::trimmedSpacesAndTabs(pieces.last());
    }
    if (tenant.isEmpty())
        tenant = QStringLiteral("organizations");
    // Only scheme and authority are taken over, which drops the "/common/…" path but keeps a port
    // if the address has one.
    const QUrl host(authorizeEndpoint());
    const QString base = host.scheme() + QStringLiteral("://") + host.authority() + QLatin1Char('/') + tenant
        + QStringLiteral("/adminconsent");
    const QUrl url = withQuery(base, {{QStringLiteral("client_id"), clientID},
                                      {QStringLiteral("redirect_uri"), ServiceAddresses::current().approvalPage}});
    // The tenant enters the path unescaped, so an address with characters that strict parsing
    // rejects ends here without a link.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QUrl> MicrosoftOAuth::adminConsentMail(const QString &clientID, const QString &address,
                                                     const QString &appName)
{
    const auto link = adminConsentURL(clientID, address);
    if (!link)
        return std::nullopt;
    const QString subject =
        localized("Please approve %1 for our Microsoft 365", "Please approve %1 for our Microsoft 365",
                  "A mail to the organization's admin. The placeholder is the app's name.")
            .arg(appName);
    const QString who = address.contains(QLatin1Char('@')) ? address : localized("my account");
    // One arg call with three texts fills the placeholders in a single pass. That matters because
    // the link is full of escapes such as "%3A", which must not be taken for the placeholder %3.
    const QString body =
        localized("Hi,\n\nI'd like to use %1 for my work mail (%2), and our Microsoft 365 needs an admin to approve it "
                  "first.\n\nOne click approves it for our organization:\n%3\n\nMicrosoft shows what %1 asks for (reading "
                  "and sending mail for the people who sign in to it), and after approving you land on a page that says "
                  "it worked.\n\nThank you!",
                  "Hi,\n\nI'd like to use %1 for my work mail (%2), and our Microsoft 365 needs an admin to approve it "
                  "first.\n\nOne click approves it for our organization:\n%3\n\nMicrosoft shows what %1 asks for (reading "
                  "and sending mail for the people who sign in to it), and after approving you land on a page that says "
                  "it worked.\n\nThank you!",
                  "A mail to the organization's admin. The placeholders are the app's name, the user's address and "
                  "Microsoft's approval link.")
            .arg(appName, who, link->toString(QUrl::FullyEncoded));
    // The body is encoded on top of the link's own encoding: "%3A" becomes "%253A", and the mail
    // program's single decoding restores the link. No recipient is given, so the user fills in the
    // admin's address.
    const QUrl mail = withQuery(QStringLiteral("mailto:"), {{QStringLiteral("subject"), subject}, {QStringLiteral("body"), body}});
    if (!mail.isValid())
        return std::nullopt;
    return mail;
}

std::optional<SignInFailure::Help> MicrosoftOAuth::adminConsentOffer(const QString &clientID, const QString &address)
{
    QString appName = QCoreApplication::applicationName();
    if (appName.isEmpty())
        appName = QStringLiteral("App");
    // Without a valid link or mail there is no offer at all, rather than a button that opens
    // nothing.
    const auto mail = adminConsentMail(clientID, address, appName);
    if (!mail)
        return std::nullopt;
    return SignInFailure::Help{localized("Ask Your Admin to Approve…"), *mail};
}

QString MicrosoftOAuth::adminConsentExplanation()
{
    // Worded once, so the text keeps the language of the first call while the process runs.
    static const QString text = localized(
        "Your organization lets only its admin approve apps like Quillbox. Send your admin a ready-made request: one "
        "click there approves it for everyone, and then you can sign in.");
    return text;
}

} // namespace qb
