/*
 * Shows a small hover tip under a widget, using one panel for the whole process. quickTip hangs a
 * QuickTipWatch on the widget; its Enter event schedules the text, and when the panel's timer runs
 * out, show fills, places and fades in the label. The panel filters the application's events from
 * schedule or show until hide, so that input or a menu dismisses the tip. guardPopups adds a
 * separate filter that clears tips when a popup opens and holds back the toolkit's tips for
 * widgets beneath it.
 */
#include "ui/kit/QuickTip.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/WindowShape.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolTip>
#include <QVariantAnimation>
#include <QWidget>

namespace qb {

namespace {

// The label of a tip: 11-point medium text on the card colour with a border.
class TipLabel : public QWidget {
public:
    // The flags and attributes keep the tip from taking focus or mouse input, so the anchor keeps
    // the pointer even where the tip covers it.
    TipLabel()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus
                               | Qt::WindowTransparentForInput)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        cutCornersWithoutCompositor(this, 6);
    }

    void setText(const QString &text)
    {
        m_text = text;
        // show places the label by its size right after setting the text, so the size has to be
        // current here and not at some later layout.
        resize(sizeHint());
        update();
    }
    QString text() const { return m_text; }

    QSize sizeHint() const override
    {
        const QFontMetricsF fm(kitFont(11, QFont::Medium));
        // The 16 and 10 are the side and top-and-bottom padding that paintEvent takes off again (8
        // and 5 on each edge). A text 70.3 wide gives 71 + 16 = 87; rounding up keeps the last
        // letter from being cut.
        return QSizeF(std::ceil(fm.horizontalAdvance(m_text)) + 16, std::ceil(fm.height()) + 10).toSize();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Half a point in on each edge, the 1-point border stroke falls wholly inside the widget.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.fillPath(shape, ChoiceColors::cardColor().resolve(this));
        p.strokePath(shape, QPen(DesignColor::border.resolve(this), 1));
        p.setFont(kitFont(11, QFont::Medium));
        p.setPen(DesignColor::ink.resolve(this));
        p.drawText(QRectF(rect()).adjusted(8, 5, -8, -5), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

// Schedules and hides the tip of one widget as the pointer enters and leaves.
class QuickTipWatch : public QObject {
public:
    // A child of the widget, so it is deleted along with it and the plain m_widget pointer needs
    // no check of its own.
    QuickTipWatch(QWidget *widget, const QString &text) : QObject(widget), m_widget(widget), m_text(text)
    {
        widget->installEventFilter(this);
    }
    // Takes effect at the next Enter: the panel got its own copy of the text when the tip was
    // scheduled.
    void setText(const QString &text) { m_text = text; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_widget)
            return false;
        auto &panel = QuickTipPanel::shared();
        switch (event->type()) {
        case QEvent::Enter: panel.schedule(m_text, m_widget); break;
        case QEvent::Leave:
        case QEvent::Hide:
        case QEvent::DeferredDelete:
            // The panel may already belong to another widget by the time this event comes; only
            // the present owner may take the tip down.
            if (panel.owner() == m_widget)
                panel.hide();
            break;
        default: break;
        }
        return false;
    }

private:
    QWidget *m_widget;
    QString m_text;
};

// The watch has no meta-object of its own, so findChild would take any child
// object for one; look for it by its C++ type instead.
QuickTipWatch *watchOf(QWidget *widget)
{
    for (QObject *child : widget->children())
        if (auto *watch = dynamic_cast<QuickTipWatch *>(child))
            return watch;
    return nullptr;
}

// An open popup belongs to the pointer: tips of what lies under it stay away.
QWidget *popupOver(const QWidget *widget)
{
    QWidget *popup = QApplication::activePopupWidget();
    // A widget inside the popup itself is not covered by it, so tips within an open popup still
    // work.
    return popup && widget && widget->window() != popup ? popup : nullptr;
}

// Sees every event of the application's widgets once installed. A popup window being shown clears
// both kinds of tip; a ToolTip event for a widget under an open popup is swallowed by returning
// true, so the toolkit never shows that tip. Tip windows have the type Qt::ToolTip, not Qt::Popup,
// and so do not set it off themselves.
class PopupTipGuard : public QObject {
public:
    PopupTipGuard() : QObject(qApp) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Show && widget->isWindow() && widget->windowType() == Qt::Popup) {
            // The toolkit's own tip would fade for a moment over the menu: it goes now.
            QToolTip::hideText();
            // QToolTip gives no access to its label, so it is looked up among the top-level
            // windows by its object name.
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->objectName() == QLatin1String("qtooltip_label"))
                    top->hide();
            QuickTipPanel::shared().hide();
        } else if (event->type() == QEvent::ToolTip && popupOver(widget)) {
            return true;
        }
        return false;
    }
};

// One slot shared by guardPopups, which fills it once, and guardsPopups, which only reads it. It
// is a reference so that the caller can assign to it.
PopupTipGuard *&popupTipGuard()
{
    static PopupTipGuard *guard = nullptr;
    return guard;
}

} // namespace

void QuickTipPanel::guardPopups()
{
    if (!popupTipGuard())
        popupTipGuard() = new PopupTipGuard;
}

bool QuickTipPanel::guardsPopups()
{
    return popupTipGuard() != nullptr;
}

void quickTip(QWidget *widget, const QString &text)
{
    auto *watch = watchOf(widget);
    // Deleting the watch also ends its event filter; with no watch installed the delete does
    // nothing.
    if (text.isEmpty()) {
        delete watch;
        return;
    }
    if (watch)
        watch->setText(text);
    else
        new QuickTipWatch(widget, text);
}

QuickTipPanel &QuickTipPanel::shared()
{
    static auto *instance = new QuickTipPanel;
    return *instance;
}

// Parented to the application object, so the first call of shared() has to come after that object
// exists.
QuickTipPanel::QuickTipPanel() : QObject(QCoreApplication::instance())
{
    m_pending.setSingleShot(true);
    // m_owner turns null by itself when the anchor is destroyed during the delay, and then nothing
    // is shown.
    connect(&m_pending, &QTimer::timeout, this, [this] {
        if (m_owner)
            show(m_pendingText, m_owner);
    });
}

void QuickTipPanel::schedule(const QString &text, QWidget *anchor)
{
    // Has to come first: hide() clears the owner, stops the timer and removes the filter, all of
    // which the lines below set up anew.
    hide();
    m_owner = anchor;
    m_pendingText = text;
    m_pending.start(delayMs);
    watchForDismissal();
}

bool QuickTipPanel::isShown() const
{
    return m_panel && m_panel->isVisible();
}

QString QuickTipPanel::shownText() const
{
    return isShown() ? static_cast<TipLabel *>(m_panel.data())->text() : QString();
}

QWidget *QuickTipPanel::panel() const
{
    return m_panel;
}

QPoint QuickTipPanel::placement(const QRect &a, const QSize &tip, const std::optional<QRect> &visible)
{
    // QRectF's bottom is top plus height, so no 1 is added here. An anchor at (100, 200), 40 by
    // 20, with a tip 80 by 24 gives x = 120 - 40 = 80 and y = 220 + 6 = 226. In a frame ending at
    // 800, an anchor at y 780 would put the tip at 806, so it goes above, to 750.
    const QRectF anchor(a);
    qreal x = anchor.center().x() - 0.5 * tip.width();
    qreal y = anchor.bottom() + 6;
    if (visible) {
        const QRectF v(*visible);
        if (y + tip.height() > v.bottom())
            y = anchor.top() - 6 - tip.height();
        if (x <= v.left() + 4)
            x = v.left() + 4;
        // The right side is settled last, so it wins when the tip is too wide to keep both
        // margins.
        x = std::min(x, v.right() - tip.width() - 4);
    }
    return QPointF(x, y).toPoint();
}

void QuickTipPanel::show(const QString &text, QWidget *anchor)
{
    // Checked when the delay is over, since the anchor may have been hidden or a popup opened in
    // the meantime.
    if (!anchor || !anchor->isVisible() || popupOver(anchor))
        return;
    if (!m_panel) {
        m_panel = new TipLabel;
        m_fade = new QVariantAnimation(this);
        m_fade->setDuration(120);
        connect(m_fade, &QVariantAnimation::valueChanged, m_panel, [this](const QVariant &v) {
            if (m_panel)
                m_panel->setWindowOpacity(v.toReal());
        });
    }
    m_owner = anchor;
    auto *label = static_cast<TipLabel *>(m_panel.data());
    label->setText(text);
    const QRect a(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    QScreen *screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    std::optional<QRect> visible;
    if (screen)
        visible = screen->availableGeometry();
    label->move(placement(a, label->size(), visible));
    // A label already up is just moved and given its new text, without a second fade. Opacity is
    // set before show() so that no frame appears at full strength first.
    if (!label->isVisible()) {
        const bool fades = !MotionSettings::current().reducesAnimations();
        label->setWindowOpacity(fades ? 0.0 : 1.0);
        label->show();
        if (fades) {
            m_fade->setStartValue(0.0);
            m_fade->setEndValue(1.0);
            m_fade->start();
        }
    }
    watchForDismissal();
}

void QuickTipPanel::hide()
{
    m_owner = nullptr;
    m_pending.stop();
    if (m_fade)
        m_fade->stop();
    if (m_panel)
        m_panel->hide();
    stopWatching();
}

void QuickTipPanel::watchForDismissal()
{
    // schedule and show both ask for the filter; the flag keeps one install matched with one
    // removal.
    if (m_watching)
        return;
    m_watching = true;
    qApp->installEventFilter(this);
}

void QuickTipPanel::stopWatching()
{
    if (!m_watching)
        return;
    m_watching = false;
    qApp->removeEventFilter(this);
}

bool QuickTipPanel::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Wheel:
        hide();
        break;
    case QEvent::Show:
        // A menu opening takes the tip away.
        if (qobject_cast<QMenu *>(watched))
            hide();
        break;
    case QEvent::ApplicationDeactivate:
        if (m_panel)
            m_panel->hide();
        break;
    default: break;
    }
    // The filter only watches: the click, key or scroll that dismisses a tip still reaches its
    // target.
    return false;
}

} // namespace qb
