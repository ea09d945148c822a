/*
 * Builds, names, lists, stores and applies the templates that new messages start from. The title
 * falls back from name to subject to body, and the sorted and searched lists are ordered by it. A
 * template carries a plain body and perhaps an HTML one; richHTML() decides whether the HTML
 * counts, and both insertionHTML() and applyingTemplate() follow that answer. toJson() and
 * fromJson() are the two halves of the stored record and must agree on keys and on which fields
 * may be absent.
 */
#include "organizer/MailTemplate.h"
#include "organizer/FinderOrder.h"

#include "mail/text/ComposeHTML.h"
#include "platform/base/FoldedText.h"
#include "platform/base/Text.h"

#include <QCoreApplication>
#include <QUuid>
#include <algorithm>

namespace qb {

namespace {

// LF, VT, FF, CR, NEL and the Unicode line and paragraph separators. CR LF counts as two breaks
// with an empty line between, which the callers drop as blank.
bool isTemplateLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace

MailTemplate MailTemplate::make(Date now)
{
    MailTemplate t;
    t.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    t.createdAt = now;
    t.updatedAt = now;
    return t;
}

QString MailTemplate::title() const
{
    if (const QString n = text::trimmedSpacesAndTabs(name); !n.isEmpty())
        return n;
    if (const QString s = text::trimmedSpacesAndTabs(subject); !s.isEmpty())
        return s;
    qsizetype start = 0;
    // Runs one step past the end so that a last line without a break is looked at too. Body "\n
    // Hello\nBye": the break at 0 gives a blank line, the one at 7 gives " Hello", so the title is
    // "Hello".
    for (qsizetype i = 0; i <= body.size(); ++i) {
        if (i < body.size() && !isTemplateLineBreak(body[i]))
            continue;
        const QString line = text::trimmedSpacesAndTabs(body.mid(start, i - start));
        start = i + 1;
        if (!line.isEmpty())
            return line;
    }
    return QCoreApplication::translate("Organizer", "New Template");
}

std::optional<QString> MailTemplate::richHTML() const
{
    // Trimming is for the test alone; the HTML is returned as stored. Markup without visible text,
    // such as "<br>", still counts.
    if (html && !text::trimmedWhitespaceAndNewlines(*html).isEmpty())
        return html;
    return std::nullopt;
}

std::optional<QString> MailTemplate::insertionHTML() const
{
    if (const auto rich = richHTML())
        return *rich + QStringLiteral("<div><br></div>");
    // The body isn't trimmed here, so one of spaces alone still gives HTML. The added line break
    // keeps what follows off the template's last line.
    if (!body.isEmpty())
        return ComposeHTML::htmlFromPlainText(body + QLatin1Char('\n'));
    return std::nullopt;
}

std::optional<MailAccount> MailTemplate::sendingAccount(const QList<MailAccount> &accounts) const
{
    if (!senderAddress || senderAddress->isEmpty())
        return std::nullopt;
    for (const MailAccount &a : accounts)
        if (text::equalIgnoringCase(a.address, *senderAddress))
            return a;
    return std::nullopt;
}

std::optional<QStringList> MailTemplate::parseRecipients(const QString &text)
{
    QStringList out;
    qsizetype start = 0;
    // The step at text.size() closes the last piece. "ann;;bob" gives "ann", a blank that is
    // dropped, and "bob".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != QLatin1Char(',') && text[i] != QLatin1Char(';') && !isTemplateLineBreak(text[i]))
            continue;
        const QString piece = text::trimmedSpacesAndTabs(text.mid(start, i - start));
        if (!piece.isEmpty())
            out.append(piece);
        start = i + 1;
    }
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

QList<MailTemplate> MailTemplate::sortedByTitle(const QList<MailTemplate> &templates)
{
    // Titles once, not once per comparison.
    QList<std::pair<QString, qsizetype>> keyed;
    keyed.reserve(templates.size());
    for (qsizetype i = 0; i < templates.size(); ++i)
        keyed.append({templates[i].title(), i});
    // Sorting pairs of title and index moves no templates about; equal titles keep the order of
    // the given list.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto &a, const auto &b) { return finderCompare(a.first, b.first) < 0; });
    QList<MailTemplate> out;
    out.reserve(templates.size());
    for (const auto &[title, index] : keyed)
        out.append(templates[index]);
    return out;
}

QList<MailTemplate> MailTemplate::filtered(const QList<MailTemplate> &templates, const QString &query)
{
    QList<MailTemplate> sorted = sortedByTitle(templates);
    const QString q = text::trimmedSpacesAndTabs(query);
    if (q.isEmpty())
        return sorted;
    const FoldedNeedle needle(q);
    // Searches the stored fields, not title(): a template shown under the "New Template" fallback
    // isn't found by those words.
    sorted.removeIf([&](const MailTemplate &t) {
        return !needle.isFoundIn(t.name) && !needle.isFoundIn(t.subject) && !needle.isFoundIn(t.body);
    });
    return sorted;
}

QJsonObject MailTemplate::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("id"), id);
    json::put(o, QStringLiteral("name"), name);
    json::put(o, QStringLiteral("subject"), subject);
    json::put(o, QStringLiteral("body"), body);
    // An unset optional writes no key, which keeps it apart from one that is set but empty.
    if (html)
        json::put(o, QStringLiteral("html"), *html);
    if (recipients)
        json::put(o, QStringLiteral("recipients"), *recipients);
    if (senderAddress)
        json::put(o, QStringLiteral("senderAddress"), *senderAddress);
    json::put(o, QStringLiteral("createdAt"), createdAt);
    json::put(o, QStringLiteral("updatedAt"), updatedAt);
    return o;
}

MailTemplate MailTemplate::fromJson(const QJsonObject &o)
{
    MailTemplate t;
    t.id = json::required<QString>(o, QStringLiteral("id"));
    t.name = json::required<QString>(o, QStringLiteral("name"));
    t.subject = json::required<QString>(o, QStringLiteral("subject"));
    t.body = json::required<QString>(o, QStringLiteral("body"));
    t.html = json::optional<QString>(o, QStringLiteral("html"));
    t.recipients = json::optional<QStringList>(o, QStringLiteral("recipients"));
    t.senderAddress = json::optional<QString>(o, QStringLiteral("senderAddress"));
    t.createdAt = json::required<Date>(o, QStringLiteral("createdAt"));
    t.updatedAt = json::required<Date>(o, QStringLiteral("updatedAt"));
    return t;
}

Draft applyingTemplate(Draft draft, const MailTemplate &t, const QList<OutgoingAttachment> &attachments)
{
    draft.subject = t.subject;
    // Recipients already in the draft win over the template's, while the subject above is replaced
    // even by an empty one.
    if (t.recipients && !t.recipients->isEmpty() && draft.to.isEmpty())
        draft.to = *t.recipients;
    draft.attachments.append(attachments);
    if (const auto rich = t.richHTML()) {
        // Kept from before the body is overwritten: a draft without HTML has its HTML made from
        // this, and the joined body would bring the template's text in twice.
        const QString bodyBefore = draft.body;
        draft.body = t.body + QLatin1Char('\n') + bodyBefore;
        draft.html = *rich + QStringLiteral("<div><br></div>")
            + (draft.html ? *draft.html : ComposeHTML::htmlFromPlainText(bodyBefore));
    } else if (!t.body.isEmpty()) {
        draft.body = t.body + QLatin1Char('\n') + draft.body;
        // A draft without HTML stays plain text here, as the template has no formatting to add.
        if (draft.html)
            draft.html = ComposeHTML::htmlFromPlainText(t.body + QLatin1Char('\n')) + *draft.html;
    }
    return draft;
}

} // namespace qb
