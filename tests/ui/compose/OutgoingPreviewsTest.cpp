// Pictures and preview files of attachments added to outgoing mail: small
// thumbnails made once per attachment, typed by MIME type then by name, and
// preview files that are private, reused, and never written through a link.

#include "platform/base/AppPaths.h"
#include "support/TestSupport.h"
#include "ui/compose/OutgoingAttachmentPreviews.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qb;
using qb::test::u8;

namespace {

// Checks how an attachment of outgoing mail gets its content type, its small picture and a preview
// file on disk. The helpers build attachments in memory, with PNG and PDF bytes made on the spot,
// and read back permission bits. One test covers types and pictures; the other writes preview
// files and looks at their paths, modes and contents. Previews go by the attachment's id, so a
// copy of an attachment shares the first one's file, while two built alike do not.
OutgoingAttachment outgoingFile(const char *name, const char *type, QByteArray data)
{
    OutgoingAttachment a;
    a.filename = u8(name);
    a.mimeType = u8(type);
    a.data = std::move(data);
    return a;
}

QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray pdf()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    painter.drawText(QPointF(100, 100), u8("Minutes"));
    // Ending the painter finishes the PDF, so its closing parts are in the buffer before the bytes
    // are returned.
    painter.end();
    return bytes;
}

mode_t modeOf(const QString &path)
{
    // Zeroed first, so a failed lstat gives mode 0, which matches neither mode expected below.
    // lstat also reports on a link itself, not on what it points to.
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

} // namespace

TEST(OutgoingPreviews, TypesAndPicturesAreMadeOncePerAttachment)
{
    using namespace OutgoingAttachmentPreviews;
    struct Case {
        const char *name;
        const char *type;
        const char *expected;
    };
    // A known declared type wins over the name, so scan.jpg stays a PDF. An empty or unknown type
    // falls back to the name, and a name without a suffix leaves only the general binary type.
    const Case types[] = {
        {"diagram.png", "image/png", "image/png"},
        {"notes.txt", "", "text/plain"},
        {"scan.jpg", "application/pdf", "application/pdf"},
        {"blob", "", "application/octet-stream"},
        {"blob", "x-unheard/of", "application/octet-stream"},
    };
    for (const Case &c : types)
        EXPECT_EQ(contentType(outgoingFile(c.name, c.type, {})).name(), u8(c.expected)) << c.name << " " << c.type;

    const OutgoingAttachment picture = outgoingFile("diagram.png", "image/png", png(400, 200));
    // The longer side is three times the size asked for: 22 gives 66, so a 400 by 200 picture
    // becomes 66 by 33 and keeps its exact 2:1 shape.
    const QImage small = icon(picture, 22);
    EXPECT_EQ(std::max(small.width(), small.height()), 66);
    EXPECT_EQ(small.width(), 2 * small.height());
    // The first picture stays, whatever size is asked later.
    EXPECT_EQ(icon(picture, 40).cacheKey(), small.cacheKey());

    const auto page = previewImage(outgoingFile("minutes.pdf", "application/pdf", pdf()), 66);
    ASSERT_TRUE(page);
    EXPECT_LE(std::max(page->width(), page->height()), 66);
    // Bytes that do not decode, and types without a picture, give no value here, while icon still
    // returns something to draw for the text file.
    EXPECT_FALSE(previewImage(outgoingFile("broken.png", "image/png", "not a picture"), 66));
    EXPECT_FALSE(previewImage(outgoingFile("notes.txt", "text/plain", "words"), 66));
    EXPECT_FALSE(icon(outgoingFile("notes.txt", "text/plain", "words"), 22).isNull());
}

TEST(OutgoingPreviews, PreviewFilesArePrivateReusedAndNamedSafely)
{
    using namespace OutgoingAttachmentPreviews;
    const OutgoingAttachment one = outgoingFile("report.pdf", "application/pdf", "first");
    const OutgoingAttachment two = outgoingFile("report.pdf", "application/pdf", "second");
    // Both share one name, so only the folder named after each id keeps the second from landing on
    // the first.
    const auto a = previewURL(one), b = previewURL(two);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    const QString path = a->toLocalFile();
    EXPECT_TRUE(path.startsWith(AppPaths::privateTemp())) << path.toStdString();
    EXPECT_EQ(QFileInfo(path).dir().dirName(), one.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(modeOf(path), mode_t(0600));
    EXPECT_EQ(modeOf(QFileInfo(path).path()), mode_t(0700));
    // Written once: later asks reuse the file as it is.
    OutgoingAttachment changed = one;
    // The copy keeps the id and so the path; the file must still read "first", not the new bytes.
    changed.data = "changed";
    EXPECT_EQ(previewURL(changed), a);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("first"));

    struct Case {
        const char *name;
        const char *file;
    };
    // Slash and colon turn into dashes and the trailing dot goes; a name of only spaces and dots
    // has nothing left and becomes "Attachment".
    const Case names[] = {{"/etc:odd.", "-etc-odd"}, {" ... ", "Attachment"}, {"plain.txt", "plain.txt"}};
    for (const Case &c : names) {
        const auto url = previewURL(outgoingFile(c.name, "text/plain", "x"));
        ASSERT_TRUE(url) << c.name;
        EXPECT_EQ(url->fileName(), u8(c.file)) << c.name;
    }

    // Someone's link where the file would go is never followed.
    const OutgoingAttachment planted = outgoingFile("planted.txt", "text/plain", "secret");
    // Must match the folder the preview code picks for this id, or the link would lie where
    // nothing is written.
    const QString folder = QDir(AppPaths::privateTemp()).filePath(u8("Compose Previews/")
                                                                   + planted.id.toString(QUuid::WithoutBraces).toUpper());
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = QDir(AppPaths::privateTemp()).filePath(u8("planted-target"));
    // Clears what an earlier run may have left, so the link dangles. A plain creating open through
    // it would make the target, which the last check would then find.
    QFile::remove(target);
    ASSERT_TRUE(QFile::link(target, QDir(folder).filePath(u8("planted.txt"))));
    EXPECT_FALSE(previewURL(planted));
    EXPECT_FALSE(QFileInfo::exists(target));
}
