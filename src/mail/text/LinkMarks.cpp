/*
 * Takes links through an HTML-to-text conversion by means of three private-use characters.
 * markingLinks runs on the HTML before the conversion, attributedTextFromLinkMarks on the text
 * after it. Text outside the marked runs still goes through linkifiedText, which is how a link
 * left unmarked for its address-like label can become a link again.
 */
#include "mail/text/LinkMarks.h"

#include "platform/base/HTMLToText.h"
#include "platform/base/Text.h"
#include "platform/base/TextPattern.h"

namespace qb {

namespace {

const TextPattern &linkElement()
{
    // Group 1 or 2 holds the address, depending on the quotes, and group 3 the content. The
    // content match is lazy, so it stops at the first end tag and two links in a row stay two
    // matches.
    static const TextPattern p(uR"re(<a\b[^>]*\bhref\s*=\s*(?:"([^"]*)"|'([^']*)')[^>]*>([\s\S]*?)</a\s*>)re",
                               TextPattern::CaseInsensitive);
    return p;
}

const TextPattern &addressLikeLabel()
{
    static const TextPattern p(uR"re(^\S*(://|www\.|@)\S*$)re", TextPattern::CaseInsensitive);
    return p;
}

QString withoutMarks(QString text)
{
    text.remove(QChar(LinkMarks::kLinkStart));
    text.remove(QChar(LinkMarks::kAddressStart));
    text.remove(QChar(LinkMarks::kLinkEnd));
    return text;
}

} // namespace

QString markingLinks(const QString &html)
{
    return linkElement().replaceAll(html, [&](const TextPattern::Match &m) {
        const QStringView content = m.captured(html, 3);
        const QString address = flatTextFromHTML(m.took(1) ? m.captured(html, 1).toString() : m.captured(html, 2).toString());
        const QString label = flatTextFromHTML(content.toString());
        const QString scheme = QUrl(address).scheme().toLower();
        const bool marked = (scheme == QLatin1String("http") || scheme == QLatin1String("https")
                             || scheme == QLatin1String("mailto"))
            && !label.isEmpty() && !addressLikeLabel().search(label);
        if (!marked)
            return content.toString();
        // The content goes in with its markup, since the conversion to text is still to come; the
        // address is already flat text.
        return QString(QChar(LinkMarks::kLinkStart)) + content.toString() + QChar(LinkMarks::kAddressStart) + address
            + QChar(LinkMarks::kLinkEnd);
    });
}

LinkedText attributedTextFromLinkMarks(const QString &text)
{
    LinkedText out;
    QStringView rest(text);
    while (true) {
        const qsizetype start = rest.indexOf(QChar(LinkMarks::kLinkStart));
        if (start < 0) {
            out.append(linkifiedText(withoutMarks(rest.toString())));
            return out;
        }
        out.append(linkifiedText(withoutMarks(rest.first(start).toString())));
        const QStringView after = rest.sliced(start + 1);
        const qsizetype addressStart = after.indexOf(QChar(LinkMarks::kAddressStart));
        const qsizetype end = addressStart < 0 ? -1 : after.indexOf(QChar(LinkMarks::kLinkEnd), addressStart + 1);
        // An unfinished run, or one with a second start mark before its address mark, loses only
        // its first mark. With S, A and E for the three marks, "SaSbAuE" is read again from
        // "aSbAuE", which gives plain "a" and then the label "b" linked to "u".
        if (addressStart < 0 || end < 0 || after.first(addressStart).contains(QChar(LinkMarks::kLinkStart))) {
            rest = after;
            continue;
        }
        const QString label = after.first(addressStart).toString();
        const QString address =
            text::trimmedSpacesAndTabs(after.sliced(addressStart + 1, end - addressStart - 1).toString());
        const QUrl url(address, QUrl::StrictMode);
        // An empty or invalid address gives an empty link, so the label stays as plain text.
        out.append(label, url.isValid() && !address.isEmpty() ? url : QUrl());
        rest = after.sliced(end + 1);
    }
}

} // namespace qb
