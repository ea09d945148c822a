/*
 * Paints a sample message row with the buttons a swipe would uncover. setActions() stores the
 * slots and asks for a repaint; paintEvent() and buttonTitles() both turn them into looks through
 * actionOf(), drop the empty slots and reverse the order for the trailing edge. The two must keep
 * the same filter and order, or the titles reported would differ from the picture.
 */
#include "ui/settings/SwipePreview.h"

#include "mail/model/MessageSwipe.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

namespace qb {

namespace {

// Translates a settings slot into the action whose look MessageSwipe knows. An empty slot gives
// std::nullopt, which callers skip, so it takes up no room in the picture.
std::optional<MessageSwipe::Action> actionOf(SwipeAction slot)
{
    using S = SwipeAction;
    using A = MessageSwipe::Action;
    // There is no default case, so a compiler that checks enum switches can point out an action
    // added later. The return after the switch covers values outside the enum.
    switch (slot) {
    case S::none: return std::nullopt;
    case S::read: return A::read;
    case S::star: return A::star;
    case S::pin: return A::pin;
    case S::archive: return A::archive;
    case S::delete_: return A::delete_;
    case S::move: return A::move;
    case S::snooze: return A::snooze;
    case S::spam: return A::spam;
    case S::needsReply: return A::needsReply;
    case S::reminder: return A::reminder;
    }
    return std::nullopt;
}

} // namespace

SwipePreview::SwipePreview(bool leading, QWidget *parent) : QWidget(parent), m_leading(leading)
{
    setFixedHeight(54);
    // Mouse events pass through to the widget beneath, as nothing here can be clicked.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A repaint is enough when the text size changes: the scale is read anew in paintEvent(), and
    // the height stays fixed.
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, qOverload<>(&QWidget::update));
}

void SwipePreview::setActions(const QList<SwipeAction> &actions)
{
    m_actions = actions;
    update();
}

QStringList SwipePreview::buttonTitles() const
{
    QStringList titles;
    for (SwipeAction a : m_actions)
        if (auto action = actionOf(a))
            titles.append(MessageSwipe::look(*action).title);
    // The first slot belongs at the outer edge. For a swipe to the left that is the right end, so
    // read, star, pin is listed as pin, star, read.
    if (!m_leading)
        std::reverse(titles.begin(), titles.end());
    return titles;
}

void SwipePreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so that the border, one pixel wide and centred on this
    // outline, stays within the widget.
    const QRectF whole = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(whole, 8, 8);
    p.setClipPath(clip);

    QList<MessageSwipe::Look> looks;
    for (SwipeAction a : m_actions)
        if (auto action = actionOf(a))
            looks.append(MessageSwipe::look(*action));
    if (!m_leading)
        std::reverse(looks.begin(), looks.end());
    const qreal scale = AppTextSize::current().scale();
    // Each button is 66 wide and the message row takes the rest. At a width of 520 with three
    // buttons, the row is 322 wide: it starts at 198 for a leading preview, while for a trailing
    // one it starts at 0 and the buttons follow at 322, 388 and 454.
    const qreal buttonsWidth = 66.0 * looks.size();
    const qreal rowLeft = m_leading ? buttonsWidth : 0;
    const QRectF row(rowLeft, 0, width() - buttonsWidth, height());
    p.fillRect(row, ChoiceColors::cardColor().resolve(this));
    qreal x = m_leading ? 0 : row.right();
    for (const auto &look : looks) {
        const QRectF b(x, 0, 66, height());
        p.fillRect(b, QColor::fromRgb(look.tint));
        const qreal icon = 14 * scale;
        QFont f = kitFont(10, QFont::Medium);
        const qreal textHeight = QFontMetricsF(f).height();
        // Centres the icon, a gap of 3 and the title as one block.
        const qreal top = (height() - icon - 3 - textHeight) / 2;
        IconSet::paint(p, QRectF(b.center().x() - icon / 2, top, icon, icon), look.icon, Qt::white);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(b.left(), top + icon + 3, b.width(), textHeight), Qt::AlignHCenter | Qt::AlignTop,
                   QFontMetricsF(f).elidedText(look.title, Qt::ElideRight, b.width() - 4));
        x += 66;
    }
    const QRectF texts = row.adjusted(12, 0, -12, 0);
    QFont name = kitFont(12, QFont::DemiBold);
    QFont subject = kitFont(11);
    const qreal h1 = QFontMetricsF(name).height(), h2 = QFontMetricsF(subject).height();
    const qreal top = (height() - h1 - 3 - h2) / 2;
    p.setFont(name);
    p.setPen(Palette::text.resolve(this));
    p.drawText(QRectF(texts.left(), top, texts.width(), h1), Qt::AlignLeft | Qt::AlignVCenter,
               QCoreApplication::translate("Settings", "Maya Lindqvist"));
    p.setFont(subject);
    p.setPen(Palette::secondaryText.resolve(this));
    p.drawText(QRectF(texts.left(), top + h1 + 3, texts.width(), h2), Qt::AlignLeft | Qt::AlignVCenter,
               QCoreApplication::translate("Settings", "Lunch on Friday?"));
    // The clip has to be off before the border is drawn, or it would cut away the outer half of
    // the line.
    p.setClipping(false);
    p.setPen(QPen(Palette::border.resolve(this), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(clip);
}

} // namespace qb
