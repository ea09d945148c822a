#include "mail/compose/TextLinks.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace qb {

TextLinks TextLinks::find(const QString &body)
{
    // A scheme in any case, or a bare www. host, up to what ends a link in
    // text: white space, quotes, angle brackets.
    static const QRegularExpression link(
        QStringLiteral("(?<![\\w.@-])(?:[a-z][a-z0-9+.-]*://|www\\.)[^\\s<>\"'`]+"),
        QRegularExpression::CaseInsensitiveOption);
    // What could be a link a reader follows that the text above doesn't find.
    static const QRegularExpression doubtful(
        QStringLiteral("href|src\\s*=|url\\s*\\(|<\\s*a[\\s>]|://|\\b(?:javascript|data|mailto|file|tel|sms):|\\]\\(|"
                       "\\bwww\\d*\\.|(?<![@\\w.-])(?:[a-z0-9-]+\\.)+(?:com|net|org|io|co|me|ly|gl|app|dev|link|info|biz|xyz|ru|cn)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    TextLinks out;
    QString rest = body;
    for (auto it = link.globalMatch(body); it.hasNext();) {
        const auto m = it.next();
        QString piece = m.captured();
        // Punctuation after a link belongs to the sentence, and a closing
        // bracket to the bracket around it.
        while (!piece.isEmpty()) {
            const QChar last = piece.back();
            if (QStringLiteral(".,;:!?").contains(last)
                || (last == QLatin1Char(')') && piece.count(QLatin1Char('(')) < piece.count(QLatin1Char(')')))
                || (last == QLatin1Char(']') && piece.count(QLatin1Char('[')) < piece.count(QLatin1Char(']'))))
                piece.chop(1);
            else
                break;
        }
        const bool bare = piece.startsWith(QLatin1String("www."), Qt::CaseInsensitive);
        const QUrl url(bare ? QStringLiteral("http://") + piece : piece);
        const QString host = url.host(QUrl::FullyEncoded).toLower();
        if (host.isEmpty()) {
            out.doubt = true;
            continue;
        }
        rest.replace(m.capturedStart(), m.capturedLength(), QString(m.capturedLength(), QLatin1Char(' ')));
        ++out.count;
        if (!out.hosts.contains(host))
            out.hosts.append(host);
    }
    std::sort(out.hosts.begin(), out.hosts.end());
    if (doubtful.match(rest).hasMatch())
        out.doubt = true;
    return out;
}

TextLinks TextLinks::joined(const TextLinks &other) const
{
    TextLinks out = *this;
    for (const QString &host : other.hosts)
        if (!out.hosts.contains(host))
            out.hosts.append(host);
    std::sort(out.hosts.begin(), out.hosts.end());
    out.count += other.count;
    out.doubt = doubt || other.doubt;
    return out;
}

} // namespace qb
