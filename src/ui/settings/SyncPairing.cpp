/*
 * Makes and reads the link that carries a sync key from one device to another, and draws text as a
 * QR code. link() and keyFromLink() are inverses and must change together: what one encodes, the
 * other has to accept. The key travels in the fragment, the part after the "#", which browsers do
 * not send to the server.
 */
#include "ui/settings/SyncPairing.h"

#include <QRandomGenerator>
#include <QUrl>
#include <qrencode.h>

namespace qb {

namespace syncPairing {

QString link(const QByteArray &key, const QString &siteHost)
{
    // 32 bytes make 44 Base64 characters, the last one a padding sign, so 43 remain in the link.
    const QString encoded = QString::fromLatin1(key.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    return QUrl(QStringLiteral("https://") + siteHost + QStringLiteral("/s#") + encoded).toString(QUrl::FullyEncoded);
}

std::optional<QByteArray> keyFromLink(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.path() != QLatin1String("/s") || !url.hasFragment())
        return std::nullopt;
    QString fragment = url.fragment(QUrl::FullyEncoded);
    // Undoes the URL-safe alphabet and puts the padding back before decoding: 43 characters become
    // 44 again.
    fragment.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    while (fragment.size() % 4 != 0)
        fragment.append(QLatin1Char('='));
    // Stray characters make the decoding fail instead of being skipped, and a key of another
    // length is refused as well.
    const auto decoded = QByteArray::fromBase64Encoding(fragment.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32)
        return std::nullopt;
    return decoded.decoded;
}

QByteArray randomKey()
{
    QByteArray key(32, '\0');
    // Fills the array as eight 32-bit words, so the length has to stay a multiple of four.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(key.data()),
                                         reinterpret_cast<quint32 *>(key.data() + key.size()));
    return key;
}

QImage qrCode(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library pick the smallest code the data fits into.
    QRcode *code = QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                                     QR_ECLEVEL_M);
    if (!code)
        return {};
    const int modules = code->width;
    QImage image(modules * 8, modules * 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The lowest bit of a module's byte says whether it is dark. No white margin is added around
    // the code, so whoever shows it has to provide one.
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x)
            if (code->data[y * modules + x] & 1)
                for (int dy = 0; dy < 8; ++dy)
                    for (int dx = 0; dx < 8; ++dx)
                        image.setPixel(x * 8 + dx, y * 8 + dy, qRgb(0, 0, 0));
    QRcode_free(code);
    return image;
}

} // namespace syncPairing

} // namespace qb
