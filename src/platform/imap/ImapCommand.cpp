/*
 * Builds one IMAP command as a list of pieces, runs of text and literals. raw(), quoted() and
 * literal() all go through append(), which puts in the spaces between arguments; string() picks
 * the form for a value, from bare atom to quoted string to literal. A literal stays a piece of its
 * own, because its announcement is written only when the command is sent.
 */
#include "platform/imap/ImapCommand.h"

namespace qb::imap {

void ImapCommand::append(const QByteArray &text, bool spaceBefore)
{
    if (m_pieces.empty() || m_pieces.back().literal)
        m_pieces.push_back({});
    QByteArray &b = m_pieces.back().bytes;
    // No space after an opening bracket or before a closing one: UID, (, A and ) become "UID (A)".
    if (spaceBefore && !b.isEmpty() && !b.endsWith('(') && !b.endsWith(' ') && text != ")")
        b += ' ';
    // Text that follows a literal starts in an empty piece, so its separating space is added here.
    if (spaceBefore && b.isEmpty() && m_pieces.size() > 1 && text != ")")
        b += ' ';
    b += text;
}

ImapCommand &ImapCommand::raw(const QByteArray &text)
{
    append(text, true);
    return *this;
}

static bool safeAtom(const QByteArray &s)
{
    if (s.isEmpty() || s.size() > 200)
        return false;
    // A bare NIL would be read as the null value, so the word has to be quoted.
    if (s.compare("NIL", Qt::CaseInsensitive) == 0)
        return false;
    for (char c : s) {
        const uchar u = uchar(c);
        if (u <= 0x20 || u >= 0x7f)
            return false;
        switch (c) {
        case '(': case ')': case '{': case '%': case '*': case '"': case '\\': case ']': case '[':
            return false;
        default:
            break;
        }
    }
    return true;
}

static bool quotable(const QByteArray &s)
{
    if (s.size() > 1000)
        return false;
    for (char c : s) {
        const uchar u = uchar(c);
        if (u == 0 || c == '\r' || c == '\n' || u >= 0x80)
            return false;
    }
    return true;
}

void ImapCommand::string(const QByteArray &s)
{
    if (safeAtom(s)) {
        raw(s);
        return;
    }
    // The empty string also ends up here, as a pair of quotes.
    if (quotable(s)) {
        quoted(s);
        return;
    }
    literal(s);
}

ImapCommand &ImapCommand::quoted(const QByteArray &s)
{
    if (!quotable(s))
        return literal(s);
    QByteArray q;
    q.reserve(s.size() + 2);
    q += '"';
    for (char c : s) {
        if (c == '"' || c == '\\')
            q += '\\';
        q += c;
    }
    q += '"';
    return raw(q);
}

ImapCommand &ImapCommand::literal(const QByteArray &data)
{
    // The "{n}" announcement is written by the connection, which knows
    // whether LITERAL+ may be used.
    append(QByteArray(), true);
    m_pieces.push_back({data, true});
    return *this;
}

QString ImapCommand::forLog() const
{
    // A secret command shows its name alone; in others, a literal shows only its size.
    if (m_secret)
        return m_name + QStringLiteral(" <hidden>");
    QString s;
    for (const auto &p : m_pieces) {
        if (p.literal)
            s += QStringLiteral("{%1 bytes}").arg(p.bytes.size());
        else
            s += QString::fromUtf8(p.bytes);
    }
    return s;
}

} // namespace qb::imap
