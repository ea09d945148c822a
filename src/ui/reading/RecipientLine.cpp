/*
 * Shows addresses as things to click: a wrapping row of name buttons for recipients and a capsule
 * for a single address, both copying through copyAddress(). RecipientLine remakes its buttons in
 * fill(), at construction and when its expanded state changes; fill() hands the new flow layout to
 * fitHeight(), which runs again on resizes because the width decides how many rows the names take.
 * Both widgets hold the notices by bare pointer and use them only while the guarded pointer to the
 * store's signals is set, so the notices must live at least as long as the signals.
 */
#include "ui/reading/RecipientLine.h"

#include "mail/store/StoreSignals.h"
#include "mail/store/Notices.h"
#include "mail/store/Searches.h"
#include "mail/text/ContactNames.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/FlowLayout.h"
#include "ui/kit/Palette.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PlainText.h"

#include <QApplication>
#include <algorithm>
#include <memory>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qb {

namespace {

// The scale is read at the call: a font made earlier keeps its size when the text scale changes.
QFont sized(QFont f, qreal points, QFont::Weight weight = QFont::Normal)
{
    setKitPointSize(f, points * AppTextSize::current().scale());
    f.setWeight(weight);
    return f;
}

// The button comes without a parent, so the caller must put it in a layout or own it.
QPushButton *plainButton(const QString &text, const QFont &font, const QColor &colour, int trailing)
{
    auto *b = new QPushButton(text);
    b->setFlat(true);
    b->setFont(font);
    b->setCursor(Qt::PointingHandCursor);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // name() writes the colour as #rrggbb, without its alpha.
    b->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;padding:0 %1px 0 0;color:%2;"
                                    "text-align:left}")
                         .arg(trailing)
                         .arg(colour.name()));
    return b;
}

} // namespace

void copyAddress(Notices *notices, const QString &email)
{
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(email);
    if (notices)
        notices->noticeCopied(email);
}

QString RecipientLine::displayName(const MailAddress &address)
{
    // An empty name in the contact book counts as none and falls through to the header's.
    if (const auto known = ContactNames::name(address.email); known && !known->isEmpty())
        return *known;
    return address.name.isEmpty() ? address.email : address.name;
}

RecipientLine::RecipientLine(StoreSignals *storeSignals, Notices *notices, const QString &title,
                             const QList<MailAddress> &addresses, QWidget *parent)
    : QWidget(parent), m_storeSignals(storeSignals), m_notices(notices), m_title(title), m_addresses(addresses)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto *label = new QLabel(tr("%1:").arg(title), this);
    label->setTextFormat(Qt::PlainText);
    label->setFont(sized(font(), 13));
    label->setStyleSheet(QStringLiteral("color:%1").arg(Palette::secondaryText.resolve(this).name()));
    // As tall as an address button, its text centred: on the first row's line.
    {
        // Made only to be measured, then freed at the end of the block; its colour does not matter
        // for the height.
        std::unique_ptr<QPushButton> probe(plainButton(QStringLiteral("X"), sized(font(), 13), QColor(), 0));
        label->setFixedHeight(probe->sizeHint().height());
    }
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setObjectName(QStringLiteral("recipientTitle"));
    row->addWidget(label, 0, Qt::AlignTop);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, which is what makes the names wrap instead of running
    // off to the side.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    // The card's own ground shows through.
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;border:none}"));
    m_scroll->viewport()->setStyleSheet(QStringLiteral("background:transparent"));
    row->addWidget(m_scroll, 1, Qt::AlignTop);
    fill();
}

void RecipientLine::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    fill();
}

void RecipientLine::fill()
{
    // These point into the body that is replaced below, so they are dropped before anything new is
    // made.
    m_items.clear();
    m_toggle = nullptr;
    auto *body = new QWidget;
    body->setAutoFillBackground(false);
    auto *flow = new FlowLayout(2, 0, body);
    flow->setContentsMargins(0, 0, 0, 0);
    const bool collapsible = m_addresses.size() > kCollapsesAbove;
    // With four addresses all four are shown and there is no toggle; with five, three are shown
    // and the toggle says "and 2 more".
    const qsizetype shown = collapsible && !m_expanded ? kShownCollapsed : m_addresses.size();
    const QFont itemFont = sized(font(), 13);
    const QColor secondary = Palette::secondaryText.resolve(this);
    for (qsizetype i = 0; i < shown; ++i) {
        const MailAddress &a = m_addresses[i];
        const bool last = i == shown - 1;
        // A collapsed line's last item is followed by the toggle: a comma too.
        const bool comma = !last || (collapsible && !m_expanded);
        auto *item = plainButton(displayName(a) + (comma ? QStringLiteral(",") : QString()), itemFont, secondary, 4);
        item->setToolTip(plainToolTip(tr("Copy %1").arg(a.email)));
        item->setAccessibleName(tr("Copy %1").arg(a.email));
        const QString email = a.email;
        connect(item, &QPushButton::clicked, this, [this, email] { copyAddress(m_storeSignals ? m_notices : nullptr, email); });
        flow->addWidget(item);
        m_items.append(item);
    }
    if (collapsible) {
        const qsizetype others = m_addresses.size() - kShownCollapsed;
        m_toggle = plainButton(m_expanded ? tr("Show less") : tr("and %1 more").arg(others),
                               sized(font(), 13, QFont::Medium), Palette::text.resolve(this), 0);
        m_toggle->setAccessibleName(m_expanded ? tr("Show fewer recipients")
                                               : tr("Show all %1 recipients").arg(m_addresses.size()));
        connect(m_toggle, &QPushButton::clicked, this, [this] {
            // Later: the click comes from the button this replaces.
            QMetaObject::invokeMethod(this, [this] { setExpanded(!m_expanded); }, Qt::QueuedConnection);
        });
        flow->addWidget(m_toggle);
    }
    // setWidget() would delete the previous body at once. Taking it out first leaves it to us, and
    // deleteLater() lets events still being handled for it finish.
    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(body);
    m_body = body;
    if (old)
        old->deleteLater();
    m_scroll->setVerticalScrollBarPolicy(m_expanded ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Must point to the new layout before fitHeight() measures it; the former one goes with the
    // old body.
    m_flow = flow;
    fitHeight();
    updateGeometry();
}

void RecipientLine::fitHeight()
{
    // A resize may come before the first fill(), when there is nothing to measure.
    if (!m_flow)
        return;
    // Collapsed or short: as tall as its rows. Expanded: 18 to 96 points.
    const int bar = m_expanded ? m_scroll->verticalScrollBar()->sizeHint().width() : 0;
    // The bar's width is set aside whether or not it shows, so the rows do not wrap anew when it
    // appears. The floor of 60 keeps a line not yet laid out from being measured as a tall, narrow
    // column.
    const int width = std::max(60, m_scroll->width() - bar);
    const int h = m_flow->heightForWidth(width);
    // Expanded rows of 140 give 96 and scroll; collapsed rows of 140 give the full 140, as that
    // state has no scroll bar.
    m_scroll->setFixedHeight(m_expanded ? std::clamp(h, 18, 96) : std::max(h, 18));
}

void RecipientLine::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The height follows from the width, so the further resize that a new height causes arrives at
    // the same value and settles.
    fitHeight();
}

// Commas are part of the texts: five addresses, collapsed, give "Ann,", "Bo,", "Cy," and "and 2
// more".
QStringList RecipientLine::itemTexts() const
{
    QStringList out;
    for (const QPushButton *b : m_items)
        out.append(b->text());
    if (m_toggle)
        out.append(m_toggle->text());
    return out;
}

AddressPill::AddressPill(StoreSignals *storeSignals, Notices *notices, Searches *search, const MailAddress &address,
                         QWidget *parent)
    : QPushButton(address.email, parent), m_storeSignals(storeSignals), m_notices(notices), m_search(search),
      m_address(address)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFont(sized(font(), 12));
    setToolTip(tr("Copy address"));
    setAccessibleName(tr("Copy %1").arg(address.email));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, [this] { copyAddress(m_storeSignals ? m_notices : nullptr, m_address.email); });
}

QSize AddressPill::sizeHint() const
{
    // The style may set the font: measured with the font it will paint in.
    ensurePolished();
    // Painting insets the text by 8 on both sides; 18 leaves 2 to spare, so an address at its full
    // hint is not elided.
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 18, metrics.height() + 4};
}

QSize AddressPill::minimumSizeHint() const
{
    ensurePolished();
    const QFontMetrics metrics(font());
    // A long address may be squeezed down to 60 and is then elided; one with a smaller hint keeps
    // its own width.
    return {std::min(sizeHint().width(), 60), metrics.height() + 4};
}

void AddressPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inward keeps the smoothed edge inside the widget; a radius of half the height
    // makes the ends round.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::pillFill.resolve(this));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(Palette::secondaryText.resolve(this));
    p.setFont(font());
    const QFontMetrics metrics(font());
    // The 16 taken from the width for eliding is the same 8 on both sides as the rectangle's
    // inset; change them together.
    p.drawText(QRectF(rect()).adjusted(8, 0, -8, 0), Qt::AlignCenter,
               metrics.elidedText(text(), Qt::ElideRight, width() - 16));
}

void AddressPill::contextMenuEvent(QContextMenuEvent *event)
{
    // Can live on the stack because exec() returns only after the menu has closed.
    QMenu menu(this);
    const QString email = m_address.email;
    menu.addAction(tr("Search Mail from %1").arg(email), this, [this, email] {
        if (m_storeSignals && m_search)
            m_search->setSearchText(QStringLiteral("from:") + email);
    });
    menu.addAction(tr("Copy Address"), this, [this, email] { copyAddress(m_storeSignals ? m_notices : nullptr, email); });
    menu.exec(event->globalPos());
}

} // namespace qb
