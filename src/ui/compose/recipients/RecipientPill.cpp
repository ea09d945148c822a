/*
 * Draws one recipient token as a capsule with a remove button at its right end. The token is
 * parsed once, when the pill is made; the result picks the label, the tooltip and the text colour
 * and doesn't change afterwards. The width asked for and the space given to the label come from
 * the same paddings, so both must change together. Removal is left to the callback: the pill
 * doesn't take itself away.
 */
#include "ui/compose/recipients/RecipientPill.h"

#include "mail/model/MailAddress.h"
#include "mail/store/SortKeys.h"
#include "mail/text/ContactNames.h"
#include "platform/base/Text.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace qb {

namespace {

constexpr int pillHeight = 22;
constexpr int leadingPad = 9;
constexpr int trailingPad = 5;
constexpr int gap = 3;
constexpr int removeArea = 14;
const QColor invalidRed(239, 68, 68);

class RemoveButton : public QAbstractButton
{
public:
    explicit RemoveButton(QWidget *parent) : QAbstractButton(parent)
    {
        // Taking no focus leaves the keyboard in the text field when a pill is removed with the
        // mouse.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        setFixedSize(removeArea, removeArea);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColor tint = underMouse() ? Palette::text.resolve(this) : Palette::secondaryText.resolve(this);
        const qreal side = scaled(8);
        const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
        IconSet::paint(p, square, IconSet::named("cancel-01"), tint);
    }
    bool event(QEvent *e) override
    {
        // The tint is chosen from underMouse() while painting, so entering and leaving must ask
        // for a repaint.
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
            update();
        return QAbstractButton::event(e);
    }
};

} // namespace

RecipientPill::RecipientPill(const QString &token, const QColor &ground, std::function<void()> remove, QWidget *parent)
    : QWidget(parent), m_token(token), m_ground(ground)
{
    const auto parsed = MailAddress::parse(token);
    m_parses = parsed.has_value();
    m_label = labelFor(token);
    // The tooltip shows the token's own form, which may differ from the
    // contact book's name shown on the pill, as it is drawn.
    setToolTip(plainToolTip(text::shownInLine(parsed ? headerAddress(*parsed) : token)));
    m_remove = new RemoveButton(this);
    m_remove->setAccessibleName(QStringLiteral("Remove ") + m_label);
    // An empty callback is allowed; the click then does nothing.
    connect(m_remove, &QAbstractButton::clicked, this, [remove = std::move(remove)] {
        if (remove)
            remove();
    });
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    layOut();
}

QString RecipientPill::labelFor(const QString &token)
{
    const auto parsed = MailAddress::parse(token);
    if (!parsed)
        return text::shownInLine(token);
    // A name that reads as another address never stands in for the real one.
    if (const auto known = ContactNames::name(parsed->email); known && !known->isEmpty())
        return MailAddress(*known, parsed->email).shortLabel();
    return parsed->shortLabel();
}

QSize RecipientPill::sizeHint() const
{
    const QFontMetricsF metrics(kitFont(13));
    const qreal label = metrics.horizontalAdvance(m_label);
    // Rounded up so the label isn't cut for a fraction of a pixel: a label of 80.4 gives 9 + 80.4
    // + 3 + 14 + 5 = 111.4, so 112.
    return {int(std::ceil(leadingPad + label + gap + removeArea + trailingPad)), pillHeight};
}

void RecipientPill::layOut()
{
    // In a pill 112 wide and 22 high the button lands at x = 93, y = 4. It depends on the size, so
    // each resize places it again.
    m_remove->move(width() - trailingPad - removeArea, (height() - removeArea) / 2);
}

void RecipientPill::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        updateGeometry();
}

void RecipientPill::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void RecipientPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    const QRectF bounds = QRectF(rect());
    // A radius of half the height turns both ends into half circles.
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    p.fillPath(capsule, m_ground);
    p.setFont(kitFont(13));
    p.setPen(m_parses ? Palette::text.resolve(this) : invalidRed);
    // A label wider than the row is cut at its end.
    const QRectF labelRect(leadingPad, 0, width() - leadingPad - gap - removeArea - trailingPad, height());
    // At the width asked for, 112 leaves 81 for a label of 80.4 and nothing is cut; the flow may
    // give less.
    const QString shown = QFontMetricsF(p.font()).elidedText(m_label, Qt::ElideRight, labelRect.width());
    p.drawText(labelRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
}

} // namespace qb
