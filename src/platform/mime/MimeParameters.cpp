/*
 * Splits a structured header value into a token and parameters, decodes parameter values to text,
 * and writes a parameter back out for a header. parseHeaderValue comes first and leaves the values
 * undecoded; decodeParameters takes such a list, joins numbered pieces and applies charsets.
 * encodeParameter goes the other way and stands alone, choosing between a bare token, a quoted
 * string and percent-encoded pieces by the characters and length of the value.
 */
#include "platform/mime/MimeParameters.h"
#include "platform/base/Text.h"

#include "platform/mime/Charset.h"
#include "platform/mime/EncodedWords.h"

#include <map>

namespace qb::mime {
namespace {

// A % without two hex digits behind it is kept as it stands: "50%" stays "50%", while "%41"
// becomes "A".
QByteArray percentDecode(QByteArrayView s)
{
    QByteArray out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() + 0 && text::hexDigitValue(uchar(s[i + 1])) >= 0 && text::hexDigitValue(uchar(s[i + 2])) >= 0) {
            out.append(static_cast<char>(text::hexDigitValue(uchar(s[i + 1])) * 16 + text::hexDigitValue(uchar(s[i + 2]))));
            i += 2;
        } else {
            out.append(s[i]);
        }
    }
    return out;
}

// Gathers the pieces of one parameter. The map sorts them by index, so "name*1" may stand before
// "name*0" in the header. charset is read from piece 0 and applies to the joined bytes.
struct Extended {
    std::map<int, QPair<QByteArray, bool>> pieces; // index -> (value, percent-encoded)
    QByteArray charset;
};

} // namespace

Parameters decodeParameters(const RawParameters &raw)
{
    Parameters plain;
    std::map<QByteArray, Extended> extended;
    for (const auto &[rawName, value] : raw) {
        QByteArray name = rawName.trimmed().toLower();
        if (name.isEmpty())
            continue;
        const qsizetype star = name.indexOf('*');
        if (star < 0) {
            // The first of several equal names wins, as it does for the numbered pieces below.
            if (!plain.contains(name))
                plain.insert(name, decodeEncodedWords(value));
            continue;
        }
        const QByteArray base = name.left(star);
        QByteArray rest = name.mid(star + 1); // "" (for "name*"), "0", "0*", "1*"
        bool encoded = rest.isEmpty();
        if (rest.endsWith('*')) {
            encoded = true;
            rest.chop(1);
        }
        int index = 0;
        if (!rest.isEmpty()) {
            bool ok = false;
            index = rest.toInt(&ok);
            if (!ok || index < 0 || index > 999)
                continue;
        }
        Extended &ext = extended[base];
        QByteArray piece = value;
        if (encoded && index == 0) {
            // charset'language'value; a missing pair of quotes means no charset
            const qsizetype q1 = piece.indexOf('\'');
            const qsizetype q2 = q1 >= 0 ? piece.indexOf('\'', q1 + 1) : -1;
            if (q1 >= 0 && q2 >= 0) {
                ext.charset = piece.left(q1).trimmed();
                piece = piece.mid(q2 + 1);
            }
        }
        if (ext.pieces.find(index) == ext.pieces.end())
            ext.pieces[index] = {piece, encoded};
    }
    Parameters result = plain;
    for (const auto &[base, ext] : extended) {
        QByteArray bytes;
        bool anyEncoded = false;
        for (const auto &[index, piece] : ext.pieces) {
            Q_UNUSED(index);
            // Each piece is unescaped by its own flag, but the charset is applied only to the
            // joined bytes, since a character may be split between pieces. "name*0*=UTF-8''a%20"
            // with "name*1=b" gives "a b".
            bytes += piece.second ? percentDecode(piece.first) : piece.first;
            anyEncoded = anyEncoded || piece.second;
        }
        QString text = anyEncoded ? decodeCharset(bytes, ext.charset) : decodeEncodedWords(bytes);
        // Replaces a plain parameter of the same name, so the extended form wins.
        result.insert(base, text);
    }
    return result;
}

HeaderValue parseHeaderValue(QByteArrayView valueView)
{
    QByteArray value;
    value.reserve(valueView.size());
    for (const char c : valueView)
        if (c != '\r' && c != '\n')
            value.append(c);
    HeaderValue result;
    qsizetype i = 0;
    const qsizetype n = value.size();
    // Comments nest, and depth finds the matching bracket: in "(a (b) c)" it goes 1, 2, 1, 0. A
    // backslash hides the character after it, and an unclosed comment runs to the end of the
    // value.
    auto skipSpaceAndComments = [&] {
        while (i < n) {
            if (isHeaderSpace(value[i])) {
                ++i;
            } else if (value[i] == '(') {
                int depth = 0;
                while (i < n) {
                    if (value[i] == '\\') {
                        i += 2;
                        continue;
                    }
                    if (value[i] == '(')
                        ++depth;
                    else if (value[i] == ')' && --depth == 0) {
                        ++i;
                        break;
                    }
                    ++i;
                }
            } else {
                break;
            }
        }
    };
    skipSpaceAndComments();
    const qsizetype tokenStart = i;
    while (i < n && value[i] != ';' && !isHeaderSpace(value[i]) && value[i] != '(')
        ++i;
    result.token = value.mid(tokenStart, i - tokenStart).toLower();
    while (i < n) {
        // find the next ';'
        while (i < n && value[i] != ';') {
            if (value[i] == '"') { // stray quoted text before a ';'
                ++i;
                while (i < n && value[i] != '"')
                    i += value[i] == '\\' ? 2 : 1;
            }
            ++i;
        }
        if (i >= n)
            break;
        ++i; // ';'
        skipSpaceAndComments();
        const qsizetype nameStart = i;
        while (i < n && value[i] != '=' && value[i] != ';')
            ++i;
        QByteArray name = value.mid(nameStart, i - nameStart).trimmed();
        // A name without = is dropped; i rests on the ; so that the outer loop goes on with the
        // next parameter.
        if (i >= n || value[i] != '=') {
            continue;
        }
        ++i; // '='
        skipSpaceAndComments();
        QByteArray v;
        if (i < n && value[i] == '"') {
            ++i;
            while (i < n && value[i] != '"') {
                if (value[i] == '\\' && i + 1 < n) {
                    v.append(value[i + 1]);
                    i += 2;
                } else {
                    v.append(value[i++]);
                }
            }
            if (i < n)
                ++i; // closing quote
        } else {
            const qsizetype start = i;
            while (i < n && value[i] != ';')
                ++i;
            v = value.mid(start, i - start).trimmed();
            // A trailing comment: "utf-8 (the usual)".
            const qsizetype comment = v.lastIndexOf(" (");
            // For "utf-8 (the usual)" the blank before the bracket is at 5, which leaves "utf-8".
            if (v.endsWith(')') && comment > 0)
                v = v.left(comment).trimmed();
        }
        if (!name.isEmpty() && !name.contains(' '))
            result.parameters.append({name, v});
    }
    return result;
}

QByteArray encodeParameter(QByteArrayView name, const QString &value)
{
    bool ascii = true;
    // Control characters and those from 0x7F up rule out both plain forms and lead to
    // percent-encoding of the UTF-8 bytes.
    for (const QChar c : value)
        if (c.unicode() >= 0x7F || c.unicode() < 0x20)
            ascii = false;
    if (ascii) {
        static const QByteArray tspecials("()<>@,;:\\\"/[]?= \t");
        const QByteArray latin = value.toLatin1();
        // An empty value is no token and comes out as a pair of quotes.
        bool token = !latin.isEmpty();
        for (const char c : latin)
            if (tspecials.contains(c))
                token = false;
        if (token)
            return name.toByteArray() + '=' + latin;
        QByteArray quoted = name.toByteArray() + "=\"";
        for (const char c : latin) {
            if (c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        return quoted + '"';
    }
    static const QByteArray attrChars("!#$&+-.^_`|~");
    const QByteArray utf8 = value.toUtf8();
    QByteArray encoded;
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || attrChars.contains(c))
            encoded += c;
        else
            encoded += '%' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
    }
    const QByteArray prefix = "UTF-8''";
    // Counts the encoded text, the prefix of 7 and the name: for "filename" (8), up to 44 encoded
    // characters stay in one piece.
    if (encoded.size() + prefix.size() + name.size() < 60)
        return name.toByteArray() + "*=" + prefix + encoded;
    // Continuations, never splitting a %XX escape.
    QByteArray out;
    int index = 0;
    qsizetype pos = 0;
    while (pos < encoded.size()) {
        qsizetype len = qMin<qsizetype>(50, encoded.size() - pos);
        if (pos + len < encoded.size()) {
            // A cut right after % gives back one character, a cut after % and one digit gives back
            // two, so the escape moves whole into the next piece. With "%C3" starting at the 49th
            // character, len drops from 50 to 48.
            if (encoded[pos + len - 1] == '%')
                len -= 1;
            else if (len >= 2 && encoded[pos + len - 2] == '%')
                len -= 2;
        }
        if (!out.isEmpty())
            out += ";\r\n ";
        // Only piece 0 carries the charset prefix, which is also the only piece where
        // decodeParameters looks for it.
        out += name.toByteArray() + '*' + QByteArray::number(index) + "*=" + (index == 0 ? prefix : QByteArray())
               + encoded.mid(pos, len);
        pos += len;
        ++index;
    }
    return out;
}

} // namespace qb::mime
