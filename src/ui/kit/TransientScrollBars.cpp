/*
 * Hides the scroll bars of scroll views until they are used, by wrapping the application's style.
 * polish() hangs a BarShowing on each such bar; it follows the bar's signals and pointer events
 * and keeps an opacity, which drawComplexControl() looks up and applies when painting. A scroll or
 * hover sets the opacity to 1, and a timer later starts the fade back to 0. The state belongs to
 * the bar, so one style object serves them all.
 */
#include "ui/kit/TransientScrollBars.h"

#include "ui/kit/Motion.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionComplex>
#include <QTimer>
#include <QVariantAnimation>

namespace qb {

namespace {

// BarShowing has no Q_OBJECT, so findChild() can't tell its type from a plain QObject and the name
// does the matching; no other direct child of a bar may carry it.
const char *const watcherName = "transientScrollBar";

// One bar's showing: shown by a scroll or the pointer, hidden by a fade
// once the bar has been left alone for the settling time.
class BarShowing : public QObject {
public:
    explicit BarShowing(QScrollBar *bar) : QObject(bar), m_bar(bar)
    {
        setObjectName(QLatin1String(watcherName));
        m_settle.setSingleShot(true);
        m_settle.setInterval(TransientScrollBars::settle);
        connect(&m_settle, &QTimer::timeout, this, &BarShowing::fadeOut);
        m_fade.setStartValue(1.0);
        m_fade.setEndValue(0.0);
        m_fade.setDuration(int(TransientScrollBars::fade.count()));
        connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_opacity = v.toReal();
            update();
        });
        // Stopping a fade partway doesn't emit finished, so one cut short by show() can't zero the
        // opacity afterwards.
        connect(&m_fade, &QVariantAnimation::finished, this, [this] {
            m_opacity = 0;
            update();
        });
        connect(bar, &QAbstractSlider::valueChanged, this, &BarShowing::show);
        connect(bar, &QAbstractSlider::sliderPressed, this, &BarShowing::show);
        // The slider is no longer down when this signal comes, so show() starts the 900 ms
        // countdown that the press had held off.
        connect(bar, &QAbstractSlider::sliderReleased, this, &BarShowing::show);
        bar->installEventFilter(this);
    }

    qreal opacity() const { return m_opacity; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_bar) {
            if (event->type() == QEvent::Enter || event->type() == QEvent::HoverEnter) {
                m_hovered = true;
                show();
            } else if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave) {
                m_hovered = false;
                // Leaving restarts the countdown, so the bar stays its full time after the pointer
                // has gone.
                show();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void show()
    {
        m_fade.stop();
        const bool was = m_opacity;
        m_opacity = 1;
        if (!was)
            update();
        // Held while the pointer is on it or drags it.
        if (m_hovered || (m_bar && m_bar->isSliderDown()))
            m_settle.stop();
        else
            m_settle.start();
    }
    void fadeOut()
    {
        if (m_hovered || (m_bar && m_bar->isSliderDown()))
            return;
        // A hidden bar has no frames to show and reduced motion wants none, so the opacity drops
        // straight to 0.
        if (!m_bar || !m_bar->isVisible() || MotionSettings::current().reducesAnimations()) {
            m_opacity = 0;
            update();
            return;
        }
        m_fade.start();
    }
    void update()
    {
        if (m_bar)
            m_bar->update();
    }

    QPointer<QScrollBar> m_bar;
    QTimer m_settle;
    QVariantAnimation m_fade;
    qreal m_opacity = 0;
    bool m_hovered = false;
};

BarShowing *showingOf(const QScrollBar *bar)
{
    return bar ? bar->findChild<BarShowing *>(QLatin1String(watcherName), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace

TransientScrollBars::TransientScrollBars(QStyle *base) : QProxyStyle(base)
{
}

bool TransientScrollBars::isInstalled()
{
    return qobject_cast<TransientScrollBars *>(QApplication::style()) != nullptr;
}

bool TransientScrollBars::install(bool on)
{
    auto *current = qobject_cast<TransientScrollBars *>(QApplication::style());
    // setStyle() disposes of the application style it replaces, so the wrapper gets a fresh base
    // created by name, not the live object.
    if (on && !current)
        QApplication::setStyle(new TransientScrollBars(QStyleFactory::create(QApplication::style()->name())));
    else if (!on && current)
        QApplication::setStyle(QStyleFactory::create(current->baseStyle()->name()));
    return isInstalled();
}

bool TransientScrollBars::isShowing(const QScrollBar *bar)
{
    const BarShowing *showing = showingOf(bar);
    // A bar without a BarShowing, such as a free-standing one, is never faded and counts as
    // showing.
    return !showing || showing->opacity() > 0;
}

int TransientScrollBars::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                                   QStyleHintReturn *returnData) const
{
    if (hint == SH_ScrollBar_Transient && !m_drawing)
        return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

// If the bar's extent is 14, the overlap is 14 too, so the view gives up no room for it.
int TransientScrollBars::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    // The bar lies over the view's edge instead of beside it.
    if (metric == PM_ScrollView_ScrollBarOverlap)
        return QProxyStyle::pixelMetric(PM_ScrollBarExtent, option, widget);
    return QProxyStyle::pixelMetric(metric, option, widget);
}

void TransientScrollBars::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                             QPainter *painter, const QWidget *widget) const
{
    if (control != CC_ScrollBar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const BarShowing *showing = showingOf(qobject_cast<const QScrollBar *>(widget));
    const qreal opacity = showing ? showing->opacity() : 1.0;
    if (opacity <= 0)
        return;
    painter->save();
    // The fade is linear: 100 ms in, the bar's opacity is 1 - 100/250 = 0.6, multiplied into
    // whatever the painter already had.
    painter->setOpacity(painter->opacity() * opacity);
    // Hint queries the base makes through its proxy come back to styleHint(); while this is set
    // they get the base's own answer.
    m_drawing = true;
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    m_drawing = false;
    painter->restore();
}

void TransientScrollBars::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    // A scroll area keeps its bars inside container widgets, hence the grandparent test. A bar
    // polished again keeps the BarShowing it has.
    auto *bar = qobject_cast<QScrollBar *>(widget);
    // Only the bars of scroll views: a free-standing bar is a control.
    if (bar && !showingOf(bar) && bar->parentWidget() && bar->parentWidget()->parentWidget()
        && qobject_cast<QAbstractScrollArea *>(bar->parentWidget()->parentWidget())) {
        new BarShowing(bar);
        bar->setAttribute(Qt::WA_Hover);
    }
}

void TransientScrollBars::unpolish(QWidget *widget)
{
    // Deleting the BarShowing also ends its event filter, timer and fade, so nothing of them stays
    // on a bar that outlives this style.
    if (auto *bar = qobject_cast<QScrollBar *>(widget))
        delete showingOf(bar);
    QProxyStyle::unpolish(widget);
}

} // namespace qb
