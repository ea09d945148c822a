// Word (new and old), OpenDocument, RTF and RTFD attachments read as text for agents, and the
// length of a movie from its header, from files the test builds byte by byte.
#include "mcp/MCPAttachments.h"
#include "mcp/MCPDocuments.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QtEndian>
#include <zlib.h>

namespace qb::test {
namespace {

// A ZIP archive whose members are stored or deflated, as office programs write them.
QByteArray zip(const QList<std::tuple<QString, QByteArray, bool>> &members)
{
    // ZIP numbers are little-endian, so the low byte goes first; u32 builds on u16 and writes the
    // low half before the high half.
    auto u16 = [](QByteArray &b, quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); };
    auto u32 = [&](QByteArray &b, quint32 v) { u16(b, quint16(v & 0xffff)); u16(b, quint16(v >> 16)); };
    QByteArray out, central;
    for (const auto &[name, data, deflated] : members) {
        QByteArray packed = data;
        if (deflated) {
            // compress2 takes size as the room available and hands back the length it used, so the
            // buffer starts at compressBound's worst case and only the returned length counts
            // afterwards.
            uLongf size = compressBound(uLong(data.size()));
            QByteArray z(qsizetype(size), Qt::Uninitialized);
            compress2(reinterpret_cast<Bytef *>(z.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
                      uLong(data.size()), 9);
            // zlib wraps its deflate data in a 2-byte header and a 4-byte Adler-32 trailer. ZIP
            // method 8 wants neither, so 6 bytes come off the length.
            packed = z.mid(2, qsizetype(size) - 6); // raw deflate: no zlib header or checksum
        }
        // The checksum covers the unpacked bytes, whether or not the member is deflated.
        const auto crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
        // Taken before the local header is appended, because the central directory entry must
        // point at the first byte of that header.
        const auto offset = quint32(out.size());
        const QByteArray n = name.toUtf8();
        u32(out, 0x04034b50);
        // Version needed, flags, method (8 is deflate, 0 is stored), time and date. Zero flags
        // mean that the sizes and checksum stand in this header and not in a descriptor after the
        // data.
        u16(out, 20); u16(out, 0); u16(out, deflated ? 8 : 0); u16(out, 0); u16(out, 0);
        u32(out, crc); u32(out, quint32(packed.size())); u32(out, quint32(data.size()));
        u16(out, quint16(n.size())); u16(out, 0);
        out.append(n).append(packed);
        u32(central, 0x02014b50);
        // The central entry repeats the local fields with one more version in front. Its checksum,
        // sizes and method must agree with the local header.
        u16(central, 20); u16(central, 20); u16(central, 0); u16(central, deflated ? 8 : 0); u16(central, 0); u16(central, 0);
        u32(central, crc); u32(central, quint32(packed.size())); u32(central, quint32(data.size()));
        u16(central, quint16(n.size())); u16(central, 0); u16(central, 0); u16(central, 0); u16(central, 0);
        u32(central, 0); u32(central, offset);
        central.append(n);
    }
    // The central directory starts where the last member ends, so its offset has to be read before
    // it is appended.
    const auto at = quint32(out.size());
    out.append(central);
    u32(out, 0x06054b50);
    // Two disk numbers, both zero for a single-part archive, then the member count for this disk
    // and for the whole archive.
    u16(out, 0); u16(out, 0); u16(out, quint16(members.size())); u16(out, quint16(members.size()));
    u32(out, quint32(central.size())); u32(out, at); u16(out, 0);
    return out;
}

// The first paragraph splits its text over two runs, which must join without a break. The second
// mixes a tab, a line break, an entity and a character reference, and its tracked deletion must
// stay out of the text. The line breaks between the elements are no part of the text either.
const QByteArray docxBody = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>
<w:p><w:r><w:t>Quarterly </w:t></w:r><w:r><w:t>plan</w:t></w:r></w:p>
<w:p><w:r><w:t>Q1</w:t><w:tab/><w:t>42 &amp; more</w:t><w:br/><w:t>Caf&#233;</w:t></w:r><w:del><w:r><w:delText>gone</w:delText></w:r></w:del></w:p>
</w:body></w:document>)";

// The text:c count of 3 stands for three spaces in the result, and the text inside the span
// belongs to the paragraph around it.
const QByteArray odtBody = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:text>
<text:h>Minutes</text:h>
<text:p>Present:<text:s text:c="3"/>Ann<text:tab/>Bob<text:line-break/>and <text:span>Cy</text:span></text:p>
</office:text></office:body></office:document-content>)";

TEST(MCPDocumentsTest, OfficeDocumentsGiveTheirText)
{
    // Another member comes first and is stored while the body is deflated, so the reader has to
    // find the body by name and go by each member's own method.
    const auto docx = zip({{"[Content_Types].xml", "<Types/>", false}, {"word/document.xml", docxBody, true}});
    EXPECT_EQ(MCPDocuments::docxText(docx), QString::fromUtf8("Quarterly plan\nQ1\t42 & more\nCafé\n"));
    const auto stored = zip({{"word/document.xml", docxBody, false}});
    EXPECT_EQ(MCPDocuments::docxText(stored), MCPDocuments::docxText(docx));
    const auto odt = zip({{"mimetype", "application/vnd.oasis.opendocument.text", false}, {"content.xml", odtBody, true}});
    EXPECT_EQ(MCPDocuments::odtText(odt), QString("Minutes\nPresent:   Ann\tBob\nand Cy\n"));

    // Not an archive, cut short, without the member, or unpacking past the limit: no text.
    struct Case {
        const char *why;
        QByteArray bytes;
    } broken[] = {
        {"plain text", "Quarterly plan"},
        {"cut short", docx.left(docx.size() / 2)},
        {"no document member", zip({{"word/other.xml", docxBody, true}})},
        {"bad XML", zip({{"word/document.xml", "<w:document xmlns:w=\"x\"><w:p>", true}})},
    };
    for (const auto &c : broken)
        EXPECT_FALSE(MCPDocuments::docxText(c.bytes)) << c.why;
    // The limit is for the unpacked size. 100 bytes are too few for docxBody, while a limit of
    // exactly its size, tested next, is enough.
    EXPECT_FALSE(MCPDocuments::zipMember(docx, "word/document.xml", 100)) << "a member larger than the limit";
    EXPECT_TRUE(MCPDocuments::zipMember(docx, "word/document.xml", docxBody.size()));
}

TEST(MCPDocumentsTest, RtfGivesItsTextWithoutTablesOrCodes)
{
    struct Case {
        const char *rtf;
        const char *text;
    } cases[] = {
        {R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0 Helvetica;}}{\colortbl;\red0\green0\blue0;}{\*\generator Writer;}\f0\fs24 Caf\'e9 costs \u8364?5\par
Second\tab line\line end}\par})",
         "Café costs €5\nSecond\tline\nend\n"},
        {R"({\rtf1\uc2 \u8220\'93\'94quoted\u8221\'94\'94 \{braces\} \\ back{\*\unknownthing skipped}})", "“quoted” {braces} \\ back"},
        {R"({\rtf1{\info{\title Secret title}}{\field{\*\fldinst HYPERLINK "http://x"}{\fldrslt link}} done})", "link done"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MCPDocuments::rtfText(c.rtf), QString::fromUtf8(c.text)) << c.rtf;
    // Braces alone don't make RTF: without the {\rtf opening there is no result at all, rather
    // than the text as it stands.
    EXPECT_FALSE(MCPDocuments::rtfText("Plain {text}"));
}

// Builds one movie box: a big-endian 32-bit size, a four-letter type and the content. The size
// counts its own 8 header bytes, so "...." in an mdat gives 12. Boxes nest by passing one box's
// bytes as the content of another.
QByteArray box(const char *type, const QByteArray &content)
{
    QByteArray b(4, '\0');
    qToBigEndian(quint32(content.size() + 8), b.data());
    return b + QByteArray(type, 4) + content;
}

// Builds an mvhd box whose length in seconds is duration divided by scale. Version 0 has 32-bit
// times, which puts the scale at 12 and the duration at 16. Version 1 widens the two dates before
// them to 64 bits, so the scale moves to 20 and a 64-bit duration follows at 24.
QByteArray movieHeader(int version, quint32 scale, quint64 duration)
{
    QByteArray h(version == 0 ? 100 : 112, '\0');
    h[0] = char(version);
    if (version == 0) {
        qToBigEndian(scale, h.data() + 12);
        qToBigEndian(quint32(duration), h.data() + 16);
    } else {
        qToBigEndian(scale, h.data() + 20);
        // duration is a quint64, so this writes eight bytes; the version 0 branch narrows it to
        // four first.
        qToBigEndian(duration, h.data() + 24);
    }
    return box("mvhd", h);
}

// A compound file (512-byte sectors) as old Office programs write one:
// streams of 4096 bytes or more in sectors of their own, smaller ones in the
// mini stream.
QByteArray compoundFile(const QList<std::pair<QString, QByteArray>> &streams)
{
    auto put32 = [](QByteArray &b, qint64 at, quint32 v) { qToLittleEndian(v, b.data() + at); };
    const quint32 end = 0xFFFFFFFE, free = 0xFFFFFFFF;
    // Index n of fat describes sector n, so fat.size() is the number of the next free sector as
    // long as sectors grows in step. Three sectors are set aside here and in the next line, and
    // filled in at the end.
    QList<quint32> fat{0xFFFFFFFD, end, end}; // the table itself, the directory, the mini table
    QByteArray sectors(3 * 512, '\0'), mini;
    QList<quint32> miniFat;
    // One sector holds four entries of 128 bytes: the root and at most three streams.
    QByteArray directory(512, '\0');
    auto entry = [&](int index, const QString &name, int type, quint32 start, quint32 size) {
        const qint64 at = index * 128;
        for (int i = 0; i < name.size(); ++i)
            qToLittleEndian(quint16(name[i].unicode()), directory.data() + at + i * 2);
        // The length is in bytes and includes the closing null, so "1Table" gives (6 + 1) * 2 =
        // 14.
        qToLittleEndian(quint16((name.size() + 1) * 2), directory.data() + at + 0x40);
        // Type 5 is the root entry and type 2 a stream. Only the root gets a child link, to entry
        // 1.
        directory[at + 0x42] = char(type);
        put32(directory, at + 0x44, free);
        put32(directory, at + 0x48, free);
        put32(directory, at + 0x4C, type == 5 ? 1 : free);
        put32(directory, at + 0x74, start);
        put32(directory, at + 0x78, size);
    };
    for (int i = 0; i < streams.size(); ++i) {
        const auto &[name, data] = streams[i];
        // The same 4096 stands in the header at 0x38. The two must agree, since a reader decides
        // from a stream's size alone which table its start number belongs to.
        if (data.size() >= 4096) {
            const auto first = quint32(fat.size());
            // Rounds up to whole sectors: 5000 bytes give 5511 / 512 = 10. As the first stream it
            // takes sectors 3 to 12, each table entry naming the next sector and the last holding
            // the end mark.
            const qint64 count = (data.size() + 511) / 512;
            for (qint64 k = 0; k < count; ++k)
                fat.append(k + 1 < count ? quint32(fat.size() + 1) : end);
            QByteArray padded = data;
            padded.resize(count * 512, '\0');
            sectors.append(padded);
            // Entry 0 is the root, hence i + 1. The size is the unpadded one, which tells a reader
            // where the data stops inside the last sector.
            entry(i + 1, name, 2, first, quint32(data.size()));
        } else {
            // Small streams are numbered in 64-byte units within the mini stream and chained in
            // miniFat. A 38-byte stream takes one unit.
            const auto first = quint32(miniFat.size());
            const qint64 count = (data.size() + 63) / 64;
            for (qint64 k = 0; k < count; ++k)
                miniFat.append(k + 1 < count ? quint32(miniFat.size() + 1) : end);
            QByteArray padded = data;
            padded.resize(count * 64, '\0');
            mini.append(padded);
            entry(i + 1, name, 2, first, quint32(data.size()));
        }
    }
    // The mini stream is itself kept in ordinary sectors. It can be placed only after the loop,
    // when every small stream has been added to it.
    const auto miniStart = quint32(fat.size());
    const qint64 miniSectors = (mini.size() + 511) / 512;
    for (qint64 k = 0; k < miniSectors; ++k)
        fat.append(k + 1 < miniSectors ? quint32(fat.size() + 1) : end);
    QByteArray padded = mini;
    padded.resize(miniSectors * 512, '\0');
    sectors.append(padded);
    // The root entry's start and size locate the mini stream. With no small streams there is no
    // chain, so the start is the end mark.
    entry(0, "Root Entry", 5, miniSectors ? miniStart : end, quint32(mini.size()));
    // The directory goes into sector 1 only now, because the root entry was the last to be known.
    sectors.replace(512, 512, directory);
    // The table fills sector 0 with 128 entries of four bytes, so this builder can describe at
    // most 128 sectors, 64 KB. Entries past the used ones are marked free.
    for (int i = 0; i < 128; ++i)
        put32(sectors, i * 4, i < fat.size() ? fat[i] : free);
    for (int i = 0; i < 128; ++i)
        put32(sectors, 1024 + i * 4, i < miniFat.size() ? miniFat[i] : free);
    // The header takes 512 bytes of its own ahead of sector 0, so sector n begins at (n + 1) * 512
    // in the finished file.
    QByteArray header(512, '\0');
    header.replace(0, 8, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    qToLittleEndian(quint16(0x3E), header.data() + 0x18);
    qToLittleEndian(quint16(3), header.data() + 0x1A);
    qToLittleEndian(quint16(0xFFFE), header.data() + 0x1C);
    // Sector sizes are given as powers of two: 9 for 512 bytes, and 6 below for the 64-byte units
    // of the mini stream.
    qToLittleEndian(quint16(9), header.data() + 0x1E);
    qToLittleEndian(quint16(6), header.data() + 0x20);
    // One table sector, the directory at sector 1, the 4096-byte boundary, then the mini table at
    // sector 2 with a length of one. These numbers must match the order in which fat set the
    // sectors aside.
    put32(header, 0x2C, 1);
    put32(header, 0x30, 1);
    put32(header, 0x38, 4096);
    put32(header, 0x3C, 2);
    put32(header, 0x40, 1);
    put32(header, 0x44, end);
    // The header has room for 109 table sector numbers, which end exactly at byte 512. Only the
    // first is used, naming sector 0.
    for (int i = 0; i < 109; ++i)
        put32(header, 0x4C + i * 4, i == 0 ? 0 : free);
    return header + sectors;
}

// A Word 97 document: one piece of 8-bit text, one of UTF-16 text with a
// table cell and a link field, and a footnote after the main text.
QByteArray wordDocument(bool encrypted = false)
{
    // 20 characters, one byte each, with é as the single byte E9. The piece boundary falls inside
    // the second paragraph, so the reader must join pieces without adding a break.
    const QByteArray ansi("Quarterly plan\rCaf\xE9 ");
    const QString wide = QString::fromUtf8("costs €5\x07\x13 HYPERLINK \"http://x\" \x14link\x15\r");
    const QString footnote = "Footnote text";
    // 5000 bytes put this stream above the 4096 boundary and so in sectors of its own, while the
    // table stream below goes to the mini stream. One document tests both ways of storing.
    QByteArray word(5000, '\0');
    qToLittleEndian(quint16(0xA5EC), word.data());
    // 0x0200 says that the piece table is in the stream named 1Table, and 0x0100 marks the
    // document as encrypted.
    qToLittleEndian(quint16(0x0200 | 0x0004 | (encrypted ? 0x0100 : 0)), word.data() + 0x0A);
    // The header's parts each start with their length: 14 two-byte values, then 22 four-byte
    // values from 0x40, then 93 pairs from 0x9A. A reader that steps over them by these counts
    // lands on the offsets used here.
    qToLittleEndian(quint16(14), word.data() + 0x20);
    qToLittleEndian(quint16(22), word.data() + 0x3E);
    // The length of the main text alone, 20 + 39 = 59 characters. The footnote comes after it in
    // the same piece, and this count is what keeps it out of the result.
    qToLittleEndian(quint32(ansi.size() + wide.size()), word.data() + 0x40 + 12);
    qToLittleEndian(quint16(93), word.data() + 0x98);
    word.replace(0x800, ansi.size(), ansi);
    const QString rest = wide + footnote;
    for (int i = 0; i < rest.size(); ++i)
        qToLittleEndian(quint16(rest[i].unicode()), word.data() + 0x900 + i * 2);

    QByteArray table;
    auto u32 = [&](quint32 v) { table.append(4, '\0'); qToLittleEndian(v, table.data() + table.size() - 4); };
    auto u16 = [&](quint16 v) { table.append(2, '\0'); qToLittleEndian(v, table.data() + table.size() - 2); };
    // A block of type 1 with two bytes of formatting precedes the piece table, which is type 2.
    // The reader has to step over the first by its length to reach the second.
    table.append('\x01');
    u16(2);
    table.append("\x00\x00", 2);
    table.append('\x02');
    // Two pieces need three character positions of 4 bytes and two descriptors of 8, so 28 bytes.
    // The positions are 0, 20 and 72.
    u32(4 * 3 + 8 * 2);
    u32(0);
    u32(quint32(ansi.size()));
    u32(quint32(ansi.size() + rest.size()));
    // The 0x40000000 bit marks 8-bit text and means that the offset is stored doubled, so this
    // piece starts at 0x800. The next has no such bit: UTF-16 text at 0x900, taken as it is.
    u16(0); u32(0x40000000u | (0x800 * 2)); u16(0);
    u16(0); u32(0x900); u16(0);
    // Pair 33 holds the offset and length of the piece table within the table stream, here 0 and
    // 38.
    const qint64 clx = 0x9A + 33 * 8;
    qToLittleEndian(quint32(0), word.data() + clx);
    qToLittleEndian(quint32(table.size()), word.data() + clx + 4);
    return compoundFile({{"WordDocument", word}, {"1Table", table}});
}

TEST(MCPDocumentsTest, OldWordAndRtfdDocumentsGiveTheirText)
{
    const QByteArray doc = wordDocument();
    // The paragraph marks become line breaks and the cell mark a tab. Of the link field only the
    // shown text is left, and the footnote is gone.
    EXPECT_EQ(MCPDocuments::docText(doc), QString::fromUtf8("Quarterly plan\nCafé costs €5\tlink\n"));
    EXPECT_EQ(MCPDocuments::compoundStream(doc, "1Table")->size(), 38) << "from the mini stream";
    EXPECT_EQ(MCPDocuments::compoundStream(doc, "WordDocument")->size(), 5000);
    // Losing 600 bytes takes away the last sector, which is the mini stream with the piece table.
    // The Workbook case is a sound compound file that just lacks the stream needed.
    const struct {
        const char *why;
        QByteArray bytes;
    } bad[] = {
        {"encrypted", wordDocument(true)},
        {"cut short", doc.left(doc.size() - 600)},
        {"no compound file", QByteArray(4096, 'x')},
        {"no Word stream", compoundFile({{"Workbook", QByteArray(5000, 'w')}})},
    };
    for (const auto &c : bad)
        EXPECT_FALSE(MCPDocuments::docText(c.bytes)) << c.why;

    // RTFD zipped as a folder, and flattened with its pictures after the text.
    const QByteArray rtf(R"({\rtf1\ansi Hi \{x\}\par})");
    EXPECT_EQ(MCPDocuments::rtfdText(zip({{"Notes.rtfd/pic.png", "\x89PNG", false}, {"Notes.rtfd/TXT.rtf", rtf, true}})),
              "Hi {x}\n");
    // The text ends where the RTF's outermost group closes, so the extra braces and picture bytes
    // after it add nothing. The length of 12 is given because the header contains null bytes,
    // which would end a plain C string.
    EXPECT_EQ(MCPDocuments::rtfdText(QByteArray("rtfd\0\0\0\0\x03\0\0\0", 12) + rtf + "}}}\x89PNG junk"), "Hi {x}\n");
    EXPECT_FALSE(MCPDocuments::rtfdText("no text at all"));

    auto read = [](const QByteArray &bytes, const char *name, const char *type) {
        return runTask(MCPAttachments::read(bytes, MailAttachment{"2", name, type, std::nullopt, {}}, std::nullopt));
    };
    const auto word = read(doc, "Plan.doc", "application/msword");
    ASSERT_TRUE(std::holds_alternative<MCPAttachments::Text>(word));
    EXPECT_TRUE(std::get<MCPAttachments::Text>(word).text.startsWith("Quarterly plan\n"));
    // The type says nothing here, so the name and content must lead to the RTFD reader. The header
    // is 8 bytes long, not 12 as above, so the RTF can't be looked for at a fixed offset.
    const auto flat = read(QByteArray("rtfd\0\0\0\0", 8) + rtf, "Notes.rtfd", "application/octet-stream");
    ASSERT_TRUE(std::holds_alternative<MCPAttachments::Text>(flat));
    EXPECT_EQ(std::get<MCPAttachments::Text>(flat).text, "Hi {x}\n");
    EXPECT_TRUE(std::holds_alternative<MCPAttachments::Unreadable>(read(wordDocument(true), "Secret.doc", "application/msword")));
}

// A QuickTime movie of Motion JPEG frames, one second each, two frames to a
// chunk, laid out as cameras write them: the header, then the frames.
QByteArray motionJpegMovie(const QList<QColor> &colours, const char *format = "jpeg")
{
    QList<QByteArray> frames;
    for (const QColor &c : colours) {
        QImage image(64, 32, QImage::Format_RGB32);
        image.fill(c);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 95);
        frames.append(jpeg);
    }
    auto u32 = [](quint32 v) { QByteArray b(4, '\0'); qToBigEndian(v, b.data()); return b; };
    const QByteArray ftyp = box("ftyp", QByteArray("qt  \0\0\0\0qt  ", 12));
    // Takes the file position of the first frame's bytes. Each offset has four bytes whatever its
    // value, so the box has the same size for every argument; the size measurement below relies on
    // this.
    auto moov = [&](quint32 mdatData) {
        QByteArray sizes, offsets;
        for (const auto &f : frames)
            sizes += u32(quint32(f.size()));
        quint32 at = mdatData;
        // One offset per chunk of two frames. Three frames give two offsets, the second being the
        // first plus the sizes of frames 0 and 1; the check on i + 1 covers an odd last frame.
        for (qsizetype i = 0; i < frames.size(); i += 2) {
            offsets += u32(at);
            at += quint32(frames[i].size() + (i + 1 < frames.size() ? frames[i + 1].size() : 0));
        }
        const QByteArray entry = u32(86) + QByteArray(format, 4) + QByteArray(78, '\0');
        // Every frame lasts 600 units. The zero in stsz says that sizes differ and are listed one
        // by one. stsc gives two frames for every chunk, although the last may hold one, so the
        // frame count has to bound the walk.
        const QByteArray stbl = box("stbl", box("stsd", u32(0) + u32(1) + entry)
                                                + box("stts", u32(0) + u32(1) + u32(quint32(frames.size())) + u32(600))
                                                + box("stsc", u32(0) + u32(1) + u32(1) + u32(2) + u32(1))
                                                + box("stsz", u32(0) + u32(0) + u32(quint32(frames.size())) + sizes)
                                                + box("stco", u32(0) + u32(quint32((frames.size() + 1) / 2)) + offsets));
        // The sound track comes first and has no sample table, so a reader must choose the track
        // by its "vide" handler and not by position.
        const QByteArray sound = box("trak", box("mdia", box("hdlr", u32(0) + u32(0) + "soun" + QByteArray(12, '\0'))));
        const QByteArray video = box("trak", box("mdia", box("mdhd", QByteArray(24, '\0'))
                                                          + box("hdlr", u32(0) + u32(0) + "vide" + QByteArray(12, '\0'))
                                                          + box("minf", stbl)));
        return box("moov", movieHeader(0, 600, 600 * quint64(frames.size())) + sound + video);
    };
    QByteArray data;
    for (const auto &f : frames)
        data += f;
    // Frame data starts after ftyp, moov and the 8-byte mdat header. moov(0) is built only to
    // measure it, and the real one is then built with the position found.
    const quint32 start = quint32(ftyp.size() + moov(0).size() + 8);
    return ftyp + moov(start) + box("mdat", data);
}

TEST(MCPDocumentsTest, MotionJpegMoviesGiveTheirMiddleFrameAsTheStill)
{
    const QByteArray movie = motionJpegMovie({Qt::red, Qt::green, Qt::blue});
    EXPECT_EQ(MCPAttachments::movieLength(movie), "0:03");
    const auto frame = MCPDocuments::middleJpegFrame(movie);
    ASSERT_TRUE(frame);
    // Half of three seconds falls in the second frame, the second of its chunk.
    const QColor middle = QImage::fromData(*frame, "JPEG").pixelColor(32, 16);
    // JPEG is lossy, so the colour is tested by wide bounds. Red or blue here would mean that a
    // neighbouring frame was taken.
    EXPECT_GT(middle.green(), 200);
    EXPECT_LT(middle.red(), 60);
    const auto reading = runTask(MCPAttachments::read(movie, MailAttachment{"2", "clip.mov", "video/quicktime", std::nullopt, {}}, std::nullopt));
    ASSERT_TRUE(std::holds_alternative<MCPAttachments::Video>(reading));
    const auto &video = std::get<MCPAttachments::Video>(reading);
    ASSERT_TRUE(video.still);
    EXPECT_TRUE(video.still->startsWith("\xFF\xD8"));
    EXPECT_EQ(video.text, "0:03, " + MCPAttachments::byteCount(movie.size()));

    // Other codecs, and movies cut short, give no still and still a reading.
    EXPECT_FALSE(MCPDocuments::middleJpegFrame(motionJpegMovie({Qt::red, Qt::green}, "avc1")));
    // The cut falls ten bytes into the chosen frame: the tables are whole and point at data that
    // has ended.
    EXPECT_FALSE(MCPDocuments::middleJpegFrame(movie.left(movie.indexOf(*frame) + 10)));
    // 200 bytes end just inside the video track, before its sample table.
    EXPECT_FALSE(MCPDocuments::middleJpegFrame(movie.left(200)));
    EXPECT_FALSE(MCPAttachments::videoStill(box("ftyp", "isom") + box("mdat", "....")));
}

TEST(MCPDocumentsTest, VideosAndDocumentsReachTheAgentAsText)
{
    const QByteArray ftyp = box("ftyp", QByteArray("isom\0\0\0\0isom", 12));
    // The moov box follows an unrelated one, and the movie header follows a track, so both must be
    // found by walking from box to box.
    const QByteArray clip = ftyp + box("free", "xx") + box("moov", box("trak", "t") + movieHeader(0, 600, 600 * 125));
    // 3725000 units at 1000 a second are 3725 seconds: one hour, two minutes and five seconds.
    const QByteArray film = ftyp + box("moov", movieHeader(1, 1000, 3725000));
    EXPECT_EQ(MCPDocuments::movieSeconds(clip), 125.0);
    EXPECT_EQ(MCPAttachments::movieLength(film), "1:02:05");
    EXPECT_EQ(MCPAttachments::movieLength(ftyp + box("mdat", "....")), "of unknown length");
    // A scale of zero would mean dividing by zero, so the length counts as unknown.
    EXPECT_EQ(MCPAttachments::movieLength(ftyp + box("moov", movieHeader(0, 0, 5))), "of unknown length");
    // A hostile header claiming more seconds than any clock holds.
    EXPECT_EQ(MCPAttachments::movieLength(ftyp + box("moov", movieHeader(1, 1, ~quint64(0)))), "of unknown length");

    auto read = [](const QByteArray &bytes, const char *name, const char *type) {
        return runTask(MCPAttachments::read(bytes, MailAttachment{"2", name, type, std::nullopt, {}}, std::nullopt));
    };
    const auto video = read(clip, "clip.mp4", "video/mp4");
    ASSERT_TRUE(std::holds_alternative<MCPAttachments::Video>(video));
    EXPECT_EQ(std::get<MCPAttachments::Video>(video).text, "2:05, " + MCPAttachments::byteCount(clip.size()));

    // The extension names the document whatever type the mail gave it.
    const auto docx = read(zip({{"word/document.xml", docxBody, true}}), "Plan.DOCX", "application/octet-stream");
    ASSERT_TRUE(std::holds_alternative<MCPAttachments::Text>(docx));
    EXPECT_TRUE(std::get<MCPAttachments::Text>(docx).text.startsWith("Quarterly plan"));
    // The name has no extension here, so the type alone has to lead to the RTF reader.
    const auto rtf = read(R"({\rtf1 Hello\par})", "note", "text/rtf");
    ASSERT_TRUE(std::holds_alternative<MCPAttachments::Text>(rtf));
    EXPECT_EQ(std::get<MCPAttachments::Text>(rtf).text, "Hello\n");
    // A damaged document goes on to the can't-read sentence.
    const auto broken = read("PK not really", "old.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    ASSERT_TRUE(std::holds_alternative<MCPAttachments::Unreadable>(broken));
    EXPECT_EQ(std::get<MCPAttachments::Unreadable>(broken).text,
              QString::fromUtf8("Quillbox can't read “old.docx” (application/vnd.openxmlformats-officedocument."
                                "wordprocessingml.document) as text. download_attachment saves it to the user's "
                                "Downloads."));
}

} // namespace
} // namespace qb::test
