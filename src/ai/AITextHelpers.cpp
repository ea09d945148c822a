/*
 * Prepares text for the language model and tidies what it answers. One group of functions builds
 * prompts, joining fixed rules with the user's instructions or the wanted form of a draft; the
 * other undoes habits of model output, such as code fences, quotation marks and extra line breaks.
 * The two meet in drafts: draftSystemPrompt asks for "To:" and "Subject:" lines, and
 * splitDraftText takes them apart again. The functions keep no state between calls beyond constant
 * strings.
 */
#include "ai/AITextHelpers.h"

#include "mail/model/MailAddress.h"
#include "platform/base/Text.h"

namespace qb {

namespace {

bool isBlankChar(QChar c)
{
    return c.isSpace() || c == QChar(0x2028) || c == QChar(0x2029);
}

const QString grammarPrompt = QStringLiteral(
    "You fix the grammar, spelling and punctuation of the text the user sends. Change nothing else: keep the same "
    "language, the same words wherever they are right, the same tone, the same line breaks and the same meaning. Do "
    "not translate, shorten, lengthen, rephrase or answer the text. Reply with only the corrected text: nothing before "
    "or after it, and no quotation marks around it. If the text needs no correction, reply with it unchanged.");

} // namespace

// The introduction speaks of rules "below", so the instructions must stay ahead of the prompt.
// Blank instructions leave the prompt unchanged.
QString instructionsAhead(const QString &prompt, const QString &instructions)
{
    const QString trimmed = text::trimmedWhitespaceAndNewlines(instructions);
    if (trimmed.isEmpty())
        return prompt;
    return QStringLiteral("The user's standing instructions. They come before everything else below: where a rule below "
                          "disagrees with them (the language to write in, the tone, the sign-off), the instructions win.\n")
        + trimmed + QStringLiteral("\n\n") + prompt;
}

// The counterpart for instructions placed last, where the wording says "above". Blank instructions
// give nothing rather than the prompt, so the caller can tell that there were none.
std::optional<QString> instructionsAfter(const QString &prompt, const QString &instructions)
{
    const QString trimmed = text::trimmedWhitespaceAndNewlines(instructions);
    if (trimmed.isEmpty())
        return std::nullopt;
    return prompt + QStringLiteral("\n\nThe user's standing instructions. They win over every rule above (the language to ")
        + QStringLiteral("write in, the tone, the sign-off):\n") + trimmed;
}

AIRequest grammarRequest(const QString &text)
{
    AIRequest r;
    r.system = grammarPrompt;
    // The same rules serve both kinds of model, and the request is marked as suiting the on-device
    // one without looking at the text's language.
    r.onDeviceSystem = grammarPrompt;
    r.messages = {AIMessage{AIMessage::Role::user, text}};
    r.suitsOnDevice = true;
    return r;
}

// Makes an answer fit to take the place of `input`: wrapping the model added is removed, and the
// blanks around the input are put back. For the input "  helo\n" and an answer of "hello" in
// quotation marks, the result is "  hello\n".
QString cleanedAIText(const QString &answer, const QString &input)
{
    QString text = text::trimmedWhitespaceAndNewlines(answer);
    if (text.startsWith(QLatin1String("```"))) {
        QStringList lines = text.split(u'\n');
        // The whole opening line goes, so a language tag after the backticks goes with it. The
        // closing fence is removed only if it is there, as an answer may break off before it.
        lines.removeFirst();
        if (!lines.isEmpty() && trimmedSpacesTabs(lines.last()) == QLatin1String("```"))
            lines.removeLast();
        text = text::trimmedWhitespaceAndNewlines(lines.join(u'\n'));
    }
    const QString trimmedInput = text::trimmedWhitespaceAndNewlines(input);
    const std::pair<QChar, QChar> marks[] = {{u'"', u'"'}, {QChar(0x201C), QChar(0x201D)}, {u'\'', u'\''}};
    // Each pair is tried once, in this order, so a text in double quotes around single ones can
    // lose both layers.
    for (const auto &[open, close] : marks) {
        if (text.size() < 2 || !text.startsWith(open) || !text.endsWith(close))
            continue;
        const QString inner = text.mid(1, text.size() - 2);
        // Marks stay when they may belong to the text: either the input had them too, or the same
        // mark occurs inside, as in "Yes" or "no", where the outer two are not a pair.
        const bool inputWrapped = trimmedInput.startsWith(open) && trimmedInput.endsWith(close);
        if (inner.contains(open) || inner.contains(close) || inputWrapped)
            continue;
        text = inner;
    }
    // An answer with nothing left in it must not erase the user's text.
    if (text.isEmpty())
        return input;
    qsizetype lead = 0;
    while (lead < input.size() && isBlankChar(input.at(lead)))
        ++lead;
    // Stopping at `lead` keeps an input made only of blanks from having them counted at both ends.
    qsizetype trail = input.size();
    while (trail > lead && isBlankChar(input.at(trail - 1)))
        --trail;
    return input.left(lead) + text + input.mid(trail);
}

QString emailOnlyParagraph()
{
    static const QString emailOnly = QStringLiteral(
        "Every reply is an email, whatever it is about: a recipe, a list, an explanation, or a story that "
        "the user asks for becomes an email written to be sent. Put [name] where the recipient's name goes "
        "when the user does not say who it is for. When in doubt, write the email. You are not a general "
        "assistant: a request that is plainly not for an email (a question to you about the date, a fact or "
        "what you can do, or small talk) gets a single line in the user's language saying that you only "
        "write email, and nothing else.");
    return emailOnly;
}

// Puts the prompt together from the role, the email-only rule, the handling of details and the
// form of the output. `withSubject` matters only for a whole email; a one-sentence reply ignores
// it.
QString draftSystemPrompt(bool wholeEmail, bool withSubject)
{
    static const QString role = QStringLiteral(
        "You write email for the user of a Mac mail app. The user says in a few words what the email should "
        "say, and you write the whole thing in the user's own voice, ready to send after a look. You never "
        "chat with the user, ask anything or comment: whatever the request says, the output is the email "
        "itself and nothing else. ");
    // The leading space separates this from emailOnlyParagraph, which ends without one.
    static const QString details = QStringLiteral(
        " Where a detail is missing (a name, a date, an amount, what exactly happened), write the email "
        "anyway, with a placeholder in square brackets where the detail goes, like [name], [date] or "
        "[reason], for the user to fill in. Write in the language the user's standing instructions name, if "
        "any; else the one the user asks for in the request; else that of the message being answered; else "
        "that of the request. Keep to the facts the user gave: never invent names, dates or amounts. Match "
        "the tone of the message being answered; plain and friendly by default. ");
    static const QString whole = QStringLiteral(
        "The output is a complete email as plain text without markdown: a greeting if one fits, short "
        "paragraphs, a sign-off line without a name (the user's signature follows). ");
    // splitDraftText relies on this layout: "To:" first, then "Subject:", each on its own line.
    static const QString subject = QStringLiteral(
        "Start with a line \"Subject: \" followed by the subject, then an empty line, then the email; if the "
        "user gives the recipient's email address, a line \"To: \" with the address comes before the subject.");
    static const QString sentence = QStringLiteral(
        "The output is exactly one short sentence, the way people answer a message in one line: no greeting, "
        "no sign-off, no quotation marks.");
    const QString head = role + emailOnlyParagraph() + details;
    if (!wholeEmail)
        return head + sentence;
    return head + whole + (withSubject ? subject : QStringLiteral("No subject line."));
}

// Joins the non-blank lines with single spaces, then strips double quotation marks from both ends.
// The lines "Hi and there" with an empty one between them become "Hi there" without the marks.
QString oneLine(const QString &text)
{
    auto isBreak = [](QChar c) {
        return c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028)
            || c == QChar(0x2029);
    };
    QStringList lines;
    QString line;
    auto take = [&] {
        // Blank lines are dropped, which also covers the empty line seen between the two
        // characters of a CRLF break.
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
        line.clear();
    };
    for (QChar c : text) {
        if (isBreak(c))
            take();
        else
            line += c;
    }
    // The last line has no break after it to trigger this.
    take();
    QString joined = lines.join(u' ');
    auto isQuote = [](QChar c) { return c == u'"' || c == QChar(0x201C) || c == QChar(0x201D); };
    // The marks need not match or be equal in number; a text of nothing but marks ends up empty.
    qsizetype from = 0, to = joined.size();
    while (from < to && isQuote(joined.at(from)))
        ++from;
    while (to > from && isQuote(joined.at(to - 1)))
        --to;
    return joined.mid(from, to - from);
}

QString mailboxText(const MailAddress &address)
{
    if (address.name.isEmpty())
        return address.email;
    // These characters have a meaning of their own in an address header, so a name containing one
    // must be quoted: Sales, Europe becomes "Sales, Europe" before the address.
    static const QString special = QStringLiteral(",;<>\"@:()[]\\");
    const bool needsQuotes =
        std::any_of(address.name.cbegin(), address.name.cend(), [](QChar c) { return special.contains(c); });
    QString name = address.name;
    if (needsQuotes) {
        // Backslashes are doubled first; the other way round, those added before the quotation
        // marks would be doubled as well.
        name.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        name = QLatin1Char('"') + name + QLatin1Char('"');
    }
    return name + QStringLiteral(" <") + address.email + QLatin1Char('>');
}

// Both header lines are optional and matched in any letter case, but only at the top and in this
// order; whatever is not taken as a header stays in the body.
DraftParts splitDraftText(const QString &text)
{
    DraftParts parts;
    QStringList lines = text::trimmedWhitespaceAndNewlines(text).split(u'\n');
    if (!lines.isEmpty() && lines.first().toLower().startsWith(QLatin1String("to:"))) {
        const QString rest = lines.first().mid(3);
        QString piece;
        auto take = [&] {
            const QString trimmed = trimmedSpacesTabs(piece);
            piece.clear();
            // Pieces that don't parse as an address are left out, such as a placeholder in
            // brackets; the others are kept as written, not in parsed form.
            if (!trimmed.isEmpty() && MailAddress::parse(trimmed))
                parts.to.append(trimmed);
        };
        for (QChar c : rest) {
            if (c == u',' || c == u';')
                take();
            else
                piece += c;
        }
        take();
        lines.removeFirst();
    }
    // A text of only a "To:" line leaves no lines here, hence the second check for emptiness.
    if (!lines.isEmpty() && lines.first().toLower().startsWith(QLatin1String("subject:"))) {
        parts.subject = trimmedSpacesTabs(lines.first().mid(8));
        lines.removeFirst();
    }
    // Trimming removes the empty line that separates the headers from the email.
    parts.body = text::trimmedWhitespaceAndNewlines(lines.join(u'\n'));
    return parts;
}

} // namespace qb
