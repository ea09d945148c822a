/*
 * Undoes the transfer encodings of received content and encodes content for sending.
 * decodeTransfer picks the decoder by name: base64 and uuencode are decoded by hand here,
 * quoted-printable by GMime, and other names return the bytes as they are. Both encoders write
 * their own CRLF line breaks.
 */
#include "platform/mime/TransferEncoding.h"

#include "platform/mime/GMimeSupport.h"

#include <QList>

namespace qb::mime {

namespace {

bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Lenient base64: characters outside the alphabet are skipped, missing
// padding is supplied, and padding in the middle (pieces that were encoded
// one by one and joined) starts a new piece.
QByteArray decodeBase64(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve(bytes.size() * 3 / 4);
    QByteArray chunk;
    auto flush = [&] {
        // A lone leftover character holds 6 bits, less than a byte, and is dropped; two or three
        // are padded to a full group. "QUJDR" loses its R and gives "ABC"; "QQ" becomes "QQ==" and
        // gives "A".
        if (chunk.size() % 4 == 1)
            chunk.chop(1);
        while (chunk.size() % 4)
            chunk.append('=');
        out += QByteArray::fromBase64(chunk);
        chunk.clear();
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // In "QQ==Qg==" the first = flushes "QQ", the second finds the chunk empty and is skipped,
        // and "Qg" starts afresh, giving "AB".
        if (isBase64Char(c))
            chunk.append(c);
        else if (c == '=' && !chunk.isEmpty() && chunk.size() % 4 != 0 && chunk.size() % 4 != 1)
            flush();
    }
    flush();
    return out;
}

// uuencode: the lines between "begin ..." and "end".
QByteArray decodeUu(QByteArrayView bytes)
{
    QByteArray out;
    bool inBody = false;
    for (QByteArrayView line : QByteArray(bytes.toByteArray()).split('\n')) {
        QByteArray l = line.toByteArray();
        if (l.endsWith('\r'))
            l.chop(1);
        if (!inBody) {
            inBody = l.startsWith("begin ");
            continue;
        }
        if (l == "end" || l.isEmpty())
            break;
        // The first character holds the line's decoded length: '#' is 35, so 3 bytes follow. A
        // space or backquote gives 0, which ends the data.
        const int n = (l[0] - 32) & 63;
        if (n == 0)
            break;
        QByteArray decoded;
        for (qsizetype i = 1; i + 3 < l.size() + 3 && decoded.size() < n; i += 4) {
            auto v = [&](qsizetype k) { return k < l.size() ? ((l[k] - 32) & 63) : 0; };
            const int a = v(i), b = v(i + 1), c = v(i + 2), d = v(i + 3);
            decoded.append(static_cast<char>((a << 2) | (b >> 4)));
            decoded.append(static_cast<char>(((b & 15) << 4) | (c >> 2)));
            decoded.append(static_cast<char>(((c & 3) << 6) | d));
        }
        // Groups decode to 3 bytes at a time, so the last one can run past n.
        out += decoded.left(n);
    }
    return out;
}

} // namespace

QByteArray decodeTransfer(QByteArrayView bytes, QByteArrayView encodingName)
{
    const QByteArray name = encodingName.toByteArray().trimmed().toLower();
    if (name == "base64")
        return decodeBase64(bytes);
    if (name == "x-uuencode" || name == "uuencode" || name == "x-uue")
        return decodeUu(bytes);
    if (name != "quoted-printable")
        return bytes.toByteArray();
    detail::ensureGMime();
    GMimeEncoding state;
    g_mime_encoding_init_decode(&state, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    QByteArray out;
    out.resize(static_cast<qsizetype>(g_mime_encoding_outlen(&state, bytes.size())) + 16);
    // The whole input is passed at once, so a single flush finishes the decoding; n is the count
    // written and cuts off the spare room.
    const size_t n = g_mime_encoding_flush(&state, bytes.data(), bytes.size(), out.data());
    out.truncate(static_cast<qsizetype>(n));
    return out;
}

QByteArray encodeBase64Lines(QByteArrayView bytes)
{
    const QByteArray flat = bytes.toByteArray().toBase64();
    QByteArray out;
    out.reserve(flat.size() + flat.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < flat.size(); i += 76) {
        out.append(flat.mid(i, 76));
        // The last line gets a break too: 60 bytes make 80 characters, so lines of 76 and 4. Empty
        // input gives no line.
        out.append("\r\n");
    }
    return out;
}

QByteArray encodeQuotedPrintable(QByteArrayView bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 11 / 10 + 16);
    qsizetype column = 0;
    auto put = [&](const QByteArray &piece) {
        // Stopping at 75 leaves room for the = of a soft break within the 76 characters a line may
        // have. An escape such as =3D arrives as one piece, so it is not split.
        if (column + piece.size() > 75) {
            out.append("=\r\n");
            column = 0;
        }
        out.append(piece);
        column += piece.size();
    };
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // The LF that follows writes the break for both. A CR without an LF goes on and is written
        // as =0D.
        if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n')
            continue;
        if (c == '\n') {
            out.append("\r\n");
            column = 0;
            continue;
        }
        // A blank before a line break or at the end of the input is escaped, since trailing blanks
        // may be stripped on the way.
        const bool atLineEnd = i + 1 == n || bytes[i + 1] == '\n' || (bytes[i + 1] == '\r' && i + 2 < n && bytes[i + 2] == '\n');
        // Dots and "From " at a line start survive any relay unchanged when encoded.
        const bool lineStartHazard = column == 0 && (c == '.' || (c == 'F' && bytes.sliced(i).startsWith("From ")));
        if ((c >= 33 && c <= 126 && c != '=' && !lineStartHazard) || ((c == ' ' || c == '\t') && !atLineEnd)) {
            put(QByteArray(1, static_cast<char>(c)));
        } else {
            QByteArray e("=");
            e.append(hex[c >> 4]);
            e.append(hex[c & 15]);
            put(e);
        }
    }
    return out;
}

} // namespace qb::mime
