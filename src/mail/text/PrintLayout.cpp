/*
 * Turns one message or a sorted list of them into a complete HTML string for the printer. An HTML
 * body goes through preparedHTML, which cleans it, and is then taken apart: headStyles picks the
 * style sheets for the new head, and bodyContent gives what goes below the message's header. A
 * body without usable HTML goes through preparedPlain into a preformatted block instead. Both page
 * builders write the policy into the head before anything taken from a message, and the page's own
 * style sheet after the message's sheets, so that at equal weight the page's rules win.
 */
#include "mail/text/PrintLayout.h"

#include "mail/text/HTMLSanitizer.h"
#include "mail/text/LinkedText.h"
#include "mail/text/MailHTML.h"
#include "mail/text/PrintQuotes.h"
#include "mail/text/TrackerShield.h"
#include "platform/base/Text.h"
#include "platform/base/TextPattern.h"

#include <QCoreApplication>

namespace qb::PrintLayout {

// Scripts and plug-ins off; frames, forms and every remote load too: the
// printed page shows what the message carries and fetches nothing. Style
// sheets only from the page itself, so that no @import or link fetches one.
const QString kSecurityMeta = QStringLiteral(
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'none'; object-src 'none'; "
    "frame-src 'none'; connect-src 'none'; form-action 'none'; base-uri 'none'; img-src data: cid:; "
    "media-src data: cid:; font-src data:; style-src 'unsafe-inline'\">");

// The header rules start from "all: initial" and use !important because they share the page with
// the message's own sheets. The subject rule must stay below the header rule: the subject's div
// carries both classes at equal weight, so the later rule is what removes the border. Plain bodies
// rely on pre-wrap to keep their line breaks. The last rule draws a line between two adjacent
// messages and none above the first.
const QString kStyleSheet = QStringLiteral(
    ".quillbox-print-header { all: initial; display: block !important; margin: 0 0 18px !important; padding: 0 0 12px "
    "!important; border-bottom: 1px solid #d4d4d4 !important; font: 12px/1.45 -apple-system, \"Helvetica Neue\", "
    "sans-serif !important; color: #171717 !important; }\n"
    ".quillbox-print-header h1 { all: initial; display: block !important; margin: 0 0 8px !important; font: 600 "
    "17px/1.3 -apple-system, \"Helvetica Neue\", sans-serif !important; color: #171717 !important; }\n"
    ".quillbox-print-header table { border-collapse: collapse !important; }\n"
    ".quillbox-print-header th { all: initial; padding: 1px 10px 1px 0 !important; vertical-align: top !important; "
    "font: 12px/1.45 -apple-system, \"Helvetica Neue\", sans-serif !important; color: #737373 !important; "
    "text-align: left !important; }\n"
    ".quillbox-print-header td { all: initial; padding: 1px 0 !important; font: 12px/1.45 -apple-system, "
    "\"Helvetica Neue\", sans-serif !important; color: #171717 !important; }\n"
    ".quillbox-print-text { font: 13px/1.5 -apple-system, \"Helvetica Neue\", sans-serif; color: #171717; "
    "white-space: pre-wrap; overflow-wrap: anywhere; }\n"
    ".quillbox-print-subject { border-bottom: none !important; margin: 0 0 6px !important; padding: 0 !important; }\n"
    ".quillbox-print-message { display: block; margin: 0 0 28px; break-inside: auto; }\n"
    ".quillbox-print-message + .quillbox-print-message { padding-top: 18px; border-top: 2px solid #e5e5e5; }");

namespace {

// Leaves the head open; whoever uses it adds the policy and the styles and closes it.
const QLatin1String kDocumentStart("<!doctype html><html><head><meta charset=\"utf-8\">");
const QLatin1String kHeaderOpening("<div class=\"quillbox-print-header\">");
// Opens a div and an h1, both of which conversationPage closes after the subject.
const QLatin1String kSubjectOpening("<div class=\"quillbox-print-header quillbox-print-subject\"><h1>");
const QLatin1String kMessageOpening("<div class=\"quillbox-print-message\">");
const QLatin1String kTextOpening("<div class=\"quillbox-print-text\">");
const QLatin1String kPlainPageEnd("</div></body></html>");

QString subjectOrPlaceholder(const QString &subject)
{
    return subject.isEmpty() ? QCoreApplication::translate("Localizable", "(No Subject)") : subject;
}

// HTML that is missing, not yet loaded or nothing but whitespace counts as none, and the message
// then prints its plain body.
bool hasHTMLBody(const Message &m)
{
    return m.isBodyLoaded && m.html && !text::trimmedWhitespaceAndNewlines(*m.html).isEmpty();
}

// The steps feed one another, and sanitizing stays last so that it sees the result of all the
// others; a step added after it would put unsanitized markup on the page. Quoted history goes
// first, which spares the later steps from working on text that won't print.
QString preparedHTML(const QString &html, bool blocksTrackers, bool withoutQuotes)
{
    QString s = withoutQuotes ? PrintQuotes::removingQuotedHistory(html) : html;
    s = MailHTML::removingOwnTracking(s);
    if (blocksTrackers)
        s = TrackerShield::shield(s).html;
    s = MailHTML::darkAdapted(s);
    // The page runs in a web view: nothing in the message may act in it.
    return sanitizedHTML(s);
}

// Quotes are removed from the raw text because removingPlainQuotes looks for a literal ">" at the
// start of a line, a character that escaping may rewrite.
QString preparedPlain(const QString &body, bool withoutQuotes)
{
    return escapedForHTML(withoutQuotes ? PrintQuotes::removingPlainQuotes(body) : body);
}

const TextPattern &bodyTag()
{
    static const TextPattern p(u"<body\\b[^>]*>", TextPattern::CaseInsensitive);
    return p;
}

QString styles() { return kSecurityMeta + QLatin1String("<style>") + kStyleSheet + QLatin1String("</style>"); }

// The part of a prepared body between its first body tag and its last end
// tag; the whole text when it has no body tag.
QString bodyContent(const QString &prepared)
{
    const auto body = bodyTag().firstMatch(prepared);
    if (!body)
        return prepared;
    const qsizetype close = prepared.lastIndexOf(QLatin1String("</body>"), -1, Qt::CaseInsensitive);
    // An end tag that is missing (-1) or stands before the body tag is ignored, and the content
    // runs to the end of the text. For "<body>Hi</body>" the body tag ends at 6 and the end tag
    // starts at 8, which leaves the two characters "Hi".
    const qsizetype end = close >= body->end ? close : prepared.size();
    return prepared.sliced(body->end, end - body->end);
}

} // namespace

QString printedDate(const QDateTime &date, const QLocale &locale)
{
    // Converted before it is split, so that day and time belong to the same zone: 23:30 UTC prints
    // as 01:30 of the next day in a zone two hours ahead.
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), QLocale::LongFormat) + QLatin1String(", ")
        + text::shortTime(locale, local.time());
}

// An empty value gives no row at all, which is how a message without Cc or without a valid date
// loses that line. Only the value is escaped; the label goes in as it stands and has to be valid
// HTML text already.
QString headerRow(const QString &label, const QString &value)
{
    if (value.isEmpty())
        return {};
    return QLatin1String("<tr><th>") + label + QLatin1String("</th><td>") + escapedForHTML(value)
        + QLatin1String("</td></tr>");
}

QString addressLine(const QStringList &headerForms) { return headerForms.join(QLatin1String(", ")); }

// With `withSubject` false the header has no h1, since a conversation shows its subject once above
// all messages.
QString header(const Message &m, bool withSubject, const QLocale &locale)
{
    QString out = kHeaderOpening;
    if (withSubject)
        out += QLatin1String("<h1>") + escapedForHTML(subjectOrPlaceholder(m.subject)) + QLatin1String("</h1>");
    out += QLatin1String("<table>");
    out += headerRow(QCoreApplication::translate("Localizable", "From",
                                                 "A label in a printed message's header: who wrote it."),
                     m.from);
    out += headerRow(QCoreApplication::translate("Localizable", "To",
                                                 "A label in a printed message's header: who it was written to."),
                     addressLine(m.to));
    out += headerRow(
        QCoreApplication::translate("Localizable", "Cc", "A label in a printed message's header: who got a copy."),
        addressLine(m.cc));
    out += headerRow(
        QCoreApplication::translate("Localizable", "Date", "A label in a printed message's header: when it was sent."),
        m.date.isValid() ? printedDate(m.date, locale) : QString());
    out += QLatin1String("</table></div>");
    return out;
}

QString messagePage(const Message &m, bool blocksTrackers, bool withoutQuotes, const QLocale &locale)
{
    const QString head = header(m, true, locale);
    if (!hasHTMLBody(m))
        return kDocumentStart + styles() + QLatin1String("</head><body>") + head + kTextOpening
            + preparedPlain(m.body, withoutQuotes) + kPlainPageEnd;

    // The page has its own head, with the policy first: wherever a message
    // writes a head tag of its own (after content, inside a style sheet or
    // a title), a policy put there would stand in the body, and hold nothing.
    const QString prepared = preparedHTML(*m.html, blocksTrackers, withoutQuotes);
    const auto body = bodyTag().firstMatch(prepared);
    // The message's own body tag is used again with its attributes, so that colours or styles set
    // on it still apply.
    const QString bodyOpening = body ? body->captured(prepared, 0).toString() : QStringLiteral("<body>");
    return kDocumentStart + kSecurityMeta + headStyles(prepared) + QLatin1String("<style>") + kStyleSheet
        + QLatin1String("</style></head>") + bodyOpening + head + bodyContent(prepared) + QLatin1String("</body></html>");
}

QString headStyles(const QString &html)
{
    static const TextPattern style(u"<style\\b[^>]*>[\\s\\S]*?</style\\s*>", TextPattern::CaseInsensitive);
    const qsizetype body = html.indexOf(QLatin1String("<body"), 0, Qt::CaseInsensitive);
    // Without a body tag nothing is collected, because bodyContent then returns the whole text
    // with its style elements still inside; collecting them here too would print them twice.
    if (body < 0)
        return {};
    const QString part = html.first(body);
    QString out;
    for (const auto &m : style.allMatches(part))
        out += m.captured(part, 0);
    return out;
}

QString conversationPage(QList<Message> messages, bool blocksTrackers, const QLocale &locale)
{
    // Oldest first; messages with equal dates keep the order in which they were passed in. The
    // list is taken by value, so the caller's order doesn't change.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const Message &a, const Message &b) { return a.date < b.date; });
    if (messages.isEmpty())
        return {};
    // A lone message keeps its quoted history, while the messages of a longer conversation lose
    // theirs below.
    if (messages.size() == 1)
        return messagePage(messages.first(), blocksTrackers, false, locale);

    QString collected;
    QString blocks;
    for (const auto &m : messages) {
        const QString head = header(m, false, locale);
        if (hasHTMLBody(m)) {
            const QString prepared = preparedHTML(*m.html, blocksTrackers, true);
            collected += headStyles(prepared);
            // One page can have only one body, so each message's body tag is dropped and a plain
            // div takes its place.
            blocks += kMessageOpening + head + QLatin1String("<div>") + bodyContent(prepared)
                + QLatin1String("</div></div>");
        } else {
            blocks += kMessageOpening + head + kTextOpening + preparedPlain(m.body, true) + QLatin1String("</div></div>");
        }
    }
    // After the sort this is the subject of the oldest message.
    const QString subject =
        kSubjectOpening + escapedForHTML(subjectOrPlaceholder(messages.first().subject)) + QLatin1String("</h1></div>");
    return kDocumentStart + kSecurityMeta + collected + QLatin1String("<style>") + kStyleSheet
        + QLatin1String("</style></head><body>") + subject + blocks + QLatin1String("</body></html>");
}

} // namespace qb::PrintLayout
