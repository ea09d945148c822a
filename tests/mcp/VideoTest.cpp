// Video stills for agents: movies the test encodes itself with the system's
// FFmpeg (H.264, MPEG-4 and VP8 where Debian's libavcodec has the encoder),
// turned portrait by their display matrix, too large, cut short or garbage.
#include "mcp/MCPAttachments.h"
#include "mcp/MCPVideo.h"
#include "TestMovies.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QRandomGenerator>

namespace qb::test {
namespace {

const QList<QColor> &colours = middleGreen();

TEST(MCPVideoTest, TheStillIsTheFrameAtHalfTheLengthWhateverTheCodec)
{
    const struct {
        const char *encoder, *muxer;
    } cases[] = {
        {"libx264", "mp4"},     // H.264 with reordered frames, as phones record
        {"mpeg4", "mp4"},       // MPEG-4 Part 2, in every libavcodec
        {"mpeg4", "matroska"},  // the length from the container, not a movie header
        {"libvpx", "webm"},     // VP8
    };
    int made = 0;
    for (const auto &c : cases) {
        const auto bytes = encode(Movie{c.encoder, c.muxer, {64, 48}, 8, colours});
        if (!bytes)
            continue;
        ++made;
        const auto look = MCPVideo::look(*bytes);
        ASSERT_TRUE(look.seconds) << c.encoder << " in " << c.muxer;
        EXPECT_NEAR(*look.seconds, 3.0, 0.2) << c.encoder << " in " << c.muxer;
        ASSERT_FALSE(look.still.isNull()) << c.encoder << " in " << c.muxer;
        EXPECT_EQ(look.still.size(), QSize(64, 48)) << c.encoder << " in " << c.muxer;
        EXPECT_TRUE(near(look.still.pixelColor(32, 30), Qt::green))
            << c.encoder << " in " << c.muxer << ": " << look.still.pixelColor(32, 30).name().toStdString();

        // The reading the agent gets: the length and size, and a JPEG of that frame.
        const auto reading = runTask(MCPAttachments::read(
            *bytes, MailAttachment{"2", QStringLiteral("clip.") + c.muxer, "video/mp4", std::nullopt, {}}, std::nullopt));
        ASSERT_TRUE(std::holds_alternative<MCPAttachments::Video>(reading));
        const auto &video = std::get<MCPAttachments::Video>(reading);
        EXPECT_EQ(video.text, "0:03, " + MCPAttachments::byteCount(bytes->size())) << c.encoder << " in " << c.muxer;
        ASSERT_TRUE(video.still) << c.encoder << " in " << c.muxer;
        const QImage still = QImage::fromData(*video.still, "JPEG");
        EXPECT_TRUE(near(still.pixelColor(32, 30), Qt::green)) << c.encoder << " in " << c.muxer;
    }
    EXPECT_GE(made, 2) << "libavcodec encodes neither H.264 nor MPEG-4";
}

TEST(MCPVideoTest, StillsStandUprightAndShrinkToTheAgentsLimit)
{
    // A phone held upright records landscape frames and a quarter turn clockwise.
    const auto portrait = encode(Movie{"mpeg4", "mp4", {64, 48}, 8, colours, 90});
    ASSERT_TRUE(portrait);
    const QImage upright = MCPVideo::look(*portrait).still;
    ASSERT_EQ(upright.size(), QSize(48, 64));
    // The white top of the frame is now on the right.
    EXPECT_TRUE(near(upright.pixelColor(46, 32), Qt::white));
    EXPECT_TRUE(near(upright.pixelColor(10, 32), Qt::green));

    const auto wide = encode(Movie{"mpeg4", "mp4", {2000, 1000}, 2, {Qt::red, Qt::green}});
    ASSERT_TRUE(wide);
    const auto jpeg = MCPAttachments::videoStill(*wide);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(QImage::fromData(*jpeg, "JPEG").size(), QSize(1600, 800));
}

TEST(MCPVideoTest, HostileMoviesCostBoundedWorkAndGiveNoStill)
{
    const auto movie = encode(Movie{"mpeg4", "mp4", {64, 48}, 8, colours, 0, true});
    ASSERT_TRUE(movie);
    const auto late = encode(Movie{"mpeg4", "mp4", {64, 48}, 8, colours});
    ASSERT_TRUE(late);

    // A picture larger than allowed is never decoded; its length is still told.
    MCPVideo::Limits small;
    small.longestSide = 32;
    const auto big = MCPVideo::look(*movie, small);
    EXPECT_TRUE(big.still.isNull());
    EXPECT_TRUE(big.seconds);
    small = {};
    small.pixels = 64 * 47;
    EXPECT_TRUE(MCPVideo::look(*movie, small).still.isNull());
    // Out of frames to decode, the still is the last one decoded: here the key frame before the middle.
    MCPVideo::Limits brief;
    brief.frames = 1;
    const QImage key = MCPVideo::look(*movie, brief).still;
    ASSERT_FALSE(key.isNull());
    EXPECT_TRUE(near(key.pixelColor(32, 30), Qt::yellow));

    const qsizetype frames = movie->indexOf("mdat") + 4;
    const struct {
        const char *why;
        QByteArray bytes;
    } bad[] = {
        {"empty", {}},
        {"garbage", QByteArray(4096, '\x5a')},
        {"text", "This is not a movie at all, only words that say so.\n"},
        {"a header without its frames", movie->left(frames)},
        {"frames without their header", late->left(late->size() / 2)},
        {"a header alone", movie->left(40)},
    };
    for (const auto &c : bad) {
        EXPECT_TRUE(MCPVideo::look(c.bytes).still.isNull()) << c.why;
        EXPECT_FALSE(MCPAttachments::videoStill(c.bytes)) << c.why;
        const auto reading = runTask(
            MCPAttachments::read(c.bytes, MailAttachment{"2", "clip.mp4", "video/mp4", std::nullopt, {}}, std::nullopt));
        ASSERT_TRUE(std::holds_alternative<MCPAttachments::Video>(reading)) << c.why;
        EXPECT_FALSE(std::get<MCPAttachments::Video>(reading).still) << c.why;
    }

    // Damaged copies of an H.264 movie: whatever they give, no crash and no picture beyond the limit.
    const auto h264 = encode(Movie{"libx264", "mp4", {64, 48}, 8, colours, 0, true});
    const QByteArray &sample = h264 ? *h264 : *movie;
    QRandomGenerator random(38);
    for (int round = 0; round < 60; ++round) {
        QByteArray damaged = sample;
        for (int n = 0; n < 1 + round % 8; ++n)
            damaged[random.bounded(int(damaged.size()))] = char(random.bounded(256));
        if (round % 3 == 0)
            damaged.truncate(random.bounded(int(damaged.size())));
        const QImage still = MCPVideo::look(damaged).still;
        EXPECT_LE(std::max(still.width(), still.height()), 1600);
    }
}

} // namespace
} // namespace qb::test
