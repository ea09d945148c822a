/*
 * Splits an address header into mailboxes in one pass over its bytes, and writes a mailbox back as
 * text. The parser gathers one entry at a time: loose text goes to the phrase, bracketed text to
 * the address, parenthesised text to the comment. A comma, a semicolon or the end of the value
 * hands the entry to finish(), which decides what is address and what is name, then empties the
 * entry for the next one.
 */
#include "platform/mime/Mailbox.h"

#include "platform/mime/Charset.h"
#include "platform/mime/EncodedWords.h"

namespace qb::mime {
namespace {

struct Entry {
    QByteArray phrase;  // display name, quotes removed
    QByteArray addr;    // inside <...>, or the bare address
    QByteArray comment; // last comment, a name in the old "addr (Name)" form
    bool sawAngle = false;
};

QByteArray collapse(const QByteArray &s)
{
    return s.simplified();
}

void finish(Entry &e, QList<Mailbox> &out)
{
    QByteArray addr = e.sawAngle ? e.addr : e.phrase;
    // Drop an obsolete source route ("@a,@b:user@host").
    if (addr.startsWith('@') && addr.contains(':'))
        addr = addr.mid(addr.indexOf(':') + 1);
    QByteArray cleaned;
    for (const char c : addr)
        if (!isHeaderSpace(c))
            cleaned.append(c);
    Mailbox m;
    m.address = decodeUndeclared(cleaned);
    QByteArray name = e.sawAngle ? collapse(e.phrase) : collapse(e.comment);
    m.name = decodeEncodedWords(name).trimmed();
    // "Name <>" keeps its name: the sender is still someone to show.
    if (!m.address.isEmpty() || !m.name.isEmpty())
        out.append(m);
    // Without this reset the next entry would inherit the bracket flag and the text of this one.
    e = Entry{};
}

} // namespace

QList<Mailbox> parseAddressList(QByteArrayView value)
{
    QList<Mailbox> out;
    Entry e;
    const qsizetype n = value.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = value[i];
        if (c == '"') {
            // Quoted string: its content, escapes undone. In an address it
            // stays quoted ("a b"@example.com).
            QByteArray q;
            ++i;
            while (i < n && value[i] != '"') {
                if (value[i] == '\\' && i + 1 < n)
                    ++i;
                if (value[i] != '\r' && value[i] != '\n')
                    q.append(value[i]);
                ++i;
            }
            if (e.sawAngle)
                e.addr += '"' + q + '"';
            else
                e.phrase += q;
            continue;
        }
        if (c == '(') {
            int depth = 1;
            QByteArray comment;
            ++i;
            // Inner parentheses stay in the text and only the outermost pair is dropped, so "(a
            // (b) c)" gives "a (b) c".
            while (i < n && depth > 0) {
                if (value[i] == '\\' && i + 1 < n) {
                    comment.append(value[++i]);
                } else if (value[i] == '(') {
                    ++depth;
                    comment.append('(');
                } else if (value[i] == ')') {
                    if (--depth > 0)
                        comment.append(')');
                } else {
                    comment.append(value[i]);
                }
                ++i;
            }
            // The inner loop stops one past the closing parenthesis; stepping back lets the outer
            // loop's increment land on the byte after it.
            --i;
            e.comment = comment;
            continue;
        }
        if (c == '<' && !e.sawAngle) {
            e.sawAngle = true;
            e.addr.clear();
            while (++i < n && value[i] != '>') {
                // Quotes and escapes are copied as written here, and a '>' between quotes does not
                // end the address.
                if (value[i] == '"') {
                    e.addr += '"';
                    while (++i < n && value[i] != '"') {
                        if (value[i] == '\\' && i + 1 < n)
                            e.addr += value[i++];
                        e.addr += value[i];
                    }
                    e.addr += '"';
                } else {
                    e.addr += value[i];
                }
            }
            continue;
        }
        if (c == ':' && !e.sawAngle) {
            // Group name: its members follow.
            const bool looksLikeGroup = !e.phrase.contains('@');
            if (looksLikeGroup) {
                e = Entry{};
                continue;
            }
        }
        if (c == ',' || c == ';') {
            finish(e, out);
            continue;
        }
        if (e.sawAngle) {
            // Text after "<addr>" other than blanks is ignored.
            continue;
        }
        e.phrase += c;
    }
    // The last entry has no separator after it; an empty one adds nothing.
    finish(e, out);
    return out;
}

QByteArray Mailbox::toHeader() const
{
    const QByteArray addr = address.toUtf8();
    if (name.trimmed().isEmpty())
        return addr;
    return encodePhrase(name) + " <" + addr + '>';
}

QString Mailbox::toString() const
{
    if (name.isEmpty())
        return address;
    return name + QStringLiteral(" <") + address + u'>';
}

} // namespace qb::mime
