/*
 * Derives everything a sync group needs from one 32-byte secret and carries that secret in a
 * pairing link. Sealing uses an HKDF key, while group id, token and channel are HMACs of the
 * secret under separate labels, so none of them has to be stored or exchanged. Sealing and opening
 * derive their key anew on each call.
 */
#include "sync/SyncKey.h"

#include "sync/SyncCrypto.h"
#include "sync/SyncError.h"

namespace qb {

namespace {

// Fixed labels of the derivations; every device of a group uses these.
constexpr char sealingLabel[] = "quillbox.sync.v1";
constexpr char sealingInfo[] = "sealing v1";
constexpr char groupLabel[] = "quillbox sync group v1";
constexpr char tokenLabel[] = "quillbox sync token v1";
constexpr char channelLabel[] = "quillbox sync activity ch v1";
// Pins the label lengths without the closing zero; an edited label would give this device other
// ids and keys than its group.
static_assert(sizeof sealingLabel - 1 == 16 && sizeof sealingInfo - 1 == 10 && sizeof groupLabel - 1 == 22
              && sizeof tokenLabel - 1 == 22 && sizeof channelLabel - 1 == 28);

} // namespace

SyncKey SyncKey::random()
{
    return SyncKey{crypto::randomBytes(32)};
}

QString SyncKey::link(const QString &siteHost) const
{
    return QStringLiteral("https://") + siteHost + QStringLiteral("/s#") + QString::fromLatin1(crypto::base64url(data));
}

std::optional<SyncKey> SyncKey::fromLink(const QUrl &url)
{
    if (url.scheme() != QLatin1String("https") || url.path() != QLatin1String("/s") || !url.hasFragment())
        return std::nullopt;
    // Turns the URL alphabet back into the standard one for the decoder.
    QByteArray text = url.fragment(QUrl::FullyEncoded).toLatin1();
    text.replace('-', '+').replace('_', '/');
    // Restores the dropped padding: 32 bytes make 43 characters, so one '=' brings them to 44.
    while (text.size() % 4 != 0)
        text.append('=');
    const auto decoded = crypto::decodeBase64Strict(text);
    if (!decoded || decoded->size() != 32)
        return std::nullopt;
    return SyncKey{*decoded};
}

QByteArray SyncKey::sealingKey() const
{
    return crypto::hkdfSha256(data, QByteArray(sealingLabel), QByteArray(sealingInfo), 32);
}

QByteArray SyncKey::tag(const QByteArray &label) const
{
    return crypto::hmacSha256(data, label);
}

QString SyncKey::groupID() const
{
    // The first 32 of 64 hex digits, so 128 bits of the HMAC.
    return QString::fromLatin1(tag(groupLabel).toHex().left(32));
}

QString SyncKey::bearerToken() const
{
    return QString::fromLatin1(crypto::base64url(tag(tokenLabel)));
}

QString SyncKey::activityChannel() const
{
    return QString::fromLatin1(tag(channelLabel).toHex().left(32));
}

QByteArray SyncKey::seal(const QByteArray &plain) const
{
    auto sealed = crypto::sealGCM(sealingKey(), plain);
    if (!sealed)
        throw SyncError::sealing();
    return *sealed;
}

QByteArray SyncKey::open(const QByteArray &sealed) const
{
    auto plain = crypto::openGCM(sealingKey(), sealed);
    if (!plain)
        throw SyncError::sealing();
    return *plain;
}

} // namespace qb
