/*
 * Shows a model's words while they arrive and once settled, along with waiting dots and a rotating
 * placeholder. StreamingText::setText splits the text into lines and words and stamps the new
 * words with a time; progress turns that stamp into a fade, and layout serves both height and
 * painting. Its frame animation is gated on words still fading. RotatingPlaceholder has a timer
 * call advance, which swaps two slots and lets one animation slide them.
 */
#include "ui/kit/AIText.h"

#include "ui/kit/AppTextSize.h"
#include "ui/kit/FlowLayout.h"
#include "ui/kit/GrowingTextView.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Observe.h"
#include "ui/kit/Palette.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>
#include <cmath>
#include <limits>

namespace qb {

namespace {
// Halved so that subtracting it from the clock cannot overflow 64 bits. A word with this stamp
// counts as fully shown.
constexpr qint64 shownLongAgo = std::numeric_limits<qint64>::min() / 2;
constexpr qreal fadeMs = 450;
} // namespace

StreamingText::StreamingText(qreal size, QWidget *parent)
    : QWidget(parent), m_size(size), m_frames(loopingAnimation(this, 1000))
{
    // The clock must run before any word is stamped or its progress read.
    m_clock.start();
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(m_frames, &QVariantAnimation::valueChanged, this, [this] {
        // Once the last word has finished fading, the gate is asked again and its condition no
        // longer holds.
        if (fadingCount() == 0)
            m_gate->refresh();
    });
    m_gate = new MotionGate(this, m_frames, [this] { return fadingCount() > 0; });
    followTextScale(this);
}

// Each word but the last in a line keeps its trailing space, so joining the words gives the line
// back: "a b" becomes "a " and "b", and a double space yields a word of one space. An empty line
// becomes an empty list, which layout treats as a short gap.
QList<QStringList> StreamingText::split(const QString &text)
{
    QList<QStringList> lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        QStringList words;
        if (!line.isEmpty()) {
            const QStringList parts = line.split(QLatin1Char(' '));
            for (qsizetype j = 0; j < parts.size(); ++j)
                words.append(j + 1 < parts.size() ? parts[j] + QLatin1Char(' ') : parts[j]);
        }
        lines.append(words);
    }
    return lines;
}

// Takes the whole text so far, not just the addition. Words are matched by line and position, so
// going from "Hel" to "Hello wor" keeps the first word's stamp and fades in only "wor". A shorter
// text drops the surplus words.
void StreamingText::setText(const QString &text)
{
    m_text = text;
    const auto lines = split(text);
    // Hidden, or with reduced animations, new words get the old stamp and appear at once.
    const bool fades = isVisible() && !MotionSettings::current().reducesAnimations();
    const qint64 now = fades ? m_clock.elapsed() : shownLongAgo;
    m_lines.resize(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        auto &words = m_lines[i];
        const qsizetype before = words.size();
        words.resize(lines[i].size());
        for (qsizetype j = 0; j < lines[i].size(); ++j) {
            words[j].text = lines[i][j];
            if (j >= before)
                words[j].appearedMs = now;
        }
    }
    updateGeometry();
    update();
    // Refreshed after the stamps are written, because the gate's condition counts fading words.
    m_gate->refresh();
}

int StreamingText::wordCount() const
{
    int n = 0;
    for (const auto &line : m_lines)
        n += int(line.size());
    return n;
}

// Eases out over 450 ms: at 225 ms t is 0.5 and the result 0.75. Finished words return early,
// without building a curve.
qreal StreamingText::progress(const Word &word) const
{
    const qreal t = (m_clock.elapsed() - word.appearedMs) / fadeMs;
    if (t >= 1)
        return 1;
    return QEasingCurve(QEasingCurve::OutQuad).valueForProgress(std::max<qreal>(0, t));
}

int StreamingText::fadingCount() const
{
    int n = 0;
    for (const auto &line : m_lines)
        for (const auto &w : line)
            n += progress(w) < 1 ? 1 : 0;
    return n;
}

// Places the words for a width and reports the total height, so measuring and painting agree. The
// results point into m_lines and hold until the next setText; `height` must not be null.
QList<StreamingText::Placed> StreamingText::layout(qreal width, qreal *height) const
{
    const QFontMetricsF fm(kitFont(m_size));
    QList<Placed> out;
    qreal y = 0;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        // Lines are 6 apart and a blank line adds 4 of its own, so "a", a blank line and "b" leave
        // 6 + 4 + 6 = 16 between the two words.
        if (i > 0)
            y += 6;
        const auto &words = m_lines[i];
        if (words.isEmpty()) {
            y += 4;
            continue;
        }
        QList<QSizeF> sizes;
        for (const auto &w : words)
            sizes.append(QSizeF(fm.horizontalAdvance(w.text), fm.height()));
        // Takes the same sizes, width and spacing as the measure call below; if they differed, the
        // next line could overlap this one or drift away from it.
        const QList<QPointF> at = FlowLayout::place(sizes, QRectF(0, y, width, 0), 3, 0);
        for (qsizetype j = 0; j < words.size(); ++j)
            out.append(Placed{QRectF(at[j], sizes[j]), &words[j]});
        y += FlowLayout::measure(sizes, width, 3, 0).height();
    }
    *height = y;
    return out;
}

int StreamingText::heightForWidth(int width) const
{
    qreal h = 0;
    layout(width, &h);
    // Rounded up so the last row is not cut by a fraction of a pixel.
    return int(std::ceil(h));
}

QSize StreamingText::sizeHint() const
{
    // Before the widget has a width, 300 stands in so that a height can be worked out.
    const int w = width() > 0 ? width() : 300;
    return {w, heightForWidth(w)};
}

void StreamingText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(kitFont(m_size));
    p.setPen(DesignColor::ink.resolve(this));
    qreal h = 0;
    for (const Placed &placed : layout(width(), &h)) {
        const qreal t = progress(*placed.word);
        p.setOpacity(t);
        // A new word starts 3 lower and rises into place as it fades in; at progress 0.75 it is
        // still 0.75 low.
        p.drawText(placed.rect.translated(0, (1 - t) * 3), Qt::AlignLeft | Qt::AlignTop, placed.word->text);
    }
}

SettledText::SettledText(const QString &text, qreal size, QWidget *parent) : QLabel(text, parent)
{
    // A model's words, shown as written.
    setTextFormat(Qt::PlainText);
    // With plain text set above, markup such as <b> shows literally, where a label would otherwise
    // detect and render it.
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFont(kitFont(size));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, DesignColor::ink.resolve(this));
    setPalette(pal);
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, [this, size] { setFont(kitFont(size)); });
}

ThinkingDots::ThinkingDots(QWidget *parent) : QWidget(parent), m_frames(loopingAnimation(this, 1400))
{
    setAccessibleName(tr("Writing"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_gate = new MotionGate(this, m_frames);
}

std::pair<qreal, qreal> ThinkingDots::dot(int index, double seconds)
{
    // p swings between 0 and 1, giving opacity 0.3 to 1 and scale 0.85 to 1. One swing takes 2π /
    // 4.5, about 1.4 s, and each dot trails the one before by 0.9 / 4.5 = 0.2 s.
    const qreal p = 0.5 + 0.5 * std::sin(4.5 * seconds - 0.9 * index);
    return {0.3 + 0.7 * p, 0.85 + 0.15 * p};
}

bool ThinkingDots::isMoving() const
{
    return m_frames->state() == QAbstractAnimation::Running;
}

void ThinkingDots::paintEvent(QPaintEvent *)
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // With reduced animations the time stays 0, which leaves a fixed picture: the first dot has
    // opacity 0.65 and the other two are fainter.
    const double seconds = MotionSettings::current().reducesAnimations() ? 0.0 : clock.elapsed() / 1000.0;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = DesignColor::muted.resolve(this);
    const qreal cy = height() / 2.0;
    for (int i = 0; i < 3; ++i) {
        const auto [opacity, scale] = dot(i, seconds);
        p.setOpacity(opacity);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        const qreal r = 3 * scale;
        // Centres fall at 3, 14 and 25 with a radius of at most 3, so the row spans 0 to 28.
        p.drawEllipse(QPointF(3 + i * 11, cy), r, r);
    }
}

RotatingPlaceholder::RotatingPlaceholder(const QStringList &texts, QWidget *parent)
    : QWidget(parent), m_texts(texts), m_slide(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const qreal L = GrowingTextView::singleLineHeight();
    // value(0) gives an empty string for an empty list, and paintEvent skips a slot without text.
    m_slots[0] = Slot{texts.value(0), 0, 1};
    m_slots[1] = Slot{QString(), L, 0};
    m_timer.setInterval(2400);
    connect(&m_timer, &QTimer::timeout, this, &RotatingPlaceholder::advance);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.2, 0.7), QPointF(0.2, 1.0), QPointF(1, 1));
    m_slide->setEasingCurve(curve);
    m_slide->setDuration(400);
    m_slide->setStartValue(0.0);
    m_slide->setEndValue(1.0);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        const qreal t = v.toReal(), L = GrowingTextView::singleLineHeight();
        // The incoming text rises from one line below while the outgoing one leaves upwards,
        // exactly one line apart: at t = 0.25 they stand at 0.75 L and -0.25 L. m_active already
        // names the incoming slot.
        Slot &current = m_slots[m_active];
        Slot &previous = m_slots[1 - m_active];
        current.offset = (1 - t) * L;
        current.opacity = t;
        previous.offset = -t * L;
        previous.opacity = 1 - t;
        update();
    });
    followTextScale(this);
}

void RotatingPlaceholder::advance()
{
    if (m_texts.size() < 2)
        return;
    // Wraps round: three texts go 0, 1, 2, 0.
    m_index = int((m_index + 1) % m_texts.size());
    const int next = (m_active + 1) % 2;
    const qreal L = GrowingTextView::singleLineHeight();
    m_slots[next].text = m_texts[m_index];
    m_slots[next].offset = L;
    // Switched before the slide starts, because the slide's handler works out both slots from
    // m_active.
    m_active = next;
    m_slide->stop();
    if (isVisible() && !MotionSettings::current().reducesAnimations()) {
        m_slide->start();
    } else {
        // Without a slide, both slots are put straight into the state the animation would have
        // ended in.
        m_slots[next] = Slot{m_texts[m_index], 0, 1};
        m_slots[1 - next].offset = -L;
        m_slots[1 - next].opacity = 0;
        update();
    }
}

void RotatingPlaceholder::refresh()
{
    const bool rotate = isVisible() && m_texts.size() >= 2 && isActiveWindow();
    // A running timer is left alone, since starting it again would restart the 2400 ms wait.
    if (rotate && !m_timer.isActive())
        m_timer.start();
    else if (!rotate)
        m_timer.stop();
}

void RotatingPlaceholder::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

void RotatingPlaceholder::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    refresh();
}

bool RotatingPlaceholder::event(QEvent *event)
{
    if (isWindowActivation(event))
        refresh();
    return QWidget::event(event);
}

// As wide as the widest text, so the hint stays the same while the texts rotate. The font must
// match the one in paintEvent.
QSize RotatingPlaceholder::sizeHint() const
{
    const QFontMetricsF fm(kitFont(14));
    qreal w = 0;
    for (const QString &t : m_texts)
        w = std::max(w, fm.horizontalAdvance(t));
    return QSizeF(std::ceil(w), GrowingTextView::singleLineHeight()).toSize();
}

void RotatingPlaceholder::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setClipRect(rect());
    p.setFont(kitFont(14));
    p.setPen(palette().color(QPalette::PlaceholderText));
    for (const Slot &slot : m_slots) {
        if (slot.opacity <= 0 || slot.text.isEmpty())
            continue;
        p.setOpacity(slot.opacity);
        p.drawText(QRectF(0, slot.offset, width(), GrowingTextView::singleLineHeight()), Qt::AlignLeft | Qt::AlignTop,
                   slot.text);
    }
}

} // namespace qb
