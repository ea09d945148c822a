// Renders a conversation as a chat (with a bounce whose delivery report is
// added to its text), an attachment strip with photo tiles, sender badges
// and the action bar, light and dark, to <build>/gallery for people to look
// at; nothing is compared.

#include "StoreFixture.h"

#include "core/PaletteChoices.h"
#include "mail/settings/MailPreferences.h"
#include "mail/service/ReportText.h"
#include "support/Gallery.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Avatar.h"
#include "ui/reading/ChatLayout.h"
#include "ui/reading/MailHistory.h"
#include "ui/reading/MessageActionButtons.h"
#include "ui/reading/PhotoThumbnails.h"
#include "ui/kit/SenderBadge.h"
#include "ui/web/AttachmentDownloads.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// Site icons the sample has at hand.
class SampleFavicons : public Favicons {
public:
    // Keyed by bare domain, such as "northwind.example"; the lookup is exact, so a key with
    // another case or a leading "@" isn't found.
    QHash<QString, Favicon> given;
    std::optional<Favicon> icon(const QString &address) override
    {
        const auto it = given.constFind(address.section(u'@', -1));
        return it == given.constEnd() ? std::nullopt : std::optional(*it);
    }
};

// One row of the layout with what painting needs already looked up. For a day heading only the row
// is filled and the other fields stay empty.
struct Bubble {
    ChatLayout::Row row;
    QString sender;
    MailAddress address;
    QString text;
};

// The chat as the conversation view lays it out: day headings, bubbles with
// tails at the end of runs, names over others' runs, badges beside them.
class ChatSample : public QWidget {
public:
    QList<Bubble> rows;
    Favicons *favicons = nullptr;
    // The height comes from the rows, so they have to be filled before the page asks for its size.
    QSize sizeHint() const override { return QSize(520, heightFor()); }

protected:
    // Walks the rows with the same steps as paintEvent: 12 at the top, then each row's height and
    // gap, then 8 at the bottom. A step changed in one has to change in the other, or the last
    // bubbles are cut off or leave a gap.
    int heightFor() const
    {
        int y = 12;
        // The conditional covers the whole sum, so bubble() isn't asked of a day row. Another
        // person's bubble with text 34 high that both opens and closes a run takes 18 for the
        // name, 50 for the box and 10 below, 78 in all.
        for (const Bubble &b : rows)
            y += b.row.isDay() ? 34 : bubbleSize(b).height() + (b.row.bubble().closesRun ? 10 : 3)
                    + (!b.row.bubble().isMine && b.row.bubble().opensRun ? 18 : 0);
        return y + 8;
    }
    // Measures the text wrapped at 300 and adds the padding: 13 on the plain side, 19 + 6 on the
    // tail's side, 8 above and 8 below. Text of 200 by 34 gives a box of 238 by 50. The font has
    // to be the one paintEvent draws the text with, or the lines break elsewhere than measured.
    QSize bubbleSize(const Bubble &b) const
    {
        const QFontMetrics fm(kitFont(13));
        const QRect r = fm.boundingRect(QRect(0, 0, 300, 2000), Qt::TextWordWrap, b.text);
        return QSize(r.width() + 13 + 19 + 6, r.height() + 16);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme scheme = schemeOf(this);
        p.fillRect(rect(), palette().window());
        // The same start as in heightFor; from here each branch adds what heightFor counted for
        // that kind of row.
        int y = 12;
        for (const Bubble &b : rows) {
            if (b.row.isDay()) {
                p.setFont(kitFont(11, QFont::DemiBold));
                p.setPen(Palette::secondaryText.resolve(scheme));
                // The title is worked out against a fixed noon of 4 March 2026, in UTC and
                // English, so the headings for 2 and 3 March come out the same whatever day or
                // place the test runs in.
                p.drawText(QRect(0, y, width(), 24), Qt::AlignCenter,
                           ChatLayout::dayTitle(b.row.day(), Date::fromDateTime(QDateTime(QDate(2026, 3, 4), QTime(12, 0), QTimeZone::utc())),
                                                LaterCalendar{QTimeZone::utc(), QLocale(QLocale::English)}));
                y += 34;
                continue;
            }
            const auto &bubble = b.row.bubble();
            if (!bubble.isMine && bubble.opensRun) {
                p.setFont(kitFont(11));
                p.setPen(Palette::secondaryText.resolve(scheme));
                p.drawText(QRect(58, y, 300, 16), Qt::AlignLeft | Qt::AlignVCenter, b.sender);
                y += 18;
            }
            const QSize size = bubbleSize(b);
            // Own bubbles end 16 short of the right edge: one 238 wide in a width of 520 starts at
            // 266. Others start at 48, which leaves room for the badge from 12 to 40 and a gap of
            // 8.
            const int x = bubble.isMine ? width() - 16 - size.width() : 48;
            const QRectF box(x, y, size.width(), size.height());
            p.fillPath(ChatBubbleShape{bubble.isMine, bubble.closesRun}.path(box),
                       bubble.isMine ? ChatBubbleShape::mineFill() : ChatBubbleShape::otherFill(scheme == ColorScheme::dark));
            // Only the bubble that closes a run gets the badge, set so that its lower edge is
            // level with the bubble's.
            if (!bubble.isMine && bubble.closesRun)
                SenderBadge::paint(p, QRectF(12, y + size.height() - 28, 28, 28), b.address,
                                   {scheme, CardTint::white, false, favicons});
            p.setFont(kitFont(13));
            p.setPen(bubble.isMine ? QColor(Qt::white) : Palette::text.resolve(scheme));
            // The wider padding lies on the side of the tail: on the left for others, on the right
            // for own bubbles.
            const int left = bubble.isMine ? 13 : 19 + 6;
            // Taking off the 38 that bubbleSize added gives back the measured width, so the text
            // wraps into the same lines.
            p.drawText(QRect(x + left, y + 8, size.width() - 13 - 19 - 6, size.height() - 16), Qt::TextWordWrap, b.text);
            y += size.height() + (bubble.closesRun ? 10 : 3);
        }
    }
};

// The attachment strip: photo tiles and file chips.
class StripSample : public QWidget {
public:
    // Each image carries its device pixel ratio, which paintEvent relies on to get its size in
    // points.
    QList<QImage> tiles;
    QStringList files;
    QSize sizeHint() const override { return QSize(520, 112 + 24 + 44); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const ColorScheme scheme = schemeOf(this);
        p.fillRect(rect(), palette().window());
        int x = 16;
        for (const QImage &tile : tiles) {
            // Pixels divided by the image's ratio: 300 by 224 pixels at ratio 2 count as 150 by
            // 112 points.
            const QSizeF points = tile.deviceIndependentSize();
            const qreal width = PhotoThumbnails::tileWidth(points.width(), points.height(), 112);
            QPainterPath clip;
            clip.addRoundedRect(QRectF(x, 12, width, 112), 10, 10);
            // The clip is undone after each tile; otherwise the next tile and the chips would be
            // cut to this one's rounded shape.
            p.save();
            p.setClipPath(clip);
            // Scales the picture to cover the tile, not to fit inside it, then centres it so that
            // the clip trims both sides alike. If a picture of 280 by 112 points got a tile 200
            // wide, 40 would go on either side.
            const QSizeF fill = points.scaled(QSizeF(width, 112), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(x + (width - fill.width()) / 2, 12 + (112 - fill.height()) / 2, fill.width(), fill.height()), tile);
            p.restore();
            x += int(width) + 8;
        }
        x = 16;
        p.setFont(kitFont(12));
        for (const QString &file : files) {
            // The text's width plus 14 at each end. The radius of 15 is half the chip's height of
            // 30, which makes the ends round.
            const int w = QFontMetrics(p.font()).horizontalAdvance(file) + 28;
            const QRectF chip(x, 136, w, 30);
            p.setPen(Qt::NoPen);
            p.setBrush(Palette::pillFill.resolve(scheme));
            p.drawRoundedRect(chip, 15, 15);
            p.setPen(Palette::text.resolve(scheme));
            p.drawText(chip, Qt::AlignCenter, file);
            x += w + 8;
        }
    }
};

QImage photo(int width, int height, QColor a, QColor b)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(image.rect(), g);
    p.setBrush(QColor(255, 255, 255, 90));
    p.setPen(Qt::NoPen);
    // Both radii come from the width, so the disc stays round in any format: for 1600 by 1200 it
    // has a radius of 192 around (1120, 420).
    p.drawEllipse(QPointF(width * 0.7, height * 0.35), width * 0.12, width * 0.12);
    return image;
}

// A site's logo as sites draw theirs: the site's letter in white, on its
// colour or (a light logo, shown on a dark plate) on nothing.
QImage siteLogo(QColor colour, bool light, QChar letter)
{
    // A format with alpha, since a light logo keeps its ground transparent. The colour is used
    // only when `light` is false.
    QImage image(180, 180, QImage::Format_ARGB32_Premultiplied);
    image.fill(light ? QColor(Qt::transparent) : colour);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = p.font();
    // A size in pixels keeps the letter at 120 of the 180 whatever the screen's resolution.
    f.setPixelSize(120);
    f.setWeight(QFont::Black);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 180, 180), Qt::AlignCenter, QString(letter));
    return image;
}

} // namespace

// Runs each test once per appearance; the parameter is true for light and false for dark.
class ThreadsGalleryTest : public StoreTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        standardAccounts();
        // Comes after the base's SetUp because it uses prefs. The choices are reached through a
        // shared object, not one owned by the fixture, so they would outlast the test.
        PaletteChoices::current().update(*prefs, GetParam() ? ColorScheme::light : ColorScheme::dark);
    }
    void TearDown() override
    {
        // Puts the shared choices back to dark whichever appearance ran, and does so before the
        // base's TearDown because it still uses prefs.
        PaletteChoices::current().update(*prefs, ColorScheme::dark);
        StoreTest::TearDown();
    }
    // Keeps the two runs from writing their pictures over each other.
    QString suffix() const { return GetParam() ? "-light" : "-dark"; }
};

TEST_P(ThreadsGalleryTest, AConversationWithADeliveryReportPhotosBadgesAndTheActionBar)
{
    // The addresses that count as the user's own; "m3" and "m5" are sent from it.
    const QSet<QString> own{"a@example.com"};
    const auto at = [](int day, int hour, int minute) {
        return Date::fromDateTime(QDateTime(QDate(2026, 3, day), QTime(hour, minute), QTimeZone::utc()));
    };
    struct Sample {
        const char *id;
        Date date;
        MailAddress from;
        QString body;
    };
    const QString report = QStringLiteral(
        "Reporting-MTA: dns; mx.example.com\nFinal-Recipient: rfc822; jonas@weber.example\nAction: failed\n"
        "Status: 5.1.1\nDiagnostic-Code: smtp; 550 5.1.1 mailbox unknown");
    // Chosen to give the layout variety: two messages by one sender four minutes apart, an own
    // reply, a bounce from someone else a minute later, and two more on the next day.
    const QList<Sample> samples{
        {"m1", at(2, 9, 0), {"Maya Lindqvist", "maya@northwind.example"}, "Morning! The bridge drawings are in the shared folder."},
        {"m2", at(2, 9, 4), {"Maya Lindqvist", "maya@northwind.example"}, "Sheet 4 has the two joints we talked about."},
        {"m3", at(2, 9, 30), {"", "a@example.com"}, "Thanks, I'll look after lunch and send them on to Jonas."},
        {"m4", at(2, 9, 31), {"Mail Delivery System", "mailer-daemon@mx.example.com"},
         trimmedPartText(QStringLiteral("Your message to jonas@weber.example couldn't be delivered."), report)},
        {"m5", at(3, 8, 15), {"", "a@example.com"}, "Jonas's old address bounced — Maya, do you have his new one?"},
        {"m6", at(3, 8, 40), {"Maya Lindqvist", "maya@northwind.example"}, "He's at jonas@studio-weber.example now. Photos from the site below."},
    };
    QList<MailMessage> messages;
    for (const Sample &s : samples) {
        MailMessageFields f(QString::fromUtf8(s.id), "a");
        f.date = s.date;
        f.from = s.from;
        f.body = s.body;
        f.isBodyLoaded = true;
        messages.append(MailMessage(std::move(f)));
    }
    // The chat keeps a bare pointer to this. It is declared before the page, so it is destroyed
    // after the page and the chat in it.
    SampleFavicons favicons;
    favicons.given.insert("northwind.example", Favicon{siteLogo(QColor(20, 90, 160), false, u'N'), FaviconTone::mixed, FaviconFit::fills});

    auto chat = new ChatSample;
    chat->favicons = &favicons;
    for (const auto &row : ChatLayout::rows(messages, own, LaterCalendar{QTimeZone::utc(), QLocale(QLocale::English)})) {
        Bubble b{row, {}, {}, {}};
        if (!row.isDay()) {
            // The result is used without a check against end(), so each bubble's messageID has to
            // be the id of one of the messages passed to rows().
            const MailMessage &m = *std::find_if(messages.begin(), messages.end(),
                                                 [&](const MailMessage &x) { return x.id() == row.bubble().messageID; });
            // Falls back to the address when the sender has no name, as with the two own messages.
            b.sender = m->from->name.isEmpty() ? m->from->email : m->from->name;
            b.address = m->from;
            // Waits for the task here, so painting has plain text to work with; a task without a
            // value gives an empty bubble.
            b.text = runTask(ChatLayout::bubbleText(m)).value_or(QString());
        }
        chat->rows.append(b);
    }

    QTemporaryDir dir;
    auto strip = new StripSample;
    // A landscape, an upright and a very wide picture, so that tileWidth is tried on three
    // different shapes.
    const QList<QImage> photos{photo(1600, 1200, QColor(70, 130, 180), QColor(200, 220, 240)),
                               photo(900, 1200, QColor(60, 120, 60), QColor(220, 200, 120)),
                               photo(2400, 1000, QColor(180, 90, 40), QColor(250, 210, 150))};
    for (int i = 0; i < photos.size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("site-%1.jpg").arg(i));
        // The thumbnailer takes a path, so each picture goes through a real JPEG file. The folder
        // goes away with `dir`; the strip keeps only the images.
        ASSERT_TRUE(QImageWriter(path, "jpeg").write(photos[i]));
        auto tile = PhotoThumbnails::makeThumbnail(path, 112, 2);
        ASSERT_TRUE(tile);
        // Without the ratio the strip would take pixels for points: a tile 224 pixels high has to
        // count as 112.
        tile->setDevicePixelRatio(2);
        strip->tiles.append(*tile);
    }
    strip->files = {AttachmentDownloads::fileNameWithExtension({"4", "Bridge drawings rev C", "application/pdf", {}, {}}),
                    AttachmentDownloads::fileNameWithExtension({"5", "site notes", "text/plain", {}, {}})};

    // The message has to be in the store before the next line, which looks it up as "a/INBOX|1"
    // and dereferences the result.
    put({makeMessage("a/INBOX", 1, "a")});
    QuickReplyButtonsModel model(*store, *prefs, *store->message("a/INBOX|1"));
    auto badges = new QWidget;
    auto badgeRow = new QHBoxLayout(badges);
    badgeRow->setContentsMargins(16, 8, 16, 8);
    SampleFavicons plates;
    plates.given.insert("white.example", Favicon{siteLogo(Qt::white, true, u'W'), FaviconTone::light, FaviconFit::inset});
    plates.given.insert("blue.example", Favicon{siteLogo(QColor(20, 90, 160), false, u'B'), FaviconTone::mixed, FaviconFit::fills});
    const ColorScheme scheme = GetParam() ? ColorScheme::light : ColorScheme::dark;
    // The first two domains have an icon in `plates` and the last two have none, so both kinds of
    // badge are shown. The test on the first letter gives a name to Ada's address alone.
    for (const char *email : {"news@white.example", "hello@blue.example", "ada@lovelace.example", "zed@q.example"})
        badgeRow->addWidget(new SenderBadgeView(MailAddress(email[0] == 'a' ? "Ada Lovelace" : "", email), 40,
                                                {scheme, CardTint::white, false, &plates}));
    badgeRow->addWidget(new SenderBadgeView(MailAddress("", "drawn@q.example"), 40, {scheme, CardTint::white, true, nullptr}));
    badgeRow->addStretch();

    // Declared after the icon tables and the model its children point to, so it is destroyed
    // before them.
    QWidget page;
    page.setPalette(galleryPalette(GetParam()));
    page.setAutoFillBackground(true);
    auto layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(0);
    layout->addWidget(chat);
    layout->addWidget(strip);
    layout->addWidget(badges);
    layout->addWidget(new QuickReplyButtons(&model), 0, Qt::AlignHCenter);
    // The hint is taken once all parts are in the layout; 520 is the width both samples ask for.
    page.resize(520, page.sizeHint().height());
    page.show();
    // The picture is taken only after the window is exposed and the posted events have run;
    // earlier, the children might not have their final places.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(waitPastPostedEvents()); // laid out
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&page, "threads-conversation" + suffix())));
}

TEST_P(ThreadsGalleryTest, TheMailHistorySection)
{
    MailHistorySection section(store->history(), *prefs);
    section.setPalette(galleryPalette(GetParam()));
    section.setAutoFillBackground(true);
    // The section's height depends on its width, so it is asked for at the same 480 it is given.
    section.resize(480, section.layout()->heightForWidth(480));
    section.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&section, "threads-mail-history" + suffix())));
}

INSTANTIATE_TEST_SUITE_P(Appearances, ThreadsGalleryTest, ::testing::Bool());
