/*
 * Pulls plain text out of word-processor files, and a length or a still frame out of movies,
 * working on bytes already held in memory. The zipped formats go from the end record through the
 * member directory to one unpacked member, which an XML or RTF reader then turns into text; the
 * binary Word format goes through a compound file's streams in the same way, and movies are walked
 * as nested boxes. A file that cannot be read gives an empty optional rather than an error, while
 * the list of zip members just ends early. The small integer readers check no bounds, so a caller
 * has to compare an offset with the size first. Nothing is kept between calls.
 */
#include "mcp/MCPDocuments.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <zlib.h>

namespace qb::MCPDocuments {

namespace {

// Needs four readable bytes at `at`. Building the value byte by byte makes it independent of the
// machine's byte order and of alignment: 50 4B 05 06 reads as 0x06054b50. Each byte is widened
// before its shift, so a high top byte cannot land in the sign bit of an int.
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

// Big-endian, for up to eight bytes: 00 00 01 00 gives 256. Without the uchar cast a byte above
// 0x7F would be sign-extended and spoil the bytes already gathered.
quint64 be(const QByteArray &b, qint64 at, int bytes)
{
    quint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | uchar(b[at + i]);
    return v;
}

std::optional<QByteArray> inflateRaw(const QByteArray &packed, qint64 size, qint64 limit)
{
    // Tested before the buffer is allocated, because the size is only what the archive claims.
    if (size > limit)
        return std::nullopt;
    QByteArray out(size, Qt::Uninitialized);
    z_stream z{};
    // Negative window bits select raw deflate data; zip members carry no zlib header or checksum,
    // and the default setting would reject them.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
    z.avail_in = uInt(packed.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    // One call does it all, since the whole input and the whole output buffer are present. If the
    // stated size is too small, inflate runs out of room and does not report the end of the
    // stream, so the test below fails.
    const int result = inflate(&z, Z_FINISH);
    const auto written = qint64(z.total_out);
    inflateEnd(&z);
    // The size the archive states must be exactly what unpacks.
    if (result != Z_STREAM_END || written != size)
        return std::nullopt;
    return out;
}

} // namespace

// Where a zip archive's end record starts, or -1: it lies in the last 22
// bytes plus a comment of at most 65,535.
qint64 zipEndRecord(const QByteArray &archive)
{
    const qint64 n = archive.size();
    if (n < 22)
        return -1;
    // Searched from the back, so the signature nearest the end wins. With 70,000 bytes the
    // positions tried run from 69,978 down to 4,443. A hit leaves at least 22 bytes, which is why
    // callers may read the record's fixed fields unchecked.
    for (qint64 at = n - 22; at >= std::max<qint64>(0, n - 22 - 65535); --at)
        if (le32(archive, at) == 0x06054b50u)
            return at;
    return -1;
}

// Walks the central directory and unpacks the first entry whose name equals `name` byte for byte
// in UTF-8. A damaged entry met before the match ends the search with nothing, and `limit` caps
// the unpacked size.
std::optional<QByteArray> zipMember(const QByteArray &archive, const QString &name, qint64 limit)
{
    const qint64 n = archive.size();
    const qint64 end = zipEndRecord(archive);
    if (end < 0)
        return std::nullopt;
    // The record holds the number of entries at 10 and the directory's offset at 16.
    const qint64 entries = le16(archive, end + 10);
    qint64 at = le32(archive, end + 16);
    const QByteArray wanted = name.toUtf8();
    for (qint64 i = 0; i < entries; ++i) {
        // Each entry has 46 fixed bytes before its name, so this must pass before any of the
        // fields below are read.
        if (at < 0 || at + 46 > n || le32(archive, at) != 0x02014b50u)
            return std::nullopt;
        const quint16 method = le16(archive, at + 10);
        const qint64 packedSize = le32(archive, at + 20);
        // Both sizes come from the directory, not the local header, where a writer that streams
        // its output may leave them zero.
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
            // The local header's own name and extra lengths are used, as its extra field may
            // differ in length from the directory's. With the header at 0, a 17-byte name and no
            // extra field, the data starts at 47.
            const qint64 data = local + 30 + le16(archive, local + 26) + le16(archive, local + 28);
            if (data + packedSize > n)
                return std::nullopt;
            const QByteArray packed = archive.mid(data, packedSize);
            // Method 0 is stored as it is, so the two sizes have to agree; method 8 is deflate.
            // Other methods give nothing.
            if (method == 0)
                return packedSize == size && size <= limit ? std::optional<QByteArray>(packed) : std::nullopt;
            if (method == 8)
                return inflateRaw(packed, size, limit);
            return std::nullopt;
        }
        // The three variable parts follow the fixed header, and skipping them lands on the next
        // entry.
        at += 46 + nameLength + extraLength + commentLength;
    }
    return std::nullopt;
}

// Keeps the text of `t` elements and turns tabs, breaks and paragraph ends into characters. Text
// elsewhere, such as field codes or white space between tags, is never copied.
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
            // This also consumes the closing tag. An element nested inside `t` puts the reader
            // into an error state, which ends the loop and makes the whole result empty.
            if (name == QLatin1String("t"))
                text += reader.readElementText();
            else if (name == QLatin1String("tab"))
                text += QLatin1Char('\t');
            else if (name == QLatin1String("br") || name == QLatin1String("cr"))
                text += QLatin1Char('\n');
        } else if (token == QXmlStreamReader::EndElement && name == QLatin1String("p")) {
            // Added at the end of a paragraph, so the last one gets it too: two paragraphs A and B
            // give "A\nB\n".
            text += QLatin1Char('\n');
        }
    }
    // Malformed XML drops the text gathered so far instead of returning part of it.
    if (reader.hasError())
        return std::nullopt;
    return text;
}

// Unlike the docx format, the text here sits directly in paragraphs and headings or in spans
// within them, so character data is taken wherever a paragraph is open.
std::optional<QString> odtText(const QByteArray &bytes)
{
    const auto xml = zipMember(bytes, QStringLiteral("content.xml"));
    if (!xml)
        return std::nullopt;
    static const QString t = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
    QXmlStreamReader reader(*xml);
    QString text;
    // A count and not a flag, because paragraphs can nest, for instance in a note or text box. The
    // outer paragraph's text must still be taken after the inner one closes.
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
                // ODF collapses runs of spaces and writes them as an element with a count: c="3"
                // gives three spaces. A missing or unreadable count means one, and the clamp keeps
                // a huge count from filling memory.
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

// A single pass over the bytes with a stack of group states. It fails only when the signature is
// missing; cut-off or unbalanced input still gives the text found.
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
    // What a group can change for itself. An opening brace copies the state and a closing one
    // drops the copy, so hidden text and the fallback count end with their group.
    struct Group {
        bool skip = false;
        int unicodeSkip = 1;
    };
    // The bottom entry is never removed, so stack.last() stays valid even with surplus closing
    // braces.
    QList<Group> stack{Group{}};
    QStringDecoder codepage("windows-1252");
    QString text;
    QByteArray pendingBytes; // \'hh bytes, decoded together
    int skipChars = 0;       // ANSI stand-ins after a \u character
    // Bytes are held back until other text arrives because in some code pages one character takes
    // two \'hh escapes. Call this before adding to `text`, or the order of the characters changes.
    // Latin-1 stands in when Qt has no such decoder.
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
            // Copying the current state makes a group inside a hidden one hidden as well.
            stack.append(stack.last());
            continue;
        }
        if (c == '}') {
            if (stack.size() > 1)
                stack.removeLast();
            skipChars = 0;
            continue;
        }
        // Bare line breaks only wrap the source in RTF; the ones in the text come from control
        // words or an escaped line end.
        if (c == '\r' || c == '\n')
            continue;
        if (c != '\\') {
            // Counted even in hidden groups, so the count is used up in step with the input.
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
            // `i` is on the quote, and both digits must exist. Moving on by two leaves `i` on the
            // second digit, from where the loop steps on. For \'e9 the byte is 0xE9, which
            // windows-1252 decodes to é.
            const bool ok = i + 2 < n;
            const uint byte = ok ? bytes.mid(i + 1, 2).toUInt(nullptr, 16) : 0;
            i += 2;
            // An escaped byte counts as one fallback character, just like a plain one.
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
        // A space here ends the word and is swallowed; any other character is text or markup, so
        // `i` steps back and the loop's own step lands on it.
        if (i < n && bytes[i] == ' ')
            ; // the delimiter belongs to the word
        else
            --i;
        // Hides the rest of the current group, including groups opened later inside it.
        if (hidden.contains(word)) {
            stack.last().skip = true;
        } else if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row") {
            emit_(QStringLiteral("\n"));
        } else if (word == "tab" || word == "cell") {
            emit_(QStringLiteral("\t"));
        } else if (word == "uc") {
            stack.last().unicodeSkip = std::max(0, parameter);
        } else if (word == "u" && hasParameter) {
            // RTF writes these as signed 16-bit numbers, so code units above 32,767 come out
            // negative: -3913 becomes 61623. A character outside the basic plane arrives as two
            // such words, whose halves join up in the string.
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
            // Bytes still waiting belong to the old code page and are decoded before the switch. A
            // parameter of 1251 asks for "windows-1251"; if Qt does not know the name, the current
            // decoder stays.
            flush();
            QStringDecoder named(("windows-" + QByteArray::number(parameter)).constData());
            if (named.isValid())
                codepage = std::move(named);
        }
    }
    // Escaped bytes at the very end have no later text to push them out.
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
            // The size includes the header, so anything smaller is damage. This test also
            // guarantees that each step moves forward and stays inside the parent; without it a
            // size below 8 could stall the loop or misread content as boxes.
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
    // The version decides the field widths. An empty box gives -1 and falls through to the failing
    // branch.
    const int version = at < mvhd->second ? uchar(bytes[at]) : -1;
    quint64 scale = 0, duration = 0;
    // Version 0 has two 4-byte dates before the scale, version 1 two 8-byte ones, which moves the
    // scale from 12 to 20 and widens the duration to 8 bytes. A duration with all bits set means
    // it is not known.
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

// Names in directory order. Damage ends the list but keeps the names already read, whereas
// zipMember gives nothing at all.
QStringList zipMembers(const QByteArray &archive)
{
    QStringList names;
    const qint64 n = archive.size();
    const qint64 end = zipEndRecord(archive);
    if (end < 0)
        return names;
    const qint64 entries = le16(archive, end + 10);
    qint64 at = le32(archive, end + 16);
    for (qint64 i = 0; i < entries; ++i) {
        if (at < 0 || at + 46 > n || le32(archive, at) != 0x02014b50u)
            break;
        const qint64 nameLength = le16(archive, at + 28);
        if (at + 46 + nameLength > n)
            break;
        names.append(QString::fromUtf8(archive.mid(at + 46, nameLength)));
        at += 46 + nameLength + le16(archive, at + 30) + le16(archive, at + 32);
    }
    return names;
}

// Tries the zipped form first. If the bytes are no zip, or no TXT.rtf in it unpacks, they are
// searched for an RTF signature instead.
std::optional<QString> rtfdText(const QByteArray &bytes)
{
    // Zipped: the package folder's TXT.rtf (at any depth).
    for (const QString &member : zipMembers(bytes))
        if (member == QLatin1String("TXT.rtf") || member.endsWith(QLatin1String("/TXT.rtf")))
            if (const auto rtf = zipMember(bytes, member))
                return rtfText(*rtf);
    // Flattened: the RTF lies whole inside; only its own group is read, not
    // the pictures serialised after it.
    const qint64 start = bytes.indexOf("{\\rtf");
    if (start < 0)
        return std::nullopt;
    // Follows the braces to the one that closes the first group. A backslash skips the next byte,
    // so \{ and \} do not count. If the group never closes, the rest of the bytes is read as RTF.
    int depth = 0;
    for (qint64 i = start; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\\') {
            ++i;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return rtfText(bytes.mid(start, i + 1 - start));
        }
    }
    return rtfText(bytes.mid(start));
}

// Reads one named stream from a compound file, which is laid out like a small disk: a header,
// sectors, a table linking each sector to the next, and a directory. Large streams use full
// sectors and small ones 64-byte pieces of a shared stream, so there are two ways to the data.
std::optional<QByteArray> compoundStream(const QByteArray &file, const QString &name, qint64 limit)
{
    static const QByteArray magic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    const qint64 n = file.size();
    // The 512 bytes are the fixed header, so its fields can be read below without further tests.
    if (n < 512 || !file.startsWith(magic))
        return std::nullopt;
    const int shift = le16(file, 0x1E), miniShift = le16(file, 0x20);
    if ((shift != 9 && shift != 12) || miniShift != 6)
        return std::nullopt;
    const qint64 sector = qint64(1) << shift, miniSector = 64;
    const quint32 endOfChain = 0xFFFFFFFEu;
    const qint64 maxSectors = n / sector + 1;
    const auto sectorAt = [&](quint32 s) -> qint64 {
        // Sector 0 comes after the header, which takes up one sector: with 512-byte sectors,
        // number 3 starts at 2048. A sector not wholly inside the file gives -1.
        const qint64 at = (qint64(s) + 1) * sector;
        return at + sector <= n ? at : -1;
    };
    // The allocation table, from the sector list in the header and its continuation sectors.
    QList<quint32> fatSectors;
    // The header has room for 109 table sectors. Numbers from 0xFFFFFFFA up are markers, not
    // sectors.
    for (int i = 0; i < 109; ++i) {
        const quint32 s = le32(file, 0x4C + i * 4);
        if (s < 0xFFFFFFFAu)
            fatSectors.append(s);
    }
    quint32 more = le32(file, 0x44);
    for (quint32 k = 0, count = le32(file, 0x48); k < count && more < 0xFFFFFFFAu; ++k) {
        const qint64 at = sectorAt(more);
        // A file cannot have more table sectors than sectors, so this stops continuation sectors
        // that link in a circle.
        if (at < 0 || fatSectors.size() > maxSectors)
            return std::nullopt;
        // The last number in a continuation sector is the link to the next one, so it is left out
        // here and read after the loop.
        for (qint64 i = 0; i + 1 < sector / 4; ++i) {
            const quint32 s = le32(file, at + i * 4);
            if (s < 0xFFFFFFFAu)
                fatSectors.append(s);
        }
        more = le32(file, at + sector - 4);
    }
    // Indexed by sector number: fat[s] is the sector that follows s in its stream.
    QList<quint32> fat;
    for (const quint32 s : std::as_const(fatSectors)) {
        const qint64 at = sectorAt(s);
        if (at < 0)
            return std::nullopt;
        for (qint64 i = 0; i < sector / 4; ++i)
            fat.append(le32(file, at + i * 4));
    }
    // A chain of sectors read into one stream; loops and runs past the end fail.
    const auto chain = [&](quint32 first, const QList<quint32> &table, const std::function<qint64(quint32)> &offset,
                           qint64 unit, qint64 size) -> std::optional<QByteArray> {
        // A negative size means following the links to the end mark, as is done for the directory,
        // whose length is not given.
        QByteArray out;
        quint32 s = first;
        for (qint64 steps = 0; s != endOfChain && (size < 0 || out.size() < size); ++steps) {
            // A chain that takes more steps than the table has entries must be repeating itself.
            // Markers other than the end mark are larger than any index and fail here too.
            if (s >= quint32(table.size()) || steps > table.size())
                return std::nullopt;
            const qint64 at = offset(s);
            if (at < 0)
                return std::nullopt;
            out.append(file.constData() + at, unit);
            if (out.size() > limit + unit)
                return std::nullopt;
            s = table[s];
        }
        if (size >= 0) {
            if (out.size() < size)
                return std::nullopt;
            // The last sector is padded: a 700-byte stream fills two 512-byte sectors, and the
            // 1024 bytes are cut back to 700.
            out.truncate(size);
        }
        return out;
    };
    const auto directory = chain(le32(file, 0x30), fat, sectorAt, sector, -1);
    if (!directory || directory->size() < 128)
        return std::nullopt;
    struct Entry {
        QString name;
        int type;
        quint32 start;
        qint64 size;
    };
    QList<Entry> entries;
    for (qint64 at = 0; at + 128 <= directory->size(); at += 128) {
        // The length is in bytes and counts the closing null: "WordDocument" is stored as 26, and
        // 26 / 2 - 1 gives 12 characters. The cap of 64 keeps it within the name field.
        const int length = std::min<int>(le16(*directory, at + 0x40), 64);
        Entry e;
        e.name = QString::fromUtf16(reinterpret_cast<const char16_t *>(directory->constData() + at), std::max(0, length / 2 - 1));
        e.type = uchar((*directory)[at + 0x42]);
        e.start = le32(*directory, at + 0x74);
        // With 512-byte sectors only the low half of the size counts; the upper half may hold
        // leftovers there.
        e.size = shift == 9 ? qint64(le32(*directory, at + 0x78)) : qint64(le32(*directory, at + 0x78)) | qint64(le32(*directory, at + 0x7C)) << 32;
        entries.append(e);
    }
    // The first entry has to be the root, type 5, because its chain is needed for the small
    // streams.
    if (entries.isEmpty() || entries.first().type != 5)
        return std::nullopt;
    // Type 2 is a stream. The entries are searched as a flat list, so the storage a stream lies in
    // plays no part and the first match wins.
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry &e) { return e.type == 2 && e.name == name; });
    if (found == entries.end() || found->size > limit || found->size < 0)
        return std::nullopt;
    // The header holds the size from which a stream uses full sectors.
    if (found->size >= qint64(le32(file, 0x38)))
        return chain(found->start, fat, sectorAt, sector, found->size);
    // Small streams live in the mini stream, kept in the root entry's chain.
    const auto mini = chain(entries.first().start, fat, sectorAt, sector, entries.first().size);
    const auto miniTable = chain(le32(file, 0x3C), fat, sectorAt, sector, qint64(le32(file, 0x40)) * sector);
    if (!mini || !miniTable)
        return std::nullopt;
    QList<quint32> miniFat;
    for (qint64 i = 0; i + 4 <= miniTable->size(); i += 4)
        miniFat.append(le32(*miniTable, i));
    QByteArray out;
    quint32 s = found->start;
    for (qint64 steps = 0; s != endOfChain && out.size() < found->size; ++steps) {
        // The same guards as in the chain above, except that the piece must lie inside the mini
        // stream and not the file.
        if (s >= quint32(miniFat.size()) || steps > miniFat.size() || (qint64(s) + 1) * miniSector > mini->size())
            return std::nullopt;
        out.append(mini->constData() + qint64(s) * miniSector, miniSector);
        s = miniFat[s];
    }
    if (out.size() < found->size)
        return std::nullopt;
    out.truncate(found->size);
    return out;
}

// Word stores its text in pieces that may be out of order in the file. The header in one stream
// leads to a piece table in another, the pieces are joined in reading order, and Word's control
// characters are then translated.
std::optional<QString> docText(const QByteArray &bytes)
{
    const auto word = compoundStream(bytes, QStringLiteral("WordDocument"));
    if (!word || word->size() < 0x22 || le16(*word, 0) != 0xA5EC)
        return std::nullopt;
    const quint16 flags = le16(*word, 0x0A);
    if (flags & 0x0100) // encrypted
        return std::nullopt;
    // The FIB's variable parts: 16-bit words, 32-bit words, then offset and length pairs.
    const qint64 csw = le16(*word, 0x20);
    // Each part is preceded by its count, so the positions depend on the counts before them. With
    // 14 short words, the next count is at 62 and the 32-bit words start at 64.
    const qint64 lwAt = 0x22 + csw * 2 + 2;
    if (lwAt + 4 * 4 > word->size())
        return std::nullopt;
    const qint64 cslw = le16(*word, 0x22 + csw * 2);
    // The number of characters in the main text. Footnotes, headers and the like follow it in the
    // same sequence, so stopping at this count leaves them out.
    const qint64 ccpText = le32(*word, lwAt + 3 * 4);
    // With 22 words the pairs start at 64 + 88 + 2 = 154. Pair 33 locates the piece table, hence
    // the need for at least 34.
    const qint64 pairsAt = lwAt + cslw * 4 + 2;
    if (cslw < 4 || pairsAt + 34 * 8 > word->size() || le16(*word, lwAt + cslw * 4) < 34)
        return std::nullopt;
    const qint64 clxAt = le32(*word, pairsAt + 33 * 8), clxLength = le32(*word, pairsAt + 33 * 8 + 4);
    // A flag says which of the two table streams is current; the other may be absent or stale.
    const auto table = compoundStream(bytes, (flags & 0x0200) ? QStringLiteral("1Table") : QStringLiteral("0Table"));
    if (!table || clxLength <= 0 || clxAt + clxLength > table->size())
        return std::nullopt;
    // The Clx: property runs to skip, then the piece table.
    qint64 at = clxAt;
    const qint64 clxEnd = clxAt + clxLength;
    while (at < clxEnd && (*table)[at] == 0x01)
        at += 3 + qint16(le16(*table, at + 1));
    if (at + 5 > clxEnd || (*table)[at] != 0x02)
        return std::nullopt;
    // For n pieces the table holds n + 1 character positions of 4 bytes and n descriptors of 8, so
    // its length is 4 + 12n: 28 bytes mean two pieces.
    const qint64 plcLength = le32(*table, at + 1), plcAt = at + 5;
    if (plcLength < 16 || plcAt + plcLength > clxEnd || (plcLength - 4) % 12 != 0)
        return std::nullopt;
    const qint64 pieces = (plcLength - 4) / 12;
    QStringDecoder ansi("windows-1252");
    QString raw;
    for (qint64 i = 0; i < pieces && raw.size() < ccpText; ++i) {
        const qint64 cpStart = le32(*table, plcAt + i * 4), cpEnd = le32(*table, plcAt + (i + 1) * 4);
        if (cpEnd < cpStart)
            return std::nullopt;
        // The last piece may run on into the footnotes, so it is cut at the end of the main text.
        const qint64 count = std::min(cpEnd - cpStart, ccpText - raw.size());
        // The descriptors come after all the positions, and the file offset is two bytes into
        // each.
        const quint32 fc = le32(*table, plcAt + (pieces + 1) * 4 + i * 8 + 2);
        // This bit marks text with one byte per character, whose offset is stored doubled:
        // 0x40000C00 means byte 0x600. Otherwise the offset is used as it is, with two bytes per
        // character.
        if (fc & 0x40000000u) {
            const qint64 from = (fc & 0x3FFFFFFFu) / 2;
            if (from + count > word->size())
                return std::nullopt;
            raw += ansi.decode(word->mid(from, count));
        } else {
            const qint64 from = fc & 0x3FFFFFFFu;
            if (from + count * 2 > word->size())
                return std::nullopt;
            raw += QString::fromUtf16(reinterpret_cast<const char16_t *>(word->constData() + from), count);
        }
    }
    // Word's marks: paragraph and line ends, cell ends, fields (code hidden,
    // result kept), pictures and soft hyphens.
    QString text;
    text.reserve(raw.size());
    // Fields nest, so `codes` has one entry for each open field, true while its code part is being
    // read, and `inCode` counts the true ones. Text is kept only at zero, which also hides a
    // result that lies inside another field's code.
    int inCode = 0;
    QList<bool> codes;
    for (const QChar c : std::as_const(raw)) {
        const ushort u = c.unicode();
        if (u == 0x13) {
            codes.append(true);
            ++inCode;
            continue;
        }
        if (u == 0x14 || u == 0x15) {
            // 0x14 parts the code from the result and 0x15 closes the field. A field with no
            // result has no 0x14, so the closing mark has to end the code part too.
            if (!codes.isEmpty() && codes.last()) {
                codes.last() = false;
                --inCode;
            }
            if (u == 0x15 && !codes.isEmpty())
                codes.removeLast();
            continue;
        }
        if (inCode > 0)
            continue;
        // Paragraph, line and page ends become newlines, and a cell end becomes a tab. A
        // non-breaking hyphen gets its Unicode form; the soft hyphen 0x1F and the remaining
        // control characters are dropped.
        if (u == 0x0D || u == 0x0B || u == 0x0C)
            text += QLatin1Char('\n');
        else if (u == 0x07)
            text += QLatin1Char('\t');
        else if (u == 0x1E)
            text += QChar(0x2011);
        else if (u == 0x09 || u >= 0x20)
            if (u != 0x1F)
                text += c;
    }
    return text;
}

// Finds the video sample halfway through the movie and returns its bytes unchanged. This works
// only for Motion JPEG, where each sample is a picture in itself. The sample tables turn a time
// into a sample number, then into a chunk and a place within it.
std::optional<QByteArray> middleJpegFrame(const QByteArray &bytes)
{
    const qint64 n = bytes.size();
    struct Box {
        QByteArray type;
        qint64 from, to;
    };
    // The boxes directly inside [from, to); a damaged size ends the list.
    const auto children = [&](qint64 from, qint64 to) {
        QList<Box> out;
        qint64 at = from;
        while (at + 8 <= to) {
            quint64 size = be(bytes, at, 4);
            qint64 header = 8;
            if (size == 1) {
                if (at + 16 > to)
                    break;
                size = be(bytes, at + 8, 8);
                header = 16;
            } else if (size == 0) {
                size = quint64(to - at);
            }
            if (size < quint64(header) || size > quint64(to - at))
                break;
            out.append({bytes.mid(at + 4, 4), at + header, at + qint64(size)});
            at += qint64(size);
        }
        return out;
    };
    const auto child = [&](const Box &parent, const char *type) -> std::optional<Box> {
        for (const Box &b : children(parent.from, parent.to))
            if (b.type == type)
                return b;
        return std::nullopt;
    };
    std::optional<Box> moov;
    for (const Box &b : children(0, n))
        if (b.type == "moov")
            moov = b;
    if (!moov)
        return std::nullopt;
    for (const Box &trak : children(moov->from, moov->to)) {
        if (trak.type != "trak")
            continue;
        const auto mdia = child(trak, "mdia");
        const auto hdlr = mdia ? child(*mdia, "hdlr") : std::nullopt;
        // The handler type is 8 bytes into the box. Other tracks, such as sound, are passed over,
        // and the first video track settles the result.
        if (!hdlr || hdlr->from + 12 > hdlr->to || bytes.mid(hdlr->from + 8, 4) != "vide")
            continue;
        const auto minf = child(*mdia, "minf");
        const auto stbl = minf ? child(*minf, "stbl") : std::nullopt;
        if (!stbl)
            return std::nullopt;
        const auto stsd = child(*stbl, "stsd"), stts = child(*stbl, "stts"), stsc = child(*stbl, "stsc"),
                   stsz = child(*stbl, "stsz");
        auto stco = child(*stbl, "stco");
        // Large files keep their chunk offsets in `co64`, with 8 bytes each instead of 4.
        const bool wide = !stco;
        if (wide)
            stco = child(*stbl, "co64");
        if (!stsd || !stts || !stsc || !stsz || !stco || stsd->from + 16 > stsd->to)
            return std::nullopt;
        // Past the version, the entry count and the first entry's size comes its format code.
        const QByteArray format = bytes.mid(stsd->from + 12, 4);
        if (format != "jpeg" && format != "mjpa")
            return std::nullopt;
        // The stated count is cut to the number of entries the box has room for, so the loops
        // below stay within it.
        const auto entries = [&](const Box &b, qint64 width) {
            const qint64 count = b.from + 8 <= b.to ? qint64(be(bytes, b.from + 4, 4)) : 0;
            return std::min(count, (b.to - b.from - 8) / width);
        };
        // The sample at half the length (the first one when the length is not known).
        quint64 total = 0;
        const qint64 runs = entries(*stts, 8);
        for (qint64 i = 0; i < runs; ++i)
            total += be(bytes, stts->from + 8 + i * 8, 4) * be(bytes, stts->from + 12 + i * 8, 4);
        const quint64 half = total / 2;
        quint64 time = 0, sample = 0;
        for (qint64 i = 0; i < runs; ++i) {
            const quint64 count = be(bytes, stts->from + 8 + i * 8, 4), delta = be(bytes, stts->from + 12 + i * 8, 4);
            // Finds the run of equal durations that contains the midpoint. One run of 300 samples
            // lasting 20 each gives a total of 6000, a half of 3000 and sample 150, counted from
            // zero.
            if (delta > 0 && time + count * delta > half) {
                sample += (half - time) / delta;
                break;
            }
            time += count * delta;
            sample += count;
        }
        // Its size, and the sizes before it in its chunk.
        if (stsz->from + 12 > stsz->to)
            return std::nullopt;
        // When this is not zero, every sample has that size and the table of sizes is absent.
        const quint64 fixedSize = be(bytes, stsz->from + 4, 4);
        const qint64 samples = qint64(be(bytes, stsz->from + 8, 4));
        if (qint64(sample) >= samples || (fixedSize == 0 && stsz->from + 12 + samples * 4 > stsz->to))
            return std::nullopt;
        const auto sizeOf = [&](qint64 s) { return fixedSize ? fixedSize : be(bytes, stsz->from + 12 + s * 4, 4); };
        const qint64 chunks = entries(*stco, wide ? 8 : 4);
        const qint64 spans = entries(*stsc, 12);
        qint64 before = 0;
        for (qint64 i = 0; i < spans; ++i) {
            const qint64 first = qint64(be(bytes, stsc->from + 8 + i * 12, 4));
            const qint64 perChunk = qint64(be(bytes, stsc->from + 12 + i * 12, 4));
            // An entry holds until the next one's first chunk, and the last entry until the final
            // chunk. Chunks are numbered from 1, hence chunks + 1.
            const qint64 next = i + 1 < spans ? qint64(be(bytes, stsc->from + 8 + (i + 1) * 12, 4)) : chunks + 1;
            if (first < 1 || next < first || perChunk < 1)
                return std::nullopt;
            const qint64 inSpan = (next - first) * perChunk;
            if (qint64(sample) >= before + inSpan) {
                before += inSpan;
                continue;
            }
            // With 10 samples per chunk from chunk 1, sample 153 is in chunk 16 at index 3.
            const qint64 chunk = first + (qint64(sample) - before) / perChunk;
            const qint64 index = (qint64(sample) - before) % perChunk;
            if (chunk > chunks)
                return std::nullopt;
            quint64 offset = be(bytes, stco->from + 8 + (chunk - 1) * (wide ? 8 : 4), wide ? 8 : 4);
            // Only the chunk's start is stored, so the sizes of the samples before this one in the
            // chunk are added: 150, 151 and 152 in that example.
            for (qint64 k = qint64(sample) - index; k < qint64(sample); ++k)
                offset += sizeOf(k);
            const quint64 size = sizeOf(qint64(sample));
            if (offset + size > quint64(n) || size == 0)
                return std::nullopt;
            return bytes.mid(qint64(offset), qint64(size));
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace qb::MCPDocuments
