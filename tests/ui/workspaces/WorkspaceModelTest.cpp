// The workspace record's look and rules: tints, names, adoption of accounts,
// the stored form, and the own pictures with their cache.
#include "WorkspacesTestSupport.h"
#include "ui/workspaces/WorkspaceBadge.h"
#include "ui/workspaces/WorkspaceLook.h"
#include "ui/workspaces/WorkspacePictures.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// Encodes in memory: the buffer writes straight into data, so the bytes can be returned without a
// file. PNG is lossless, which lets the tests compare exact colours afterwards.
QByteArray pngOf(const QImage &image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

} // namespace

// Several names share one tint, and the match is case-sensitive: "teal" gives green while "Teal"
// gives nothing. Unknown and empty names give nullopt rather than a default, which leaves the
// fallback to the caller.
TEST(WorkspaceTintTest, NamesMapOntoTheFiveExactly)
{
    const struct {
        const char *name;
        std::optional<WorkspaceTint> tint;
    } cases[] = {
        {"orange", WorkspaceTint::orange}, {"rust", WorkspaceTint::orange}, {"indigo", WorkspaceTint::blue},
        {"navy", WorkspaceTint::blue},     {"grape", WorkspaceTint::purple}, {"pink", WorkspaceTint::red},
        {"crimson", WorkspaceTint::red},   {"teal", WorkspaceTint::green},   {"forest", WorkspaceTint::green},
        {"Teal", std::nullopt},            {"yellow", std::nullopt},         {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(workspaces::tintNamed(QString::fromUtf8(c.name)), c.tint) << c.name;
}

TEST(WorkspaceTintTest, AutomaticColourIsTheIdsHashAcrossTheFive)
{
    // h = (h * 31 + scalar) mod 65536, then h mod 5.
    EXPECT_EQ(workspaces::automaticTint(QString()), WorkspaceTint::orange);
    EXPECT_EQ(workspaces::automaticTint(QStringLiteral("a")), WorkspaceTint::purple);    // 97 % 5 = 2
    // Traced: "a" gives 97, then 97 * 31 + 98 = 3105, which is below 65536 and divides by 5
    // without remainder, so the first tint is taken.
    EXPECT_EQ(workspaces::automaticTint(QStringLiteral("ab")), WorkspaceTint::orange);   // 3105 % 5 = 0
    EXPECT_EQ(workspaces::automaticTint(QStringLiteral("b")), WorkspaceTint::red);       // 98 % 5 = 3
    // A long id wraps at 65536 and a character outside the BMP counts once.
    const QString longID = QStringLiteral("8F2C1A3B-1111-4D2E-9C3A-F00DCAFE0001😀");
    // Works the hash out independently. toUcs4 joins a surrogate pair into one scalar, and taking
    // the remainder at every step keeps h below 65536, so h * 31 + s can't overflow 32 bits.
    quint32 h = 0;
    for (char32_t s : longID.toUcs4())
        h = (h * 31 + s) % 65536;
    // The remainder is an index into allTints, so that list's order is part of the rule:
    // reordering it would recolour every workspace that relies on its automatic tint.
    EXPECT_EQ(workspaces::automaticTint(longID), workspaces::allTints()[int(h % 5)]);
}

TEST(WorkspaceTintTest, FirstUnusedFollowsItsOwnOrder)
{
    using T = WorkspaceTint;
    // This order starts blue, green, orange and differs from that of allTints, which starts with
    // orange. When all five are taken the choice goes back to blue, so a caller gets a tint in
    // every case.
    EXPECT_EQ(workspaces::firstUnused({}), T::blue);
    EXPECT_EQ(workspaces::firstUnused({T::blue}), T::green);
    EXPECT_EQ(workspaces::firstUnused({T::blue, T::green}), T::orange);
    EXPECT_EQ(workspaces::firstUnused({T::orange, T::blue, T::purple, T::red, T::green}), T::blue);
}

TEST(WorkspaceTintTest, ColoursOfTheTable)
{
    EXPECT_EQ(workspaces::accent(false, WorkspaceTint::blue), QColor(0x2F, 0x7A, 0xE5));
    EXPECT_EQ(workspaces::accent(true, WorkspaceTint::red), QColor(0xF2, 0x7B, 0x67));
    EXPECT_EQ(workspaces::ground(false, WorkspaceTint::green), QColor(226, 247, 219));
    const QColor darkGround = workspaces::ground(true, WorkspaceTint::purple);
    // rgb() leaves the alpha out, so colour and transparency are checked apart. The alpha needs a
    // tolerance because QColor stores it as an integer and 0.2 doesn't come back exactly.
    EXPECT_EQ(darkGround.rgb(), QColor(0xBF, 0x8A, 0xF6).rgb());
    EXPECT_NEAR(darkGround.alphaF(), 0.2, 0.01);
}

TEST(WorkspaceRecordTest, ShownNameAndTint)
{
    Workspace w;
    w.id = QStringLiteral("x");
    // White space is trimmed for display, line breaks and tabs included, and a name with nothing
    // left is shown as "Workspace".
    w.name = QStringLiteral(" \n\t ");
    EXPECT_EQ(workspaces::shownName(w), QStringLiteral("Workspace"));
    w.name = QStringLiteral("  Work \n");
    EXPECT_EQ(workspaces::shownName(w), QStringLiteral("Work"));
    w.tint = QStringLiteral("teal");
    EXPECT_EQ(workspaces::shownTint(w), WorkspaceTint::green);
    // A stored tint that isn't recognised is treated like a missing one: the colour falls back to
    // the hash of the ID.
    w.tint = QStringLiteral("Teal");
    EXPECT_EQ(workspaces::shownTint(w), workspaces::automaticTint(w.id));
}

TEST(WorkspaceRecordTest, StoredFormLeavesAbsentFieldsOut)
{
    const QByteArray json = R"({"id":"w1","name":"Work","accountIDs":["a1"]})";
    const Workspace w = Workspace::fromJson(QJsonDocument::fromJson(json).object());
    EXPECT_FALSE(w.icon);
    EXPECT_FALSE(w.elsewhere);
    EXPECT_FALSE(w.tint);
    const QJsonObject back = w.toJson();
    // keys() returns the names sorted, hence this order. An absent optional must not come back as
    // a null or empty entry.
    EXPECT_EQ(back.keys(), (QStringList{"accountIDs", "id", "name"}));
}

TEST(WorkspaceRecordTest, AdoptingPlacesAwaitedAddressesAndTheJoiningWorkspace)
{
    const auto account = [](const QString &id, const QString &address) {
        MailAccount a;
        a.id = id;
        a.address = address;
        return a;
    };
    Workspace work;
    work.id = QStringLiteral("work");
    work.accountIDs = {QStringLiteral("a1")};
    // Work holds a1 and awaits one address, which a2 matches. Home holds and awaits nothing, and
    // is the one named as joining.
    work.elsewhere = QStringList{QStringLiteral("Ann@Example.com")};
    Workspace home;
    home.id = QStringLiteral("home");
    const QList<MailAccount> accounts{account("a1", "old@example.com"), account("a2", "ann@example.COM"),
                                      account("a3", "new@example.com")};

    // Each workspace is filled without regard to the others, so a2 ends up in both.
    const QList<Workspace> adopted = workspaces::adoptAccounts(accounts, {work, home}, QStringLiteral("home"));
    // The address differs in case alone: placed, and "elsewhere" goes.
    EXPECT_EQ(adopted[0].accountIDs, (QStringList{"a1", "a2"}));
    EXPECT_FALSE(adopted[0].elsewhere);
    // The joining workspace takes every account it doesn't hold yet.
    EXPECT_EQ(adopted[1].accountIDs, (QStringList{"a1", "a2", "a3"}));
    // Without a joining workspace, only awaited addresses are placed.
    EXPECT_TRUE(workspaces::adopting(home, accounts, std::nullopt).accountIDs.isEmpty());
}

class WorkspacePicturesTest : public WorkspacesTest {};

TEST_F(WorkspacePicturesTest, PrepareFillsTheSquareAndCropsTheExcess)
{
    // 1000 by 500: left and right quarters red, the middle half blue.
    QImage wide(1000, 500, QImage::Format_RGB32);
    // Scaled to a height of 128 the picture is 256 wide, so 64 columns have to go from each side.
    // These are the 250 source pixels of each red quarter.
    wide.fill(Qt::red);
    for (int y = 0; y < 500; ++y)
        for (int x = 250; x < 750; ++x)
            wide.setPixel(x, y, qRgb(0, 0, 255));
    const auto png = WorkspacePictures::prepare(pngOf(wide));
    ASSERT_TRUE(png);
    const QImage square = QImage::fromData(*png);
    // The samples below stay one pixel inside the left and right edges, where smoothing could mix
    // in some red.
    ASSERT_EQ(square.size(), QSize(128, 128));
    // The cut-off quarters leave the whole square blue.
    for (int x : {1, 64, 126})
        EXPECT_EQ(QColor(square.pixel(x, 64)).blue(), 255) << x;
    // Bytes that can't be decoded, and no bytes at all, give nullopt.
    EXPECT_FALSE(WorkspacePictures::prepare(QByteArray("not a picture")));
    EXPECT_FALSE(WorkspacePictures::prepare(QByteArray()));
}

TEST_F(WorkspacePicturesTest, SavedPictureIsReadBackAndRemovedWithItsCache)
{
    QImage green(128, 128, QImage::Format_RGB32);
    green.fill(Qt::green);
    // The ID holds characters that would matter in a path. The slash becomes a dash and the ":.."
    // at the end becomes a single one, giving "w-1-", so the ID can't lead out of the folder.
    const QString id = QStringLiteral("w/1:..");
    ASSERT_TRUE(WorkspacePictures::save(pngOf(green), id));
    const QString file = WorkspacePictures::filePath(id);
    EXPECT_TRUE(file.endsWith(QStringLiteral("/Workspace Marks/w-1-.png"))) << file.toStdString();
    EXPECT_TRUE(QFile::exists(file));
    // Reading the picture before removing it makes sure it has been loaded once. The failed read
    // after remove then shows that no cached copy outlives the file.
    ASSERT_TRUE(WorkspacePictures::image(id));
    WorkspacePictures::remove(id);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(WorkspacePictures::image(id));
    // Removing what is not there is fine.
    WorkspacePictures::remove(id);
}

TEST_F(WorkspacePicturesTest, BadgeWithoutItsPictureDrawsTheLetter)
{
    Workspace w = workspace(QStringLiteral("w9"), QStringLiteral("  zed"), {});
    // The icon value "image" asks for the workspace's own picture. If there is none, the badge
    // falls back to the letter, as it does for an unknown icon name. The letter comes from the
    // trimmed name in upper case, so "  zed" gives Z.
    w.icon = QStringLiteral("image");
    EXPECT_EQ(WorkspaceBadge::glyphFor(w, std::nullopt), WorkspaceBadge::Glyph::letter);
    EXPECT_EQ(WorkspaceBadge::letterOf(w), QStringLiteral("Z"));
    QImage picture(10, 10, QImage::Format_RGB32);
    EXPECT_EQ(WorkspaceBadge::glyphFor(w, picture), WorkspaceBadge::Glyph::picture);
    w.icon = QStringLiteral("briefcase-01");
    EXPECT_EQ(WorkspaceBadge::glyphFor(w, std::nullopt), WorkspaceBadge::Glyph::icon);
    w.icon = QStringLiteral("no-such-icon");
    EXPECT_EQ(WorkspaceBadge::glyphFor(w, std::nullopt), WorkspaceBadge::Glyph::letter);
}

TEST_F(WorkspacePicturesTest, WritingTheWorkspacesWithoutTheActiveOneClearsIt)
{
    prefs->setWorkspaces({workspace("w1", "One", {"a1"})});
    prefs->setActiveWorkspaceID(QStringLiteral("w1"));
    prefs->setWorkspaces({workspace("w2", "Two", {"a1"})});
    EXPECT_FALSE(prefs->activeWorkspaceID());
    // The key is removed from the defaults, not left behind with an empty value.
    EXPECT_FALSE(defaults->contains(QStringLiteral("activeWorkspaceID")));
}
