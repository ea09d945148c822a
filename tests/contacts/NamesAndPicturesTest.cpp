/*
 * Checks the two lookups that put a name and a face to an address. ContactNames is a static map,
 * replaced as a whole by setNames() and filled here through ContactImport::namesOf().
 * ContactPictures keeps one JPEG per address in a folder: save() scales and writes, and picture()
 * answers from memory or starts a read that ends in pictureChanged. Saving and reading are
 * asynchronous, so the tests wait with runTask() and waitUntil().
 */
#include "contacts/ContactPictures.h"
#include "contacts/ImportedContact.h"
#include "mail/text/ContactNames.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

QByteArray png(int width, int height, QColor colour = Qt::red)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

} // namespace

TEST(ContactNamesTest, CardsNameAddressesUntilCleared)
{
    // The names are static state that outlives a test, so the map is emptied here and again at the
    // end.
    ContactNames::setNames({});
    EXPECT_FALSE(ContactNames::name("ann@x.org"));
    // Cards 1 and 3 share an address: here the last card decides, unlike ContactImport::merge(),
    // where the first one does. Card 2 has no name and gives no entry.
    ContactNames::setNames(ContactImport::namesOf({{"1", "  Ann Lee ", {}, {" Ann@X.org "}, {}, {}},
                                                   {"2", "", {}, {"nameless@x.org"}, {}, {}},
                                                   {"3", "Ann Other", {}, {"ann@x.org", "other@x.org"}, {}, {}}}));
    EXPECT_EQ(ContactNames::name("ANN@x.org"), "Ann Other") << "the later card wins; any case finds it";
    EXPECT_FALSE(ContactNames::name(" ann@x.org")) << "the lookup key is not trimmed";
    EXPECT_FALSE(ContactNames::name("nameless@x.org"));
    ContactNames::setNames(ContactImport::namesOf({{"3", "Other", {}, {"other@x.org"}, {}, {}}}));
    EXPECT_FALSE(ContactNames::name("ann@x.org")) << "a second update replaces the map";
    ContactNames::setNames({});
    EXPECT_FALSE(ContactNames::name("other@x.org"));
}

TEST(ContactPicturesTest, FileNamesEscapeAndMapBack)
{
    // Slash, space and comma are percent-encoded, while @, + and letters outside ASCII stay as
    // they are. "a/b c" turns into "a%2Fb%20c", so a slash in a key can't lead into another
    // folder.
    const struct {
        const char *key;
        const char *file;
    } cases[] = {
        {"ann@x.org", "ann@x.org.jpg"},
        {"a/b c,d@x.org", "a%2Fb%20c%2Cd@x.org.jpg"},
        {"zoë+jo@例え.jp", "zoë+jo@例え.jp.jpg"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ContactPictures::fileName(QString::fromUtf8(c.key)), QString::fromUtf8(c.file));
        EXPECT_EQ(ContactPictures::keyOfFileName(QString::fromUtf8(c.file)), QString::fromUtf8(c.key));
    }
    // The extension must be exactly .jpg, and a percent sign must be followed by two hex digits.
    for (const char *ignored : {"ann@x.org.JPG", "ann@x.org.jpeg", "bad%2@x.org.jpg", "bad%zz.jpg"})
        EXPECT_FALSE(ContactPictures::keyOfFileName(ignored)) << ignored;
}

TEST(ContactPicturesTest, SavedPicturesAreSmallJPEGsReadOnceOnDemand)
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath("Pictures");
    {
        ContactPictures pictures(folder);
        EXPECT_FALSE(pictures.picture("ann@x.org"));
        EXPECT_EQ(pictures.slotCount(), 0) << "no slot while no picture is known";
        runTask(pictures.save({}));
        EXPECT_FALSE(QDir(folder).exists()) << "an empty save makes no folder";
        runTask(pictures.save({{"ann@x.org", png(800, 400)}, {"bob@x.org", QByteArray("not an image")}}));
        // This lookup trims its key, which ContactNames::name() does not.
        const auto ann = pictures.picture("  ANN@x.org\t");
        ASSERT_TRUE(ann);
        // The longer side is brought to 192 and the shape is kept: 400 * 192 / 800 = 96.
        EXPECT_EQ(ann->size(), QSize(192, 96));
        // Bytes that don't decode as an image leave neither an entry nor a file.
        EXPECT_FALSE(pictures.isStored("bob@x.org"));
        EXPECT_FALSE(QFile::exists(QDir(folder).filePath("bob@x.org.jpg")));
    }
    QFile stray(QDir(folder).filePath("stray.jpeg"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));

    ContactPictures again(folder);
    EXPECT_TRUE(again.isStored("ann@x.org"));
    QSignalSpy changed(&again, &ContactPictures::pictureChanged);
    // A new object knows from the folder that a picture exists but holds no image yet, so callers
    // must expect an empty answer and wait for pictureChanged.
    EXPECT_FALSE(again.picture("ann@x.org")) << "read on first request";
    EXPECT_FALSE(again.picture("ann@x.org"));
    EXPECT_TRUE(again.isLoading("ann@x.org")) << "one read for both requests";
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; }));
    EXPECT_EQ(changed.first().first().toString(), "ann@x.org");
    EXPECT_TRUE(again.picture("ann@x.org"));

    // A removal clears what is shown; a file gone while running is forgotten.
    runTask(again.save({{"ann@x.org", std::nullopt}}));
    EXPECT_FALSE(again.picture("ann@x.org"));
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath("ann@x.org.jpg")));
    runTask(again.save({{"cleo@x.org", png(10, 10)}}));
    // This object has to be made before the file is removed: it lists the picture as stored, and
    // the failed read is what must clear that mark.
    ContactPictures third(folder);
    QFile::remove(QDir(folder).filePath("cleo@x.org.jpg"));
    EXPECT_FALSE(third.picture("cleo@x.org"));
    ASSERT_TRUE(waitUntil([&] { return !third.isLoading("cleo@x.org"); }));
    EXPECT_FALSE(third.isStored("cleo@x.org"));
}

TEST(ContactPicturesTest, WithoutAFolderPicturesLiveInMemory)
{
    ContactPictures pictures(std::nullopt);
    runTask(pictures.save({{"ann@x.org", png(50, 50)}}));
    EXPECT_TRUE(pictures.picture("ann@x.org"));
}
