// File names made from mail, and files written for opening: safe, unique,
// with a usable extension, in a private folder, never through a link.

#include "StoreFixture.h"

#include "mail/store/AttachmentFiles.h"
#include "platform/base/AppPaths.h"
#include "platform/base/Error.h"
#include "support/TestSupport.h"
#include "ui/reading/PhotoThumbnails.h"
#include "ui/web/AttachmentDownloads.h"
#include "mail/store/AttachmentLoads.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace qb;

namespace {

class PrivateFilesTest : public qb::test::TempPathsTest {};

// Uses lstat, so for a link this gives the link's own mode and not its target's. A path that
// doesn't exist gives 0, as `info` starts zeroed, and so fails any comparison with a real mode.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

} // namespace

TEST(AttachmentNames, SafeFileNames)
{
    struct Case {
        QString in;
        QString out;
    };
    // Slashes and colons turn into dashes, outer dots and blanks are dropped, and a name with
    // nothing left becomes "Attachment". An overlong name loses the end of its stem and keeps its
    // extension: 300 letters and .pdf become 180 and .pdf. The 200 letters without an extension
    // are still short enough to stay whole.
    const Case cases[] = {
        {"", "Attachment"},
        {" . \n.. ", "Attachment"},
        {"a/b:c.pdf", "a-b-c.pdf"},
        {".hidden.txt.", "hidden.txt"},
        {"  report v2.final.pdf  ", "report v2.final.pdf"},
        {QString(300, u'a') + ".pdf", QString(180, u'a') + ".pdf"},
        {QString(200, u'b'), QString(200, u'b')},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AttachmentDownloads::safeFileName(c.in), c.out) << qPrintable(c.in);
    // Several bytes a character: cut between whole characters only.
    const QString name = AttachmentDownloads::safeFileName(QString(150, QChar(0x00E9)) + ".txt");
    // The limit counts UTF-8 bytes, not characters. Each é takes two, so 150 of them make 300
    // bytes, and the 180 allowed hold 90. chopped(4) takes the extension off first.
    EXPECT_LE(name.chopped(4).toUtf8().size(), 180);
    EXPECT_TRUE(name.endsWith(".txt"));
    EXPECT_EQ(name.chopped(4), QString(90, QChar(0x00E9)));
    // The thumb and its skin tone are two code points seen as one character. Whole pairs must
    // remain, so the stem's length has to divide by the length of one pair.
    const QString emoji = AttachmentDownloads::safeFileName(QString::fromUtf8("👍🏽").repeated(30) + ".png");
    EXPECT_EQ(emoji.chopped(4).size() % QString::fromUtf8("👍🏽").size(), 0);
}

TEST(AttachmentNames, Extensions)
{
    const auto named = [](const char *name, const char *type) {
        return AttachmentDownloads::fileNameWithExtension(MailAttachment{"2", name, type, {}, {}});
    };
    // An extension that is known stays, even where it disagrees with the type, as in photo.jpg. An
    // unknown one counts as part of the name and gets the type's extension after it. A type with
    // no known extension adds nothing.
    EXPECT_EQ(named("invoice", "application/pdf"), "invoice.pdf");
    EXPECT_EQ(named("invoice.qqzz", "application/pdf"), "invoice.qqzz.pdf");
    EXPECT_EQ(named("photo.jpg", "application/pdf"), "photo.jpg");
    EXPECT_EQ(named("notes", "application/x-unknown-thing"), "notes");
    // Once the slashes are dashes the name can't lead out of its folder; the dots at the front go
    // as well.
    EXPECT_EQ(named("../../etc/passwd", "text/plain"), "-..-etc-passwd.txt");
}

TEST_F(PrivateFilesTest, UniqueNamesAndPrivateFiles)
{
    QTemporaryDir dir;
    // The temporary QFile closes at the end of the statement and leaves an empty file, which is
    // enough to take the name.
    QFile(dir.filePath("a.pdf")).open(QIODevice::WriteOnly);
    QFile(dir.filePath("a 2.pdf")).open(QIODevice::WriteOnly);
    // Counting starts at 2 and the number goes before the extension. With "a.pdf" and "a 2.pdf"
    // taken, the next free name is "a 3.pdf". Folders take names just as files do.
    EXPECT_EQ(AttachmentDownloads::uniqueFilePath("a.pdf", dir.path()), dir.filePath("a 3.pdf"));
    QDir(dir.path()).mkdir("folder");
    EXPECT_EQ(AttachmentDownloads::uniqueFilePath("folder", dir.path()), dir.filePath("folder 2"));
    EXPECT_EQ(AttachmentDownloads::uniqueFilePath("b.pdf", dir.path()), dir.filePath("b.pdf"));

    const QString first = AttachmentDownloads::writeAttachment(MailAttachment{"2", "plan", "application/pdf", {}, {}}, "one");
    const QString second = AttachmentDownloads::writeAttachment(MailAttachment{"3", "plan", "application/pdf", {}, {}}, "two");
    EXPECT_TRUE(first.startsWith(AppPaths::privateTemp()));
    EXPECT_EQ(QFileInfo(first).fileName(), "plan.pdf");
    EXPECT_EQ(QFileInfo(second).fileName(), "plan 2.pdf");
    // Only the owner may read or write the file, and only the owner may enter its folder.
    EXPECT_EQ(modeOf(first), mode_t(0600));
    EXPECT_EQ(modeOf(QFileInfo(first).path()), mode_t(0700));
    QFile read(first);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), "one");

    // A link planted where the file would go is never followed or replaced.
    const QString target = QDir(dir.path()).filePath("victim");
    QFile victim(target);
    victim.open(QIODevice::WriteOnly);
    victim.write("keep");
    victim.close();
    // Planted beside the first file, because attachments share one folder, as "plan 2.pdf" has
    // just shown. The link takes the name "report.pdf", so the new file moves on to "report
    // 2.pdf".
    const QString planted = QDir(QFileInfo(first).path()).filePath("report.pdf");
    ASSERT_TRUE(QFile::link(target, planted));
    const QString written = AttachmentDownloads::writeAttachment(MailAttachment{"4", "report.pdf", "application/pdf", {}, {}}, "new");
    EXPECT_EQ(QFileInfo(written).fileName(), "report 2.pdf");
    victim.open(QIODevice::ReadOnly);
    EXPECT_EQ(victim.readAll(), "keep");

    // A folder replaced by a link is refused.
    const QString images = QDir(AppPaths::privateTemp()).filePath(AttachmentDownloads::imagesFolderName());
    // The real folder has to go first, since QFile::link doesn't replace something already there.
    QDir(images).removeRecursively();
    ASSERT_TRUE(QFile::link(dir.path(), images));
    EXPECT_THROW(AttachmentDownloads::writePrivateFile(AttachmentDownloads::imagesFolderName(), "x.png", "x"), Error);
}

TEST_F(PrivateFilesTest, DataAddressesBecomeFilesOnlyForPictures)
{
    // The picture is encoded here so that the file can be compared byte for byte: the data must be
    // written as it came, not encoded again.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QUrl picture("data:image/png;base64," + QString::fromLatin1(png.toBase64()));
    const auto path = AttachmentDownloads::writeDataPicture(picture);
    ASSERT_TRUE(path);
    EXPECT_TRUE(QFileInfo(*path).fileName().startsWith("Image "));
    EXPECT_TRUE(path->endsWith(".png"));
    EXPECT_EQ(modeOf(*path), mode_t(0600));
    QFile f(*path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), png);
    // An image type alone isn't enough: SVG, which can carry script, is refused along with HTML
    // and desktop entries. The last one is a picture's address but holds no data.
    for (const char *other : {"data:text/html;base64,PHNjcmlwdD4=", "data:application/x-desktop,[Desktop Entry]",
                              "data:image/svg+xml,<svg onload=alert(1)>", "https://example.com/a.png"})
        EXPECT_FALSE(AttachmentDownloads::writeDataPicture(QUrl(other))) << other;
}

TEST(PhotoAttachments, WhichAttachmentsArePhotos)
{
    struct Case {
        const char *type;
        const char *name;
        bool photo;
    };
    // The type is read without its parameters, outer blanks or case. An empty or general type
    // leaves the choice to the file name, and so does an image type that isn't accepted itself:
    // image/bmp passes as a.jpg but not as a.bmp. A definite other type, such as application/pdf,
    // wins over the name.
    const Case cases[] = {
        {"image/jpeg; name=x.pdf", "x.pdf", true},   {"IMAGE/PNG", "a", true},
        {"application/octet-stream", "IMG.HEIC", true}, {"", "scan.pdf", false},
        {"", "a.jpg", true},                         {"image/bmp", "a.jpg", true},
        {"image/bmp", "a.bmp", false},               {"application/pdf", "a.jpg", false},
        {"  image/webp ", "", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(attachmentMIMEType(c.type, c.name), c.photo) << c.type << " " << c.name;
}

TEST(PhotoAttachments, TileSizes)
{
    // The width follows the picture's shape at the given height: 112 * 4000 / 3000 = 149.3, so
    // 149. The pixel size comes from the unrounded width: 149.3 * 2 = 298.7, so 299 and not 298.
    EXPECT_EQ(PhotoThumbnails::tileWidth(4000, 3000, 112), 149);
    EXPECT_EQ(PhotoThumbnails::maxPixelSize(4000, 3000, 112, 2), 299);
    // Very wide and very tall pictures are held to a limit: 112 * 16 / 9 gives 199, and 112 * 3 /
    // 4 gives 84. Without a known size the tile is square.
    EXPECT_EQ(PhotoThumbnails::tileWidth(5000, 1000, 112), 199);   // 16:9
    EXPECT_EQ(PhotoThumbnails::tileWidth(1000, 2000, 112), 84);    // 3:4
    EXPECT_EQ(PhotoThumbnails::maxPixelSize(100, 80, 112, 2), 100); // never larger
    EXPECT_EQ(PhotoThumbnails::tileWidth(0, 0, 112), 112);

    // A picture stored 300 x 400 turned a quarter (orientation 6) is seen as 400 x 300.
    QTemporaryDir dir;
    QImage upright(300, 400, QImage::Format_RGB32);
    upright.fill(Qt::blue);
    const QString path = dir.filePath("turned.jpg");
    QImageWriter writer(path, "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(upright));
    const auto tile = PhotoThumbnails::makeThumbnail(path, 112, 2);
    ASSERT_TRUE(tile);
    // Wider than high only if the orientation was applied, as the stored pixels are higher than
    // wide.
    EXPECT_GT(tile->width(), tile->height());
    EXPECT_EQ(std::max(tile->width(), tile->height()), PhotoThumbnails::maxPixelSize(400, 300, 112, 2));
    EXPECT_FALSE(PhotoThumbnails::makeThumbnail(dir.filePath("missing.jpg"), 112, 2));
}

TEST(PhotoAttachments, OneDownloadAtATimeInOrder)
{
    PhotoThumbnails thumbnails;
    // The test takes the free turn itself, so that everyone after it has to queue.
    EXPECT_TRUE(qb::test::runTask(thumbnails.turn()));
    QStringList order;
    // Notes "+" for a turn given and "-" for one cancelled. Only a caller that got the turn may
    // pass it on; the cancelled one never had it. The lambda is kept in a variable because its
    // coroutines use its captures after they resume.
    const auto wait = [&](QString name, CancellationToken token) -> QCoro::Task<void> {
        const bool got = co_await thumbnails.turn(token);
        order.append(name + (got ? "+" : "-"));
        if (got)
            thumbnails.passTurn();
    };
    CancellationSource second;
    // A QCoro task runs at once up to its first wait, so the order of these calls is the order of
    // the queue. The count of three leaves out the holder.
    auto a = wait("first", {});
    auto b = wait("second", second.token());
    auto c = wait("third", {});
    EXPECT_EQ(thumbnails.waitingCount(), 3);
    // Cancelling wakes the second while the turn is still held, so it is noted before anyone else.
    second.cancel();
    EXPECT_TRUE(qb::test::waitUntil([&] { return order.size() == 1; }));
    EXPECT_EQ(order, QStringList({"second-"}));
    // One pass is enough for the rest: the first gets the turn and hands it to the third, whose
    // own pass leaves it free.
    thumbnails.passTurn();
    EXPECT_TRUE(qb::test::waitUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, QStringList({"second-", "first+", "third+"}));
    EXPECT_FALSE(thumbnails.isBusy());
}

namespace {
class PhotoTileStoreTest : public qb::test::StoreTest {};
} // namespace

TEST_F(PhotoTileStoreTest, TilesComeFromTheAttachmentFileAndAreKept)
{
    standardAccounts();
    const MailAttachment photo{"2", "site.jpg", "image/jpeg", {}, 80000};
    const MailMessage message = qb::test::makeMessage("a/INBOX", 1, "a", 0, [&](MailMessageFields &f) {
        f.attachments = {photo};
        f.hasAttachments = true;
    });
    put({message});
    // The store reuses a file already written for the attachment.
    QImage picture(800, 600, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // Writing the file where the store would look for it lets the thumbnail be made without a
    // download.
    const QString path = store->attachments().filePath(photo, message.id());
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    picture.save(&bytes, "JPEG");
    AttachmentFiles::write(path, bytes.data());

    PhotoThumbnails thumbnails;
    const auto tile = qb::test::runTask(thumbnails.thumbnail(photo, message.id(), store->attachments(), store->storeSignals(), 112, 2));
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->devicePixelRatio(), 2);
    // width() counts pixels, not points: 112 * 800 / 600 * 2 = 298.7, so 299.
    EXPECT_EQ(tile->width(), PhotoThumbnails::maxPixelSize(800, 600, 112, 2));
    EXPECT_FALSE(thumbnails.isBusy());
    // Kept: answered again without the file.
    QFile::remove(path);
    // With the file gone, only the tile kept in memory can answer.
    EXPECT_TRUE(thumbnails.cached(photo, message.id()));
    EXPECT_TRUE(qb::test::runTask(thumbnails.thumbnail(photo, message.id(), store->attachments(), store->storeSignals(), 112, 2)));
    // A photo that can't be had gives nothing and frees the turn.
    const MailAttachment missing{"3", "gone.jpg", "image/jpeg", {}, {}};
    EXPECT_FALSE(qb::test::runTask(thumbnails.thumbnail(missing, message.id(), store->attachments(), store->storeSignals(), 112, 2)));
    // A turn kept after a failure would leave every later photo waiting.
    EXPECT_FALSE(thumbnails.isBusy());
}
