/*
 * Draws the activity panel: a header with a spinner or a check button, over a body that shows
 * either the empty state or a scrolled list. The panel answers the model's changed() signal in
 * refresh(), which reads the state again and then has the list reload. The list paints its rows
 * itself, without child widgets: place() turns the model's rows into rectangles for a width, and
 * painting, clicks, the cursor and tooltips work from those. m_rows and m_placed share one index,
 * so new rows or a new width need a new placement. Clicks go back to the model.
 */
#include "ui/activity/ActivityView.h"

#include "ui/kit/Appearance.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/QuickTip.h"
#include "ui/kit/SmallLooks.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/PlainText.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>

namespace qb {

namespace {

using Kind = MailTracker::Event::Kind;

constexpr int padSide = 12;
constexpr int padTop = 9;
constexpr int disc = 28;
constexpr int textX = padSide + disc + 10;   // 50
constexpr int timesLeading = 50;
constexpr int hairlineIndent = 52;

HugeIcon iconOf(Kind kind)
{
    switch (kind) {
    case Kind::open: return HugeIcon::opened;
    case Kind::click: return HugeIcon::clicked;
    case Kind::receipt: return HugeIcon::readReceipt;
    }
    return HugeIcon::opened;
}

// Height of `text` wrapped at `width` in `font`.
qreal wrappedHeight(const QString &text, const QFont &font, qreal width)
{
    // The box is far taller than the text needs, so the width alone decides the wrapping. place()
    // and paintEvent() both measure here and must pass the same width, or the painted words would
    // not fit the height reserved for them.
    const QFontMetricsF fm(font);
    return fm.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).height();
}

// The small plain button of the header: an icon, no ground.
class IconButton : public QAbstractButton {
public:
    IconButton(const QString &name, qreal side, QWidget *parent) : QAbstractButton(parent), m_name(name), m_side(side)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override { return {16, int(std::ceil(scaled(m_side)))}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const qreal s = scaled(m_side);
        QColor tint = Palette::secondaryText.resolve(this);
        if (isDown())
            tint = Palette::text.resolve(this);
        IconSet::paint(p, QRectF((width() - s) / 2, (height() - s) / 2, s, s), m_name, tint);
    }

private:
    QString m_name;
    qreal m_side;
};

} // namespace

// ---- the list ----

ActivityList::ActivityList(ActivityModel *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    // Without tracking, Qt sends move events just while a mouse button is held, and the cursor
    // shape would not follow the pointer over the rows.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The height of the rows depends on how their words wrap; this flag makes the scroll area ask
    // heightForWidth() when it sizes the list.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    reload();
}

QColor ActivityList::kindColor(Kind kind)
{
    switch (kind) {
    case Kind::open: return ChoiceColors::accentColor();
    case Kind::click: return QColor(139, 92, 246);
    case Kind::receipt: return Palette::success();
    }
    return ChoiceColors::accentColor();
}

void ActivityList::reload()
{
    // The rows come first because place() reads m_rows. updateGeometry() then tells the scroll
    // area that the height may have changed, as it does when a line is unfolded.
    m_rows = m_model->rows();
    m_placed = place(width());
    updateGeometry();
    update();
}

// Stacks the rows from the top and returns their rectangles without touching m_placed, so
// heightForWidth() can try a width that is not the current one. At 380 wide the text gets 380 - 50
// - 12 = 318; below 102 the text width stays at 40.
QList<ActivityList::Placed> ActivityList::place(int width) const
{
    const QFont textFont = kitFont(12);
    const QFont timeFont = kitFont(11);
    const QFont toggleFont = kitFont(11, QFont::Medium);
    const qreal textWidth = std::max(40, width - textX - padSide);
    const qreal timeLine = QFontMetricsF(timeFont).height();
    QList<Placed> out;
    int y = 0;
    for (const auto &r : m_rows) {
        Placed p;
        // The gap of 3 and the single line for the time must match paintEvent(). Words 15 high and
        // a time line of 14 make 32, more than the disc's 28, so the button becomes 9 + 32 + 9 =
        // 50 high.
        const qreal words = wrappedHeight(r.text, textFont, textWidth) + 3 + timeLine;
        const int buttonHeight = int(std::ceil(padTop + std::max<qreal>(disc, words) + padTop));
        p.button = QRect(0, y, width, buttonHeight);
        int bottom = y + buttonHeight;
        if (!r.toggleText.isEmpty()) {
            // The fold starts 3 pixels inside the button's rectangle, to sit closer to the text
            // above. The two overlap there, which is why mouseReleaseEvent() tests the fold first.
            int ty = bottom - 3;
            const int toggleHeight = int(std::ceil(QFontMetricsF(toggleFont).height()));
            const int toggleWidth = int(std::ceil(QFontMetricsF(toggleFont).horizontalAdvance(r.toggleText) + 4 + scaled(10)));
            p.toggle = QRect(timesLeading, ty, toggleWidth, toggleHeight);
            ty += toggleHeight;
            // Each unfolded time takes a gap of 4 and one line, as in paintEvent(). The height is
            // rounded up here while painting adds it unrounded, so the painted times do not
            // outgrow the space.
            for (int i = 0; i < r.entries.size(); ++i)
                ty += 4 + int(std::ceil(timeLine));
            bottom = ty + padTop;
        }
        // The extra pixel is for the hairline: a first row with its bottom at 50 covers 0 to 50,
        // the line is painted at 50 and the next row starts at 51.
        p.row = QRect(0, y, width, bottom - y + 1);
        y = bottom + 1;
        out.append(p);
    }
    return out;
}

int ActivityList::heightForWidth(int width) const
{
    const auto placed = place(width);
    return placed.isEmpty() ? 0 : placed.last().row.bottom() + 1;
}

QSize ActivityList::sizeHint() const
{
    return {380, heightForWidth(380)};
}

void ActivityList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Another width wraps the words anew, so rectangles made for the old width would no longer
    // match what is painted or clicked.
    m_placed = place(width());
}

void ActivityList::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    // The list lies on the panel's card, down to the end of the scroll view.
    p.fillRect(event->rect(), ChoiceColors::cardColor().resolve(schemeAround(this)));
    p.setRenderHint(QPainter::Antialiasing);
    const QFont textFont = kitFont(12);
    const QFont timeFont = kitFont(11);
    const QFont toggleFont = kitFont(11, QFont::Medium);
    const QColor primary = Palette::text.resolve(this);
    const QColor secondary = Palette::secondaryText.resolve(this);
    const QColor tertiary = Palette::tertiaryText.resolve(this);
    const QColor hairline = Palette::line.resolve(this);
    const qreal textWidth = std::max(40, width() - textX - padSide);
    const qreal timeLine = QFontMetricsF(timeFont).height();
    for (int i = 0; i < m_rows.size() && i < m_placed.size(); ++i) {
        const auto &r = m_rows[i];
        const auto &at = m_placed[i];
        // Rows outside the repainted area are skipped. The row's rectangle includes its hairline,
        // so a strip that touches just the line still draws it.
        if (!at.row.intersects(event->rect()))
            continue;
        // The kind's disc and icon.
        const QRectF discRect(padSide, at.button.top() + padTop, disc, disc);
        p.setPen(Qt::NoPen);
        p.setBrush(kindColor(r.kind));
        p.drawEllipse(discRect);
        const qreal icon = scaled(15);
        IconSet::paint(p, QRectF(discRect.center().x() - icon / 2, discRect.center().y() - icon / 2, icon, icon),
                       iconOf(r.kind), Qt::white);
        // The words and the time below them.
        p.setFont(textFont);
        p.setPen(primary);
        const qreal wordsHeight = wrappedHeight(r.text, textFont, textWidth);
        const QRectF words(textX, at.button.top() + padTop, textWidth, wordsHeight);
        p.drawText(words, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, r.text);
        p.setFont(timeFont);
        p.setPen(tertiary);
        // place() reserves one line for the time, so a longer text is cut with an ellipsis and not
        // wrapped.
        p.drawText(QRectF(textX, words.bottom() + 3, textWidth, timeLine), Qt::AlignLeft | Qt::AlignTop,
                   QFontMetricsF(timeFont).elidedText(r.time, Qt::ElideRight, textWidth));
        // The fold and the unfolded times.
        if (!at.toggle.isEmpty()) {
            p.setFont(toggleFont);
            p.setPen(secondary);
            p.drawText(at.toggle, Qt::AlignLeft | Qt::AlignVCenter, r.toggleText);
            const qreal chevron = scaled(10);
            // The gap of 4 and the scaled(10) chevron are part of the width place() gave the fold,
            // so the arrow lies inside the clickable area.
            const qreal cx = at.toggle.left() + QFontMetricsF(toggleFont).horizontalAdvance(r.toggleText) + 4;
            IconSet::paint(p, QRectF(cx, at.toggle.center().y() - chevron / 2 + 0.5, chevron, chevron),
                           r.expanded ? HugeIcon::chevronUp : HugeIcon::chevronDown, secondary);
            qreal y = at.toggle.bottom() + 1;
            p.setFont(timeFont);
            for (const auto &entry : r.entries) {
                y += 4;
                QColor dot = kindColor(entry.kind);
                dot.setAlphaF(0.6);
                p.setPen(Qt::NoPen);
                p.setBrush(dot);
                p.drawEllipse(QRectF(timesLeading, y + timeLine / 2 - 2.5, 5, 5));
                const qreal tx = timesLeading + 5 + 6;
                p.setPen(secondary);
                p.drawText(QRectF(tx, y, width() - tx - padSide, timeLine), Qt::AlignLeft | Qt::AlignTop, entry.time);
                if (entry.proxy) {
                    const qreal px = tx + QFontMetricsF(timeFont).horizontalAdvance(entry.time) + 6;
                    p.setPen(tertiary);
                    p.drawText(QRectF(px, y, width() - px - padSide, timeLine), Qt::AlignLeft | Qt::AlignTop,
                               QStringLiteral("· ") + *entry.proxy);
                }
                y += timeLine;
            }
        }
        // The hairline under the row.
        p.setPen(Qt::NoPen);
        p.setBrush(hairline);
        p.drawRect(QRectF(hairlineIndent, at.row.bottom(), width() - hairlineIndent, 1));
    }
}

void ActivityList::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    for (int i = 0; i < m_placed.size() && i < m_rows.size(); ++i) {
        if (!m_placed[i].toggle.isEmpty() && m_placed[i].toggle.contains(pos)) {
            // toggle() emits changed(), which the panel answers with reload(), replacing m_rows
            // and m_placed during this call, so the loop must end at once. The id passed is a
            // reference into m_rows; toggle() and activate() finish reading it before they emit or
            // call the close hook.
            m_model->toggle(m_rows[i].id);
            return;
        }
        if (m_placed[i].button.contains(pos)) {
            m_model->activate(m_rows[i].id);
            return;
        }
    }
}

void ActivityList::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    bool pointing = false;
    // The hand shows over a fold, or over a row that has a sent message. Other rows keep the
    // arrow, in line with activate(), which opens nothing without one.
    for (int i = 0; i < m_placed.size() && i < m_rows.size(); ++i)
        if ((!m_placed[i].toggle.isEmpty() && m_placed[i].toggle.contains(pos))
            || (m_placed[i].button.contains(pos) && m_rows[i].sentMessageID))
            pointing = true;
    setCursor(pointing ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool ActivityList::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        for (int i = 0; i < m_placed.size() && i < m_rows.size(); ++i) {
            if (m_placed[i].button.contains(help->pos()) && !m_rows[i].help.isEmpty()) {
                // The rectangle makes Qt hide the tip once the cursor leaves this row's button.
                QToolTip::showText(help->globalPos(), plainToolTip(m_rows[i].help), this, m_placed[i].button);
                return true;
            }
        }
        QToolTip::hideText();
        // Qt offers an ignored tooltip event to the parent widget, even though this handler
        // returns true.
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

// ---- the panel ----

ActivityView::ActivityView(ActivityModel *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setFixedSize(380, 440);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    header->setFixedHeight(44);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(0);
    auto *title = new QLabel(tr("Activity"), header);
    title->setTextFormat(Qt::PlainText);
    title->setFont(kitFont(15, QFont::DemiBold));
    setInk(title, Palette::text);
    row->addWidget(title);
    row->addStretch(1);
    // The spinner and the check button are both 16 wide and refresh() shows one at a time, so
    // swapping them does not shift the header.
    m_spinner = new Spinner(header, ControlSize::small);
    m_spinner->setFixedWidth(16);
    row->addWidget(m_spinner);
    m_checkNow = new IconButton(IconSet::named("refresh"), 14, header);
    m_checkNow->setFixedWidth(16);
    quickTip(m_checkNow, tr("Check Now"));
    connect(m_checkNow, &QAbstractButton::clicked, m_model, &ActivityModel::checkNow);
    row->addWidget(m_checkNow);
    column->addWidget(header);
    column->addWidget(new Hairline(this));

    m_body = new QStackedWidget(this);
    auto *empty = new QWidget(m_body);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    emptyColumn->setSpacing(10);
    emptyColumn->addStretch(1);
    auto *bell = new QLabel(empty);
    bell->setTextFormat(Qt::PlainText);
    bell->setAlignment(Qt::AlignCenter);
    // A pixmap keeps the colour it was drawn in, so the drawing is a lambda that runs once now and
    // is handed to followScheme() as well.
    const auto drawBell = [bell] {
        const qreal side = scaled(32);
        bell->setPixmap(IconSet::pixmap(IconSet::named("notification-01"), QSizeF(side, side),
                                        Palette::tertiaryText.resolve(schemeAround(bell)), bell->devicePixelRatioF()));
    };
    drawBell();
    followScheme(bell, drawBell);
    emptyColumn->addWidget(bell);
    m_message = new QLabel(empty);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_message->setFont(kitFont(12));
    m_message->setContentsMargins(32, 0, 32, 0);
    setInk(m_message, Palette::secondaryText);
    emptyColumn->addWidget(m_message);
    auto *settings = new PillButton(tr("Tracking Settings…"), empty);
    m_settings = settings;
    connect(settings, &QAbstractButton::clicked, m_model, &ActivityModel::pressSettings);
    emptyColumn->addWidget(settings, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    // This page must be added first: refresh() finds it as widget(0).
    m_body->addWidget(empty);

    m_scroll = new QScrollArea(m_body);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new ActivityList(m_model);
    // setWidget() takes ownership, which is why the list can be made without a parent.
    m_scroll->setWidget(m_list);
    m_body->addWidget(m_scroll);
    column->addWidget(m_body, 1);

    connect(m_model, &ActivityModel::changed, this, &ActivityView::refresh);
    // refresh() uses the header's widgets, both pages and the list, so its first call has to come
    // after they are built.
    refresh();
}

bool ActivityView::showsList() const
{
    return m_body->currentWidget() == m_scroll;
}

void ActivityView::refresh()
{
    const bool polling = m_model->isPolling();
    m_spinner->setVisible(polling);
    m_checkNow->setVisible(!polling);
    m_message->setText(m_model->emptyMessage());
    m_settings->setVisible(m_model->offersSettings());
    m_body->setCurrentWidget(m_model->showsList() ? static_cast<QWidget *>(m_scroll) : m_body->widget(0));
    m_list->reload();
}

void ActivityView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ChoiceColors::cardColor().resolve(schemeAround(this)));
}

} // namespace qb
