/*
 * Turns composed content into the HTML and plain text of a message, and makes received or stored
 * HTML fit for the editor again. The functions are independent and keep nothing between calls but
 * compiled patterns and constant strings, so they can be called in any order. The one tie is
 * between the two compose-style functions, which must agree on the exact text of the wrapper.
 */
#include "mail/text/ComposeHTML.h"

#include "mail/text/HTMLSanitizer.h"
#include "mail/text/LinkedText.h"
#include "platform/base/TextPattern.h"

namespace qb {

RichTextFormat RichTextFormat::fromEditorState(const QVariantMap &state)
{
    auto flag = [&](const char *key) { return state.value(QLatin1String(key)).toBool(); };
    // The values are positional and all bool, so their order must follow the member order of
    // RichTextFormat; a swapped pair would still compile.
    return RichTextFormat{flag("bold"), flag("italic"), flag("underline"), flag("strikeThrough"),
                          flag("insertUnorderedList"), flag("insertOrderedList")};
}

namespace ComposeHTML {

namespace {

// Escapes the text first, so that the tags added afterwards stay markup, then wraps from the
// inside out: a bold italic "a" gives <b><i>a</i></b>. An empty run leaves no empty tags behind.
QString runHTML(const FormattedRun &run)
{
    if (run.text.isEmpty())
        return {};
    QString s = escapedForHTML(run.text);
    if (run.strikethrough)
        s = QLatin1String("<s>") + s + QLatin1String("</s>");
    if (run.underline)
        s = QLatin1String("<u>") + s + QLatin1String("</u>");
    if (run.italic)
        s = QLatin1String("<i>") + s + QLatin1String("</i>");
    if (run.bold)
        s = QLatin1String("<b>") + s + QLatin1String("</b>");
    return s;
}

QString closingTag(FormattedParagraph::List list)
{
    return list == FormattedParagraph::List::numbered ? QStringLiteral("</ol>") : QStringLiteral("</ul>");
}

// An empty div has no height when rendered, so a blank line needs the <br> to stay visible.
QString lineDiv(const QString &line)
{
    return line.isEmpty() ? QStringLiteral("<div><br></div>")
                          : QLatin1String("<div>") + escapedForHTML(line) + QLatin1String("</div>");
}

} // namespace

// Neighbouring paragraphs of the same list kind share one list element. Bulleted a, bulleted b,
// numbered c gives <ul><li>a</li><li>b</li></ul><ol><li>c</li></ol>.
QString htmlFromParagraphs(const QList<FormattedParagraph> &paragraphs)
{
    using List = FormattedParagraph::List;
    QString out;
    bool listOpen = false;
    // Has meaning only while listOpen is true; the initial value is never read.
    List open = List::bulleted;
    for (const auto &p : paragraphs) {
        QString content;
        for (const auto &run : p.runs)
            content += runHTML(run);
        const QString style = p.alignment == FormattedParagraph::Alignment::left
            ? QString()
            : QLatin1String(" style=\"text-align: ") + FormattedParagraph::rawValue(p.alignment) + u'"';
        if (!p.list) {
            if (listOpen)
                out += closingTag(open);
            listOpen = false;
            out += QLatin1String("<div") + style + u'>' + content + QLatin1String("</div>");
            continue;
        }
        const List kind = *p.list;
        if (!listOpen || open != kind) {
            if (listOpen)
                out += closingTag(open);
            out += kind == List::numbered ? QLatin1String("<ol>") : QLatin1String("<ul>");
        }
        out += QLatin1String("<li") + style + u'>' + content + QLatin1String("</li>");
        listOpen = true;
        open = kind;
    }
    // A list that ends the message has no later paragraph to close it.
    if (listOpen)
        out += closingTag(open);
    return out;
}

// Numbers count within one unbroken run of numbered paragraphs; any other paragraph resets them.
// Two numbered, one plain and one numbered paragraph start with "1. ", "2. ", nothing and "1. ",
// as the separate <ol> elements of htmlFromParagraphs would show.
QString plainTextFromParagraphs(const QList<FormattedParagraph> &paragraphs)
{
    QStringList lines;
    int number = 0;
    for (const auto &p : paragraphs) {
        QString line;
        if (p.list == FormattedParagraph::List::numbered) {
            ++number;
            line = QString::number(number) + QLatin1String(". ");
        } else {
            number = 0;
            if (p.list == FormattedParagraph::List::bulleted)
                line = QStringLiteral("- ");
        }
        for (const auto &run : p.runs)
            line += run.text;
        lines.append(line);
    }
    return lines.join(u'\n');
}

QString htmlFromPlainText(const QString &text)
{
    // \r\n comes first so that the pair counts as one break and doesn't add a blank line.
    static const TextPattern breaks(u"\\r\\n|[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]");
    QStringList lines;
    qsizetype last = 0;
    for (const auto &m : breaks.allMatches(text)) {
        lines.append(text.sliced(last, m.start - last));
        last = m.end;
    }
    // The rest after the last break is always a line, even when empty: "a\n" gives "a" and a blank
    // line, and empty text gives one blank line.
    lines.append(text.sliced(last));

    QString out;
    QStringList pending;
    // Quoted lines collect in pending so that a whole run of them lands in a single blockquote.
    auto flush = [&] {
        if (pending.isEmpty())
            return;
        out += QLatin1String("<blockquote>");
        for (const auto &l : pending)
            out += lineDiv(l);
        out += QLatin1String("</blockquote>");
        pending.clear();
    };
    for (const auto &line : lines) {
        if (line.startsWith(u'>')) {
            // Takes off one quote level and at most one space. ">> a" becomes "> a", whose
            // remaining mark is shown as text and not as a nested blockquote.
            QString rest = line.sliced(1);
            if (rest.startsWith(u' '))
                rest.remove(0, 1);
            pending.append(rest);
        } else {
            flush();
            out += lineDiv(line);
        }
    }
    flush();
    return out;
}

QString bodyFragmentOfHTML(const QString &html)
{
    static const TextPattern doctype(u"<!DOCTYPE[^>]*>", TextPattern::CaseInsensitive);
    // These elements go together with their content, up to the closing tag of the same name. The
    // \b keeps <header> from being taken for <head>.
    static const TextPattern blocks(u"<(head|script|style|title)\\b[^>]*>[\\s\\S]*?</\\1\\s*>",
                                    TextPattern::CaseInsensitive);
    static const TextPattern documentTags(u"</?(html|body)\\b[^>]*>", TextPattern::CaseInsensitive);
    static const TextPattern headTags(u"<(meta|link|base)\\b[^>]*>", TextPattern::CaseInsensitive);
    // Sanitizing has to come after the removals, because cutting out a piece can join the text
    // around it into a new tag.
    QString s = doctype.replaceAll(html, u"");
    s = blocks.replaceAll(s, u"");
    s = documentTags.replaceAll(s, u"");
    s = headTags.replaceAll(s, u"");
    // The fragment goes into the editor page, which runs scripts.
    s = sanitizedHTML(s);
    return s.trimmed();
}

// Names stand in single quotes because wrappedInComposeStyle puts the stack inside a double-quoted
// attribute.
QString composeFontStack(const std::optional<QString> &fontName)
{
    if (!fontName)
        return QStringLiteral("-apple-system, BlinkMacSystemFont, 'Helvetica Neue', Helvetica, Arial, sans-serif");
    if (*fontName == QLatin1String("Georgia") || *fontName == QLatin1String("Times New Roman"))
        return u'\'' + *fontName + QLatin1String("', Georgia, 'Times New Roman', serif");
    if (*fontName == QLatin1String("Courier New"))
        return QStringLiteral("'Courier New', Courier, monospace");
    return u'\'' + *fontName + QLatin1String("', Helvetica, Arial, sans-serif");
}

QString wrappedInComposeStyle(const std::optional<QString> &fontName, int size)
{
    return QLatin1String("<div style=\"font-family: ") + composeFontStack(fontName) + QLatin1String("; font-size: ")
        + QString::number(size) + QLatin1String("px; line-height: 1.4; color: #171717;\">");
}

// Undoes wrappedInComposeStyle; HTML that doesn't match its shape comes back unchanged. The
// literals here repeat that function's output, so a change to either must be made in both.
QString unwrappedComposeStyle(const QString &html)
{
    static const QLatin1String opening("<div style=\"font-family: ");
    static const QLatin1String closing("</div>");
    static const QLatin1String marker("line-height: 1.4; color: #171717;\">");
    if (!html.startsWith(opening) || !html.endsWith(closing))
        return html;
    const qsizetype at = html.indexOf(marker);
    // A '>' before the marker means that the first tag had already ended, so the marker belongs to
    // something further in.
    if (at < 0 || QStringView(html).first(at).contains(u'>'))
        return html;
    const qsizetype from = at + marker.size();
    // Keeps the length given to sliced from going negative; an empty body makes both sides equal
    // and yields an empty string.
    if (from > html.size() - closing.size())
        return html;
    return html.sliced(from, html.size() - closing.size() - from);
}

ExtractedPictures extractingDataPictures(const QString &html)
{
    static const TextPattern picture(
        u"src=([\"'])data:(image/(?:png|jpe?g|gif|webp|heic|tiff));base64,([A-Za-z0-9+/=\\s]+)\\1",
        TextPattern::CaseInsensitive);
    ExtractedPictures result;
    const QString out = picture.replaceAll(html, [&](const TextPattern::Match &m) {
        const QString mimeType = m.captured(html, 2).toString().toLower();
        QString base64 = m.captured(html, 3).toString();
        // The pattern admits whitespace because long base64 is often wrapped, but the strict
        // decoding below would reject it.
        base64.removeIf([](QChar c) { return c.isSpace(); });
        const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // Data that doesn't decode stays in the HTML as it was and uses up no picture number.
        if (!decoded)
            return m.captured(html, 0).toString();
        // The same ID goes into the picture and the "cid:" reference, which is what links them. A
        // picture that occurs twice becomes two attachments with different IDs.
        const QString contentID = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower() + QLatin1String("@quillbox");
        const QStringList pieces = mimeType.split(u'/', Qt::SkipEmptyParts);
        QString extension = pieces.isEmpty() ? QStringLiteral("png") : pieces.last();
        if (extension == QLatin1String("jpeg"))
            extension = QStringLiteral("jpg");
        // The number is taken before the append, so the first JPEG is named "Image 1.jpg".
        result.pictures.append(InlinePicture{QUuid::createUuid(),
                                             QStringLiteral("Image %1.%2").arg(result.pictures.size() + 1).arg(extension),
                                             mimeType, *decoded, contentID});
        const QString quote = m.captured(html, 1).toString();
        return QLatin1String("src=") + quote + QLatin1String("cid:") + contentID + quote;
    });
    result.html = result.pictures.isEmpty() ? html : out;
    return result;
}

std::optional<QString> linkAddressForTyped(const QString &typed)
{
    qsizetype from = 0;
    qsizetype to = typed.size();
    // Trims spaces and tabs but not line breaks.
    auto isBlank = [](QChar c) {
        const char16_t u = c.unicode();
        const bool lineBreak = (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
        return c.isSpace() && !lineBreak;
    };
    while (from < to && isBlank(typed[from]))
        ++from;
    while (to > from && isBlank(typed[to - 1]))
        --to;
    const QString text = typed.sliced(from, to - from);
    if (text.isEmpty())
        return std::nullopt;
    // Must precede the '@' test, or an address typed with mailto: would get the prefix twice.
    if (text.contains(QLatin1String("://")) || text.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        return text;
    if (text.contains(u'@') && !text.contains(u'/'))
        return QLatin1String("mailto:") + text;
    return QLatin1String("https://") + text;
}

} // namespace ComposeHTML

} // namespace qb
