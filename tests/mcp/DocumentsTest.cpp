// Word, OpenDocument and RTF attachments read as text for agents, and the
// length of a movie from its header, from files the test builds byte by byte.
#include "mcp/MCPAttachments.h"
#include "mcp/MCPDocuments.h"
#include "support/TestSupport.h"

#include <QtEndian>
#include <zlib.h>

namespace qb::test {
namespace {

// A ZIP archive whose members are stored or deflated, as office programs write them.
QByteArray zip(const QList<std::tuple<QString, QByteArray, bool>> &members)
{
    auto u16 = [](QByteArray &b, quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); };
    auto u32 = [&](QByteArray &b, quint32 v) { u16(b, quint16(v & 0xffff)); u16(b, quint16(v >> 16)); };
    QByteArray out, central;
    for (const auto &[name, data, deflated] : members) {
        QByteArray packed = data;
        if (deflated) {
            uLongf size = compressBound(uLong(data.size()));
            QByteArray z(qsizetype(size), Qt::Uninitialized);
            compress2(reinterpret_cast<Bytef *>(z.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
                      uLong(data.size()), 9);
            packed = z.mid(2, qsizetype(size) - 6); // raw deflate: no zlib header or checksum
        }
        const auto crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
        const auto offset = quint32(out.size());
        const QByteArray n = name.toUtf8();
        u32(out, 0x04034b50);
        u16(out, 20); u16(out, 0); u16(out, deflated ? 8 : 0); u16(out, 0); u16(out, 0);
        u32(out, crc); u32(out, quint32(packed.size())); u32(out, quint32(data.size()));
        u16(out, quint16(n.size())); u16(out, 0);
        out.append(n).append(packed);
        u32(central, 0x02014b50);
        u16(central, 20); u16(central, 20); u16(central, 0); u16(central, deflated ? 8 : 0); u16(central, 0); u16(central, 0);
        u32(central, crc); u32(central, quint32(packed.size())); u32(central, quint32(data.size()));
        u16(central, quint16(n.size())); u16(central, 0); u16(central, 0); u16(central, 0); u16(central, 0);
        u32(central, 0); u32(central, offset);
        central.append(n);
    }
    const auto at = quint32(out.size());
    out.append(central);
    u32(out, 0x06054b50);
    u16(out, 0); u16(out, 0); u16(out, quint16(members.size())); u16(out, quint16(members.size()));
    u32(out, quint32(central.size())); u32(out, at); u16(out, 0);
    return out;
}

const QByteArray docxBody = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>
<w:p><w:r><w:t>Quarterly </w:t></w:r><w:r><w:t>plan</w:t></w:r></w:p>
<w:p><w:r><w:t>Q1</w:t><w:tab/><w:t>42 &amp; more</w:t><w:br/><w:t>Caf&#233;</w:t></w:r><w:del><w:r><w:delText>gone</w:delText></w:r></w:del></w:p>
</w:body></w:document>)";

const QByteArray odtBody = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:text>
<text:h>Minutes</text:h>
<text:p>Present:<text:s text:c="3"/>Ann<text:tab/>Bob<text:line-break/>and <text:span>Cy</text:span></text:p>
</office:text></office:body></office:document-content>)";

TEST(MCPDocumentsTest, OfficeDocumentsGiveTheirText)
{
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
    EXPECT_FALSE(MCPDocuments::rtfText("Plain {text}"));
}

QByteArray box(const char *type, const QByteArray &content)
{
    QByteArray b(4, '\0');
    qToBigEndian(quint32(content.size() + 8), b.data());
    return b + QByteArray(type, 4) + content;
}

QByteArray movieHeader(int version, quint32 scale, quint64 duration)
{
    QByteArray h(version == 0 ? 100 : 112, '\0');
    h[0] = char(version);
    if (version == 0) {
        qToBigEndian(scale, h.data() + 12);
        qToBigEndian(quint32(duration), h.data() + 16);
    } else {
        qToBigEndian(scale, h.data() + 20);
        qToBigEndian(duration, h.data() + 24);
    }
    return box("mvhd", h);
}

TEST(MCPDocumentsTest, VideosAndDocumentsReachTheAgentAsText)
{
    const QByteArray ftyp = box("ftyp", QByteArray("isom\0\0\0\0isom", 12));
    const QByteArray clip = ftyp + box("free", "xx") + box("moov", box("trak", "t") + movieHeader(0, 600, 600 * 125));
    const QByteArray film = ftyp + box("moov", movieHeader(1, 1000, 3725000));
    EXPECT_EQ(MCPDocuments::movieSeconds(clip), 125.0);
    EXPECT_EQ(MCPAttachments::movieLength(film), "1:02:05");
    EXPECT_EQ(MCPAttachments::movieLength(ftyp + box("mdat", "....")), "of unknown length");
    EXPECT_EQ(MCPAttachments::movieLength(ftyp + box("moov", movieHeader(0, 0, 5))), "of unknown length");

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
