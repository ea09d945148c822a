/*
 * Converts folder names between Unicode text and modified UTF-7. Encoding copies printable ASCII,
 * gathers every other UTF-16 unit into a run and lets flush write that run as one "&...-" section.
 * Decoding walks the text from section to section and hands each one to decodeRun; a single bad
 * section makes the whole input come back as it was, so a caller never sees a half-decoded name.
 */
#include "mail/model/ModifiedUtf7.h"

#include <QByteArray>
#include <optional>
#include <vector>

namespace qb {

namespace {

// Turns the pending units into big-endian bytes, then unpadded Base64 with ',' for '/', the
// alphabet sextet reads back. U+00E9 gives the bytes 00 E9 and so "&AOk-". An empty run writes
// nothing, as "&-" would read as a plain ampersand.
void flush(QString &out, std::vector<char16_t> &run)
{
    if (run.empty())
        return;
    QByteArray bytes;
    bytes.reserve(qsizetype(run.size() * 2));
    for (char16_t u : run) {
        bytes.append(char(u >> 8));
        bytes.append(char(u & 0xff));
    }
    QByteArray b64 = bytes.toBase64(QByteArray::OmitTrailingEquals);
    b64.replace('/', ',');
    out += QLatin1Char('&');
    out += QLatin1String(b64);
    out += QLatin1Char('-');
    run.clear();
}

int sextet(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == ',') return 63;
    return -1;
}

// Shifts in 6 bits per character and takes a unit out whenever 16 are there. "AOk" brings 18 bits:
// one unit 0x00E9 and 2 zero bits left over.
std::optional<QString> decodeRun(const QByteArray &run)
{
    std::vector<char16_t> units;
    quint32 bits = 0;
    int count = 0;
    for (char c : run) {
        const int v = sextet(c);
        if (v < 0)
            return std::nullopt;
        bits = (bits << 6) | quint32(v);
        count += 6;
        if (count >= 16) {
            count -= 16;
            units.push_back(char16_t((bits >> count) & 0xffff));
            bits &= (1u << count) - 1;
        }
    }
    // Leftover bits must be zero padding shorter than one character; 6 or more would mean a
    // superfluous character.
    if (units.empty() || count > 5 || bits != 0)
        return std::nullopt;
    QString out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        char32_t cp = u;
        // A high surrogate must be followed by its low half, and both are consumed together; a
        // lone half of either kind rejects the run.
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 >= units.size() || !QChar::isLowSurrogate(units[i + 1]))
                return std::nullopt;
            cp = QChar::surrogateToUcs4(u, units[i + 1]);
            ++i;
        } else if (QChar::isLowSurrogate(u)) {
            return std::nullopt;
        }
        // Printable ASCII must stand for itself.
        if (cp >= 0x20 && cp <= 0x7e)
            return std::nullopt;
        out += QString::fromUcs4(&cp, 1);
    }
    return out;
}

} // namespace

QString encodeModifiedUTF7(const QString &name)
{
    QString out;
    std::vector<char16_t> run;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const char16_t u = c.unicode();
        if (u >= 0x20 && u <= 0x7e) {
            flush(out, run);
            if (u == '&')
                out += QStringLiteral("&-");
            else
                out += c;
        } else {
            run.push_back(u);
        }
    }
    // A name ending in non-ASCII still has its last run pending here.
    flush(out, run);
    return out;
}

QString decodeModifiedUTF7(const QString &text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    // Checked before toLatin1, which cannot hold characters beyond Latin-1.
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return text;
    const QByteArray bytes = text.toLatin1();
    QString out;
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n) {
        const char c = bytes.at(i);
        if (c != '&') {
            out += QLatin1Char(c);
            ++i;
            continue;
        }
        if (i + 1 >= n)
            return text;
        // '-' is outside the run's alphabet, so the first one after '&' ends the section.
        const qsizetype dash = bytes.indexOf('-', i + 1);
        if (dash < 0)
            return text;
        if (dash == i + 1) {
            out += QLatin1Char('&');
            i = dash + 1;
            continue;
        }
        const auto decoded = decodeRun(bytes.mid(i + 1, dash - i - 1));
        if (!decoded)
            return text;
        out += *decoded;
        i = dash + 1;
    }
    return out;
}

} // namespace qb
