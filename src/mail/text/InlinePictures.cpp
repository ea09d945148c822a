#include "mail/text/InlinePictures.h"

namespace qb::InlinePictures {

namespace {

// Characters a content id (an RFC 5322 address, by RFC 2392) may go on with; anything else
// (quotes, brackets, blanks, "&" of an entity, ";") ends the reference.
bool continuesContentID(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
        return true;
    return QStringView(u".@_-+$%!#*/=?^`{|}~").contains(c) || u > 0x7F;
}

// Characters of a scheme name: "xcid:" is no cid reference.
bool continuesSchemeName(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '+' || u == '-'
        || u == '.';
}

} // namespace

std::optional<QString> rasterType(const QByteArray &bytes)
{
    // The picture kinds a page shows as pictures, by their signatures (a
    // PNG's first chunk is its header).
    if (bytes.startsWith("\x89PNG\r\n\x1a\n") && bytes.mid(12, 4) == "IHDR")
        return QStringLiteral("image/png");
    if (bytes.startsWith("\xff\xd8\xff"))
        return QStringLiteral("image/jpeg");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QStringLiteral("image/gif");
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("image/webp");
    return std::nullopt;
}

std::optional<QString> dataAddress(const QByteArray &bytes)
{
    const std::optional<QString> type = rasterType(bytes);
    if (!type)
        return std::nullopt;
    return QStringLiteral("data:") + *type + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
}

QString replacingReferences(const QString &html, const QString &contentID, const QString &address)
{
    if (contentID.isEmpty())
        return html;
    const QString reference = QStringLiteral("cid:") + contentID;
    QString out;
    qsizetype from = 0;
    for (qsizetype at = html.indexOf(reference, 0, Qt::CaseInsensitive); at >= 0;
         at = html.indexOf(reference, at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + reference.size();
        if (at < from || (at > 0 && continuesSchemeName(html[at - 1]))
            || (end < html.size() && continuesContentID(html[end])))
            continue;
        out += QStringView(html).sliced(from, at - from);
        out += address;
        from = end;
    }
    if (from == 0)
        return html;
    out += QStringView(html).sliced(from);
    return out;
}

} // namespace qb::InlinePictures
