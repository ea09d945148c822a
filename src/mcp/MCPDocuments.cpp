#include "mcp/MCPDocuments.h"

#include <QList>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <zlib.h>

namespace qb::MCPDocuments {

namespace {

quint32 le32(const QByteArray &b, qint64 at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 le16(const QByteArray &b, qint64 at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

quint64 be(const QByteArray &b, qint64 at, int bytes)
{
    quint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | uchar(b[at + i]);
    return v;
}

std::optional<QByteArray> inflateRaw(const QByteArray &packed, qint64 size, qint64 limit)
{
    if (size > limit)
        return std::nullopt;
    QByteArray out(size, Qt::Uninitialized);
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
    z.avail_in = uInt(packed.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int result = inflate(&z, Z_FINISH);
    const auto written = qint64(z.total_out);
    inflateEnd(&z);
    // The size the archive states must be exactly what unpacks.
    if (result != Z_STREAM_END || written != size)
        return std::nullopt;
    return out;
}

} // namespace

std::optional<QByteArray> zipMember(const QByteArray &archive, const QString &name, qint64 limit)
{
    // The end record lies in the last 22 bytes plus a comment of at most 65,535.
    const qint64 n = archive.size();
    if (n < 22)
        return std::nullopt;
    qint64 end = -1;
    for (qint64 at = n - 22; at >= std::max<qint64>(0, n - 22 - 65535); --at)
        if (le32(archive, at) == 0x06054b50u) {
            end = at;
            break;
        }
    if (end < 0)
        return std::nullopt;
    const qint64 entries = le16(archive, end + 10);
    qint64 at = le32(archive, end + 16);
    const QByteArray wanted = name.toUtf8();
    for (qint64 i = 0; i < entries; ++i) {
        if (at < 0 || at + 46 > n || le32(archive, at) != 0x02014b50u)
            return std::nullopt;
        const quint16 method = le16(archive, at + 10);
        const qint64 packedSize = le32(archive, at + 20);
        const qint64 size = le32(archive, at + 24);
        const qint64 nameLength = le16(archive, at + 28);
        const qint64 extraLength = le16(archive, at + 30);
        const qint64 commentLength = le16(archive, at + 32);
        const qint64 local = le32(archive, at + 42);
        if (at + 46 + nameLength > n)
            return std::nullopt;
        if (archive.mid(at + 46, nameLength) == wanted) {
            if (local + 30 > n || le32(archive, local) != 0x04034b50u)
                return std::nullopt;
            const qint64 data = local + 30 + le16(archive, local + 26) + le16(archive, local + 28);
            if (data + packedSize > n)
                return std::nullopt;
            const QByteArray packed = archive.mid(data, packedSize);
            if (method == 0)
                return packedSize == size && size <= limit ? std::optional<QByteArray>(packed) : std::nullopt;
            if (method == 8)
                return inflateRaw(packed, size, limit);
            return std::nullopt;
        }
        at += 46 + nameLength + extraLength + commentLength;
    }
    return std::nullopt;
}

std::optional<QString> docxText(const QByteArray &bytes)
{
    const auto xml = zipMember(bytes, QStringLiteral("word/document.xml"));
    if (!xml)
        return std::nullopt;
    static const QString w = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
    QXmlStreamReader reader(*xml);
    QString text;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (reader.namespaceUri() != w)
            continue;
        const auto name = reader.name();
        if (token == QXmlStreamReader::StartElement) {
            if (name == QLatin1String("t"))
                text += reader.readElementText();
            else if (name == QLatin1String("tab"))
                text += QLatin1Char('\t');
            else if (name == QLatin1String("br") || name == QLatin1String("cr"))
                text += QLatin1Char('\n');
        } else if (token == QXmlStreamReader::EndElement && name == QLatin1String("p")) {
            text += QLatin1Char('\n');
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> odtText(const QByteArray &bytes)
{
    const auto xml = zipMember(bytes, QStringLiteral("content.xml"));
    if (!xml)
        return std::nullopt;
    static const QString t = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
    QXmlStreamReader reader(*xml);
    QString text;
    int inParagraph = 0;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::Characters) {
            if (inParagraph > 0)
                text += reader.text();
            continue;
        }
        if (reader.namespaceUri() != t)
            continue;
        const auto name = reader.name();
        const bool paragraph = name == QLatin1String("p") || name == QLatin1String("h");
        if (token == QXmlStreamReader::StartElement) {
            if (paragraph)
                ++inParagraph;
            else if (name == QLatin1String("tab"))
                text += QLatin1Char('\t');
            else if (name == QLatin1String("line-break"))
                text += QLatin1Char('\n');
            else if (name == QLatin1String("s")) {
                bool ok = false;
                const int count = reader.attributes().value(t, QStringLiteral("c")).toInt(&ok);
                text += QString(ok ? std::clamp(count, 1, 1000) : 1, QLatin1Char(' '));
            }
        } else if (token == QXmlStreamReader::EndElement && paragraph) {
            --inParagraph;
            text += QLatin1Char('\n');
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> rtfText(const QByteArray &bytes)
{
    if (!bytes.startsWith("{\\rtf"))
        return std::nullopt;
    // Groups whose text is never shown: tables, pictures, fields' codes, metadata.
    static const QList<QByteArray> hidden{"fonttbl", "colortbl", "stylesheet", "info", "pict", "object",
                                          "header", "headerl", "headerr", "headerf", "footer", "footerl",
                                          "footerr", "footerf", "fldinst", "themedata", "colorschememapping",
                                          "datastore", "latentstyles", "listtable", "listoverridetable",
                                          "rsidtbl", "generator", "xmlnstbl", "filetbl", "revtbl", "mmathPr",
                                          "pgdsctbl", "listtext", "pntext", "nonshppict"};
    struct Group {
        bool skip = false;
        int unicodeSkip = 1;
    };
    QList<Group> stack{Group{}};
    QStringDecoder codepage("windows-1252");
    QString text;
    QByteArray pendingBytes; // \'hh bytes, decoded together
    int skipChars = 0;       // ANSI stand-ins after a \u character
    auto flush = [&] {
        if (pendingBytes.isEmpty())
            return;
        text += codepage.isValid() ? codepage.decode(pendingBytes) : QString::fromLatin1(pendingBytes);
        pendingBytes.clear();
    };
    auto emit_ = [&](const QString &s) {
        if (stack.last().skip)
            return;
        flush();
        text += s;
    };
    const qint64 n = bytes.size();
    for (qint64 i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c == '{') {
            stack.append(stack.last());
            continue;
        }
        if (c == '}') {
            if (stack.size() > 1)
                stack.removeLast();
            skipChars = 0;
            continue;
        }
        if (c == '\r' || c == '\n')
            continue;
        if (c != '\\') {
            if (skipChars > 0) {
                --skipChars;
                continue;
            }
            if (!stack.last().skip) {
                flush();
                text += QLatin1Char(c);
            }
            continue;
        }
        if (++i >= n)
            break;
        const char d = bytes[i];
        if (d == '\'') {
            const bool ok = i + 2 < n;
            const uint byte = ok ? bytes.mid(i + 1, 2).toUInt(nullptr, 16) : 0;
            i += 2;
            if (skipChars > 0) {
                --skipChars;
                continue;
            }
            if (ok && !stack.last().skip)
                pendingBytes.append(char(byte));
            continue;
        }
        if (!std::isalpha(uchar(d))) {
            switch (d) {
            case '\\': emit_(QStringLiteral("\\")); break;
            case '{': emit_(QStringLiteral("{")); break;
            case '}': emit_(QStringLiteral("}")); break;
            case '~': emit_(QString(QChar(0x00A0))); break;
            case '_': emit_(QString(QChar(0x2011))); break;
            case '\r':
            case '\n': emit_(QStringLiteral("\n")); break;
            case '*':
                // An ignorable destination this reader does not know.
                stack.last().skip = true;
                break;
            default: break;
            }
            continue;
        }
        qint64 j = i;
        while (j < n && std::isalpha(uchar(bytes[j])))
            ++j;
        const QByteArray word = bytes.mid(i, j - i);
        qint64 k = j;
        if (k < n && (bytes[k] == '-' || std::isdigit(uchar(bytes[k])))) {
            ++k;
            while (k < n && std::isdigit(uchar(bytes[k])))
                ++k;
        }
        const bool hasParameter = k > j;
        const int parameter = hasParameter ? bytes.mid(j, k - j).toInt() : 0;
        i = k;
        if (i < n && bytes[i] == ' ')
            ; // the delimiter belongs to the word
        else
            --i;
        if (hidden.contains(word)) {
            stack.last().skip = true;
        } else if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row") {
            emit_(QStringLiteral("\n"));
        } else if (word == "tab" || word == "cell") {
            emit_(QStringLiteral("\t"));
        } else if (word == "uc") {
            stack.last().unicodeSkip = std::max(0, parameter);
        } else if (word == "u" && hasParameter) {
            emit_(QString(QChar(char16_t(parameter < 0 ? parameter + 65536 : parameter))));
            skipChars = stack.last().unicodeSkip;
        } else if (word == "emdash") {
            emit_(QString(QChar(0x2014)));
        } else if (word == "endash") {
            emit_(QString(QChar(0x2013)));
        } else if (word == "bullet") {
            emit_(QString(QChar(0x2022)));
        } else if (word == "lquote") {
            emit_(QString(QChar(0x2018)));
        } else if (word == "rquote") {
            emit_(QString(QChar(0x2019)));
        } else if (word == "ldblquote") {
            emit_(QString(QChar(0x201C)));
        } else if (word == "rdblquote") {
            emit_(QString(QChar(0x201D)));
        } else if (word == "ansicpg" && hasParameter) {
            flush();
            QStringDecoder named(("windows-" + QByteArray::number(parameter)).constData());
            if (named.isValid())
                codepage = std::move(named);
        }
    }
    flush();
    return text;
}

std::optional<double> movieSeconds(const QByteArray &bytes)
{
    // Boxes: a 32-bit size (1: a 64-bit size follows; 0: to the end), a type, the content.
    auto find = [&](qint64 from, qint64 to, const char *type) -> std::optional<std::pair<qint64, qint64>> {
        qint64 at = from;
        while (at + 8 <= to) {
            quint64 size = be(bytes, at, 4);
            qint64 header = 8;
            if (size == 1) {
                if (at + 16 > to)
                    return std::nullopt;
                size = be(bytes, at + 8, 8);
                header = 16;
            } else if (size == 0) {
                size = quint64(to - at);
            }
            if (size < quint64(header) || size > quint64(to - at))
                return std::nullopt;
            if (bytes.mid(at + 4, 4) == type)
                return std::pair{at + header, at + qint64(size)};
            at += qint64(size);
        }
        return std::nullopt;
    };
    const auto moov = find(0, bytes.size(), "moov");
    if (!moov)
        return std::nullopt;
    const auto mvhd = find(moov->first, moov->second, "mvhd");
    if (!mvhd)
        return std::nullopt;
    const qint64 at = mvhd->first;
    const int version = at < mvhd->second ? uchar(bytes[at]) : -1;
    quint64 scale = 0, duration = 0;
    if (version == 0 && at + 20 <= mvhd->second) {
        scale = be(bytes, at + 12, 4);
        duration = be(bytes, at + 16, 4);
        if (duration == 0xFFFFFFFFu)
            return std::nullopt;
    } else if (version == 1 && at + 32 <= mvhd->second) {
        scale = be(bytes, at + 20, 4);
        duration = be(bytes, at + 24, 8);
        if (duration == ~quint64(0))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (scale == 0)
        return std::nullopt;
    return double(duration) / double(scale);
}

} // namespace qb::MCPDocuments
