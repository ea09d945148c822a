/*
 * Separates the older message in a draft's plain body from the words written above it, then
 * describes that part: sender, filled lines, links, and a login code or sign-in link. One scan
 * finds where the quote starts, and the matching stretch of HTML is cut out on its own. Links and
 * codes are looked for in both forms and merged into one struct, which the sentence builders only
 * read. Separately, the addresses gathered from the answered message are compared with the
 * recipients to name those new to it.
 */
#include "mail/compose/DraftQuote.h"
#include "platform/base/Text.h"

#include "mail/codes/LoginCodes.h"
#include "mail/model/MailAddress.h"
#include "mail/model/MailMessage.h"
#include "mail/text/ComposeHTML.h"

#include <QRegularExpression>

namespace qb {

namespace {

// The plain scan wants this as a whole trimmed line, while the HTML search takes its first
// appearance anywhere.
const QString &forwardHead()
{
    static const QString head = QStringLiteral("---------- Forwarded message ----------");
    return head;
}

// Judges by the two ends alone, within one line and minding case, so "On Monday she wrote:" passes
// too.
bool isAttribution(QStringView line)
{
    const QStringView t = line.trimmed();
    return t.startsWith(QLatin1String("On ")) && t.endsWith(QLatin1String("wrote:"));
}

// A quoted line without its quote marks ("> > text" is "text").
QStringView unquoted(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u'>' || line[i] == u' '))
        ++i;
    return line.mid(i);
}

// "Re: Re: Fwd: Your code" is "Your code": the detector reads the sender's subject.
QString withoutPrefixes(QString subject)
{
    static const QRegularExpression prefix(QStringLiteral("^\\s*(?:re|fwd?|aw|wg|sv|vs)\\s*:\\s*"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Takes off one prefix a pass, ten at most. The colon is required, so "Reward: 5" stays whole.
    for (int i = 0; i < 10; ++i) {
        const auto m = prefix.match(subject);
        if (!m.hasMatch())
            break;
        subject = subject.mid(m.capturedLength());
    }
    return subject;
}

QString counted(qsizetype n, const char *one, const char *many)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

} // namespace

std::optional<DraftQuote> DraftQuote::of(const Draft &draft, const QString &ownText)
{
    const QString &body = draft.body;
    // Own words may themselves hold a line that starts with ">", so the scan begins after them,
    // provided the body starts with exactly that text; otherwise it begins at the top.
    const qsizetype own = !ownText.isEmpty() && body.startsWith(ownText) ? ownText.size() : 0;
    // Where the quote begins: the first attribution, forward header or quoted line below the own words.
    qsizetype start = -1;
    bool forwarded = false;
    // With a body of "Hi", an empty line and "> x", and "Hi" as the own words, the scan starts at
    // 2, passes two empty lines and stops at 4. When no newline is left, end is the body's size,
    // and end + 1 then ends the loop.
    for (qsizetype at = own; at <= body.size();) {
        qsizetype end = body.indexOf(QLatin1Char('\n'), at);
        if (end < 0)
            end = body.size();
        const QStringView line = QStringView(body).mid(at, end - at);
        // Only this match sets forwarded, which decides below how the sender and the lines are
        // read.
        if (line.trimmed() == forwardHead()) {
            start = at;
            forwarded = true;
            break;
        }
        if (isAttribution(line) || line.startsWith(u'>')) {
            start = at;
            break;
        }
        at = end + 1;
    }
    if (start < 0)
        return std::nullopt;

    DraftQuote q;
    q.forwarded = forwarded;
    q.text = body.mid(start);
    QStringList plain;
    const QStringList lines = q.text.split(QLatin1Char('\n'));
    qsizetype first = 0;
    if (forwarded) {
        // The header block down to its first empty line names the sender.
        qsizetype i = 1;
        for (; i < lines.size() && !lines[i].trimmed().isEmpty(); ++i)
            if (lines[i].startsWith(QLatin1String("From: ")))
                q.from = lines[i].mid(6).trimmed();
        // Header lines don't count as message lines; if no empty line follows them, the count
        // stays 0.
        first = i;
    } else if (isAttribution(lines.first())) {
        // "On Jan 5, 2025 at 3:04 PM, Bank <alerts@bank.example> wrote:"
        static const QRegularExpression named(QStringLiteral("^On .*? at [^,]*, (.+) wrote:$"));
        static const QRegularExpression loose(QStringLiteral("^On [^,]*, (.+) wrote:$"));
        const QString line = lines.first().trimmed();
        auto m = named.match(line);
        if (!m.hasMatch())
            m = loose.match(line);
        if (m.hasMatch())
            q.from = m.captured(1).trimmed();
        first = 1;
    }
    for (qsizetype i = first; i < lines.size(); ++i) {
        // A ">" in forwarded text belongs to that message and is kept. In a reply, "> Hi", ">" and
        // "> Bye" count as two lines, since the middle one is empty once unmarked.
        const QStringView text = forwarded ? QStringView(lines[i]) : unquoted(lines[i]);
        plain.append(text.toString());
        if (!text.trimmed().isEmpty())
            ++q.lines;
    }
    // The code detector gets this text without marks, attribution or header block, while the link
    // search takes q.text whole.
    const QString plainText = plain.join(QLatin1Char('\n'));

    // The HTML goes too, and may hold links its text doesn't show: from the
    // quote of a reply or the forward's header on; else all below the own words.
    QString html;
    if (draft.html) {
        const QString &h = *draft.html;
        qsizetype at = h.indexOf(QLatin1String("<blockquote"), 0, Qt::CaseInsensitive);
        // A forward prefers its header to an earlier blockquote, but keeps the blockquote when the
        // HTML lacks the header line.
        if (forwarded || at < 0) {
            const qsizetype head = h.indexOf(forwardHead());
            at = head >= 0 ? head : at;
        }
        if (at < 0) {
            // If the HTML doesn't begin with the own words as converted here, all of it is
            // searched, so links in those words may count too.
            const QString ownHTML = ComposeHTML::htmlFromPlainText(ownText);
            at = !ownText.isEmpty() && h.startsWith(ownHTML) ? ownHTML.size() : 0;
        }
        html = h.mid(at);
    }

    const TextLinks inText = TextLinks::find(q.text);
    const TextLinks inHTML = html.isEmpty() ? TextLinks{} : TextLinks::find(html);
    // The same links in both forms are the same links: the form with more counts.
    q.links = inText.count >= inHTML.count ? inText : inHTML;
    for (const QString &host : inText.hosts + inHTML.hosts)
        if (!q.links.hosts.contains(host))
            q.links.hosts.append(host);
    // Makes the order of the joined hosts independent of which form was copied.
    std::sort(q.links.hosts.begin(), q.links.hosts.end());
    // The copy carries one form's doubt only, so the other's has to be added.
    q.links.doubt = inText.doubt || inHTML.doubt;

    // As the sign-in banner finds them, in the text and in the HTML.
    const QString subject = withoutPrefixes(draft.subject);
    // Findings add up across the two searches: a code in the text and a link in the HTML set both
    // flags.
    for (const auto &found : {LoginCodes::find(subject, plainText, std::nullopt),
                              html.isEmpty() ? std::nullopt : LoginCodes::find(subject, std::nullopt, html)}) {
        if (!found)
            continue;
        q.loginCode = q.loginCode || found->code.has_value();
        q.signInLink = q.signInLink || found->link.has_value();
    }
    return q;
}

QString DraftQuote::summary() const
{
    QString links;
    // Doubt is mentioned only when no link was counted.
    if (this->links.count > 0)
        links = counted(this->links.count, "link", "links");
    else
        links = this->links.doubt ? QStringLiteral("perhaps links") : QStringLiteral("no links");
    const QString what = forwarded ? QStringLiteral("Forwards the message") : QStringLiteral("Quotes the message");
    // The sender's name is the quoted mail's own: drawn as it is, it turns nothing around.
    return what + (from.isEmpty() ? QString() : QStringLiteral(" from ") + text::shownInLine(from)) + QStringLiteral(" (")
        + counted(lines, "line", "lines") + QStringLiteral(", ") + links + QLatin1Char(')');
}

QString DraftQuote::warning() const
{
    // Has to come first, as each single test below would also hold here.
    if (loginCode && signInLink)
        return QStringLiteral("It holds a login code and a sign-in link.");
    if (loginCode)
        return QStringLiteral("It holds a login code.");
    if (signInLink)
        return QStringLiteral("It holds a sign-in link.");
    return {};
}

// Lower case makes the addresses comparable in outsiders, and the set folds people listed twice.
QSet<QString> DraftQuote::peopleOn(const MailMessage &message)
{
    QSet<QString> out;
    const auto add = [&](const MailAddress &a) {
        if (!a.email.isEmpty())
            out.insert(a.email.toLower());
    };
    add(message->from);
    for (const QList<MailAddress> &list : {QList<MailAddress>(message->replyTo), QList<MailAddress>(message->to),
                                           QList<MailAddress>(message->cc)})
        for (const MailAddress &a : list)
            add(a);
    return out;
}

QStringList DraftQuote::outsiders(const QStringList &recipients, const QSet<QString> &people, const QSet<QString> &own)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &entry : recipients) {
        const auto a = MailAddress::parse(entry);
        if (!a || a->email.isEmpty())
            continue;
        const QString lower = a->email.toLower();
        if (people.contains(lower) || own.contains(lower) || seen.contains(lower))
            continue;
        seen.insert(lower);
        out.append(a->email);
    }
    return out;
}

// Lists the addresses in the order given, and the verb follows their number; an empty list gives
// an empty text.
QString DraftQuote::outsidersText(const QStringList &outsiders)
{
    if (outsiders.isEmpty())
        return {};
    return QStringLiteral("Goes to ") + outsiders.join(QStringLiteral(", "))
        + (outsiders.size() == 1 ? QStringLiteral(", who wasn't on the message it answers.")
                                 : QStringLiteral(", who weren't on the message it answers."));
}

} // namespace qb
