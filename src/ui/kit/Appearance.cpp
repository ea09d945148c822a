/*
 * Tells light from dark by a palette's window colour and keeps widgets' colours in line with it.
 * Three helper objects do the lasting work: one writes a palette role, one calls back its owner,
 * one sets a text colour by style sheet. Each is a child of the widget it serves, so it is deleted
 * with it, and learns of changes through an event filter. The palette writer acts at once, while
 * the other two react to palette changes through a zero timer, after the current events are done.
 */
#include "ui/kit/Appearance.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace qb {

ColorScheme schemeOf(const QPalette &palette)
{
    // A lightness of exactly 0.5 counts as light.
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? ColorScheme::dark : ColorScheme::light;
}

ColorScheme schemeOf(const QWidget *widget)
{
    if (!widget)
        return ColorScheme::light;
    return schemeOf(widget->palette());
}

ColorScheme schemeAround(const QWidget *widget)
{
    // A dialog may have a parent and still be a window; it then takes the application's palette,
    // not its parent's.
    if (widget && widget->parentWidget() && !widget->isWindow())
        return schemeOf(widget->parentWidget());
    return schemeOf(QGuiApplication::palette());
}

namespace {

// Keeps one widget's painted ground in step with the appearance around it.
class GroundKeeper : public QObject {
public:
    GroundKeeper(QWidget *widget, const DynamicColor &color, QPalette::ColorRole role)
        : QObject(widget), m_widget(widget), m_color(color), m_role(role)
    {
        widget->installEventFilter(this);
    }

    void set(const DynamicColor &color) { m_color = color; }
    QPalette::ColorRole role() const { return m_role; }

    void apply()
    {
        if (!m_widget)
            return;
        const QColor wanted = m_color.resolve(schemeAround(m_widget));
        // This ends a loop: setPalette below raises PaletteChange, which calls apply() again, and
        // that second pass stops here. The attribute test makes sure the first pass sets a palette
        // of the widget's own even when the inherited colour happens to match already.
        if (m_widget->testAttribute(Qt::WA_SetPalette) && m_widget->palette().color(m_role) == wanted)
            return;
        // Starts from the current palette so that the other roles keep their colours.
        QPalette pal = m_widget->palette();
        pal.setColor(m_role, wanted);
        m_widget->setPalette(pal);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget) {
            switch (event->type()) {
            case QEvent::PaletteChange:
            case QEvent::ParentChange:
            case QEvent::ApplicationPaletteChange: apply(); break;
            default: break;
            }
        }
        // The filter only watches; returning false lets the widget handle the event itself.
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    DynamicColor m_color;
    QPalette::ColorRole m_role;
};

// Notices when a widget's appearance turns, and lets its owner redo its
// colours once the palettes below it settled.
class SchemeFollower : public QObject {
public:
    SchemeFollower(QWidget *widget, std::function<void()> redo)
        : QObject(widget), m_widget(widget), m_redo(std::move(redo)), m_scheme(schemeOf(widget))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // While a check is queued, further palette changes are ignored, so a burst of them leads
        // to one comparison.
        if (watched == m_widget && event->type() == QEvent::PaletteChange && !m_queued) {
            m_queued = true;
            QTimer::singleShot(0, this, [this] {
                m_queued = false;
                // Compares the settled scheme with the last one reported: a turn from light to
                // dark and back before the timer fires calls nothing.
                if (!m_widget || schemeOf(m_widget) == m_scheme)
                    return;
                // Stored before the callback runs. If the callback changes this widget's palette,
                // another check is queued, finds the same scheme and stops.
                m_scheme = schemeOf(m_widget);
                if (m_redo)
                    m_redo();
            });
        }
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    std::function<void()> m_redo;
    ColorScheme m_scheme;
    bool m_queued = false;
};

} // namespace

// Each call adds a follower of its own, so two calls on one widget run both callbacks after a
// change.
void followScheme(QWidget *widget, std::function<void()> redo)
{
    if (widget)
        new SchemeFollower(widget, std::move(redo));
}

namespace {

// A style sheet pins the palette of the widget it is set on, so an inked
// label never sees the appearance change itself: it follows its parent's.
class InkKeeper : public QObject {
public:
    InkKeeper(QWidget *widget, const DynamicColor &color) : QObject(widget), m_widget(widget), m_color(color)
    {
        widget->installEventFilter(this);
        watchParent();
        apply();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::ParentChange) {
            watchParent();
            apply();
        } else if (watched == m_parent && event->type() == QEvent::PaletteChange && !m_queued) {
            m_queued = true;
            QTimer::singleShot(0, this, [this] {
                m_queued = false;
                apply();
            });
        }
        return false;
    }

private:
    void watchParent()
    {
        // The old parent must be let go first, or its palette changes would still arrive here
        // after the widget has moved.
        if (m_parent)
            m_parent->removeEventFilter(this);
        m_parent = m_widget ? m_widget->parentWidget() : nullptr;
        if (m_parent)
            m_parent->installEventFilter(this);
    }
    void apply()
    {
        if (!m_widget)
            return;
        const ColorScheme scheme = schemeAround(m_widget);
        // Nothing has been applied at first, so the constructor's call goes through; later calls
        // restyle the widget only when the scheme really turned.
        if (m_applied && *m_applied == scheme)
            return;
        m_applied = scheme;
        // This replaces the widget's whole style sheet, so other rules set on the same widget are
        // lost. The name has the form #rrggbb and carries no alpha.
        m_widget->setStyleSheet(QStringLiteral("color: %1").arg(m_color.resolve(scheme).name()));
    }

    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_parent;
    DynamicColor m_color;
    std::optional<ColorScheme> m_applied;
    bool m_queued = false;
};

} // namespace

void setInk(QWidget *widget, const DynamicColor &color)
{
    if (widget)
        new InkKeeper(widget, color);
}

void setGround(QWidget *widget, const DynamicColor &color, QPalette::ColorRole role)
{
    if (!widget)
        return;
    // One keeper serves each role of a widget: a second call for the same role recolours the
    // existing keeper, so two never fight over one palette entry. The class has no Q_OBJECT macro,
    // hence dynamic_cast.
    for (QObject *child : widget->children()) {
        auto *keeper = dynamic_cast<GroundKeeper *>(child);
        if (keeper && keeper->role() == role) {
            keeper->set(color);
            keeper->apply();
            return;
        }
    }
    (new GroundKeeper(widget, color, role))->apply();
}

QColor withOpacity(QColor color, qreal opacity)
{
    // Multiplies the alpha the colour already has: 0.5 at opacity 0.6 becomes 0.3.
    color.setAlphaF(std::clamp(color.alphaF() * opacity, 0.0, 1.0));
    return color;
}

} // namespace qb
