/*
 * Turns a device's document into sealed text and back. Writing goes from members to compact JSON,
 * then through the key to base64; opening reverses those steps and checks each layer before using
 * the next. Failures surface as exceptions, so a caller never gets a half-filled document.
 */
#include "sync/SyncDocument.h"

#include "platform/base/Error.h"
#include "sync/SyncCrypto.h"
#include "sync/SyncError.h"

#include <QJsonDocument>

namespace qb {

QJsonObject SyncDocument::toJson() const
{
    return QJsonObject{{QStringLiteral("v"), v},
                       {QStringLiteral("device"), device},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("platform"), platform},
                       {QStringLiteral("items"), syncItemsToJson(items)}};
}

SyncDocument SyncDocument::fromJson(const QJsonObject &o)
{
    SyncDocument doc;
    const auto v = o.value(QStringLiteral("v"));
    const auto device = o.value(QStringLiteral("device"));
    const auto name = o.value(QStringLiteral("name"));
    const auto platform = o.value(QStringLiteral("platform"));
    const auto items = o.value(QStringLiteral("items"));
    // Types are checked before conversion because Qt's converters would quietly turn a missing or
    // mistyped member into a default value.
    if (!v.isDouble() || !device.isString() || !name.isString() || !platform.isString() || !items.isObject())
        throw DecodingError(QStringLiteral("sync: a document lacks a member"));
    doc.v = v.toInteger();
    doc.device = device.toString();
    doc.name = name.toString();
    doc.platform = platform.toString();
    doc.items = syncItemsFromJson(items.toObject());
    return doc;
}

QString SyncDocument::sealed(const SyncKey &key) const
{
    const auto bytes = QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
    // Base64 is plain ASCII, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1(key.seal(bytes).toBase64());
}

SyncDocument SyncDocument::open(const QString &blob, const SyncKey &key)
{
    const auto box = crypto::decodeBase64Strict(blob.toLatin1());
    if (!box || blob.size() != blob.toLatin1().size())
        throw DecodingError(QStringLiteral("sync: a document is not base64"));
    // The box is opened before any parsing, so the JSON parser sees only what the key accepted.
    const auto plain = key.open(*box);
    QJsonParseError error;
    const auto json = QJsonDocument::fromJson(plain, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        throw DecodingError(QStringLiteral("sync: a document is not JSON"));
    return fromJson(json.object());
}

} // namespace qb
