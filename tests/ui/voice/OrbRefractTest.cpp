/*
 * Checks how an orb's dots are bent at a wall, from the bare numbers up to a painted frame. A
 * lens, a side and a plane position become filter parameters, among them the farthest offset a
 * pixel may be fetched from. That filter is then run over an image whose colours give away each
 * pixel's origin, and the offset found is held to the limit. Last, a frame is painted with and
 * without a contact, and the two pictures may differ near the plane alone.
 */
#include "ui/voice/OrbPainter.h"

#include <QImage>
#include <QPainter>
#include <QTransform>
#include <gtest/gtest.h>

using namespace qb;

namespace {

// Every column its own colour, so where a pixel was taken from can be read back.
QImage stripes(QSize size)
{
    // Red holds the column and green the row, so neither side may pass 256 pixels; the largest
    // image made here is 120 by 80. Full alpha keeps the premultiplied values exact.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int j = 0; j < size.height(); ++j)
        for (int i = 0; i < size.width(); ++i)
            image.setPixel(i, j, qRgba(i, j, 200, 255));
    return image;
}

} // namespace

TEST(OrbRefract, TheFilterTakesTheLensAsTheShaderWouldAndBoundsItsReach)
{
    struct Case {
        OrbLens lens;
        double side;
        float zone, side_;
        QSizeF offset;
    };
    // The expected width is twice the fifth lens value plus the second, the fourth and 2: 1 + 2 +
    // 1 + 2 = 6 for the first lens, 10 for the second. The heights come to 0.4 + 1 + 0.5 + 2 = 3.9
    // and 5.
    const Case cases[] = {
        // A lens thinner than a point passes 1 but reaches by its own zone.
        {{0.5, 2, 1, 1, 0.5, 10}, -3, 1, -1, {2 * 0.5 + 2 + 1 + 2, 0.5 * 1.6 * 1 / 2 + 1 + 0.5 + 2}},
        {{20, 4, 0, 2, 1, 30}, 1, 20, 1, {2 * 1 + 4 + 2 + 2, 0 + 2 + 1 + 2}},
    };
    for (const Case &c : cases) {
        const OrbPainter::RefractFilter f = OrbPainter::refractFilter(c.lens, c.side, 42);
        EXPECT_EQ(f.x, 42.f);
        EXPECT_EQ(f.side, c.side_);
        EXPECT_EQ(f.zone, c.zone);
        EXPECT_FLOAT_EQ(f.cy, float(c.lens.cy));
        EXPECT_NEAR(f.maxOffset.width(), c.offset.width(), 1e-9);
        EXPECT_NEAR(f.maxOffset.height(), c.offset.height(), 1e-9);
    }
}

TEST(OrbRefract, BendsOnlyTheBandAtTheWallAndTakesNoPixelFromFartherThanItMay)
{
    struct Case {
        const char *what;
        double side, x, scale;
    };
    const Case cases[] = {
        {"right wall", 1, 50, 1},
        {"left wall", -1, 10, 1},
        {"right wall on a display of two pixels a point", 1, 50, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QImage layer = stripes(QSize(int(60 * c.scale), int(40 * c.scale)));
        OrbLens lens{10, 3, 0.6, 0, 0, 20};
        const OrbPainter::RefractFilter f = OrbPainter::refractFilter(lens, c.side, c.x);
        const QImage out = OrbPainter::refract(layer, f, QTransform::fromScale(c.scale, c.scale));
        ASSERT_EQ(out.size(), layer.size());
        int bent = 0;
        for (int j = 0; j < out.height(); ++j)
            for (int i = 0; i < out.width(); ++i) {
                const QRgb was = layer.pixel(i, j), now = out.pixel(i, j);
                // Pixel centres in points: at scale 2, column 100 lies at 50.25.
                const double px = (i + 0.5) / c.scale, py = (j + 0.5) / c.scale;
                const bool inBand = std::abs(py - lens.cy) < lens.zone;
                const bool nearWall = std::abs(px - c.x) < lens.gap + 2;
                if (!inBand || std::abs(px - c.x) > 12) {
                    EXPECT_EQ(now, was) << i << "," << j;
                    continue;
                }
                // The stripes say which pixel it came from.
                const int fromI = qRed(now), fromJ = qGreen(now);
                EXPECT_LE(std::abs(fromI - i), f.maxOffset.width() * c.scale + 1) << i << "," << j;
                EXPECT_LE(std::abs(fromJ - j), f.maxOffset.height() * c.scale + 1) << i << "," << j;
                // Without this count a filter that returned its input unchanged would pass every
                // check above.
                if (nearWall && now != was)
                    ++bent;
            }
        EXPECT_GT(bent, 0) << "nothing bent at the wall";
    }
}

TEST(OrbRefract, AFrameAtAWallIsDrawnThroughItsLensAndTheRestAsBefore)
{
    OrbFrame frame;
    for (int k = 0; k < 12; ++k)
        frame.dots.push_back({40.0 + k * 1.5, 14.0 + k, 0.5, 3, 0.5, 1});
    const auto draw = [](const OrbFrame &f) {
        QImage image(QSize(120, 80), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.translate(2, 0);
        OrbPainter::paint(p, {f, PaintStyle{}});
        return image;
    };
    const QImage straight = draw(frame);
    // A copy that differs in its contact alone, so whatever changes in the picture comes from the
    // lens.
    OrbFrame leaning = frame;
    leaning.contact = OrbContact{1, 56, 10, 30, 2, 1, OrbLens{10, 3, 0.5, 1, 0.5, 20}};
    const QImage bent = draw(leaning);
    int differ = 0, farDiffer = 0;
    for (int j = 0; j < straight.height(); ++j)
        for (int i = 0; i < straight.width(); ++i)
            if (straight.pixel(i, j) != bent.pixel(i, j)) {
                ++differ;
                // Device pixels: the plane at 56 points, moved by 2, lies at 116.
                if (std::abs(i - 116) > 2 * 12 || std::abs(j - 40) > 2 * 10 + 1)
                    ++farDiffer;
            }
    EXPECT_GT(differ, 0);
    EXPECT_EQ(farDiffer, 0);
}
