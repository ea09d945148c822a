/*
 * Checks that icon and avatar names resolve to artwork and that the drawings come out right. Names
 * pass from enum cases or plain strings to IconSet, which gives tinted pixmaps and keeps them for
 * reuse. Reading and drawing can also happen ahead on the longJobs pool, so those tests wait for
 * the pool and then compare with what the GUI thread gets. The pixmap cache is shared by the whole
 * process, so a test that needs a fresh drawing clears it first.
 */
#include "support/TestSupport.h"
#include "ui/kit/IconSet.h"
#include "platform/base/WorkPools.h"

#include <QDirIterator>
#include <QCoreApplication>
#include <QFile>
#include <QPixmapCache>
#include <QThreadPool>
#include <QRegularExpression>
#include <QSet>

using namespace qb;

TEST(HugeIconTest, RawValuesRoundTripAndAreDistinct)
{
    const auto &all = allHugeIcons();
    EXPECT_EQ(all.size(), 170);
    QSet<QString> seen;
    for (HugeIcon icon : all) {
        const QString raw = rawValue(icon);
        EXPECT_FALSE(seen.contains(raw)) << raw.toStdString();
        seen.insert(raw);
        EXPECT_EQ(hugeIconFromRawValue(raw), icon);
    }
    // Raw values name the artwork and need not resemble the case: "archive-02" belongs to
    // allInboxes, and archive itself is "archive-03".
    EXPECT_EQ(hugeIconFromRawValue("archive-02"), HugeIcon::allInboxes);
    EXPECT_EQ(hugeIconFromRawValue("archive-03"), HugeIcon::archive);
    // Matching is case-sensitive, and an unknown or empty name gives no value instead of some
    // default icon.
    EXPECT_EQ(hugeIconFromRawValue("Archive-02"), std::nullopt);
    EXPECT_EQ(hugeIconFromRawValue(""), std::nullopt);
    EXPECT_EQ(rawValue(HugeIcon::messageCount), "files-02");
}

// Icons read ahead on a worker are taken by the GUI thread as they are
// first drawn, not read again from their files; ahead of the test below,
// which reads every icon on the GUI thread.
TEST(IconSetTest, IconsReadAheadAreDrawnWithoutBeingReadAgain)
{
    IconSet::readIconsAhead();
    EXPECT_TRUE(IconSet::readsIconsAhead());
    longJobs().waitForDone();
    // The count is taken once the worker is done, so any later rise would come from the drawing
    // below.
    const int reads = IconSet::iconReads();
    // Without this, a pixmap left in the cache could satisfy the loop without the icon data being
    // needed at all.
    QPixmapCache::clear();
    for (HugeIcon icon : allHugeIcons())
        EXPECT_FALSE(IconSet::pixmap(icon, QSizeF(18, 18), Qt::black, 1.5).isNull()) << rawValue(icon).toStdString();
    EXPECT_EQ(IconSet::iconReads(), reads);
    // A second call reads nothing more.
    IconSet::readIconsAhead();
    longJobs().waitForDone();
    EXPECT_EQ(IconSet::iconReads(), reads);
}

TEST(IconSetTest, EveryIconAndAvatarResolvesToArtwork)
{
    for (HugeIcon icon : allHugeIcons())
        EXPECT_TRUE(IconSet::hasIcon(rawValue(icon))) << rawValue(icon).toStdString();
    for (int n = 0; n < 100; ++n) {
        // Pads the number to three digits, so 7 becomes "notionist-007" and the loop runs from 000
        // to 099.
        const QString name = QStringLiteral("notionist-%1").arg(n, 3, 10, QLatin1Char('0'));
        EXPECT_TRUE(IconSet::hasAvatar(name)) << name.toStdString();
    }
    EXPECT_FALSE(IconSet::hasIcon("no-such-icon"));
    EXPECT_FALSE(IconSet::hasIcon(""));
}

// Walks the program's sources for every icon they name directly; each must
// have its artwork compiled in (the HugeIcon cases are checked above).
TEST(IconSetTest, EveryNameTheCodeAsksForResolves)
{
    const QString src = test::sourceDir() + "/src";
    // Finds only names written as a literal in the call; one passed through a variable is not
    // seen. The raw string needs its own delimiter because the pattern contains a quote followed
    // by a bracket.
    static const QRegularExpression named(R"re(IconSet::named\("([^"]+)"\))re");
    int files = 0, names = 0;
    QDirIterator it(src, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        ++files;
        for (auto m = named.globalMatch(text); m.hasNext();) {
            const QString name = m.next().captured(1);
            EXPECT_TRUE(IconSet::hasIcon(name)) << name.toStdString() << " in " << it.fileName().toStdString();
            ++names;
        }
    }
    // Guards against an empty pass: with a wrong source folder or a pattern that matches nothing,
    // the loop above would check nothing and still succeed.
    EXPECT_GT(files, 10);
    EXPECT_GT(names, 0);
}

TEST(IconSetTest, PixmapsAreTintedAndCached)
{
    const QPixmap a = IconSet::pixmap(HugeIcon::star, QSizeF(16, 16), QColor(255, 0, 0), 2.0);
    ASSERT_FALSE(a.isNull());
    // 16 units at a ratio of 2.0 give 32 real pixels a side, while the size in layout units stays
    // 16.
    EXPECT_EQ(a.size(), QSize(32, 32));
    EXPECT_EQ(a.deviceIndependentSize(), QSizeF(16, 16));
    const QImage img = a.toImage();
    bool sawRed = false, sawOther = false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Skips the transparent ground and the soft edges, where colour values are less exact;
            // nearly opaque pixels must carry the tint.
            if (c.alpha() > 200) {
                sawRed |= c.red() > 200 && c.green() < 40 && c.blue() < 40;
                sawOther |= !(c.red() > 200 && c.green() < 40 && c.blue() < 40);
            }
        }
    // Needed beside the next check, which a fully transparent picture would pass too.
    EXPECT_TRUE(sawRed);
    EXPECT_FALSE(sawOther);
    const QPixmap b = IconSet::pixmap(HugeIcon::star, QSizeF(16, 16), QColor(255, 0, 0), 2.0);
    // Equal keys mean the same pixmap was handed out again, not an equal one drawn anew.
    EXPECT_EQ(a.cacheKey(), b.cacheKey());
    EXPECT_TRUE(IconSet::pixmap("no-such-icon", QSizeF(16, 16), Qt::black, 1).isNull());
}

// Drawings made in the background are kept under the size they were asked
// for, the very pixels a drawing made while painting has.
TEST(IconSetTest, AvatarsPreparedInTheBackgroundMatchOnesDrawnAtOnce)
{
    const QStringList names{QStringLiteral("notionist-007"), QStringLiteral("notionist-063")};
    // The last pair gives a fractional pixel size, 17.5 * 1.25 = 21.875, so both ways of drawing
    // must round alike.
    for (const auto &[side, dpr] : {std::pair(24.0, 1.0), std::pair(36.0, 2.0), std::pair(17.5, 1.25)}) {
        SCOPED_TRACE(QStringLiteral("%1 at %2").arg(side).arg(dpr).toStdString());
        QPixmapCache::clear();
        IconSet::prepareAvatars(names, QSizeF(side, side), dpr);
        longJobs().waitForDone();
        // Waiting for the pool does not run what was posted to this thread, so it is delivered
        // here before the avatars are looked up.
        QCoreApplication::sendPostedEvents();
        QList<QImage> prepared;
        for (const QString &name : names) {
            // Asked before avatar(), which would draw a missing one itself and so hide a failed
            // preparation.
            EXPECT_TRUE(IconSet::keepsAvatar(name, QSizeF(side, side), dpr));
            prepared.append(IconSet::avatar(name, QSizeF(side, side), dpr).toImage());
        }
        EXPECT_FALSE(IconSet::keepsAvatar(QStringLiteral("notionist-008"), QSizeF(side, side), dpr));
        // The prepared pictures are already held as images, so clearing the cache forces the
        // second set to be drawn afresh.
        QPixmapCache::clear();
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QImage drawn = IconSet::avatar(names[i], QSizeF(side, side), dpr).toImage();
            // Two null images compare equal, so an empty drawing must stop the test before the
            // comparison.
            ASSERT_FALSE(drawn.isNull());
            EXPECT_EQ(prepared[i].size(), drawn.size());
            EXPECT_EQ(prepared[i].devicePixelRatio(), dpr);
            EXPECT_TRUE(prepared[i] == drawn);
        }
    }
}
