#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace qb {

// The pairing link another device joins this computer's sync with, and its QR code.
namespace syncPairing {

// "https://<site host>/s#" and the 32 bytes in URL-safe Base64 without padding.
QString link(const QByteArray &key, const QString &siteHost);
// The key a pairing link carries: https, the path "/s", 32 bytes in the fragment.
std::optional<QByteArray> keyFromLink(const QString &text);
// 32 random bytes from the system's secure source.
QByteArray randomKey();
// The QR code of the text (error correction M), eight pixels a module; null when it can't be made.
QImage qrCode(const QString &text);

} // namespace syncPairing

} // namespace qb
