/*
 * Turns a token endpoint's answer into fields, reads the claims out of an id token, cleans error
 * codes for the log and makes the PKCE pair. The functions keep no state between calls. For PKCE,
 * the verifier has to be kept by the caller, since its challenge is a one-way hash of it.
 */
#include "mail/service/OAuthTokens.h"

#include "platform/base/Error.h"
#include "platform/base/Json.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace qb {

OAuthTokens OAuthTokens::decode(const QByteArray &body)
{
    const QJsonObject o = json::parseObject(body);
    // An error answer decodes without throwing, so callers have to look at `error` and at whether
    // accessToken is set.
    OAuthTokens t;
    t.accessToken = json::optional<QString>(o, QStringLiteral("access_token"));
    t.expiresIn = json::optional<qint64>(o, QStringLiteral("expires_in"));
    t.refreshToken = json::optional<QString>(o, QStringLiteral("refresh_token"));
    t.idToken = json::optional<QString>(o, QStringLiteral("id_token"));
    t.error = json::optional<QString>(o, QStringLiteral("error"));
    t.errorDescription = json::optional<QString>(o, QStringLiteral("error_description"));
    return t;
}

std::optional<QJsonObject> idTokenClaims(const QString &idToken)
{
    // Empty pieces are dropped before the count, so "a.b." with its empty signature counts two and
    // gives nothing.
    const QStringList pieces = idToken.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    QString claims = pieces.at(1);
    // Tokens use the URL alphabet without padding; the decoder below expects "+" and "/". A piece
    // of 6 characters gets two "=" to reach 8.
    claims.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    while (claims.size() % 4 != 0)
        claims.append(QLatin1Char('='));
    const auto decoded = QByteArray::fromBase64Encoding(claims.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QString oauthErrorCodeForLog(const QString &code)
{
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_.-]{1,64}$"));
    return word.match(code).hasMatch() ? code : QStringLiteral("(not a code)");
}

QString pkceVerifier()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    constexpr int size = 66;
    // Bytes of 198 and above would favour the first characters: drawn again.
    constexpr int limit = 256 - 256 % size;
    QString out;
    out.reserve(64);
    auto *random = QRandomGenerator::system();
    while (out.size() < 64) {
        const quint32 word = random->generate();
        for (int shift = 0; shift < 32 && out.size() < 64; shift += 8) {
            const int byte = int((word >> shift) & 0xFF);
            // 198 is 3 * 66, so each character has exactly three byte values: 197 gives index 65,
            // "~", while 198 is skipped.
            if (byte < limit)
                out.append(QLatin1Char(alphabet[byte % size]));
        }
    }
    return out;
}

QString pkceChallenge(const QString &verifier)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    // The 32 digest bytes give 43 characters once the single "=" is left off.
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace qb
