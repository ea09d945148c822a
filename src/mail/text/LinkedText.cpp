/*
 * Finds addresses in plain text and keeps the text as a list of runs, plain or linked, that can be
 * written out as HTML. linkifiedText cuts its input at each accepted match and appends the pieces
 * in order, so the runs joined together give back the input. Escaping happens only in toHtml; the
 * runs hold raw text.
 */
#include "mail/text/LinkedText.h"

#include "platform/base/TextPattern.h"

namespace qb {

void LinkedText::append(const QString &text, const QUrl &link)
{
    if (text.isEmpty())
        return;
    // Neighbouring plain runs merge, so "a" and then "b" make one run "ab" and equality does not
    // depend on how plain text was cut up. Links never merge, even with the same address.
    if (!m_runs.isEmpty() && m_runs.last().link.isEmpty() && link.isEmpty()) {
        m_runs.last().text += text;
        return;
    }
    m_runs.append(Run{text, link});
}

void LinkedText::append(const LinkedText &other)
{
    for (const auto &run : other.m_runs)
        append(run.text, run.link);
}

QString LinkedText::plainText() const
{
    QString out;
    for (const auto &run : m_runs)
        out += run.text;
    return out;
}

QList<LinkedText::Run> LinkedText::links() const
{
    QList<Run> out;
    for (const auto &run : m_runs)
        if (!run.link.isEmpty())
            out.append(run);
    return out;
}

QString escapedForHTML(QStringView text)
{
    QString out;
    out.reserve(text.size());
    // One pass over the source characters, so the "&" of an entity just written is not escaped
    // again.
    for (const QChar c : text) {
        if (c == u'&')
            out += QLatin1String("&amp;");
        else if (c == u'<')
            out += QLatin1String("&lt;");
        else if (c == u'>')
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

QString LinkedText::toHtml() const
{
    QString out;
    for (const auto &run : m_runs) {
        QString body = escapedForHTML(run.text);
        // Must follow the escaping, or the angle brackets of the break would be escaped too.
        body.replace(u'\n', QLatin1String("<br>"));
        if (run.link.isEmpty()) {
            out += body;
        } else {
            QString href = escapedForHTML(QString::fromUtf8(run.link.toEncoded()));
            // escapedForHTML leaves quotes alone, and a quote here would end the attribute early.
            href.replace(u'"', QLatin1String("&quot;"));
            out += QLatin1String("<a href=\"") + href + QLatin1String("\">") + body + QLatin1String("</a>");
        }
    }
    return out;
}

namespace {

const TextPattern &addressPattern()
{
    static const TextPattern p(
        // A mail address's own part is at most 64 characters and starts where
        // a word does: bounded, so that a long run without an "@" is read once.
        uR"re((?:\b(?:https?|ftp)://|\bmailto:|\bwww\.)[^\s<>"\x{00A0}]+|(?<![\w.%+-])[\w.%+-]{1,64}@[\w-]+(?:\.[\w-]+)*\.\p{L}{2,})re",
        TextPattern::CaseInsensitive);
    return p;
}

// Punctuation that ends a sentence rather than an address; a closing
// bracket stays when the address opened one.
qsizetype trimmedAddressEnd(QStringView text, qsizetype start, qsizetype end)
{
    while (end > start) {
        const QChar c = text[end - 1];
        if (QStringView(u".,;:!?'\"").contains(c)) {
            --end;
            continue;
        }
        if (c == u')' || c == u']' || c == u'}') {
            const QChar open = c == u')' ? u'(' : (c == u']' ? u'[' : u'{');
            const QStringView part = text.sliced(start, end - start);
            if (part.count(open) < part.count(c)) {
                --end;
                continue;
            }
        }
        break;
    }
    return end;
}

} // namespace

LinkedText linkifiedText(const QString &text)
{
    LinkedText out;
    qsizetype last = 0;
    for (const auto &m : addressPattern().allMatches(text)) {
        const qsizetype end = trimmedAddressEnd(text, m.start, m.end);
        if (end <= m.start)
            continue;
        const QString found = text.sliced(m.start, end - m.start);
        QString address = found;
        if (found.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
            address = QLatin1String("https://") + found;
        else if (!found.contains(QLatin1String("://")) && !found.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
            address = QLatin1String("mailto:") + found;
        const QUrl url(address, QUrl::StrictMode);
        // Skipping leaves last where it was, so the rejected stretch goes out with the next plain
        // piece.
        if (!url.isValid())
            continue;
        out.append(text.sliced(last, m.start - last));
        out.append(found, url);
        // Set to the trimmed end, not the end of the match, so the punctuation taken off comes
        // back as plain text.
        last = end;
    }
    // Without a match this is the whole text; after a link that ends the text it is empty, and
    // append ignores it.
    out.append(text.sliced(last));
    return out;
}

} // namespace qb
