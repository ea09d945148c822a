#include "ui/list/MessageRowDelegate.h"

#include "core/PaletteChoices.h"
#include "mail/model/LaterDates.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/NotionistAvatar.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"
#include "ui/list/MessageTableModel.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QTextLayout>
#include <QPainterPath>
#include <cmath>

namespace qb {

namespace {

QColor starColour()
{
    return QColor::fromRgbF(0.961f, 0.620f, 0.043f);
}

QColor tintColour(MailLabel::Tint tint, const QWidget *w)
{
    // The same tint has a light and a dark variant, so the colour depends on the scheme of the
    // widget being painted.
    const TintColor c = MailLabel::color(tint, schemeOf(w) == ColorScheme::dark ? Appearance::dark : Appearance::light);
    return QColor(c.red, c.green, c.blue);
}

QColor withAlpha(QColor c, qreal a)
{
    // Multiplies the alpha the colour already has rather than replacing it: a colour at 0.5 asked
    // for 0.14 ends at 0.07.
    c.setAlphaF(float(c.alphaF() * a));
    return c;
}

// The colours and text scale for one painting pass, resolved afresh each time so that a change of
// scheme, accent or text size shows at the next paint.
struct Looks {
    qreal scale;
    // Members are initialised in the order declared here, and emphasis is built from text and
    // accent, so both have to stay ahead of it.
    QColor text, secondary, muted, hairline, badgeFill, badgeText, accent, emphasis, hoverFill, selectionFill, divider;
    explicit Looks(const QWidget *w)
        : scale(AppTextSize::current().scale()), text(Palette::text.resolve(w)),
          secondary(Palette::secondaryText.resolve(w)), muted(Palette::tertiaryText.resolve(w)),
          hairline(Palette::line.resolve(w)), badgeFill(Palette::pillFill.resolve(w)),
          badgeText(Palette::pillText.resolve(w)), accent(ChoiceColors::accentColor()),
          emphasis(PaletteChoices::current().accent() == AccentChoice::blue ? text : accent),
          hoverFill(Palette::hoverFill.resolve(w)), selectionFill(Palette::tableSelection.resolve(w)),
          divider(Palette::border.resolve(w))
    {
    }
};

// Side of the avatar square, not multiplied by the text scale. prepareAvatars, geometry and
// paintRow all take it from here, so faces are prepared at the very size they are drawn.
int avatarSide(ListAvatarSize size, bool oneLine)
{
    switch (size) {
    case ListAvatarSize::small: return oneLine ? 16 : 20;
    case ListAvatarSize::medium: return oneLine ? 20 : 24;
    case ListAvatarSize::large: return oneLine ? 26 : 32;
    }
    // Reached only by a value outside the enum; it matches the medium size of a two-line row.
    return 24;
}

QString subjectText(const MailMessage &m)
{
    return m->subject.isEmpty() ? QCoreApplication::translate("MessageRow", "(No Subject)") : m->subject;
}

// Used both to measure the date in endMarks and to draw it in paintRow, so that the reserved width
// fits the words. A "later" date takes the place of the message's own date.
QString dateText(const MessageListItem &item)
{
    if (item.later)
        return LaterDates::title(*item.later, Date::now(), LaterCalendar());
    return listDateText(item.message->date);
}

// The code comes first, then the link, and either may be absent. The position in this list is the
// index hitTest reports for a pill, so with a link alone the link is index 0.
QStringList pillTexts(const store::LoginCode &code)
{
    QStringList out;
    if (code.code)
        out << *code.code;
    if (code.link)
        out << (code.confirms ? QCoreApplication::translate("MessageRow", "Confirm")
                              : QCoreApplication::translate("MessageRow", "Sign In"));
    return out;
}

// The marks at the end of line one (two-line) or of the row (one-line),
// right to left: date, attachment, star, pin, pills (one-line only).
struct EndMarks {
    // A mark that is not shown keeps a null rectangle, which the callers test with isEmpty().
    QRect date, attachment, star, pin;
    QList<QRect> pills;
    int left = 0;   // where the marks begin
};

// Packs the marks leftwards from `right`. With spacing 8, scale 1, right at 400 and a date 40
// wide, the date starts at 360, the attachment at 340 and the star at 320; without an attachment
// the star moves up to 340. Of the looks only the scale is read.
EndMarks endMarks(const MessageListItem &item, int right, int centreY, const Looks &l, int spacing)
{
    EndMarks e;
    // Has to be the same font that drawEnd picks in paintRow, or the date would be cut or leave a
    // gap.
    const QFont dateFont = kitFont(12, item.message->isUnread && item.isOneLine ? QFont::DemiBold : QFont::Normal);
    const QFontMetrics fm(dateFont);
    int w = fm.horizontalAdvance(dateText(item));
    // Room for the small clock that drawEnd puts before the date: its side of 11 scaled, and a gap
    // of 3. One-line rows draw no clock.
    if (item.later && !item.isOneLine)
        w += int(std::lround(11 * l.scale)) + 3;
    const int mark = int(std::lround(12 * l.scale));
    int x = right - w;
    e.date = QRect(x, centreY - fm.height() / 2, w, fm.height());
    const auto place = [&](QRect &r, bool shown) {
        if (!shown)
            return;
        // x moves only for marks that are shown, so absent ones leave no hole.
        x -= spacing + mark;
        r = QRect(x, centreY - mark / 2, mark, mark);
    };
    place(e.attachment, item.message->hasAttachments);
    place(e.star, item.message->isFlagged);
    place(e.pin, item.isPinned);
    if (item.isOneLine && item.loginCode) {
        const QFontMetrics pf(kitFont(10, QFont::DemiBold));
        const QStringList texts = pillTexts(*item.loginCode);
        // Walks the texts backwards because x runs to the left, and prepends each rectangle, so
        // pills[i] still belongs to pillTexts()[i].
        for (auto it = texts.crbegin(); it != texts.crend(); ++it) {
            const int pw = pf.horizontalAdvance(*it) + 12;
            x -= spacing + pw;
            e.pills.prepend(QRect(x, centreY - (pf.height() + 4) / 2, pw, pf.height() + 4));
        }
    }
    e.left = x;
    return e;
}

void capsule(QPainter &p, const QRectF &r, const QColor &fill)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // A radius of half the height rounds the ends fully.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

// Draws chips (smart chip, labels, Gmail labels) from `x` on a line centred at `cy`; returns the next x.
int paintChips(QPainter &p, const MessageListItem &item, int x, int cy, int limitX, const Looks &l, const QWidget *w)
{
    const QFont f = kitFont(10, QFont::Medium);
    const QFontMetrics fm(f);
    const int h = fm.height() + 2;
    // Advances the outer x as it draws. A chip that would pass limitX is left out whole and x
    // stays put, so a shorter one after it may still fit.
    const auto chip = [&](const QString &text, const QColor &tint, const QString &icon) {
        const int iconSide = icon.isEmpty() ? 0 : int(std::lround(10 * l.scale));
        // Text plus 5 of padding on each side, and with an icon its side plus a gap of 3. Text 40
        // wide with a 10 icon makes a chip of 63.
        const int cw = fm.horizontalAdvance(text) + 10 + (iconSide ? iconSide + 3 : 0);
        if (x + cw > limitX)
            return;
        const QRectF r(x, cy - h / 2.0, cw, h);
        capsule(p, r, withAlpha(tint, 0.14));
        int tx = x + 5;
        if (iconSide) {
            IconSet::paint(p, QRectF(tx, cy - iconSide / 2.0, iconSide, iconSide), icon, tint);
            tx += iconSide + 3;
        }
        p.setPen(tint);
        p.setFont(f);
        p.drawText(QRect(tx, int(r.top()), cw, h), Qt::AlignVCenter | Qt::AlignLeft, text);
        x += cw + 6;
    };
    if (item.chip) {
        QColor tint = l.secondary;
        switch (item.chip->tint()) {
        case SmartChip::Tint::secondaryText: tint = l.secondary; break;
        case SmartChip::Tint::noReply: tint = SmartChip::noReplyColor(); break;
        case SmartChip::Tint::accent: tint = l.accent; break;
        case SmartChip::Tint::danger: tint = Palette::danger(); break;
        }
        chip(item.chip->text(), tint, item.chip->icon());
    }
    // At most two labels, so that the subject keeps some room. Only the part after the last slash
    // is shown: "Work/Clients" becomes "Clients".
    for (qsizetype i = 0; i < std::min<qsizetype>(2, item.labels.size()); ++i)
        chip(item.labels[i].name.section(QLatin1Char('/'), -1), tintColour(item.labels[i].tint, w), {});
    for (qsizetype i = 0; i < std::min<qsizetype>(2, item.gmailLabels.size()); ++i) {
        const MailFolder &g = item.gmailLabels[i];
        // A folder without a tint of its own falls back to gray.
        const auto tint = item.gmailTints.value(g.id(), MailLabel::Tint::gray);
        chip(g.title(), tintColour(tint, w), {});
    }
    return x;
}

} // namespace

MessageRowDelegate::MessageRowDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QSize MessageRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // The view asks every row's height when it lays out: read it from the
    // table itself rather than through a QVariant per row.
    if (const auto *table = qobject_cast<const MessageTableModel *>(index.model()))
        return QSize(1, table->height(index.row()));
    // For a model that is not the table itself, the height comes through the role; a value that
    // holds no number gives 0.
    return QSize(1, index.data(MessageTableModel::HeightRole).toInt());
}

// The rectangles of one row, in the coordinates of `rect`. Painting and hit testing have to pass
// the same `hovered`, since the strip can move the row's text and, on two-line rows, its login
// pills.
RowGeometry MessageRowDelegate::geometry(const QRect &rect, const MessageListItem &item, bool hovered) const
{
    RowGeometry g;
    const int inset = item.heading ? MessageListItem::headingHeight : 0;
    g.heading = inset ? QRect(rect.left(), rect.top(), rect.width(), inset) : QRect();
    // Everything below works from the content, so a date heading above the row takes no hover
    // fill, marks or buttons.
    g.content = rect.adjusted(0, inset, 0, 0);
    // The strip lies over the avatar; without one it would hide the first
    // letters of every line, so the row moves over.
    const bool strip = hovered && !hoverItems.isEmpty() && g.content.height() >= 56;
    // The row's own left margin of 16 is taken off the shift, so its first element, the unread
    // dot, begins right at the strip's edge. Only the left side moves; the marks at the right stay
    // in place.
    g.row = strip && !item.showsAvatar ? g.content.adjusted(stripWidth - 16, 0, 0, 0) : g.content;
    // No widget is at hand, and none is needed: endMarks reads nothing but the scale, which comes
    // from the app's text size.
    const Looks l(nullptr);
    int marksLeft = g.content.right();
    if (item.isOneLine) {
        // Keeps clear the 24-wide "more" icon, the 6 beyond it and a gap of 10. paintRow computes
        // the same edge with the same spacing, so the star is clicked where it is drawn.
        const int right = g.content.right() - 6 - 24 - 10;
        const EndMarks e = endMarks(item, right, g.content.center().y(), l, 10);
        marksLeft = e.left;
        // Three more on each side make the star easier to hit: 12 wide becomes 18 at scale 1.
        g.star = e.star.isEmpty() ? QRect() : e.star.adjusted(-3, -3, 3, 3);
        g.loginPills = e.pills;
    } else {
        const QFontMetrics fm(kitFont(13, QFont::Bold));
        const int lineCentre = g.content.top() + 9 + fm.height() / 2;
        const EndMarks e = endMarks(item, g.content.right() - 16, lineCentre, l, 8);
        g.star = e.star.isEmpty() ? QRect() : e.star.adjusted(-3, -3, 3, 3);
        if (item.loginCode) {
            const QFontMetrics pf(kitFont(10, QFont::DemiBold));
            // Repeats the text's left edge from paintRow: margin 16, then either the avatar and
            // 10, or the dot's 8 and 6.
            int x = g.row.left() + 16 + (item.showsAvatar ? avatarSide(item.avatarSize, false) + 10 : 8 + 6);
            const int ph = pf.height() + 4;
            // Measured up from the bottom, so the pills do not depend on how many lines of text
            // stand above them.
            const int y = g.content.bottom() - 6 - ph;
            for (const QString &t : pillTexts(*item.loginCode)) {
                const int pw = pf.horizontalAdvance(t) + 12;
                g.loginPills.append(QRect(x, y, pw, ph));
                x += pw + 6;
            }
        }
    }
    if (hovered && !hoverItems.isEmpty()) {
        const int h = g.content.height();
        const int n = int(hoverItems.size());
        if (strip) {
            g.strip = true;
            g.hoverArea = QRect(g.content.left(), g.content.top(), stripWidth, h);
            // Buttons are square, at most 30, and leave 1 free in their slice: three in a height
            // of 64 are 20 each.
            const int side = std::min(h / std::max(n, 1) - 1, 30);
            for (int i = 0; i < n; ++i) {
                // Multiplying before dividing spreads the remainder, so the slices fill the height
                // exactly: 64 over three starts at 0, 21 and 42, with heights 21, 21 and 22.
                const int sliceTop = g.content.top() + i * h / n;
                const int sliceH = (i + 1) * h / n - i * h / n;
                g.hoverButtons.append(QRect(g.content.left() + (stripWidth - side) / 2, sliceTop + (sliceH - side) / 2, side, side));
            }
        } else {
            // Rows lower than 44 get a smaller bar: buttons 23 by 28 instead of 30 by 36. Three of
            // them with the end padding make a bar 75 wide instead of 98.
            const qreal s = h < 44 ? 0.78 : 1.0;
            const int bh = int(std::lround(36 * s));
            const int bw = int(std::lround(30 * s));
            const int w = n * bw + int(std::lround(8 * s));
            // QRect::right() is the last pixel inside, hence the 1 to reach the true edge. The bar
            // stops 10 short of the area reserved for "more".
            const int x = g.content.right() + 1 - w - 10 - moreWidth;
            const int y = int(std::lround(g.content.center().y() - bh * 0.5));
            g.hoverArea = QRect(x, y, w, bh);
            // On one line the buttons stand in for the date and marks:
            // they go whole rather than half of the time showing beside.
            if (item.isOneLine && marksLeft - 6 < x)
                g.covered = QRect(marksLeft - 6, g.content.top(), g.content.right() - 6 - 24 - (marksLeft - 6), g.content.height());
            for (int i = 0; i < n; ++i)
                g.hoverButtons.append(QRect(x + int(std::lround(4 * s)) + i * bw, y, bw, bh));
        }
    }
    return g;
}

// Returns the kind of target and, for buttons and pills, its index; the other kinds carry -1. A
// point on nothing gives a default Hit.
MessageRowDelegate::Hit MessageRowDelegate::hitTest(const QRect &rect, const MessageListItem &item, bool hovered,
                                                    const QPoint &point) const
{
    const RowGeometry g = geometry(rect, item, hovered);
    // Asked first because the buttons are painted over the row, so where they overlap a star or
    // pill the button wins.
    for (int i = 0; i < g.hoverButtons.size(); ++i)
        if (g.hoverButtons[i].contains(point))
            return {HitKind::hoverButton, i};
    if (!g.star.isEmpty() && g.star.contains(point))
        return {HitKind::star, -1};
    for (int i = 0; i < g.loginPills.size(); ++i)
        if (g.loginPills[i].contains(point))
            return {HitKind::loginCode, i};
    // The zone spans the full height of the content at the right edge, wider than the icon itself,
    // but not the date heading. A moreWidth of 0 turns it off.
    if (moreWidth > 0 && point.x() >= rect.right() + 1 - moreWidth && g.content.contains(point))
        return {HitKind::more, -1};
    return {};
}

void MessageRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    ++m_paints;
    const auto *model = qobject_cast<const MessageTableModel *>(index.model());
    QPainter &p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Has to come before item(): a row that is not a message is painted as the footer. This early
    // way out needs its own restore() to match the save() above.
    if (!model || !model->isMessageRow(index.row())) {
        paintFooter(p, option.rect, option.widget);
        p.restore();
        return;
    }
    const MessageListItem &item = model->item(index.row());
    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = index.row() == hoveredRow;
    const RowGeometry g = geometry(option.rect, item, hovered);
    const Looks l(option.widget);
    // Fills leave the date heading out.
    if (selected)
        p.fillRect(g.content, l.selectionFill);
    else if (hovered)
        p.fillRect(g.content, l.hoverFill);
    if (item.heading) {
        p.setPen(l.secondary);
        p.setFont(kitFont(11, QFont::DemiBold));
        p.drawText(g.heading.adjusted(16, 8, -16, 0), Qt::AlignLeft | Qt::AlignVCenter, title(*item.heading));
    }
    // The background was filled over the whole content, but the row is drawn in g.row, which may
    // start further right to make way for the strip.
    paintRow(p, g.row, item, option.widget);
    // Last, since the buttons lie on top of the row's text and marks.
    if (hovered && !hoverItems.isEmpty())
        paintHover(p, g, selected, option.widget);
    p.restore();
}

void MessageRowDelegate::paintFooter(QPainter &p, const QRect &rect, const QWidget *widget) const
{
    const Looks l(widget);
    if (loadingOlder) {
        const qreal side = 16;
        const QImage spinner = SpinnerPicture::picture(l.secondary, side, widget ? widget->devicePixelRatioF() : 1.0);
        // The image is in device pixels; dividing by its ratio gives the size to draw, so 32
        // pixels at a ratio of 2 cover 16 units and stay sharp.
        const QSizeF size = spinner.size() / spinner.devicePixelRatio();
        p.drawImage(QRectF(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2, size.width(),
                           size.height()),
                    spinner);
        return;
    }
    p.setPen(l.secondary);
    p.setFont(kitFont(12));
    p.drawText(rect, Qt::AlignCenter, QCoreApplication::translate("MessageRow", "Load Older Messages"));
}

// Collects the senders by avatar side, so that each size is asked for in one batch. Without a
// widget there is no pixel ratio to prepare for, and nothing is done.
void MessageRowDelegate::prepareAvatars(const QList<MessageListItem> &items, const QWidget *widget) const
{
    if (!widget)
        return;
    QMap<int, QStringList> bySide;
    for (const MessageListItem &item : items)
        if (item.showsAvatar && !(item.groupIcon && !item.isOneLine))
            bySide[avatarSide(item.avatarSize, item.isOneLine)].append(item.message->from->email);
    for (auto it = bySide.begin(); it != bySide.end(); ++it)
        NotionistAvatar::prepareFaces(it.value(), QSize(it.key(), it.key()), widget->devicePixelRatioF(), widget);
}

void MessageRowDelegate::prepareFonts(const QList<MessageListItem> &items) const
{
    // Each character not seen yet in a font, once: those outside Latin-1
    // most likely need a fallback font, found through fontconfig and loaded
    // the first time any text asks for it. Each text in the font its row
    // draws it in.
    enum Look { plain, bold, demiBold, small };
    // Indexed by Look, as is the fonts array below, so the enum and both arrays have to keep one
    // order.
    QString fresh[4];
    const auto take = [&](const QString &text, Look look) {
        // Goes by whole code points rather than UTF-16 units, so an emoji outside the basic plane
        // counts as one character and is not split into surrogates.
        for (const char32_t c : QStringView(text).toUcs4()) {
            // The look is part of the key because bold and plain may need different fallback fonts
            // for the same character.
            if (c < 0x100 || m_fontChars.contains(std::pair(c, int(look))))
                continue;
            m_fontChars.insert(std::pair(c, int(look)));
            fresh[look].append(QString::fromUcs4(&c, 1));
        }
    };
    for (const MessageListItem &item : items) {
        const bool unread = item.message->isUnread;
        take(item.shownName(), unread ? bold : plain);
        take(item.message->subject, unread ? demiBold : plain);
        take(item.message->displaySnippet(), small);
    }
    const QFont fonts[4] = {kitFont(13), kitFont(13, QFont::Bold), kitFont(13, QFont::DemiBold), kitFont(12)};
    for (int look = 0; look < 4; ++look) {
        if (fresh[look].isEmpty())
            continue;
        // Nothing of this is drawn and no width is set: the layout is made only so that the fonts
        // for these characters get looked up now.
        QTextLayout layout(fresh[look], fonts[look]);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
    }
}

// Draws one row into `r`, the row rectangle without its date heading. The one-line form returns
// early; the rest is the form with two lines and more.
void MessageRowDelegate::paintRow(QPainter &p, const QRect &r, const MessageListItem &item, const QWidget *widget) const
{
    const Looks l(widget);
    const MailMessage &m = item.message;
    const bool unread = m->isUnread;
    // The tint is nearly transparent, so a selection or hover fill painted before it still shows
    // through. The unread dot is drawn further down whichever look is set.
    if (unread && item.unreadLook != UnreadLook::dot) {
        p.fillRect(r, withAlpha(l.accent, 0.07));
        if (item.unreadLook == UnreadLook::highlighted)
            p.fillRect(QRect(r.left(), r.top(), 3, r.height()), item.bar ? tintColour(*item.bar, widget) : l.accent);
    }
    // Drawn after the tint so that the line keeps its own colour on unread rows.
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), l.hairline);

    const QFont senderFont = kitFont(13, unread ? QFont::Bold : QFont::Normal);
    const QFont subjectFont = kitFont(13, unread ? QFont::DemiBold : QFont::Normal);
    const QFontMetrics sfm(senderFont);
    const auto drawAvatar = [&](const QRect &box) {
        if (item.groupIcon && !item.isOneLine) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(l.accent, 0.13));
            p.drawEllipse(box);
            // The glyph takes 13/24 of the circle, times the text scale: 13 in a circle of 24.
            const qreal glyph = box.width() * 13.0 / 24.0 * l.scale;
            // Only reached with a group icon set, so reading the optional here is sound.
            IconSet::paint(p, QRectF(box.center().x() + 0.5 - glyph / 2, box.center().y() + 0.5 - glyph / 2, glyph, glyph),
                           *item.groupIcon, l.accent);
        } else if (p.transform().type() <= QTransform::TxTranslate) {
            // A picture already at the row's size, drawn pixel for pixel: no
            // paint of a row scales an image (which Qt's raster engine may
            // split over Qt's global pool and wait for). One not made yet is
            // made on a worker and the row drawn again then: until that, its
            // ground stands in for it.
            const QPixmap face = NotionistAvatar::readyFace(m->from->email, box.size(),
                                                            p.device() ? p.device()->devicePixelRatioF() : 1.0, widget);
            if (face.isNull()) {
                NotionistAvatar::paintPlaceholder(p, box, m->from->email, widget);
                m_placeholders = true;
            } else {
                p.drawPixmap(box.topLeft(), face);
            }
        } else {
            // Under a scaled or rotated painter a ready picture would not match pixel for pixel,
            // so the face is painted through the general path.
            NotionistAvatar::paint(p, box, m->from->email, widget);
        }
        if (item.ring) {
            p.setPen(QPen(tintColour(*item.ring, widget), 2));
            p.setBrush(Qt::NoBrush);
            // Set 2.5 outside the box with a pen 2 wide, so the ring leaves a narrow gap around
            // the avatar.
            p.drawEllipse(QRectF(box).adjusted(-2.5, -2.5, 2.5, 2.5));
        }
    };
    const auto drawDot = [&](QPointF centre, qreal side) {
        p.setPen(Qt::NoPen);
        p.setBrush(l.accent);
        p.drawEllipse(centre, side / 2, side / 2);
    };
    const auto drawBadge = [&](int x, int cy) {
        const bool group = item.groupIcon.has_value();
        // A group shows its count from 1 up, an ordinary row only from 2, as a lone message needs
        // no number.
        if (!(group ? item.count >= 1 : item.count >= 2))
            return x;
        const QFont f = kitFont(10, QFont::DemiBold);
        const QFontMetrics fm(f);
        const QString text = QLocale().toString(item.count);
        const QRectF b(x, cy - (fm.height() + 2) / 2.0, fm.horizontalAdvance(text) + 10, fm.height() + 2);
        capsule(p, b, group ? l.accent : l.badgeFill);
        p.setPen(group ? QColor(Qt::white) : l.badgeText);
        p.setFont(f);
        p.drawText(b, Qt::AlignCenter, text);
        return int(b.right()) + 1;
    };
    const auto drawEnd = [&](const EndMarks &e, int cy) {
        const int mark = e.attachment.isEmpty() ? e.star.width() : e.attachment.width();
        Q_UNUSED(mark);
        if (!e.pin.isEmpty())
            IconSet::paint(p, e.pin, QStringLiteral("pin"), l.muted);
        if (!e.star.isEmpty())
            IconSet::paint(p, e.star, QStringLiteral("star-filled"), starColour());
        if (!e.attachment.isEmpty())
            IconSet::paint(p, e.attachment, QStringLiteral("attachment-02"), l.muted);
        const QFont dateFont = kitFont(12, unread && item.isOneLine ? QFont::DemiBold : QFont::Normal);
        p.setFont(dateFont);
        QRect date = e.date;
        if (item.later) {
            if (!item.isOneLine) {
                const int clock = int(std::lround(11 * l.scale));
                IconSet::paint(p, QRectF(date.left(), cy - clock / 2.0, clock, clock), QStringLiteral("clock-01"), l.accent);
                // Moves the text past the clock by the same amount endMarks added to the width, so
                // it still ends at the right edge.
                date.setLeft(date.left() + clock + 3);
            }
            p.setPen(l.accent);
        } else {
            p.setPen(l.muted);
        }
        p.drawText(date, Qt::AlignVCenter | Qt::AlignLeft, dateText(item));
        const QFont pf = kitFont(10, QFont::DemiBold);
        for (int i = 0; i < e.pills.size() && item.loginCode; ++i) {
            capsule(p, e.pills[i], withAlpha(l.accent, 0.14));
            p.setPen(l.accent);
            p.setFont(pf);
            p.drawText(e.pills[i], Qt::AlignCenter, pillTexts(*item.loginCode).value(i));
        }
    };

    if (item.isOneLine) {
        const int cy = r.center().y();
        int x = r.left() + 16;
        if (item.showsAvatar) {
            const int side = avatarSide(item.avatarSize, true);
            drawAvatar(QRect(x, cy - side / 2, side, side));
            x += side + 10;
        } else {
            if (unread)
                drawDot(QPointF(x + 4, cy), 8);
            x += 8 + 10;
        }
        // The sender column, 190 points, narrower in a narrow list so that
        // the subject keeps room to be read.
        const int columnEnd = x + std::clamp(int(r.width() * 0.3), 110, 190);
        int sx = x;
        // With an avatar the dot stands before the name; without one it has already taken the
        // avatar's place.
        if (item.showsAvatar && unread) {
            drawDot(QPointF(sx + 3.5, cy), 7);
            sx += 7 - 1 + 6;
        }
        p.setFont(senderFont);
        p.setPen(l.emphasis);
        const int badgeRoom = 40;
        // The name gives up 40 so that the count badge, drawn 6 after it, has room within the
        // column.
        const QString name = sfm.elidedText(item.shownName(), Qt::ElideRight, columnEnd - sx - badgeRoom);
        p.drawText(QRect(sx, cy - sfm.height() / 2, columnEnd - sx, sfm.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
        drawBadge(sx + sfm.horizontalAdvance(name) + 6, cy);
        x = columnEnd + 10;
        const int right = r.right() - 6 - 24 - 10;
        const EndMarks e = endMarks(item, right, cy, l, 10);
        // Chips stop 18 before the end marks. The x returned is where the subject starts, so the
        // chips have to be drawn first.
        x = paintChips(p, item, x, cy, e.left - 18, l, widget);
        // Subject and preview as one line.
        const int room = e.left - 8 - x;
        // In a very narrow list chips and marks can use up the line; the subject and preview are
        // then left out.
        if (room > 0) {
            const QString subject = subjectText(m);
            const QString snippet = m->displaySnippet();
            p.setFont(subjectFont);
            p.setPen(m->subject.isEmpty() ? l.secondary : l.emphasis);
            const QFontMetrics subm(subjectFont);
            const QString shown = subm.elidedText(subject, Qt::ElideRight, room);
            p.drawText(QRect(x, cy - subm.height() / 2, room, subm.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
            const int used = subm.horizontalAdvance(shown);
            // The preview gets only what the subject leaves over. An elided subject that fills the
            // room leaves no preview at all.
            if (!snippet.isEmpty() && used < room) {
                const QFont pf = kitFont(13);
                const QFontMetrics pm(pf);
                p.setFont(pf);
                p.setPen(l.secondary);
                // simplified() turns line breaks and runs of spaces into single spaces, which
                // keeps the preview on one line.
                const QString rest = pm.elidedText(QStringLiteral("  –  ") + snippet.simplified(), Qt::ElideRight, room - used);
                p.drawText(QRect(x + used, cy - pm.height() / 2, room - used, pm.height()), Qt::AlignVCenter | Qt::AlignLeft, rest);
            }
        }
        drawEnd(e, cy);
        const int more = int(std::lround(15 * l.scale));
        IconSet::paint(p, QRectF(r.right() - 6 - 24 + (24 - more) / 2.0, cy - more / 2.0, more, more),
                       QStringLiteral("more-horizontal"), l.muted);
        return;
    }

    // Two lines and more.
    const int top = r.top() + 9;
    int x = r.left() + 16;
    if (item.showsAvatar) {
        const int side = avatarSide(item.avatarSize, false);
        drawAvatar(QRect(x, top + 1, side, side));
        x += side + 10;
    } else {
        if (unread)
            drawDot(QPointF(x + 4, top + 5 + 4), 8);
        x += 8 + 6;
    }
    const int right = r.right() - 16;
    const int line1 = top + sfm.height() / 2;
    // The same edge and spacing as the two-line case of geometry, which places the star's click
    // area.
    const EndMarks e = endMarks(item, right, line1, l, 8);
    int sx = x;
    if (item.showsAvatar && unread) {
        drawDot(QPointF(sx + 3.5, line1 + 1), 7);
        sx += 7 + 5;
    }
    p.setFont(senderFont);
    p.setPen(l.emphasis);
    // Keeps 8 before the marks and 40 for the badge; the floor of 0 stops the width going negative
    // in a narrow list.
    const QString name = sfm.elidedText(item.shownName(), Qt::ElideRight, std::max(0, e.left - 8 - sx - 40));
    p.drawText(QRect(sx, top, e.left - sx, sfm.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
    drawBadge(sx + sfm.horizontalAdvance(name) + 8, line1);
    drawEnd(e, line1);

    int y = top + sfm.height() + 3;
    const QFontMetrics subm(subjectFont);
    const int line2 = y + subm.height() / 2;
    // Chips end at least 40 before the right edge, and the last adds a gap of 6, so the subject
    // keeps at least 34 after them.
    const int cx = paintChips(p, item, x, line2, right - 40, l, widget);
    p.setFont(subjectFont);
    p.setPen(m->subject.isEmpty() ? l.secondary : l.emphasis);
    p.drawText(QRect(cx, y, right - cx, subm.height()), Qt::AlignVCenter | Qt::AlignLeft,
               subm.elidedText(subjectText(m), Qt::ElideRight, std::max(0, right - cx)));
    y += subm.height() + 3;
    // Other densities skip the preview, and y then stays put, so the account name moves up into
    // its place.
    if (item.density == ListDensity::standard) {
        const QFont pf = kitFont(12);
        const QFontMetrics pm(pf);
        p.setFont(pf);
        p.setPen(l.secondary);
        p.drawText(QRect(x, y, right - x, pm.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   pm.elidedText(m->displaySnippet().simplified(), Qt::ElideRight, right - x));
        y += pm.height() + 3;
    }
    if (item.accountName) {
        const QFont af = kitFont(10, QFont::Medium);
        const QFontMetrics am(af);
        p.setFont(af);
        p.setPen(l.muted);
        p.drawText(QRect(x, y + 1, right - x, am.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   am.elidedText(*item.accountName, Qt::ElideRight, right - x));
    }
    if (item.loginCode) {
        // Takes the pills from geometry so they are drawn where hitTest finds them. `r` already
        // has any strip shift in it, hence no hover here. A heading would be taken off the top a
        // second time, which does no harm, as the pills hang from the bottom and the left.
        const RowGeometry g = geometry(r, item, false);
        const QFont pf = kitFont(10, QFont::DemiBold);
        const QStringList texts = pillTexts(*item.loginCode);
        for (int i = 0; i < g.loginPills.size(); ++i) {
            capsule(p, g.loginPills[i], withAlpha(l.accent, 0.14));
            p.setPen(l.accent);
            p.setFont(pf);
            p.drawText(g.loginPills[i], Qt::AlignCenter, texts.value(i));
        }
    }
}

void MessageRowDelegate::paintHover(QPainter &p, const RowGeometry &g, bool selected, const QWidget *widget) const
{
    const Looks l(widget);
    const bool dark = schemeOf(widget) == ColorScheme::dark;
    if (g.strip) {
        p.fillRect(g.hoverArea, selected ? l.selectionFill : l.hoverFill);
        // A faint veil, light on dark and dark on light, sets the strip apart from the row's own
        // fill.
        p.fillRect(g.hoverArea, dark ? QColor(255, 255, 255, 9) : QColor(0, 0, 0, 9));
        p.fillRect(QRect(g.hoverArea.right(), g.hoverArea.top(), 1, g.hoverArea.height()), l.divider);
    } else {
        // Painted before the bar, in the row's own state colour, to blank out the date and marks
        // that would show beside the buttons.
        if (!g.covered.isEmpty())
            p.fillRect(g.covered, selected ? l.selectionFill : l.hoverFill);
        // Half a pixel inwards puts the 1-wide outline on whole pixels instead of blurring it over
        // two.
        const QRectF area = QRectF(g.hoverArea).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(l.divider, 1));
        p.setBrush(Palette::toolSurface.resolve(widget));
        p.drawRoundedRect(area, 8, 8);
    }
    // A floating bar lower than 30 can only be the reduced one, 28 high against 36, so its icons
    // shrink by the same 0.78. The strip keeps its icon size.
    const qreal icon = (g.strip ? 17 : 16) * l.scale * (g.hoverArea.height() < 30 && !g.strip ? 0.78 : 1.0);
    // Button i belongs to hoverItems[i], the same index hitTest returns; the second bound guards
    // the list lookup.
    for (int i = 0; i < g.hoverButtons.size() && i < hoverItems.size(); ++i) {
        const QRectF b = g.hoverButtons[i];
        const QRectF box(b.center().x() - icon / 2, b.center().y() - icon / 2, icon, icon);
        IconSet::paint(p, box, hoverItems[i].icon, hoverItems[i].isDestructive ? Palette::danger() : l.text);
    }
}

} // namespace qb
