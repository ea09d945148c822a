/*
 * Converts IMAP section numbers to and from text, decodes a part's content, and decides whether a
 * part is an attachment and what file name it gets. Content goes through decodeTransfer for the
 * bytes and then decodeCharset for the text, both steered by the part's own fields. safeFilename
 * falls back on sectionText and extensionForMimeType when the sender's name is of no use.
 */
#include "platform/mime/MimePart.h"

#include "platform/mime/Charset.h"
#include "platform/mime/TransferEncoding.h"

#include <QHash>
#include <QRegularExpression>
#include <QMimeDatabase>

namespace qb::mime {

QString sectionText(const Section &section)
{
    QStringList pieces;
    pieces.reserve(section.size());
    for (const int n : section)
        pieces.append(QString::number(n));
    return pieces.join(u'.');
}

// One bad piece refuses the whole text: "2..1" has an empty piece, "2.0" a zero, and a number too
// large for an int fails toInt. Empty text is valid and gives {}, so callers must tell it from
// nullopt.
std::optional<Section> parseSection(QStringView text)
{
    Section section;
    if (text.isEmpty())
        return section;
    for (const auto piece : text.split(u'.')) {
        bool ok = false;
        const int n = piece.toInt(&ok);
        if (!ok || n <= 0)
            return std::nullopt;
        section.append(n);
    }
    return section;
}

bool isProperPrefix(const Section &prefix, const Section &section)
{
    // Equal lengths are refused too, so a section is no prefix of itself, while {} is one of every
    // other section.
    if (prefix.size() >= section.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (prefix[i] != section[i])
            return false;
    return true;
}

QString MimePart::contentType() const
{
    QString text = mimeType;
    // The map is sorted, so parameters come out in key order, not in the order they were sent.
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        text += QStringLiteral("; ") + QString::fromLatin1(it.key()) + u'=';
        const QString &v = it.value();
        static const QRegularExpression special(QStringLiteral("[\\s()<>@,;:\\\\\"/\\[\\]?=]"));
        const bool quote = v.isEmpty() || v.contains(special);
        if (quote) {
            QString escaped = v;
            // Backslashes must go first, or the ones put before quotes would be doubled in turn.
            escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
            text += u'"' + escaped + u'"';
        } else {
            text += v;
        }
    }
    return text;
}

QString MimePart::charset() const { return parameters.value("charset").trimmed(); }

bool MimePart::isAttachmentDisposition() const
{
    return disposition && disposition->compare(u"attachment", Qt::CaseInsensitive) == 0;
}

QByteArray MimePart::decodedData() const
{
    if (!data)
        return {};
    return decodeTransfer(*data, transferEncoding.value_or(QString()).toLatin1());
}

QString MimePart::decodedText() const
{
    if (!data)
        return {};
    return decodeCharset(decodedData(), charset().toLatin1());
}

bool isAttachment(const MimePart &part)
{
    const QString type = part.mimeType.toLower();
    const QString disposition = part.disposition.value_or(QString()).toLower();
    if (type.startsWith(u"text/calendar") || disposition == u"attachment")
        return true;
    if (!part.filename || part.filename->isEmpty())
        return false;
    const bool hasContentId = part.contentId && !part.contentId->isEmpty();
    // A named PNG without a Content-ID counts as an attachment when it has no disposition, but not
    // when it is marked inline.
    if (disposition == u"inline")
        return !hasContentId && !type.startsWith(u"image/");
    return !hasContentId;
}

QString extensionForMimeType(const QString &mimeType)
{
    static const QHash<QString, QString> common = {
        {QStringLiteral("image/jpeg"), QStringLiteral("jpg")},   {QStringLiteral("image/png"), QStringLiteral("png")},
        {QStringLiteral("image/gif"), QStringLiteral("gif")},    {QStringLiteral("image/webp"), QStringLiteral("webp")},
        {QStringLiteral("text/plain"), QStringLiteral("txt")},   {QStringLiteral("text/html"), QStringLiteral("html")},
        {QStringLiteral("text/calendar"), QStringLiteral("ics")}, {QStringLiteral("message/rfc822"), QStringLiteral("eml")},
        {QStringLiteral("application/pdf"), QStringLiteral("pdf")},
    };
    const QString type = mimeType.section(u';', 0, 0).trimmed().toLower();
    // The table goes first so that these types get the same extension whatever the MIME database
    // holds.
    if (auto it = common.constFind(type); it != common.cend())
        return *it;
    static const QMimeDatabase db;
    const QMimeType mt = db.mimeTypeForName(type);
    if (mt.isValid() && !mt.preferredSuffix().isEmpty())
        return mt.preferredSuffix();
    return QStringLiteral("dat");
}

QString safeFilename(const MimePart &part)
{
    if (part.filename && !part.filename->isEmpty()) {
        QString name = *part.filename;
        static const QString forbidden = QStringLiteral(":/\\?%*|\"<>");
        QString out;
        out.reserve(name.size());
        for (const QChar c : name)
            if (!forbidden.contains(c) && c.unicode() >= 0x20)
                out.append(c);
        if (!out.trimmed().isEmpty() && out != u"." && out != u"..")
            return out;
    }
    // Section {2, 1} of type image/png gives "part_2_1.png".
    return QStringLiteral("part_") + sectionText(part.section).replace(u'.', u'_') + u'.' + extensionForMimeType(part.mimeType);
}

} // namespace qb::mime
