// The PDF text helper: `quillbox --pdf-text` on PDFs written with QPdfWriter.
#include "mcp/MCPPDFText.h"
#include "platform/base/AppPaths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>

namespace qb::test {
namespace {

// Both tests read PDFs drawn on the spot: a page is either one line of text or only a filled
// rectangle, which leaves the helper no text to find and so makes it answer with pictures.
class PdfTextTest : public TempPathsTest {
protected:
    QString writePdf(const QString &name, int pages, bool withText)
    {
        const QString path = root() + "/" + name;
        QPdfWriter writer(path);
        QPainter painter(&writer);
        for (int i = 0; i < pages; ++i) {
            // The writer opens with a first page already there, so newPage comes only before the
            // second and later ones; calling it at i = 0 too would give 3 pages where the test
            // expects 2.
            if (i > 0)
                writer.newPage();
            if (withText)
                painter.drawText(QPointF(200, 400), QString("Invoice page %1 total 42").arg(i + 1));
            else
                painter.fillRect(QRectF(100, 100, 2000, 1500), QColor(40, 90, 160));
        }
        painter.end();
        return path;
    }
    QByteArray bytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(PdfTextTest, TheHelperPrintsTextOrPicturesOfTheFirstPages)
{
    QProcess helper;
    helper.start(quillboxExecutable(), {"--pdf-text", writePdf("text.pdf", 2, true)});
    ASSERT_TRUE(helper.waitForFinished(30000));
    EXPECT_EQ(helper.exitCode(), 0);
    const auto out = helper.readAllStandardOutput();
    EXPECT_FALSE(out.endsWith('\n'));
    const auto reading = MCPPDFText::decode(out);
    ASSERT_TRUE(reading) << out.toStdString();
    EXPECT_EQ(reading->pages, 2);
    EXPECT_TRUE(reading->text.contains("Invoice page 2 total 42"));
    EXPECT_FALSE(reading->stills);

    const auto scan = MCPPDFText::decode(MCPPDFText::run(writePdf("scan.pdf", 5, false)));
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->pages, 5);
    ASSERT_TRUE(scan->stills);
    // Stills stop at three pages, while the page count still reports all 5.
    ASSERT_EQ(scan->stills->size(), 3);
    // FF D8 opens a JPEG file, so the first still is picture data.
    EXPECT_TRUE(scan->stills->at(0).startsWith("\xFF\xD8"));

    // Not a PDF: nothing at all, and status 0.
    QFile junk(root() + "/junk.pdf");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("hello");
    junk.close();
    QProcess again;
    again.start(quillboxExecutable(), {"--pdf-text", junk.fileName()});
    ASSERT_TRUE(again.waitForFinished(30000));
    EXPECT_EQ(again.exitCode(), 0);
    EXPECT_TRUE(again.readAllStandardOutput().isEmpty());
}

TEST_F(PdfTextTest, TheServerSideRunsTheHelperOnAPrivateCopy)
{
    const QByteArray pdf = bytes(writePdf("t.pdf", 1, true)), junk = "not a pdf";
    const QString exe = quillboxExecutable(), none;
    // The shared temporary folder may already hold entries of that name from elsewhere, so the end
    // of the test compares with this list instead of asking for an empty one.
    const auto sharedBefore = QDir::temp().entryList({"quillbox-pdf-*"});
    const auto reading = runTask(MCPPDFText::read(pdf, exe), 40s);
    ASSERT_TRUE(reading);
    EXPECT_TRUE(reading->text.contains("Invoice page 1"));
    EXPECT_FALSE(runTask(MCPPDFText::read(junk, exe), 40s));
    EXPECT_FALSE(runTask(MCPPDFText::read(junk, none)));
    // The copies went to the program's own folder, which only the user can enter, and are gone.
    const auto ownerGroupOther = QFileDevice::Permissions(0x7077);
    // Qt reports the owner's rights and, as User bits, those of the current user. The mask 0x7077
    // keeps the owner, group and other digits and drops the User digit, so 0x7700 from a folder of
    // mode 0700 compares as 0x7000.
    EXPECT_EQ(QFileInfo(AppPaths::privateTemp()).permissions() & ownerGroupOther,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(QDir(AppPaths::privateTemp()).entryList({"quillbox-pdf-*"}).isEmpty());
    EXPECT_EQ(QDir::temp().entryList({"quillbox-pdf-*"}), sharedBefore);
}

} // namespace
} // namespace qb::test
