/*
 * Supplies the styled labels, text and capsule buttons, answer pill, centring row layout and icon
 * view that onboarding screens are put together from. Label fonts and colours are set by small
 * lambdas that run once at creation and again whenever AppTextSize reports a new scale, while the
 * self-painting buttons ask for their font anew at each measure and paint. CenteredFlow works in
 * two stages: rows() groups item sizes into lines by index, then sizeFor() measures and
 * setGeometry() places from that same grouping, so both agree for a given width.
 */
#include "ui/onboarding/OnboardingLook.h"

#include "ui/kit/AppIconChoice.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitDrawing.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Observe.h"
#include "ui/kit/Palette.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QWidgetItem>

namespace qb {

namespace OnboardingLook {

namespace {

QColor white(qreal opacity)
{
    QColor c(Qt::white);
    c.setAlphaF(opacity);
    return c;
}

// A button of bare text, with no frame or background. It keeps the point size rather than a built
// font, so sizeHint() and paintEvent() ask kitFont for the same one and the text fits the measured
// size.
class PlainButton : public QAbstractButton {
public:
    PlainButton(const QString &text, qreal points, qreal opacity, QWidget *parent)
        : QAbstractButton(parent), m_points(points), m_opacity(opacity)
    {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        followTextScale(this);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(kitFont(m_points));
        // The slack of 4 by 6 pixels is split evenly by the centred drawing: 2 at each side, 3
        // above and below.
        return {fm.horizontalAdvance(text()) + 4, fm.height() + 6};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(kitFont(m_points));
        // With an opacity of 0.6 the text is drawn at 0.6 at rest, 0.9 while pressed and 0.3 when
        // disabled. Being disabled is tested first, so it wins over being pressed.
        p.setPen(white(isEnabled() ? (isDown() ? 0.9 : m_opacity) : m_opacity * 0.5));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    qreal m_points;
    qreal m_opacity;
};

} // namespace

QColor ground()
{
    return ChoiceColors::sidebarBaseColor();
}

// Starts from the widget's present palette and replaces only the roles below, so the others keep
// their colours. The ground is read at the time of the call.
void makeDark(QWidget *widget)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, ground());
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Base, QColor(0x2A, 0x2A, 0x2C));
    p.setColor(QPalette::PlaceholderText, white(0.42));
    widget->setPalette(p);
}

// Font and ink depend on the scale and sit in a lambda that can be run again; alignment, wrapping
// and margins do not, so they are set once. Each call adds its own connection, which suits styling
// a label once.
void style(QLabel *l, Text s)
{
    const auto apply = [l, s] {
        QFont font;
        QColor ink = Qt::white;
        switch (s) {
        case Text::title: font = kitFont(26, QFont::Medium); break;
        case Text::prompt: font = kitFont(24, QFont::Medium); break;
        case Text::body:
            font = kitFont(14);
            ink = white(0.62);
            break;
        case Text::caption:
            font = kitFont(14);
            ink = white(0.62);
            break;
        case Text::note:
            font = kitFont(12);
            ink = white(0.42);
            break;
        }
        l->setFont(font);
        // Read back from the label each time, so that only the ink changes and other roles set
        // meanwhile survive.
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, ink);
        l->setPalette(p);
    };
    apply();
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    l->setWordWrap(true);
    // The body runs at most 440 wide, centred in the 520 of the window's column.
    if (s == Text::body)
        l->setContentsMargins(40, 0, 40, 0);
    // The label is the connection's context, so the connection ends with it and the captured
    // pointer is not used after the label is gone.
    QObject::connect(&AppTextSize::current(), &AppTextSize::scaleChanged, l, apply);
}

QLabel *label(const QString &text, Text s, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Without this QLabel guesses the format, and a text holding markup such as <b> would be
    // interpreted instead of shown as written.
    l->setTextFormat(Qt::PlainText);
    style(l, s);
    return l;
}

QWidget *checkLabel(const QString &text, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *icon = new QLabel(box);
    icon->setTextFormat(Qt::PlainText);
    auto *words = new QLabel(text, box);
    words->setTextFormat(Qt::PlainText);
    const auto apply = [box, icon, words] {
        const qreal side = scaled(15);
        // A pixmap does not grow with the font, so it is rendered again at each scale change, for
        // the screen's pixel ratio, to stay sharp beside the words.
        icon->setPixmap(IconSet::pixmap(HugeIcon::checkmark, QSizeF(side, side), Palette::success(), box->devicePixelRatioF()));
        words->setFont(kitFont(13, QFont::Medium));
        QPalette p = words->palette();
        p.setColor(QPalette::WindowText, Palette::success());
        words->setPalette(p);
    };
    apply();
    QObject::connect(&AppTextSize::current(), &AppTextSize::scaleChanged, box, apply);
    row->addWidget(icon);
    row->addWidget(words);
    box->setObjectName(QStringLiteral("checkLabel"));
    return box;
}

PillButton *primaryButton(const QString &text, QWidget *parent)
{
    return new PillButton(text, parent, true, ControlSize::large);
}

PillButton *secondaryButton(const QString &text, QWidget *parent)
{
    return new PillButton(text, parent, false, ControlSize::large);
}

QAbstractButton *plainButton(const QString &text, qreal points, qreal opacity, QWidget *parent)
{
    return new PlainButton(text, points, opacity, parent);
}

} // namespace OnboardingLook

// ---- SurveyPill ----

SurveyPill::SurveyPill(const QString &title, std::optional<HugeIcon> icon, bool isOn, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_on(isOn)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(title);
    // A click toggles nothing: m_on keeps the value given here, so showing another choice takes a
    // new pill.
    setCheckable(false);
    followTextScale(this);
    followPaletteChoices(this);
}

QSize SurveyPill::sizeHint() const
{
    // The weight must match the one paintEvent() picks, since medium text usually runs wider than
    // normal. A text 80.2 wide, with an icon and scaled(16) giving 16, needs 15 + 81 + 15 + 16 + 7
    // = 134.
    const QFontMetricsF fm(kitFont(13.5, m_on ? QFont::Medium : QFont::Normal));
    qreal width = 15 + std::ceil(fm.horizontalAdvance(text())) + 15;
    if (m_icon)
        width += scaled(16) + 7;
    return QSize(int(std::ceil(width)), 36);
}

void SurveyPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The faint white has an alpha of int(20.4), so 20 of 255. The accent is read at each paint,
    // so a repaint is enough to show a new one.
    QColor fill = m_on ? ChoiceColors::accentColor() : QColor(255, 255, 255, int(0.08 * 255));
    if (isDown())
        fill = fill.lighter(115);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(capsulePath(QRectF(rect())));
    QColor ink(Qt::white);
    if (!m_on)
        ink.setAlphaF(0.88);
    // The insets of 15 and the gap of 7 repeat those in sizeHint(); change them in both places or
    // the text is cut or sits off balance.
    qreal x = 15;
    if (m_icon) {
        const qreal side = scaled(16);
        IconSet::paint(p, QRectF(x, (height() - side) / 2.0, side, side), *m_icon, ink);
        x += side + 7;
    }
    p.setFont(kitFont(13.5, m_on ? QFont::Medium : QFont::Normal));
    p.setPen(ink);
    p.drawText(QRectF(x, 0, width() - x - 15, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- CenteredFlow ----

CenteredFlow::CenteredFlow(QWidget *parent, int spacing, int lineSpacing)
    : QLayout(parent), m_spacing(spacing), m_lineSpacing(lineSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

CenteredFlow::~CenteredFlow()
{
    // The layout owns its items, and takeAt() unlinks each before it is deleted, until it returns
    // null. The widgets themselves belong to their parent widget, not to the items.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void CenteredFlow::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *CenteredFlow::takeAt(int index)
{
    // QLayout's contract asks for null when out of range, and the destructor's loop ends on it.
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

// Fills rows greedily in order. With a maximum of 100 and spacing 8, widths 40, 50, 30 give a row
// of items 0 and 1, 40 + 8 + 50 = 98 wide, then item 2 alone, as 98 + 8 + 30 = 136 is too wide.
QList<CenteredFlow::Row> CenteredFlow::rows(const QList<QSize> &sizes, int maxWidth, int spacing)
{
    QList<Row> out;
    Row current;
    for (int i = 0; i < sizes.size(); ++i) {
        const QSize s = sizes[i];
        // An item wider than the maximum still gets a row of its own, and the emptiness test keeps
        // a blank row from going before it. The sum is taken in 64 bits so that it cannot overflow
        // when the maximum is the largest int.
        if (!current.items.isEmpty() && qint64(current.width) + spacing + s.width() > maxWidth) {
            out.append(current);
            current = Row{{}, s.width(), 0};
        } else {
            current.width = current.items.isEmpty() ? s.width() : current.width + spacing + s.width();
        }
        current.height = std::max(current.height, s.height());
        current.items.append(i);
    }
    if (!current.items.isEmpty())
        out.append(current);
    return out;
}

// Without a width everything falls in one row. Rows of 98 by 36 and 30 by 36 with line spacing 8
// need 98 by 80; no items need 0 by 0.
QSize CenteredFlow::sizeFor(const QList<QSize> &sizes, std::optional<int> width, int spacing, int lineSpacing)
{
    const QList<Row> built = rows(sizes, width.value_or(std::numeric_limits<int>::max()), spacing);
    int w = 0, h = 0;
    for (const Row &r : built) {
        w = std::max(w, r.width);
        h += r.height;
    }
    if (!built.isEmpty())
        h += lineSpacing * int(built.size() - 1);
    // A single item wider than the limit would otherwise push the answer past the width asked
    // about.
    if (width)
        w = std::min(w, *width);
    return {w, h};
}

QList<QSize> CenteredFlow::itemSizes() const
{
    QList<QSize> sizes;
    // Hidden items count as zero-sized rather than being left out, so an index into this list is
    // also an index into m_items.
    for (QLayoutItem *item : m_items)
        sizes.append(item->isEmpty() ? QSize(0, 0) : item->sizeHint());
    return sizes;
}

int CenteredFlow::heightForWidth(int width) const
{
    return sizeFor(itemSizes(), width, m_spacing, m_lineSpacing).height();
}

QSize CenteredFlow::sizeHint() const
{
    return sizeFor(itemSizes(), std::nullopt, m_spacing, m_lineSpacing);
}

QSize CenteredFlow::minimumSize() const
{
    // The widest item sets the narrowest usable width. The height stays 0 here because it depends
    // on the width and comes from heightForWidth().
    int w = 0;
    for (const QSize &s : itemSizes())
        w = std::max(w, s.width());
    return {w, 0};
}

void CenteredFlow::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QList<QSize> sizes = itemSizes();
    int y = rect.top();
    for (const Row &r : rows(sizes, rect.width(), m_spacing)) {
        // A row 98 wide in a width of 200 starts 51 from the left.
        int x = rect.left() + (rect.width() - r.width) / 2;
        for (int i : r.items) {
            const QSize s = sizes[i];
            // Lower items are centred in their row: one 20 high in a row of 36 sits 8 down.
            m_items[i]->setGeometry(QRect(QPoint(x, y + (r.height - s.height()) / 2), s));
            x += s.width() + m_spacing;
        }
        y += r.height + m_lineSpacing;
    }
}

// ---- AppIconView ----

AppIconView::AppIconView(int side, QWidget *parent) : QWidget(parent), m_side(side)
{
    setFixedSize(side, side);
    setAccessibleName(QString());
}

void AppIconView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box((width() - m_side) / 2.0, (height() - m_side) / 2.0, m_side, m_side);
    QPainterPath clip;
    clip.addRoundedRect(box, cornerRadius(), cornerRadius());
    p.setClipPath(clip);
    const qreal ratio = devicePixelRatioF();
    QPixmap picture = qApp->windowIcon().pixmap(QSize(m_side, m_side), ratio);
    // With no window icon set, the standard picture is rendered in device pixels: a side of 64 at
    // ratio 2 asks for 128.
    if (picture.isNull())
        picture = QPixmap::fromImage(AppIcons::image(AppIconChoice::standard, int(m_side * ratio)));
    // The whole pixmap is the source, whatever size came back, so a smaller one is stretched to
    // fill the box.
    p.drawPixmap(box, picture, QRectF(picture.rect()));
}

} // namespace qb
