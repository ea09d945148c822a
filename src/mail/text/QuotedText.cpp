/*
 * Separates what the sender newly wrote from quoted history, signatures and hidden parts, in HTML
 * and in plain text. messageNewText drives the work: newTextFromHTML removes whole elements,
 * converts the rest to text and hands it to newTextFromPlainText, which cuts at the line
 * quoteHeaderLine finds and ends with tidyText. The line-based functions split at "\n" alone, so
 * text has to pass through normalisedLineBreaks first. The patterns are function-local statics,
 * built on first use and shared by later calls.
 */
#include "mail/text/QuotedText.h"

#include "mail/text/LinkMarks.h"
#include "platform/base/HTMLToText.h"
#include "platform/base/Text.h"
#include "platform/base/TextPattern.h"
#include "platform/base/TextScan.h"

#include <array>

namespace qb::QuotedText {

namespace {

constexpr int CI = TextPattern::CaseInsensitive;

// Something must follow the colon, so a bare "From:" doesn't count. The optional blank before the
// colon admits the French "De : Anna".
const TextPattern &fromLine()
{
    static const TextPattern p(u"^(From|Von|De|Kimden|Van|Da|Od|Fra|Från|Lähettäjä|От)\\s?:\\s*\\S", CI);
    return p;
}

const TextPattern &sentLine()
{
    static const TextPattern p(u"^(Sent|Date|Gesendet|Datum|Envoyé|Gönderildi|Gönderme Tarihi|Tarih|Enviado|Enviada|"
                               u"Enviado el|Verzonden|Inviato|Data|Wysłano|Sendt|Skickat|Lähetetty|Отправлено|Дата)"
                               u"\\s?:\\s*\\S",
                               CI);
    return p;
}

// Some of these words are as short as "A", so a match proves little by itself; quoteHeaderLine
// counts it only together with a subject line.
const TextPattern &toLine()
{
    static const TextPattern p(u"^(To|An|À|A|Kime|Aan|Para|Do|Til|Till|Vastaanottaja|Кому)\\s?:", CI);
    return p;
}

const TextPattern &subjectLine()
{
    static const TextPattern p(
        u"^(Subject|Betreff|Objet|Konu|Asunto|Onderwerp|Oggetto|Assunto|Temat|Emne|Ämne|Aihe|Тема)\\s?:", CI);
    return p;
}

const TextPattern &forwardedLine()
{
    static const TextPattern p(u"^(Begin forwarded message|Anfang der weitergeleiteten Nachricht|Début du message "
                               u"réexpédié|Inicio del mensaje reenviado|Inizio messaggio inoltrato|Begin doorgestuurd "
                               u"bericht|İletilen ileti başlangıcı)\\s?:$",
                               CI);
    return p;
}

// Two dashes on each side are enough here because the words between them are known;
// genericSeparator, which accepts other words, asks for four and for further evidence.
const TextPattern &namedSeparator()
{
    static const TextPattern p(
        u"^-{2,}\\s*(Original Message|Forwarded message|Ursprüngliche Nachricht|Weitergeleitete Nachricht|Message "
        u"d'origine|Message transféré|Mensaje original|Mensaje reenviado|Messaggio originale|Messaggio "
        u"inoltrato|Oorspronkelijk bericht|Doorgestuurd bericht|Özgün İleti|Orijinal Mesaj|İletilen "
        u"ileti|Yönlendirilen ileti|Mensagem original|Mensagem encaminhada|Ursprungligt meddelande|Vidarebefordrat "
        u"meddelande|Oprindelig meddelelse|Videresendt meddelelse|Opprinnelig melding|Videresendt "
        u"melding|Wiadomość oryginalna|Przekazana wiadomość|Исходное сообщение|Пересылаемое сообщение)\\s*-{2,}$",
        CI);
    return p;
}

// The title between the dashes is 3 to 42 characters long and neither starts nor ends with a dash
// or blank, so a plain rule of dashes doesn't match.
const TextPattern &genericSeparator()
{
    static const TextPattern p(u"^-{4,}\\s*[^-\\s].{1,40}[^-\\s]\\s*-{4,}$");
    return p;
}

// Each pattern spans the whole text and ends with a colon, which lets callers test for a final ":"
// before they try all thirteen. A new pattern without that colon would never be reached through
// them. The bounded gaps keep long paragraphs from reading as an attribution.
const std::array<TextPattern, 13> &attributions()
{
    static const std::array<TextPattern, 13> all{{
        TextPattern(u"^On\\s.{1,300}\\swrote\\s?:$", CI),
        TextPattern(u"^Le\\s.{1,300}\\sa\\s[ée]crit\\s?:$", CI),
        TextPattern(u"^Am\\s.{1,300}\\sschrieb\\b.{0,200}:$", CI),
        TextPattern(u"^.{1,300}\\sschrieb\\sam\\s.{1,200}:$", CI),
        TextPattern(u"^El\\s.{1,300}\\sescribi[óo]\\s?:$", CI),
        TextPattern(u"^Il\\s.{1,300}\\sha\\sscritto\\s?:$", CI),
        TextPattern(u"^Op\\s.{1,300}\\sschreef\\b.{0,200}:$", CI),
        TextPattern(u"^(Em|No dia)\\s.{1,300}\\sescreveu\\s?:$", CI),
        TextPattern(u"^Den\\s.{1,300}\\sskrev\\b.{0,200}:$", CI),
        TextPattern(u"^W dniu\\s.{1,300}\\snapisa[łl](a|\\(a\\))?\\s?:$", CI),
        TextPattern(u"^.{1,300}\\sнаписал(а|\\(а\\))?\\s?:$", CI),
        TextPattern(u"^.{1,300}\\starihinde\\s.{0,100}yazd[ıi]\\s?:$", CI),
        TextPattern(u"^.{1,200}<[^<>\\s]+@[^<>\\s]+>\\s+wrote\\s?:$", CI),
    }};
    return all;
}

const TextPattern &mobileSignature()
{
    static const TextPattern p(
        u"^(Sent from my (iPhone|iPad|Android|mobile device|phone|Galaxy.*)|Sent from (Mail|Outlook) for .+|Get "
        u"Outlook for (iOS|Android)|Sent from Yahoo Mail.*|iPhone'umdan gönderildi|iPad'imden gönderildi|Von meinem "
        u"(iPhone|iPad) gesendet|Envoyé de mon (iPhone|iPad)|Enviado desde mi (iPhone|iPad)|Inviato da "
        u"(iPhone|iPad)|Verzonden vanaf mijn (iPhone|iPad))\\.?$",
        CI);
    return p;
}

// These conditions are lookaheads that removingHTMLElements puts right after the tag name. They
// consume nothing, so the attribute may stand anywhere in the tag, and "[^>]*" keeps the search
// from running past the tag's end.
const QString kQuoteContainer = QStringLiteral(
    "(?=[^>]*\\bclass\\s*=\\s*[\"']?[^\"'>]*(gmail_quote|gmail_extra|gmail_signature|moz-cite-prefix|moz-signature|"
    "yahoo_quoted|protonmail_quote))");
const QString kSignatureContainer = QStringLiteral("(?=[^>]*\\bid\\s*=\\s*[\"']?(x_)?Signature\\b)");
const QString kHiddenElement = QStringLiteral("(?=[^>]*\\bstyle\\s*=\\s*[\"'][^\"']*\\bdisplay\\s*:\\s*none)");

const TextPattern &comments()
{
    static const TextPattern p(u"<!--[\\s\\S]*?-->");
    return p;
}

// The back-reference makes a block end at its own kind of end tag, so "</script>" inside a style
// sheet doesn't close it. A block without an end tag stays.
const TextPattern &invisibleBlocks()
{
    static const TextPattern p(u"<(style|script|head|title)\\b[^>]*>[\\s\\S]*?</\\1\\s*>", CI);
    return p;
}

// Asterisks go because bold labels often arrive in plain text as "*From:* Anna", which the header
// patterns would miss.
QString normalisedHeaderLine(QStringView line)
{
    QString s = text::trimmedSpacesAndTabs(line.toString());
    s.remove(u'*');
    return s;
}

bool isBlank(QStringView line) { return text::trimmedSpacesAndTabs(line.toString()).isEmpty(); }

// True for an empty line as well, since no character speaks against it.
bool isUnderscoreOrDashLine(QStringView line)
{
    const QString t = text::trimmedSpacesAndTabs(line.toString());
    for (const QChar c : t)
        if (c != u'_' && c != u'-')
            return false;
    return true;
}

QStringList lines(const QString &text) { return text.split(u'\n'); }

} // namespace

QString normalisedLineBreaks(QString text)
{
    // Pairs go first; otherwise the next step would make two line breaks out of each "\r\n".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    // No-break spaces become ordinary ones, so that trimming spaces and tabs removes them too.
    text.replace(QChar(0x00A0), u' ');
    return text;
}

bool isAttribution(const QString &text)
{
    for (const auto &p : attributions())
        if (p.search(text))
            return true;
    return false;
}

const TextPattern &outlookReplyContainer()
{
    static const TextPattern p(u"<div\\b[^>]*\\b(id|name)\\s*=\\s*[\"']?(x_)?(divRplyFwdMsg|appendonsend|mail-editor-"
                               u"reference-message-container|messageReplySection)\\b|<hr\\b[^>]*\\bid\\s*=\\s*[\"']?"
                               u"stopSpelling\\b",
                               CI);
    return p;
}

bool isBlankOrRuleLine(QStringView line)
{
    const QString t = text::trimmedSpacesAndTabs(line.toString());
    if (t.isEmpty())
        return true;
    // Up to three characters are kept as text: "---" stays, "----" is a rule.
    if (t.size() <= 3)
        return false;
    for (const QChar c : t)
        if (c != u'_' && c != u'-' && c != u'=')
            return false;
    return true;
}

QString tidyText(const QString &text)
{
    QStringList ls = lines(text);
    // Trailing blanks go first, so that lines holding only spaces become empty and count as line
    // breaks in the last step.
    for (auto &l : ls) {
        qsizetype end = l.size();
        while (end > 0 && (l[end - 1] == u' ' || l[end - 1] == u'\t'))
            --end;
        l.truncate(end);
    }
    // Rules are dropped at the bottom, where they would be left over from a removed quote; at the
    // top only blank lines go.
    while (!ls.isEmpty() && isBlankOrRuleLine(ls.last()))
        ls.removeLast();
    while (!ls.isEmpty() && isBlank(ls.first()))
        ls.removeFirst();
    static const TextPattern manyBreaks(u"\\n{3,}");
    return manyBreaks.replaceAll(ls.join(u'\n'), u"\n\n");
}

// Gives the index of the first line that belongs to the quoted history, or nothing. The topmost
// line that passes one of the tests decides. The cleaned lines match the raw ones one to one, so
// the index is valid for the caller's list.
std::optional<qsizetype> quoteHeaderLine(const QStringList &rawLines)
{
    QStringList ls;
    ls.reserve(rawLines.size());
    for (const auto &l : rawLines)
        ls.append(normalisedHeaderLine(l));
    const qsizetype n = ls.size();

    for (qsizetype i = 0; i < n; ++i) {
        const QString &line = ls[i];
        if (line.isEmpty() || isBlank(line))
            continue;

        if (line.startsWith(u'-')) {
            if (namedSeparator().search(line))
                return i;
            if (genericSeparator().search(line)) {
                // A titled rule of unknown wording may be the writer's own, so it counts only when
                // a sender or date line follows within four lines.
                for (qsizetype k = i + 1; k <= i + 4 && k < n; ++k)
                    if (fromLine().search(ls[k]) || sentLine().search(ls[k]))
                        return i;
            }
        }

        if (line.endsWith(u':') && forwardedLine().search(line))
            return i;

        // Mailers wrap long attributions, so up to three lines are joined with blanks and tested
        // after each addition: "On Monday" followed by "Anna wrote:" matches at the second line,
        // and the first is returned. A blank line ends the attempt.
        QString joined = line;
        for (qsizetype k = i; k <= i + 2 && k < n; ++k) {
            if (k > i) {
                if (isBlank(ls[k]))
                    break;
                joined += u' ';
                joined += ls[k];
            }
            if (joined.endsWith(u':') && isAttribution(joined))
                return i;
        }

        if (line.contains(u':') && fromLine().search(line)) {
            bool sent = false, to = false, subject = false;
            for (qsizetype k = i + 1; k <= i + 6 && k < n; ++k) {
                sent = sent || sentLine().search(ls[k]);
                to = to || toLine().search(ls[k]);
                subject = subject || subjectLine().search(ls[k]);
            }
            // A sender line alone could be ordinary prose; a date line, or both a recipient and a
            // subject line, must follow within six lines.
            if (sent || (to && subject)) {
                for (qsizetype j = i - 1; j >= 0; --j)
                    if (!isBlank(rawLines[j]) && !isUnderscoreOrDashLine(rawLines[j]))
                        return j + 1;
                return 0;
            }
        }
    }
    return std::nullopt;
}

// `tag` and `condition` become part of a regular expression, so the tag must be a plain name. If
// the pattern doesn't compile, the HTML comes back unchanged.
QString removingHTMLElements(const QString &html, const QString &tag, const QString &condition)
{
    if (textscan::indexOfIgnoringCase(html, QLatin1String(("<" + tag.toLower()).toLatin1())) < 0)
        return html;
    const auto opening = TextPattern::tryCompile(QLatin1String("<") + tag + QLatin1String("\\b") + condition
                                                     + QLatin1String("[^>]*>"),
                                                 CI);
    const auto anyTag = TextPattern::tryCompile(QLatin1String("<(/?)") + tag + QLatin1String("\\b[^>]*>"), CI);
    if (!opening || !anyTag)
        return html;

    // Deleting an element and searching on from where it began is the same
    // as copying the text before it and searching on from where it ended.
    QString out;
    qsizetype copied = 0;
    qsizetype pos = 0;
    while (true) {
        const auto open = opening->firstMatch(html, pos);
        if (!open)
            break;
        // Stays at the end of the text when the element is never closed, so everything after its
        // opening tag goes.
        qsizetype end = html.size();
        int depth = 1;
        anyTag->forEachMatch(html, open->end, [&](const TextPattern::Match &m) {
            // All tags of this name count, whether or not they meet the condition. In
            // "<div>a<div>b</div>c</div>d" the depth goes 1, 2, 1, 0, and only "d" is left after
            // the outer element.
            depth += m.captured(html, 1).isEmpty() ? 1 : -1;
            if (depth == 0) {
                end = m.end;
                return false;
            }
            return true;
        });
        out += QStringView(html).sliced(copied, open->start - copied);
        copied = end;
        pos = end;
        if (end >= html.size())
            break;
    }
    if (copied == 0 && out.isEmpty())
        return html;
    out += QStringView(html).sliced(copied);
    return out;
}

QString removingHiddenElements(const QString &html)
{
    // kHiddenElement can't match without "none", so most messages skip the three passes.
    if (textscan::indexOfIgnoringCase(html, QLatin1StringView("none")) < 0)
        return html;
    QString out = removingHTMLElements(html, QStringLiteral("div"), kHiddenElement);
    out = removingHTMLElements(out, QStringLiteral("span"), kHiddenElement);
    return removingHTMLElements(out, QStringLiteral("table"), kHiddenElement);
}

QString newTextFromPlainText(const QString &text)
{
    QStringList ls = lines(normalisedLineBreaks(text));
    if (const auto header = quoteHeaderLine(ls))
        ls = ls.first(*header);
    // Runs after the cut, because quoteHeaderLine judges neighbouring lines and removing some
    // first would bring unrelated ones together. Answers written between quoted lines survive if
    // no header was found above them.
    ls.removeIf([](const QString &l) { return text::trimmedSpacesAndTabs(l).startsWith(u'>'); });
    for (qsizetype i = 0; i < ls.size(); ++i) {
        // The signature delimiter is usually "-- " with a trailing blank; trimming accepts it with
        // or without.
        if (text::trimmedSpacesAndTabs(ls[i]) == QLatin1String("--")) {
            ls = ls.first(i);
            break;
        }
    }
    // Each round removes one signature line from the bottom along with the blank lines below it,
    // so several in a row all go. The loop ends at the first other text or when no lines are left.
    while (true) {
        qsizetype last = ls.size() - 1;
        while (last >= 0 && isBlank(ls[last]))
            --last;
        if (last < 0 || !mobileSignature().search(text::trimmedSpacesAndTabs(ls[last])))
            break;
        ls = ls.first(last);
    }
    return tidyText(ls.join(u'\n'));
}

QString newTextFromHTML(const QString &html)
{
    // Comments and invisible blocks go before any element is looked for, so that tags written
    // inside them can't upset the counting of depth.
    QString s = comments().replaceAll(html, u"");
    s = invisibleBlocks().replaceAll(s, u"");
    if (const auto m = outlookReplyContainer().firstMatch(s))
        s.truncate(m->start);
    // Without a condition this removes every blockquote, cited or not.
    s = removingHTMLElements(s, QStringLiteral("blockquote"));
    s = removingHTMLElements(s, QStringLiteral("div"), kQuoteContainer);
    s = removingHTMLElements(s, QStringLiteral("div"), kSignatureContainer);
    s = markingLinks(s);
    s = plainTextFromHTML(s);
    // The plain-text pass catches history that no known container marks, such as an attribution
    // line or a header block.
    return newTextFromPlainText(s);
}

// Tries ever less selective sources until one gives text: the new part of the HTML, the new part
// of the plain body, then the visible HTML and at last the plain body with their quotes. A message
// that is nothing but a forward therefore still yields its content; the result is empty only when
// the last step finds nothing either.
QString messageNewText(const std::optional<QString> &html, const QString &text)
{
    std::optional<QString> visible;
    if (html && !text::trimmedWhitespaceAndNewlines(*html).isEmpty()) {
        visible = removingHiddenElements(*html);
        const QString result = newTextFromHTML(*visible);
        if (!result.isEmpty())
            return result;
    }
    if (QString result = newTextFromPlainText(text); !result.isEmpty())
        return result;
    if (visible) {
        if (QString result = tidyText(plainTextFromHTML(markingLinks(*visible))); !result.isEmpty())
            return result;
    }
    return tidyText(normalisedLineBreaks(text));
}

} // namespace qb::QuotedText
