/*
 * Shows the dictation pill near the bottom of a screen: a floating panel holding a view that draws
 * the state, the sound levels and the words. The view repaints on the dictation's signals and
 * reads phase, text and levels afresh on each paint. Showing and hiding share one opacity
 * animation, and the pill flag set around it decides when the animated orb exists. The dictation
 * has to be attached before the first show, as the view keeps the one it was built with.
 */
#include "ui/voice/VoiceHUD.h"

#include "ui/kit/AppTextSize.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Motion.h"
#include "ui/voice/VoiceRing.h"
#include "ui/kit/WindowShape.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

namespace qb {

namespace {

const QColor ground(31, 31, 33);
const QColor border(58, 58, 60);
const QColor secondary(140, 140, 140);
const QColor listeningRed(255, 59, 48);

QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }

// Both waiting phases use the processing look; the remaining ones, failure among them, rest at
// idle.
VoiceState orbState(VoiceDictation::Phase::Kind k)
{
    using K = VoiceDictation::Phase::Kind;
    switch (k) {
    case K::preparing:
    case K::finishing: return VoiceState::processing;
    case K::listening: return VoiceState::listening;
    default: return VoiceState::idle;
    }
}

} // namespace

VoiceHUDView::VoiceHUDView(VoiceDictation *dictation, std::function<bool()> reducesMotion, QWidget *parent)
    : QWidget(parent), m_dictation(dictation), m_reducesMotion(std::move(reducesMotion))
{
    setFixedSize(520, 64);
    setAttribute(Qt::WA_TranslucentBackground);
    m_micTint = new QVariantAnimation(this);
    m_micTint->setDuration(200);
    m_micTint->setEasingCurve(QEasingCurve::InOutQuad);
    // Equal ends give the tint a defined value of 0 before the first change of phase.
    m_micTint->setStartValue(0.0);
    m_micTint->setEndValue(0.0);
    connect(m_micTint, &QVariantAnimation::valueChanged, this, [this] { update(); });
    if (m_dictation) {
        connect(m_dictation, &VoiceDictation::phaseChanged, this, &VoiceHUDView::follow);
        connect(m_dictation, &VoiceDictation::textChanged, this, [this] { update(); });
        connect(m_dictation, &VoiceDictation::levelsChanged, this, [this] { update(); });
        connect(m_dictation, &VoiceDictation::isPillShownChanged, this, &VoiceHUDView::syncOrb);
    }
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, [this] { update(); });
    follow();
}

// Asked anew on each call, so a changed setting shows at the next paint or sync. Without a
// callback the orb is used.
bool VoiceHUDView::showsMicrophone() const { return m_reducesMotion && m_reducesMotion(); }

double VoiceHUDView::microphoneTint() const
{
    const QVariant v = m_micTint->currentValue();
    return v.isValid() ? v.toDouble() : 0.0;
}

// Handles each phase change, but restarts the tint only when listening begins or ends, so other
// changes leave a running fade alone.
void VoiceHUDView::follow()
{
    const bool listening = m_dictation && m_dictation->phase().kind == VoiceDictation::Phase::Kind::listening;
    if (listening != m_wasListening) {
        m_wasListening = listening;
        m_micTint->stop();
        // Starts from where the tint stands: interrupted at 0.4 on its way to 1, it goes back from
        // 0.4 without a jump.
        m_micTint->setStartValue(m_micTint->currentValue().isValid() ? m_micTint->currentValue() : QVariant(0.0));
        m_micTint->setEndValue(listening ? 1.0 : 0.0);
        if (MotionSettings::current().reducesAnimations())
            m_micTint->setDuration(0);
        m_micTint->start();
    }
    syncOrb();
    update();
}

// Keeps the orb only while the pill is shown and motion is allowed, so a hidden pill has no ring
// at work. An existing orb is kept between phases and just told the new state.
void VoiceHUDView::syncOrb()
{
    const bool wanted = m_dictation && m_dictation->isPillShown() && !showsMicrophone();
    if (!wanted) {
        delete m_orb;
        m_orb = nullptr;
        return;
    }
    const VoiceState state = orbState(m_dictation->phase().kind);
    if (!m_orb) {
        // The level function may be called after the dictation is gone; the weak pointer then
        // makes it return 0, as an empty list does.
        QPointer<VoiceDictation> d = m_dictation;
        auto level = [d]() -> double {
            if (!d || d->levels().isEmpty())
                return 0;
            return d->levels().last();
        };
        VoiceStyle style;
        style.theme = VoiceTheme::dark;
        m_orb = new VoiceRing(VoiceRingType::ring, state, VoiceSource::fromLevel(level), style, 46, std::optional<VoiceMood>(),
                              std::nullopt, this);
        // The 46-point orb overhangs its 38-point slot by 4 points each side.
        m_orb->placeOrb(QPoint(13 - 4, 9));
        m_orb->show();
    }
    m_orb->setState(state);
}

// A failure shows its own message whatever was heard. Other phases prefer the words so far and
// fall back to a notice for the phase.
QString VoiceHUDView::headline(const VoiceDictation::Phase &phase, const QString &text)
{
    using K = VoiceDictation::Phase::Kind;
    switch (phase.kind) {
    case K::failed: return phase.message;
    case K::preparing: return text.isEmpty() ? tr("Getting ready…") : text;
    case K::finishing: return text.isEmpty() ? tr("Writing it down…") : text;
    default: return text.isEmpty() ? tr("Listening…") : text;
    }
}

QString VoiceHUDView::headline() const
{
    return m_dictation ? headline(m_dictation->phase(), m_dictation->text()) : QString();
}

namespace {

// Words laid in lines of at most `width`; a word wider than a line is cut at its tail.
QStringList wrapped(const QString &text, const QFontMetricsF &fm, qreal width)
{
    QStringList lines;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (line.isEmpty() || fm.horizontalAdvance(longer) <= width) {
            line = longer;
        } else {
            lines.append(line);
            line = word;
        }
    }
    if (!line.isEmpty())
        lines.append(line);
    for (QString &l : lines)
        if (fm.horizontalAdvance(l) > width)
            l = fm.elidedText(l, Qt::ElideRight, width);
    return lines;
}

bool failedPhase(const VoiceDictation *d)
{
    return d && d->phase().kind == VoiceDictation::Phase::Kind::failed;
}

} // namespace

// Bars sit 6 apart, and the last has no gap after it, hence the -3. Nine bars put the text at x =
// 130 and leave it 372 of the 520 points.
QRectF VoiceHUDView::textRect() const
{
    const qsizetype bars = m_dictation ? m_dictation->levels().size() : 0;
    const double x = 13 + 38 + 14 + bars * 6 - 3 + 14;
    return QRectF(x, 0, width() - 18 - x, height());
}

// Measures with the regular face directly. Asking headlineLines() instead would recurse, since
// that calls this method for its font.
QFont VoiceHUDView::headlineFont() const
{
    const QFont regular = kitFont(14, QFont::Medium);
    if (!failedPhase(m_dictation))
        return regular;
    // A failure has the hint's line as well: two lines in the headline's
    // face when it fits, else three in a smaller one.
    if (wrapped(headline(), QFontMetricsF(regular), textRect().width()).size() <= 2)
        return regular;
    return kitFont(12);
}

QStringList VoiceHUDView::headlineLines() const
{
    const QString words = headline();
    const QFontMetricsF fm(headlineFont());
    const qreal width = textRect().width();
    // Running dictation gets one line cut at its front, so the latest words stay in view.
    if (!failedPhase(m_dictation))
        return {fm.elidedText(words, Qt::ElideLeft, width)};
    // As many lines as the height holds, and at least one, so the counts passed to mid() below
    // stay non-negative. At a line height of 20, the 64 points hold three.
    const int most = int(std::max(1.0, std::floor(height() / fm.height())));
    QStringList lines = wrapped(words, fm, width);
    if (lines.size() > most) {
        // With five lines and room for three, the first two stay and the last three are joined and
        // cut at the tail, so the dots mark where the message goes on.
        const QString rest = QStringList(lines.mid(most - 1)).join(QLatin1Char(' '));
        lines = lines.mid(0, most - 1);
        lines.append(fm.elidedText(rest, Qt::ElideRight, width));
    }
    return lines;
}

QString VoiceHUDView::hint() const
{
    if (!m_dictation || m_dictation->phase().kind == VoiceDictation::Phase::Kind::failed)
        return {};
    return tr("Let go of Space to write it in · Esc to cancel");
}

// Puts the last level in the middle and earlier ones outwards on both sides. For nine bars, bar 4
// reads index 8, bars 3 and 5 read 6, and bars 0 and 8 read 0. The floor of 0 matters for even
// counts: with four, bar 0 would give -1.
int VoiceHUDView::barLevelIndex(int i, int n)
{
    const int d = std::abs(i - n / 2);
    return std::max(n - 1 - 2 * d, 0);
}

// Bars shrink by 12% a step from the middle. At level 1 the middle one is 28 high and the
// outermost of nine 16.48; at level 0 they keep a height of 4.
double VoiceHUDView::barHeight(int i, const QList<float> &levels)
{
    const int n = int(levels.size());
    const int d = std::abs(i - n / 2);
    return (1 - 0.12 * d) * 24 * levels[barLevelIndex(i, n)] + 4;
}

void VoiceHUDView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a point in, so that the border's one-point line falls inside the widget and is not
    // clipped at its edge.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    p.fillPath(shape, ground);
    p.setPen(QPen(border, 1));
    p.drawPath(shape);
    if (!m_dictation)
        return;
    const double scale = AppTextSize::current().scale();
    const bool listening = m_dictation->phase().kind == VoiceDictation::Phase::Kind::listening;

    // The figure: 38 points wide in the row from x 13.
    if (showsMicrophone()) {
        const double t = m_micTint->currentValue().toDouble();
        const QColor off = white(0.14);
        // Colour and opacity move together from faint white to solid red; halfway, the opacity is
        // 0.57.
        const QColor fill = QColor::fromRgbF(float(off.redF() + (listeningRed.redF() - off.redF()) * t),
                                             float(off.greenF() + (listeningRed.greenF() - off.greenF()) * t),
                                             float(off.blueF() + (listeningRed.blueF() - off.blueF()) * t),
                                             float(off.alphaF() + (1 - off.alphaF()) * t));
        const QRectF circle(13, 13, 38, 38);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(circle);
        const double icon = 17 * scale;
        IconSet::paint(p, QRectF(circle.center().x() - icon / 2, circle.center().y() - icon / 2, icon, icon),
                       IconSet::named("mic-01"), Qt::white);
    }

    // The level bars: 9 capsules 3 wide and 3 apart, in a row 30 high.
    const QList<float> levels = m_dictation->levels();
    const double barsX = 13 + 38 + 14;
    const QColor barColor = listening ? white(0.92) : white(0.35);
    p.setPen(Qt::NoPen);
    p.setBrush(barColor);
    for (int i = 0; i < levels.size(); ++i) {
        const double h = barHeight(i, levels);
        // Centred on y 32, the middle of the 64-point pill, so bars grow up and down alike.
        const QRectF bar(barsX + i * 6, 32 - h / 2, 3, h);
        p.drawRoundedRect(bar, 1.5, 1.5);
    }
    const QRectF text = textRect();
    const QFont headFont = headlineFont();
    const QFont hintFont = kitFont(11);
    const QFontMetricsF hm(headFont), sm(hintFont);
    const QStringList lines = headlineLines();
    const QString hintText = hint();
    // Headline and hint are centred as one block. With line heights of 20 and 15 it is 37 high and
    // starts at 13.5.
    const double block = lines.size() * hm.height() + (hintText.isEmpty() ? 0 : sm.height() + 2);
    double y = (height() - block) / 2;
    p.setFont(headFont);
    // Follows the dictated text, not the headline, so a notice shown in place of words is grey.
    p.setPen(m_dictation->text().isEmpty() ? secondary : Qt::white);
    for (const QString &line : lines) {
        p.drawText(QRectF(text.left(), y, text.width(), hm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += hm.height();
    }
    if (hintText.isEmpty())
        return;
    y += 2;
    p.setFont(hintFont);
    p.setPen(secondary);
    p.drawText(QRectF(text.left(), y, text.width(), sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               sm.elidedText(hintText, Qt::ElideRight, text.width()));
}

// ---------------------------------------------------------------------------

VoiceHUD::VoiceHUD(QObject *parent) : QObject(parent) {}

// The panel has no parent, so it is deleted here; the view and the fade are its children and go
// with it.
VoiceHUD::~VoiceHUD()
{
    delete m_panel;
}

void VoiceHUD::attach(VoiceDictation *dictation)
{
    m_dictation = dictation;
}

// Centred across and 28 above the bottom of the available area: 1920 by 1040 at the origin gives x
// = 700, y = 948.
QRect VoiceHUD::placement(const QRect &available)
{
    const int x = available.x() + available.width() / 2 - 260;
    const int y = available.y() + available.height() - 28 - 64;
    return {x, y, 520, 64};
}

// Builds the panel on first use and reuses it after that. Without an attached dictation it does
// nothing.
void VoiceHUD::show(QWindow *near)
{
    if (!m_dictation)
        return;
    if (!m_panel) {
        // A panel that floats over everything, takes no focus and no clicks.
        m_panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                           | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput
                                           | Qt::BypassWindowManagerHint);
        m_panel->setAttribute(Qt::WA_TranslucentBackground);
        m_panel->setAttribute(Qt::WA_ShowWithoutActivating);
        m_panel->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_panel->setFocusPolicy(Qt::NoFocus);
        cutCornersWithoutCompositor(m_panel, -1);
        m_panel->setWindowTitle(tr("Dictation"));
        auto *layout = new QVBoxLayout(m_panel);
        layout->setContentsMargins(0, 0, 0, 0);
        QPointer<VoiceHUD> self(this);
        m_view = new VoiceHUDView(m_dictation, [self] { return self && self->reducesMotion && self->reducesMotion(); },
                                  m_panel);
        layout->addWidget(m_view);
        m_panel->resize(520, 64);
        m_fade = new QPropertyAnimation(m_panel, "windowOpacity", m_panel);
    }
    // Prefers the given window's screen, then the primary, then the first. With no screen at all
    // the panel keeps its geometry.
    QScreen *screen = near ? near->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    if (screen)
        m_panel->setGeometry(placement(screen->availableGeometry()));
    m_fade->stop();
    // Drops the handler an earlier hide() left on the shared animation; it would otherwise hide
    // the panel as soon as this fade-in ends.
    disconnect(m_fade, &QPropertyAnimation::finished, nullptr, nullptr);
    // Made transparent before it is shown, so it does not flash at full opacity ahead of the fade.
    m_panel->setWindowOpacity(0);
    m_dictation->setPillShown(true);
    m_panel->show();
    m_fade->setDuration(180);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->start();
}

void VoiceHUD::hide()
{
    if (!m_panel)
        return;
    m_fade->stop();
    // Removes the handler of an earlier hide(), so repeated calls do not pile up connections.
    disconnect(m_fade, &QPropertyAnimation::finished, nullptr, nullptr);
    m_fade->setDuration(200);
    // Starts from the present opacity, so hiding halfway through the fade-in does not jump to full
    // first.
    m_fade->setStartValue(m_panel->windowOpacity());
    m_fade->setEndValue(0.0);
    QPointer<VoiceHUD> self(this);
    connect(m_fade, &QPropertyAnimation::finished, this, [self] {
        if (!self || !self->m_panel)
            return;
        self->m_panel->hide();
        // The flag is cleared after the fade, not at its start, because syncOrb() removes the orb
        // once it is false and the orb would vanish from a pill still in view.
        if (self->m_dictation)
            self->m_dictation->setPillShown(false);
    });
    m_fade->start();
}

} // namespace qb
