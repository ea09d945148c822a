/*
 * Shows one message with an optional help button and a dismiss button on a painted rounded fill.
 * The constructor builds the row once; show() then swaps the text, link and callback, and the
 * click handlers read whatever was stored last. Fonts, colours and icon size are set in restyle()
 * alone, which runs again when the text scale or the palette changes.
 */
#include "ui/kit/ErrorBanner.h"

#include "ui/kit/AppTextSize.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainText.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace qb {

ErrorBanner::ErrorBanner(QWidget *parent) : QWidget(parent)
{
    auto *outer = new QHBoxLayout(this);
    // Each sum is the gap left outside the badge plus 10 of padding inside it. The gaps, 14 at the
    // sides and 8 below, must match the rectangle in paintEvent.
    outer->setContentsMargins(14 + 10, 10, 14 + 10, 8 + 10);
    outer->setSpacing(8);
    m_icon = new QLabel(this);
    m_icon->setTextFormat(Qt::PlainText);
    outer->addWidget(m_icon, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    // Whole at any width: a warning cut mid-sentence loses what it says.
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_text);
    m_help = new QPushButton(this);
    m_help->setFlat(true);
    m_help->setCursor(Qt::PointingHandCursor);
    m_help->hide();
    column->addWidget(m_help, 0, Qt::AlignLeft);
    // The text column takes the spare width, which keeps Dismiss at the right edge.
    outer->addLayout(column, 1);
    outer->addSpacing(4);
    m_dismiss = new QPushButton(tr("Dismiss"), this);
    m_dismiss->setFlat(true);
    outer->addWidget(m_dismiss, 0, Qt::AlignTop);
    connect(m_dismiss, &QPushButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
    connect(m_help, &QPushButton::clicked, this, [this] {
        if (m_helpLink)
            QDesktopServices::openUrl(m_helpLink->url);
    });
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, &ErrorBanner::restyle);
    restyle();
}

// This overload hides QWidget::show, so the body has to name the base class to make the widget
// visible. Calling it on a visible banner replaces the content in place.
void ErrorBanner::show(const QString &message, const std::optional<SignInFailure::Help> &help,
                       std::function<void()> dismiss)
{
    m_text->setText(message);
    m_text->setToolTip(plainToolTip(message));
    // Storing an empty help also drops the previous message's link.
    m_helpLink = help;
    m_help->setVisible(help.has_value());
    if (help)
        m_help->setText(help->title);
    // An empty function is allowed; Dismiss then does nothing.
    m_onDismiss = std::move(dismiss);
    QWidget::show();
}

QString ErrorBanner::message() const
{
    return m_text->text();
}

void ErrorBanner::restyle()
{
    const qreal s = AppTextSize::current().scale();
    // The fraction is cut off: at a scale of 1.25, 17.5 becomes 17.
    const int side = int(14 * s);
    m_icon->setFixedSize(side, side);
    // The colour and pixel density are baked into the pixmap, so a palette change needs a new one.
    m_icon->setPixmap(IconSet::pixmap(QStringLiteral("information-circle"), QSizeF(side, side),
                                      Palette::secondaryText.resolve(this), devicePixelRatioF()));
    m_text->setFont(kitFont(12));
    QPalette tp = m_text->palette();
    tp.setColor(QPalette::WindowText, Palette::text.resolve(this));
    m_text->setPalette(tp);
    m_help->setFont(kitFont(12, QFont::Medium));
    QPalette hp = m_help->palette();
    hp.setColor(QPalette::ButtonText, ChoiceColors::accentColor());
    m_help->setPalette(hp);
    m_dismiss->setFont(kitFont(12));
    QPalette dp = m_dismiss->palette();
    dp.setColor(QPalette::ButtonText, Palette::secondaryText.resolve(this));
    m_dismiss->setPalette(dp);
}

void ErrorBanner::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // restyle() sets palettes on the child widgets only, not on the banner, so it does not bring
    // this event back in a loop.
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void ErrorBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Palette::pillFill.resolve(this);
    // This replaces the alpha the palette colour came with instead of multiplying it.
    fill.setAlphaF(0.7f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // A widget 200 wide gets a badge 172 wide, flush with the top edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(14, 0, -14, -8), 10, 10);
}

} // namespace qb
