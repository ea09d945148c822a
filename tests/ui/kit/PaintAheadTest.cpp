#include "support/TestSupport.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PaintAhead.h"

#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QVBoxLayout>
#include <QWidget>

using namespace qb;

namespace {

// A row of text outside Latin-1 (a fallback font's) and an icon, as a list
// row draws them; counts its paints and whether it was on screen for each.
class Row : public QWidget {
public:
    explicit Row(QWidget *parent) : QWidget(parent) { setMinimumSize(240, 40); }
    int paints = 0;
    int paintsWhileShown = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        if (isVisible())
            ++paintsWhileShown;
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setFont(kitFont(13, QFont::DemiBold));
        p.setPen(Qt::black);
        p.drawText(QPointF(36, 26), QStringLiteral("北京 Жёлтый ひらがな"));
        IconSet::paint(p, QRectF(8, 10, 20, 20), HugeIcon::archive, QColor(0x20, 0x60, 0xc0));
    }
};

struct Window {
    QWidget top;
    Row *first = nullptr;
    Row *second = nullptr;
    Window()
    {
        auto *layout = new QVBoxLayout(&top);
        first = new Row(&top);
        second = new Row(&top);
        layout->addWidget(first);
        layout->addWidget(second);
        top.resize(300, 120);
    }
};

} // namespace

// Every widget of a window not yet shown paints once, and the window stays
// hidden; the picture it then shows is the one a window shown at once shows.
TEST(PaintAheadTest, AWindowNotYetShownPaintsEachWidgetOnceAndLooksAsOneShownAtOnce)
{
    QPixmapCache::clear();
    Window ahead;
    paintAhead(&ahead.top);
    EXPECT_FALSE(ahead.top.isVisible());
    for (Row *row : {ahead.first, ahead.second}) {
        EXPECT_EQ(row->paints, 1);
        EXPECT_EQ(row->paintsWhileShown, 0);
    }
    ahead.top.show();
    const QImage shownAhead = ahead.top.grab().toImage();

    QPixmapCache::clear();
    Window plain;
    plain.top.show();
    const QImage shownPlain = plain.top.grab().toImage();
    ASSERT_FALSE(shownPlain.isNull());
    EXPECT_EQ(shownAhead, shownPlain);
}

// A window already on screen, or with no size, is left alone: nothing paints.
TEST(PaintAheadTest, AShownOrEmptyWindowIsNotPaintedAhead)
{
    Window shown;
    shown.top.show();
    const int before = shown.first->paints;
    paintAhead(&shown.top);
    EXPECT_EQ(shown.first->paints, before);

    Window empty;
    empty.top.resize(0, 0);
    paintAhead(&empty.top);
    EXPECT_EQ(empty.first->paints, 0);
    paintAhead(nullptr);
}
