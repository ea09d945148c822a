/*
 * Paints three small status widgets: a download ring that gives way to a spinner, a message count
 * on a capsule, and text under a moving gradient. The ring is driven by the download's
 * notifications: they end in received(), which chooses spinner or ring, while m_shown holds the
 * fraction being painted and the true one is asked of the download again. The count is measured
 * and painted with the same fonts and spacings, so its sizeHint and paintEvent have to change
 * together. The gradient's place comes from the clock at the moment of painting, not from stored
 * state.
 */
#include "ui/kit/SmallIndicators.h"

#include "mail/model/AttachmentDownload.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitDrawing.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Observe.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVariantAnimation>
#include <cmath>

namespace qb {

AttachmentProgress::AttachmentProgress(AttachmentDownload *download, qreal side, QWidget *parent)
    : QWidget(parent), m_side(side), m_spinner(new Spinner(this)), m_progress(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_progress->setDuration(200);
    connect(m_progress, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_shown = v.toReal();
        update();
    });
    setDownload(download);
}

void AttachmentProgress::setDownload(AttachmentDownload *download)
{
    // The callback below compares its own download with this field, so news of a download that has
    // since been replaced is dropped.
    m_download = download;
    if (download) {
        // The download keeps its observers for its life: tell this view only while it lives.
        std::weak_ptr<bool> alive = m_alive;
        QPointer<AttachmentProgress> self(this);
        download->observeReceived([alive, self, download](qint64) {
            if (alive.lock() && self && self->m_download == download)
                self->received();
        });
    }
    // Taking over the new download's fraction first keeps the ring from sliding there from the
    // fill of the previous one. A null download gives 0 and the spinner.
    m_shown = fraction().value_or(0);
    received();
}

std::optional<double> AttachmentProgress::fraction(const AttachmentDownload *download)
{
    // Zero bytes received counts as unknown, and an expected size of zero would divide by zero. 50
    // of 200 bytes give 0.25; 250 of 200 are held at 1.0.
    if (!download || download->received() <= 0 || !download->expected() || *download->expected() <= 0)
        return std::nullopt;
    return std::min(1.0, double(download->received()) / double(*download->expected()));
}

bool AttachmentProgress::showsSpinner() const
{
    return !fraction();
}

void AttachmentProgress::received()
{
    const auto f = fraction();
    m_spinner->setVisible(!f);
    if (!f) {
        placeSpinner();
    } else if (isVisible() && !MotionSettings::current().reducesAnimations()) {
        // The run starts from what is painted now, not from the last target: if 0.3 is showing on
        // the way to 0.5 and 0.6 arrives, the ring goes on from 0.3 to 0.6 without a jump.
        m_progress->stop();
        m_progress->setStartValue(m_shown);
        m_progress->setEndValue(*f);
        m_progress->start();
    } else {
        m_shown = *f;
    }
    // The size hint differs between spinner and ring, so the layout has to ask again when one
    // replaces the other.
    updateGeometry();
    update();
}

void AttachmentProgress::placeSpinner()
{
    // No layout holds the spinner, so it is centred by hand here, on every resize and whenever it
    // comes into use.
    const QSize s = m_spinner->sizeHint();
    m_spinner->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
}

void AttachmentProgress::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeSpinner();
}

QSize AttachmentProgress::sizeHint() const
{
    if (!fraction())
        return m_spinner->sizeHint();
    const int s = int(std::ceil(m_side));
    return {s, s};
}

void AttachmentProgress::paintEvent(QPaintEvent *)
{
    if (!fraction())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = std::min<qreal>({m_side, qreal(width()), qreal(height())});
    // The inset of 1 is half the pen's width and keeps the stroke inside the square: with a side
    // of 16 the ellipse is 14 across and its outer edge 16.
    const QRectF ring = QRectF((width() - s) / 2, (height() - s) / 2, s, s).adjusted(1, 1, -1, -1);
    p.setPen(QPen(Palette::border.resolve(this), 2, Qt::SolidLine, Qt::FlatCap));
    p.drawEllipse(ring);
    // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock, hence the
    // start at 90 * 16 and the negative span. A fraction of 0.25 spans -1440, a quarter turn.
    p.setPen(QPen(Palette::secondaryText.resolve(this), 2, Qt::SolidLine, Qt::RoundCap));
    // From the top, clockwise.
    p.drawArc(ring, 90 * 16, -int(std::round(m_shown * 360 * 16)));
}

ConversationCount::ConversationCount(qint64 count, QWidget *parent) : QWidget(parent), m_count(count)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followTextScale(this);
    setCount(count);
}

void ConversationCount::setCount(qint64 count)
{
    m_count = count;
    setAccessibleName(tr("%1 messages").arg(countText()));
    updateGeometry();
    update();
}

// Measured once, on the first call, with a throwaway widget, so a QApplication must exist by then.
// The result is kept for the process: a later change of style or font alters neither this height
// nor isLarge().
int ConversationCount::controlHeight()
{
    // The style's height of a push button stands for a segmented control's.
    static const int height = [] {
        QStyleOptionButton option;
        option.text = QStringLiteral("1");
        QWidget probe;
        option.initFrom(&probe);
        option.fontMetrics = probe.fontMetrics();
        const QSize content(option.fontMetrics.horizontalAdvance(option.text), option.fontMetrics.height());
        return probe.style()->sizeFromContents(QStyle::CT_PushButton, &option, content, &probe).height();
    }();
    return height;
}

QString ConversationCount::countText() const
{
    // The default locale groups the digits, so 1234 reads "1,234" in US English.
    return QLocale().toString(m_count);
}

QSize ConversationCount::sizeHint() const
{
    const bool large = isLarge();
    const QFontMetricsF fm(kitFont(large ? 14 : 12, QFont::Medium));
    const qreal icon = scaled(large ? 16 : 14);
    // Text, gap, icon and the padding on both ends. In the large form a text 20 wide with an icon
    // of 16 gives 20 + 5 + 16 + 24 = 65.
    const qreal w = fm.horizontalAdvance(countText()) + (large ? 5 : 4) + icon + 2 * (large ? 12 : 9);
    return QSizeF(std::ceil(w), controlHeight()).toSize();
}

void ConversationCount::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(capsulePath(QRectF(rect())), Palette::pillFill.resolve(this));
    const bool large = isLarge();
    const QFont font = kitFont(large ? 14 : 12, QFont::Medium);
    const QColor fg = Palette::pillText.resolve(this);
    const qreal icon = scaled(large ? 16 : 14);
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(countText());
    qreal x = large ? 12 : 9;
    p.setFont(font);
    p.setPen(fg);
    // The spare point keeps rounding from clipping the last digit; being left-aligned, the text
    // does not move for it, and the icon's place is counted without it.
    p.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, countText());
    x += textWidth + (large ? 5 : 4);
    IconSet::paint(p, QRectF(x, (height() - icon) / 2, icon, icon), IconSet::named("files-02"), fg);
}

const QList<QColor> &GrammarShimmer::colors()
{
    // The first colour returns as the last. The left edge of the text shows the gradient at the
    // position of the phase, so it has the same colour at phase 0 and at phase 1.
    static const QList<QColor> list{QColor(0x8b5cf6), QColor(0x3b82f6), QColor(0xec4899), QColor(0xf59e0b),
                                    QColor(0x8b5cf6)};
    return list;
}

const QList<QColor> &GrammarShimmer::softColors()
{
    static const QList<QColor> list{QColor(0xc4b5fd), QColor(0x93c5fd), QColor(0xf9a8d4), QColor(0xfcd34d)};
    return list;
}

double GrammarShimmer::phaseAt(double seconds)
{
    // At 3.5 s two whole turns of 1.4 s are dropped and 0.7 s remain, which is phase 0.5.
    return std::fmod(seconds, 1.4) / 1.4;
}

std::pair<double, double> GrammarShimmer::gradientSpan(double phase)
{
    // Start and end stay 2 apart while both move left: phase 0.25 gives -0.5 and 1.5.
    return {-2 * phase, 2 - 2 * phase};
}

GrammarShimmer::GrammarShimmer(const QString &text, const QFont &font, QWidget *parent)
    : QWidget(parent), m_text(text), m_font(font), m_frames(loopingAnimation(this, 1400))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_gate = new MotionGate(this, m_frames);
}

double GrammarShimmer::phase() const
{
    if (MotionSettings::current().reducesAnimations())
        return 0;
    // A fixed reference in UTC puts shimmers painted at the same moment in step, whenever each was
    // created.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return phaseAt(reference.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0);
}

bool GrammarShimmer::isMoving() const
{
    return m_frames->state() == QAbstractAnimation::Running;
}

void GrammarShimmer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(m_font);
    // Measured with the same rectangle and flags as the drawText below, so that the gradient is
    // sized by the wrapped text and not by the widget.
    const QRectF bounds = QFontMetricsF(m_font).boundingRect(QRectF(rect()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_text);
    const auto [from, to] = gradientSpan(phase());
    QLinearGradient g(bounds.left() + from * bounds.width(), 0, bounds.left() + to * bounds.width(), 0);
    // The stops are spread evenly, five colours at 0, 0.25, 0.5, 0.75 and 1. The division needs at
    // least two colours.
    const auto &c = colors();
    for (int i = 0; i < c.size(); ++i)
        g.setColorAt(double(i) / (c.size() - 1), c[i]);
    // drawText takes its colour from the pen, so the gradient has to be the pen's brush.
    p.setPen(QPen(QBrush(g), 1));
    p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_text);
}

} // namespace qb
