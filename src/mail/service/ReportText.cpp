/*
 * Picks the delivery reports and read receipts out of a message and merges their text into its
 * body. One path chooses the parts to fetch, going by type, place and size; the other takes the
 * text of parts whose data is present, joins it and adds it to a plain or an HTML body. Both first
 * collect the sections of enclosed messages, so that reports belonging to a forwarded mail stay
 * out.
 */
#include "mail/service/ReportText.h"

#include "platform/base/Text.h"

namespace qb {

namespace {

bool isReportPart(const mime::MimePart &part)
{
    // A prefix match on the lowered type also accepts whatever follows the type name, such as
    // parameters.
    const QString type = part.mimeType.toLower();
    return type.startsWith(u"message/delivery-status") || type.startsWith(u"message/disposition-notification");
}

QList<mime::Section> enclosedMessageSections(const mime::MimeMessage &message)
{
    QList<mime::Section> out;
    for (const auto &p : message.parts)
        if (p.mimeType.toLower().startsWith(u"message/rfc822"))
            out.append(p.section);
    return out;
}

bool liesInside(const mime::Section &section, const QList<mime::Section> &enclosed)
{
    for (const auto &e : enclosed)
        if (mime::isProperPrefix(e, section))
            return true;
    return false;
}

} // namespace

std::optional<QString> reportText(const mime::MimePart &part, const QList<mime::Section> &enclosedMessages)
{
    // The size limit of reportParts is not applied here: a larger part whose data is present still
    // gives its text.
    if (!isReportPart(part) || liesInside(part.section, enclosedMessages) || !part.data)
        return std::nullopt;
    QString text = text::trimmedWhitespaceAndNewlines(part.decodedText());
    if (text.isEmpty())
        return std::nullopt;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

QList<mime::MimePart> reportParts(const mime::MimeMessage &message)
{
    const auto enclosed = enclosedMessageSections(message);
    QList<mime::MimePart> out;
    // A part of unknown size is kept; 99999 still passes and 100000 does not.
    for (const auto &p : message.parts)
        if (isReportPart(p) && !liesInside(p.section, enclosed) && (!p.size || *p.size <= 99999))
            out.append(p);
    return out;
}

std::optional<QString> reportTexts(const mime::MimeMessage &message)
{
    const auto enclosed = enclosedMessageSections(message);
    QStringList texts;
    for (const auto &p : message.parts)
        if (auto t = reportText(p, enclosed))
            texts.append(*t);
    if (texts.isEmpty())
        return std::nullopt;
    // Each text is trimmed and not empty, so exactly one blank line separates two reports.
    return texts.join(QStringLiteral("\n\n"));
}

QString trimmedPartText(const std::optional<QString> &text, const QString &report)
{
    const QString body = text::trimmedWhitespaceAndNewlines(text.value_or(QString()));
    if (body.isEmpty())
        return report;
    return body + QStringLiteral("\n\n") + report;
}

QString appendPreformatted(const QString &html, const QString &report)
{
    QString escaped = report;
    // "&" has to go first: after "<" it would turn "&lt;" into "&amp;lt;".
    escaped.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;")).replace(u'>', QStringLiteral("&gt;"));
    const QString block = QStringLiteral("<pre style=\"white-space:pre-wrap;word-break:break-word;font-family:inherit;"
                                         "font-size:inherit;margin:1em 0 0\">")
        + escaped + QStringLiteral("</pre>");
    // HTML without a closing body tag, such as a fragment, gets the block at its very end.
    const qsizetype at = html.lastIndexOf(QLatin1String("</body>"), -1, Qt::CaseInsensitive);
    if (at < 0)
        return html + block;
    QString out = html;
    out.insert(at, block);
    return out;
}

} // namespace qb
