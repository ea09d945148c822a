/*
 * Shows one notice at a time as a capsule card near the bottom of the parent, with an entering and
 * a leaving animation and an optional action. setNotice is the way in: it asks the pace whether to
 * animate, keeps the old card while it leaves, starts the timer and refits the view. Layout is
 * worked out afresh in the parent's coordinates, while the view covers only the area the cards
 * paint on, so painting and hit tests shift by its position. For that reason fitParent has to run
 * before updateClicks. The view does not drop a notice by itself; the timer only asks the owner
 * to.
 */
#include "ui/kit/Toast.h"

#include "ui/kit/AppTextSize.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitDrawing.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVariantAnimation>
#include <utility>

namespace qb {

int ToastPace::animationKey(const std::optional<QUuid> &id, Clock::time_point now)
{
    if (id == m_shown)
        return m_key;
    // The test against the clock's minimum keeps the subtraction from overflowing when no time has
    // been recorded.
    const bool quick = m_shown && id && m_since != Clock::time_point::min()
        && now - m_since < std::chrono::milliseconds(1500);
    m_shown = id;
    m_since = now;
    if (!quick)
        ++m_key;
    return m_key;
}

namespace {

constexpr qreal bottomSpace = 22;

// Lays `text` out in at most `lines` lines of `width`, the last one cut.
QString fitLines(const QString &text, const QFont &font, qreal width, int lines, qreal *usedWidth, int *usedLines)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList out;
    qreal widest = 0;
    int start = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before the line's length is read, because it decides where the
        // line breaks.
        line.setLineWidth(width);
        // The last line allowed takes all the remaining text, with line breaks and runs of spaces
        // reduced to single spaces, and cuts it with an ellipsis if it is too wide. With one line
        // allowed, that is the whole text. `lines` must be at least 1 for this to be reached;
        // setLines sees to that.
        if (out.size() == lines - 1) {
            const QString rest = text.mid(line.textStart()).simplified();
            const QString cut = QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
            out << cut;
            widest = std::max(widest, QFontMetricsF(font).horizontalAdvance(cut));
            break;
        }
        out << text.mid(line.textStart(), line.textLength()).trimmed();
        widest = std::max(widest, line.naturalTextWidth());
        start = line.textStart() + line.textLength();
    }
    layout.endLayout();
    Q_UNUSED(start);
    *usedWidth = widest;
    *usedLines = std::max<int>(1, int(out.size()));
    return out.join(QLatin1Char('\n'));
}

} // namespace

ToastView::ToastView(QWidget *parent)
    : QWidget(parent), m_enter(new QVariantAnimation(this)), m_leave(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setSingleShot(true);
    // The notice stays on screen until the owner answers by calling setNotice.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_notice && m_dismiss)
            m_dismiss(*m_notice);
    });
    // A spring of response 0.45 s with a little overshoot.
    m_enter->setDuration(450);
    m_enter->setEasingCurve(QEasingCurve(QEasingCurve::OutBack));
    m_enter->setStartValue(0.0);
    m_enter->setEndValue(1.0);
    m_leave->setDuration(300);
    m_leave->setEasingCurve(QEasingCurve::InCubic);
    m_leave->setStartValue(1.0);
    m_leave->setEndValue(0.0);
    connect(m_enter, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_leave, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // Sent only when the animation runs to its end, not on stop(), which is why setNotice clears
    // m_leaving itself. Refitting then shrinks the view to the remaining card or hides it.
    connect(m_leave, &QVariantAnimation::finished, this, [this] {
        m_leaving.reset();
        fitParent();
        update();
    });
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, [this] {
        fitParent();
        updateClicks();
        update();
    });
    // The card is placed from the parent's size, so the view has to hear of the parent's resizes.
    if (parent)
        parent->installEventFilter(this);
    fitParent();
    setAccessibleName(QString());
    // The blur behind a one-line card with an action (Undo, after a move)
    // is made once, while the window is idle: else the first notice of a
    // session, shown in the turn of the command it tells of, blurred it there.
    // Not on the next turn: at the start that is in the run of events that
    // paints the window first.
    QTimer::singleShot(1000, this, [this] {
        ToastNotice line;
        line.text = QStringLiteral("x");
        line.actionTitle = QStringLiteral("x");
        // Wide enough that the blur is of its least size, widened.
        shadowFor(QSizeF(400, layoutFor(line).card.height()));
    });
}

QSizeF ToastView::hostSize() const
{
    return parentWidget() ? QSizeF(parentWidget()->size()) : QSizeF(size());
}

QRectF ToastView::paintBounds(const QRectF &card)
{
    // The shadow reaches 16 points out, 12 up and 20 down; entering, the
    // card starts 10 points low and overshoots its size a little.
    const qreal grow = 4 + 0.02 * card.width();
    // A card 300 wide has a grow of 10, so the area reaches 26 to the left and right, 22 up and 40
    // down.
    return card.adjusted(-16 - grow, -12 - grow, 16 + grow, 20 + 10 + grow);
}

// Sizes the view to the cards on show, the leaving one included, and cuts it to the parent. With
// no card the area is empty and the view hides, so it does not lie over the parent's content.
void ToastView::fitParent()
{
    QRectF bounds;
    if (m_notice)
        bounds |= paintBounds(layoutFor(*m_notice).card);
    if (m_leaving)
        bounds |= paintBounds(layoutFor(*m_leaving).card);
    if (parentWidget())
        bounds &= QRectF(parentWidget()->rect());
    if (bounds.isEmpty()) {
        hide();
        return;
    }
    if (!parentWidget()) {
        // A window of its own keeps its size; only shown when there is a card.
        show();
        return;
    }
    // The aligned rectangle rounds outwards, so no fraction of a shadow is cut off.
    setGeometry(bounds.toAlignedRect());
    show();
}

bool ToastView::eventFilter(QObject *watched, QEvent *event)
{
    // The comparison also ignores a former parent on which the filter is still installed.
    if (watched == parentWidget() && event->type() == QEvent::Resize && (m_notice || m_leaving)) {
        fitParent();
        updateClicks();
    }
    return QWidget::eventFilter(watched, event);
}

void ToastView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ParentChange && parentWidget()) {
        parentWidget()->installEventFilter(this);
        fitParent();
    }
    QWidget::changeEvent(event);
}

void ToastView::setLines(int lines)
{
    m_lines = std::max(1, lines);
    fitParent();
    updateClicks();
    update();
}

QString ToastView::iconName(ToastNotice::Kind kind)
{
    switch (kind) {
    case ToastNotice::Kind::done: return IconSet::named("tick-02");
    case ToastNotice::Kind::info: return IconSet::named("information-circle");
    case ToastNotice::Kind::failed: return IconSet::named("cancel-01");
    }
    return {};
}

void ToastView::setNotice(const std::optional<ToastNotice> &notice)
{
    const std::optional<QUuid> oldId = m_notice ? std::optional(m_notice->id) : std::nullopt;
    const std::optional<QUuid> newId = notice ? std::optional(notice->id) : std::nullopt;
    // Also taken when there was no notice and there is none now. The pace is not asked, so a
    // change of content neither animates nor counts as a new notice.
    if (oldId == newId) {
        // The same notice: the content may change; its timer keeps running.
        m_notice = notice;
        fitParent();
        updateClicks();
        update();
        return;
    }
    // Read before animationKey is called, since that call may raise it.
    const int before = m_pace.key();
    // The view itself is hidden while it has nothing to show: what counts
    // is whether its parent is on screen.
    const bool onScreen = parentWidget() ? parentWidget()->isVisible() : isVisible();
    // animationKey has to stay first in the condition: it records the notice, and a false operand
    // before it would skip that while animations are reduced or the parent is hidden.
    const bool animated = m_pace.animationKey(newId) != before && !MotionSettings::current().reducesAnimations()
        && onScreen;
    m_enter->stop();
    m_leave->stop();
    // Only one card can be leaving. One that is still on its way out is dropped at once when the
    // next change comes.
    m_leaving.reset();
    if (animated && m_notice)
        m_leaving = m_notice;
    m_notice = notice;
    if (animated) {
        if (m_leaving)
            m_leave->start();
        if (m_notice)
            m_enter->start();
    }
    m_timer.stop();
    // Each new notice gets its full time, however much was left of the one before.
    if (m_notice)
        m_timer.start(m_notice->duration);
    setAccessibleName(m_notice ? m_notice->text : QString());
    fitParent();
    updateClicks();
    update();
}

bool ToastView::isAnimating() const
{
    return m_enter->state() == QAbstractAnimation::Running || m_leave->state() == QAbstractAnimation::Running;
}

ToastView::Layout ToastView::layoutFor(const ToastNotice &notice) const
{
    Layout l;
    const qreal s = AppTextSize::current().scale();
    const qreal iconSide = 15 * s;
    const QFont textFont = kitFont(13, QFont::Medium);
    const QFont actionFont = kitFont(13, QFont::DemiBold);
    qreal actionWidth = 0;
    if (notice.actionTitle)
        actionWidth = std::ceil(QFontMetricsF(actionFont).horizontalAdvance(*notice.actionTitle));
    // Everything in the card's width but the text: padding 14, icon, gap 8, the divider with its
    // gaps and the action if there is one, padding 16. At scale 1 without an action this is 53,
    // with an action 40 wide 110.
    const qreal fixed = 14 + iconSide + 8 + (notice.actionTitle ? 8 + 4 + 1 + 4 + actionWidth : 0) + 16;
    const QSizeF host = hostSize();
    // Leaves 20 points free on each side of the host. At a host width of 600 and a fixed part of
    // 53 the text may take 507. The floor of 40 keeps the width usable in a very narrow host,
    // where the card may then be wider than the host.
    const qreal maxText = std::max<qreal>(40, host.width() - 40 - fixed);
    qreal textWidth = 0;
    int lines = 1;
    l.shownText = fitLines(notice.text, textFont, maxText, m_lines, &textWidth, &lines);
    textWidth = std::ceil(textWidth);
    const qreal lineHeight = QFontMetricsF(textFont).lineSpacing();
    const qreal contentHeight = std::max({iconSide, lines * lineHeight, notice.actionTitle ? 16.0 : 0.0});
    const qreal cardWidth = fixed + textWidth;
    const qreal cardHeight = contentHeight + 20;
    // Centred across and 22 points above the host's lower edge. A text of 100 with a fixed part of
    // 53 makes a card of 153 that starts at 223.5 in a host of 600.
    l.card = QRectF((host.width() - cardWidth) / 2, host.height() - bottomSpace - cardHeight, cardWidth, cardHeight);
    const qreal midY = l.card.center().y();
    qreal x = l.card.left() + 14;
    l.icon = QRectF(x, midY - iconSide / 2, iconSide, iconSide);
    x += iconSide + 8;
    l.text = QRectF(x, midY - lines * lineHeight / 2, textWidth, lines * lineHeight);
    x += textWidth;
    if (notice.actionTitle) {
        x += 8 + 4;
        l.divider = QRectF(x, midY - 8, 1, 16);
        x += 1 + 4;
        // As tall as the card and not only as the title, which makes the action easier to hit.
        l.action = QRectF(x, l.card.top(), actionWidth, l.card.height());
    }
    return l;
}

QRectF ToastView::cardRect() const
{
    // The layout is in the parent's coordinates; taking away the view's position gives its own, as
    // mouse events and the mask need them.
    const QPointF origin = parentWidget() ? QPointF(pos()) : QPointF();
    return m_notice ? layoutFor(*m_notice).card.translated(-origin) : QRectF();
}

QRectF ToastView::actionRect() const
{
    const QPointF origin = parentWidget() ? QPointF(pos()) : QPointF();
    return m_notice && m_notice->actionTitle ? layoutFor(*m_notice).action.translated(-origin) : QRectF();
}

bool ToastView::takesClicks() const
{
    return m_notice && m_notice->actionTitle.has_value();
}

void ToastView::updateClicks()
{
    // Without an action all clicks pass through to what lies below. With one, the mask confines
    // the view to the card's rectangle, so that clicks on the area around it pass too. The mask
    // depends on the view's position and has to be renewed when that changes.
    setAttribute(Qt::WA_TransparentForMouseEvents, !takesClicks());
    if (takesClicks())
        setMask(QRegion(cardRect().toAlignedRect()));
    else
        clearMask();
}

void ToastView::paintCard(QPainter &p, const ToastNotice &notice, qreal presence)
{
    const Layout l = layoutFor(notice);
    p.save();
    const QPointF centre = l.card.center();
    // Moving to the centre, scaling and moving back makes the card grow about its middle. A
    // presence of 0.5 puts it 5 points low, at 0.9 of its size and half opaque.
    p.translate(centre.x(), centre.y() + (1 - presence) * 10);
    const qreal scale = 0.8 + 0.2 * presence;
    p.scale(scale, scale);
    p.translate(-centre);
    // The entering curve overshoots 1, which is wanted for the size but is no valid opacity.
    p.setOpacity(std::clamp(presence, 0.0, 1.0));
    const QPainterPath capsule = capsulePath(l.card);
    // The shadow: black at 0.18, blurred 10 points, 4 points down; blurred
    // once per card height, widened for each card.
    p.drawImage(l.card.topLeft() - QPointF(16, 12), shadowFor(l.card.size()));
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(capsule, Palette::contrastFill.resolve(this));
    const QColor on = Palette::surface.resolve(this);
    IconSet::paint(p, l.icon, iconName(notice.kind), on);
    p.setFont(kitFont(13, QFont::Medium));
    p.setPen(on);
    p.drawText(l.text, Qt::AlignLeft | Qt::AlignVCenter, l.shownText);
    if (notice.actionTitle) {
        p.fillRect(l.divider, withOpacity(on, 0.25));
        p.setFont(kitFont(13, QFont::DemiBold));
        p.drawText(l.action, Qt::AlignCenter, *notice.actionTitle);
    }
    p.restore();
}

// Keeps the two latest shadows, since an entering and a leaving card can be painted in the same
// frame and would push each other out of a single place. A match needs the exact card size and
// pixel ratio, so a move to a screen of another ratio makes a new one.
QImage ToastView::shadowFor(const QSizeF &card) const
{
    const qreal dpr = devicePixelRatioF();
    for (const Shadow &s : m_shadows)
        if (!s.image.isNull() && s.card == card && s.dpr == dpr)
            return s.image;
    // The newest goes to the first place, the former first to the second, and the older one is
    // dropped.
    m_shadows[1] = std::exchange(m_shadows[0],
                                 Shadow{capsuleShadow(card, 16, QPointF(16, 12 + 4), 10, QColor(0, 0, 0, int(0.18 * 255)), dpr),
                                        card, dpr});
    return m_shadows[0].image;
}

void ToastView::paintEvent(QPaintEvent *)
{
    // Shifted so that the cards can be painted in the parent's coordinates, in which they are laid
    // out.
    QPainter p(this);
    if (parentWidget())
        p.translate(-QPointF(pos()));
    // A card at no presence is drawn at no opacity: nothing to draw (the
    // first frame of an entering one, painted in the turn of its command).
    if (m_leaving)
        if (const qreal presence = m_leave->currentValue().toReal(); presence > 0)
            paintCard(p, *m_leaving, presence);
    // Painted after the leaving card and so on top of it. When the entering animation is not
    // running, having ended or never begun, the card is shown in full.
    if (m_notice) {
        const qreal presence = m_enter->state() == QAbstractAnimation::Running ? m_enter->currentValue().toReal() : 1.0;
        if (presence > 0)
            paintCard(p, *m_notice, presence);
    }
}

void ToastView::mousePressEvent(QMouseEvent *event)
{
    // Remembers where the press began: the action runs only if press and release both fall on it,
    // so dragging off it cancels. The event is accepted either way and does not go on to the
    // parent.
    m_pressingAction = takesClicks() && actionRect().contains(event->position());
    event->accept();
}

void ToastView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressingAction && actionRect().contains(event->position()) && m_action)
        m_action();
    m_pressingAction = false;
    event->accept();
}

} // namespace qb
