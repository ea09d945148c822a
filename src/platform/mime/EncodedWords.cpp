#include "platform/mime/EncodedWords.h"
#include "platform/base/Text.h"

#include "platform/mime/Charset.h"

#include <QList>

namespace qb::mime {
namespace {

// Removes folding: CRLF or LF followed by blanks is the blanks alone; a bare
// line break is dropped.
QByteArray unfold(QByteArrayView value)
{
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r' || c == '\n')
            continue;
        out.append(c);
    }
    return out;
}

QByteArray decodeQ(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out.append(' ');
        } else if (c == '=' && i + 2 < text.size() + 0 && text::hexDigitValue(uchar(text[i + 1])) >= 0 && text::hexDigitValue(uchar(text[i + 2])) >= 0) {
            out.append(static_cast<char>(text::hexDigitValue(uchar(text[i + 1])) * 16 + text::hexDigitValue(uchar(text[i + 2]))));
            i += 2;
        } else {
            out.append(c);
        }
    }
    return out;
}

std::optional<QByteArray> decodeB(QByteArrayView text)
{
    QByteArray clean;
    clean.reserve(text.size());
    for (const char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/')
            clean.append(c);
        else if (c == '=' || isHeaderSpace(c))
            continue;
        else
            return std::nullopt;
    }
    if (clean.size() % 4 == 1)
        clean.chop(1); // a stray last character carries no whole byte
    while (clean.size() % 4)
        clean.append('=');
    auto result = QByteArray::fromBase64Encoding(clean, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

struct Segment {
    bool encoded = false;
    QByteArray charset; // encoded words only, without language
    QByteArray bytes;   // decoded bytes, or the literal text
};

// Tries to read an encoded word starting at `pos` ("=?"). Returns its end
// (one past "?=") and fills `segment`, or -1 when it is not a word.
qsizetype readWord(const QByteArray &s, qsizetype pos, Segment &segment)
{
    const qsizetype csEnd = s.indexOf('?', pos + 2);
    if (csEnd < 0 || csEnd == pos + 2)
        return -1;
    QByteArray charset = s.mid(pos + 2, csEnd - pos - 2);
    for (const char c : charset)
        if (isHeaderSpace(c) || c == '=' || c == '"')
            return -1;
    if (csEnd + 2 >= s.size() || s[csEnd + 2] != '?')
        return -1;
    const char enc = s[csEnd + 1];
    if (enc != 'b' && enc != 'B' && enc != 'q' && enc != 'Q')
        return -1;
    const qsizetype textStart = csEnd + 3;
    const qsizetype textEnd = s.indexOf("?=", textStart);
    if (textEnd < 0)
        return -1;
    const QByteArrayView text = QByteArrayView(s).sliced(textStart, textEnd - textStart);
    // A word never spans another word's start; that is two words, the first broken.
    if (text.contains(QByteArrayView("=?")) && enc != 'b' && enc != 'B')
        return -1;
    const qsizetype star = charset.indexOf('*');
    if (star >= 0)
        charset.truncate(star);
    if (charset.isEmpty())
        return -1;
    segment.encoded = true;
    segment.charset = charset.toLower();
    if (enc == 'b' || enc == 'B') {
        auto bytes = decodeB(text);
        if (!bytes)
            return -1;
        segment.bytes = *bytes;
    } else {
        segment.bytes = decodeQ(text);
    }
    return textEnd + 2;
}

bool isBlank(const QByteArray &s)
{
    for (const char c : s)
        if (!isHeaderSpace(c))
            return false;
    return true;
}

} // namespace

QString decodeEncodedWords(QByteArrayView value)
{
    // Most values (envelope names, mailboxes) are plain: no copy for them,
    // and one look at their bytes (a listing decodes a dozen per message).
    bool plain = true;
    bool ascii = true;
    for (qsizetype i = 0, n = value.size(); i < n && plain; ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c >= 0x80)
            ascii = false;
        else if (c == '\r' || c == '\n' || (c == '=' && i + 1 < n && value[i + 1] == '?'))
            plain = false;
    }
    if (plain)
        return ascii ? QString::fromLatin1(value) : decodeUndeclared(value);
    const QByteArray s = unfold(value);
    if (!s.contains("=?"))
        return decodeUndeclared(s);

    QList<Segment> segments;
    qsizetype literalStart = 0;
    qsizetype i = 0;
    while (i < s.size()) {
        const qsizetype at = s.indexOf("=?", i);
        if (at < 0)
            break;
        Segment word;
        const qsizetype end = readWord(s, at, word);
        if (end < 0) {
            i = at + 2;
            continue;
        }
        if (at > literalStart)
            segments.append({false, {}, s.mid(literalStart, at - literalStart)});
        segments.append(word);
        literalStart = i = end;
    }
    if (literalStart < s.size())
        segments.append({false, {}, s.mid(literalStart)});

    // Blanks between two encoded words vanish (RFC 2047 6.2); consecutive
    // words in one charset are joined as bytes so that a character split
    // between them comes out whole.
    QString out;
    QByteArray pending;
    QByteArray pendingCharset;
    bool havePending = false;
    auto flush = [&] {
        if (havePending)
            out += decodeCharset(pending, pendingCharset);
        pending.clear();
        havePending = false;
    };
    for (qsizetype k = 0; k < segments.size(); ++k) {
        const Segment &seg = segments[k];
        if (!seg.encoded) {
            const bool between = k > 0 && k + 1 < segments.size() && segments[k - 1].encoded && segments[k + 1].encoded;
            if (between && isBlank(seg.bytes))
                continue;
            flush();
            out += decodeUndeclared(seg.bytes);
            continue;
        }
        if (havePending && seg.charset != pendingCharset)
            flush();
        pendingCharset = seg.charset;
        pending += seg.bytes;
        havePending = true;
    }
    flush();
    return out;
}

namespace {

bool needsEncoding(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x7F || (c.unicode() < 0x20 && c != u'\t'))
            return true;
    return text.contains(u"=?");
}

// UTF-8 encoded words of at most 75 characters, never splitting a character.
QList<QByteArray> encodedWords(const QString &text)
{
    QList<QByteArray> words;
    QByteArray chunk;
    constexpr int maxBytes = 39; // 52 base64 characters + 12 of framing: fits after "Subject: "
    for (qsizetype i = 0; i < text.size();) {
        qsizetype len = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QByteArray ch = text.mid(i, len).toUtf8();
        if (chunk.size() + ch.size() > maxBytes) {
            words.append("=?UTF-8?B?" + chunk.toBase64() + "?=");
            chunk.clear();
        }
        chunk += ch;
        i += len;
    }
    if (!chunk.isEmpty())
        words.append("=?UTF-8?B?" + chunk.toBase64() + "?=");
    return words;
}

} // namespace

QByteArray encodeUnstructured(const QString &rawText, QByteArrayView fieldName)
{
    QString text = rawText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
    QList<QByteArray> tokens;
    if (needsEncoding(text))
        tokens = encodedWords(text);
    else
        tokens = text.toLatin1().split(' ');
    // Fold between tokens; encoded words are joined by folding white space,
    // which decoders drop between words.
    QByteArray out;
    qsizetype column = fieldName.size() + 2;
    bool first = true;
    for (const QByteArray &token : tokens) {
        if (first) {
            out += token;
            column += token.size();
            first = false;
            continue;
        }
        if (column + 1 + token.size() > 78) {
            out += "\r\n ";
            column = 1;
        } else {
            out += ' ';
            column += 1;
        }
        out += token;
        column += token.size();
    }
    return out;
}

QByteArray encodePhrase(const QString &name)
{
    if (needsEncoding(name))
        return encodedWords(name).join(' ');
    static const QByteArray specials("()<>[]:;@\\,.\"");
    const QByteArray latin = name.toLatin1();
    bool plain = !latin.isEmpty() && !latin.startsWith(' ') && !latin.endsWith(' ');
    for (const char c : latin)
        if (specials.contains(c))
            plain = false;
    if (plain)
        return latin;
    QByteArray quoted("\"");
    for (const char c : latin) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

} // namespace qb::mime
