/*
 * Shows a thin strip of moving colours while something loads. The model reduces activity,
 * restarts, a delay and a time limit to one shown flag, and each change of that flag starts a fade
 * and refreshes the motion gate. Painting combines the two animations: the fade gives the opacity,
 * the flow gives the sideways shift of a cached band.
 */
#include "ui/kit/LoadingBar.h"

#include "ui/kit/Appearance.h"
#include "ui/kit/KitDrawing.h"
#include "ui/kit/Motion.h"

#include <QEvent>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

namespace qb {

LoadingBarModel::LoadingBarModel(QObject *parent) : QObject(parent)
{
    m_appearing.setSingleShot(true);
    m_limiting.setSingleShot(true);
    connect(&m_appearing, &QTimer::timeout, this, &LoadingBarModel::appear);
    connect(&m_limiting, &QTimer::timeout, this, &LoadingBarModel::hide);
}

void LoadingBarModel::setActive(bool active)
{
    m_active = active;
    if (active)
        show();
    else
        hide();
}

void LoadingBarModel::setRestart(const QVariant &restart)
{
    // Going from no value to a value, or back, counts as a change; two invalid values do not.
    const bool changed = restart.isValid() != m_restart.isValid() || (restart.isValid() && restart != m_restart);
    m_restart = restart;
    if (changed && m_active)
        show();
}

// Stopping both timers first lets a repeated call start the delay and the limit afresh. A bar
// already on screen stays there meanwhile, and appear then only renews the limit.
void LoadingBarModel::show()
{
    m_appearing.stop();
    m_limiting.stop();
    if (m_immediate) {
        appear();
        return;
    }
    m_appearing.start(appearDelay);
}

void LoadingBarModel::appear()
{
    setShown(true);
    if (m_limit)
        m_limiting.start(*m_limit);
}

// Stopping the delay keeps a load shorter than it from ever showing the bar. When the limit ends
// the bar, m_active stays true, so a new restart value can bring it back.
void LoadingBarModel::hide()
{
    m_appearing.stop();
    m_limiting.stop();
    setShown(false);
}

void LoadingBarModel::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit shownChanged(shown);
}

const QList<QRgb> &LoadingLine::colours()
{
    static const QList<QRgb> list{0xf259db, 0xa076ff, 0x6b9eff, 0x6bf2eb, 0xffd452, 0xff9e5c};
    return list;
}

int LoadingLine::tilesFor(qreal width)
{
    // A part of a tile counts as a whole one, and a width of zero still gives one.
    return std::max(1, int(std::ceil(width / tileWidth)));
}

QImage LoadingLine::bandImage(int tiles)
{
    // One image is kept for each tile count, with no lock around the table, so calls must stay on
    // one thread.
    static QHash<int, QImage> images;
    const auto it = images.constFind(tiles);
    if (it != images.constEnd())
        return *it;
    QImage image(tiles * tilePixels, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    for (int i = 0; i < tiles; ++i) {
        QLinearGradient g(i * tilePixels, 0, (i + 1) * tilePixels, 0);
        const auto &c = colours();
        for (int k = 0; k < c.size(); ++k) {
            // Each colour holds for 0.66 of its sixth, then blends into the next: the second is
            // flat from about 0.167 to 0.277. The last blends back into the first, so neighbouring
            // tiles join without a seam.
            g.setColorAt(k / 6.0, QColor::fromRgb(c[k]));
            g.setColorAt((k + 0.66) / 6.0, QColor::fromRgb(c[k]));
        }
        g.setColorAt(1.0, QColor::fromRgb(c[0]));
        p.fillRect(QRect(i * tilePixels, 0, tilePixels, 1), g);
    }
    p.end();
    images.insert(tiles, image);
    return image;
}

LoadingBar::LoadingBar(QWidget *parent)
    : QWidget(parent), m_fade(new QVariantAnimation(this)),
      m_flow(loopingAnimation(this, 1500, qreal(LoadingLine::tileWidth)))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_opacity = v.toReal();
        update();
    });
    m_gate = new MotionGate(this, m_flow, [this] { return m_model.isShown(); });
    connect(&m_model, &LoadingBarModel::shownChanged, this, [this] {
        fade();
        m_gate->refresh();
    });
}

qreal LoadingBar::targetOpacity() const
{
    if (!m_model.isShown())
        return 0;
    return schemeOf(this) == ColorScheme::dark ? 0.6 : 1.0;
}

bool LoadingBar::isFlowing() const
{
    return m_flow->state() == QAbstractAnimation::Running;
}

void LoadingBar::fade()
{
    const qreal target = targetOpacity();
    m_fade->stop();
    // A hidden bar takes its final opacity at once, with nothing to animate.
    if (!isVisible()) {
        m_opacity = target;
        return;
    }
    // Starting from the present opacity avoids a jump when the bar is shown or hidden in the
    // middle of a fade.
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(target);
    m_fade->setDuration(m_model.isShown() ? 150 : 300);
    m_fade->start();
}

void LoadingBar::changeEvent(QEvent *event)
{
    // The target differs between dark and light. A running fade is left alone, since its next
    // value would overwrite m_opacity.
    if (event->type() == QEvent::PaletteChange && m_fade->state() != QAbstractAnimation::Running) {
        m_opacity = targetOpacity();
        update();
    }
    QWidget::changeEvent(event);
}

void LoadingBar::paintEvent(QPaintEvent *)
{
    if (m_opacity <= 0 || width() <= 0)
        return;
    const int tiles = LoadingLine::tilesFor(width());
    const QImage band = LoadingLine::bandImage(tiles + 1);
    QPainter p(this);
    p.setOpacity(m_opacity);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipPath(capsulePath(QRectF(rect())));
    const qreal offset = m_model.isShown() && !MotionSettings::current().reducesAnimations()
        ? m_flow->currentValue().toReal()
        : 0.0;
    // The band starts one tile left of the bar and is one tile longer than needed. At offset 0 the
    // spare tile is hidden on the left; at a full tile width the band starts at the left edge, so
    // no gap opens on either side.
    const QRectF target(-LoadingLine::tileWidth + offset, 0, (tiles + 1) * LoadingLine::tileWidth, height());
    p.drawImage(target, band);
}

} // namespace qb
