/*
 * Shows an arriving sign-in code or link in a small floating capsule and carries out the click on
 * it. The banner owns a top-level panel, built on the first show, and the view inside it paints
 * one arrival and passes clicks back through the action it was given. A show refreshes the view,
 * places the panel, brings it in and restarts the hide timer; a copy restarts the same timer with
 * a shorter time. The entrance and the fade both drive the panel's opacity, so one is stopped
 * before the other takes over.
 */
#include "ui/window/LoginCodeBanner.h"

#include "platform/base/Clocks.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitDrawing.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/window/WebLinks.h"
#include "ui/kit/WindowShape.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

namespace qb {

// ---- the view ----

LoginCodeBannerView::LoginCodeBannerView(QWidget *parent) : QWidget(parent)
{
    setFixedSize(400, 60);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
}

void LoginCodeBannerView::setArrival(const store::LoginCodeArrival &arrival, bool copied, std::function<void()> action)
{
    m_arrival = arrival;
    m_copied = copied;
    m_action = std::move(action);
    // What a click does, as a screen reader says it; who sent it besides.
    if (arrival.code.code)
        setAccessibleName(tr("Copy login code %1").arg(*arrival.code.code));
    else if (arrival.code.link && webLink(*arrival.code.link))
        setAccessibleName(arrival.code.confirms ? tr("Confirm your email") : tr("Open the sign-in link"));
    else
        setAccessibleName(headline());
    setAccessibleDescription(arrival.senderLine());
    update();
}

// A code wins over a link when an arrival carries both. A link that webLink() rejects is named as
// such without its address, and an arrival with neither gives an empty text.
QString LoginCodeBannerView::headline() const
{
    if (m_arrival.code.code)
        return *m_arrival.code.code;
    if (m_arrival.code.link) {
        if (const auto link = webLink(*m_arrival.code.link))
            return tr("Sign-in link to %1").arg(linkHost(*link));
        return tr("Sign-in link (not a web page)");
    }
    return {};
}

// Empty when a click has nothing to offer, which also makes paintEvent() leave out the end capsule
// and give its room to the text.
QString LoginCodeBannerView::actionText() const
{
    if (m_arrival.code.code)
        return m_copied ? tr("Copied") : tr("Copy");
    if (m_arrival.code.link && webLink(*m_arrival.code.link))
        return tr("Open");
    return {};
}

void LoginCodeBannerView::click()
{
    if (m_action)
        m_action();
}

void LoginCodeBannerView::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the capsule does nothing, so a press can be taken back by dragging off it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
}

void LoginCodeBannerView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so the one-pixel outline falls wholly inside the widget
    // instead of being cut at its edge.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Always dark, like the other floating panels.
    p.fillPath(capsulePath(capsule), QColor(30, 30, 32, 245));
    p.strokePath(capsulePath(capsule), QPen(QColor(255, 255, 255, 40), 1));

    const QRectF iconBox(18, 18, 24, 24);
    IconSet::paint(p, iconBox, m_arrival.code.code ? rawValue(HugeIcon::lockPassword) : rawValue(HugeIcon::link),
                   QColor(237, 237, 237));

    const QString action = actionText();
    QFont actionFont = kitFont(12, QFont::DemiBold, false);
    // The 28 is padding around the label, 14 on each side. With no label the width is 0 and the
    // rectangle only marks the text's right limit.
    const qreal actionWidth = action.isEmpty() ? 0 : QFontMetricsF(actionFont).horizontalAdvance(action) + 28;
    const QRectF actionRect(width() - 12 - actionWidth, 15, actionWidth, 30);
    if (!action.isEmpty()) {
        p.fillPath(capsulePath(actionRect), m_copied ? Palette::success() : ChoiceColors::accentColor());
        p.setFont(actionFont);
        p.setPen(Qt::white);
        p.drawText(actionRect, Qt::AlignCenter, action);
    }

    const qreal textLeft = iconBox.right() + 12;
    // The icon ends at 42, so text starts at 54. Without an action its limit is 400 - 12 = 388,
    // less a gap of 10, which leaves 324; a 60 wide action leaves 264. Longer text is elided.
    const qreal textWidth = actionRect.left() - 10 - textLeft;
    QFont head = kitFont(m_arrival.code.code ? 17 : 13, QFont::DemiBold, false);
    if (m_arrival.code.code)
        head.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    p.setFont(head);
    p.setPen(QColor(237, 237, 237));
    p.drawText(QRectF(textLeft, 9, textWidth, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(head).elidedText(headline(), Qt::ElideRight, textWidth));
    QFont small = kitFont(11, QFont::Normal, false);
    p.setFont(small);
    p.setPen(QColor(168, 168, 168));
    p.drawText(QRectF(textLeft, 33, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(small).elidedText(m_arrival.senderLine(), Qt::ElideRight, textWidth));
}

// ---- the banner ----

LoginCodeBanner::LoginCodeBanner(QObject *parent) : QObject(parent), m_hideTimer(new ClockTimer(ClockKind::Continuous, this))
{
    connect(m_hideTimer, &ClockTimer::timeout, this, [this] { hide(); });
}

LoginCodeBanner::~LoginCodeBanner()
{
    // The panel has no parent widget, so nothing else deletes it with the banner. The view goes
    // with it as its child.
    delete m_panel.data();
}

void LoginCodeBanner::makePanel()
{
    auto *panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                            | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    panel->setObjectName(QStringLiteral("LoginCodeBanner"));
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    cutCornersWithoutCompositor(panel, -1);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new LoginCodeBannerView(panel);
    m_view->setArrival(store::LoginCodeArrival{{}, {}, {}, Date::now(), {}}, false, {});
    layout->addWidget(m_view);
    m_panel = panel;

    // Only the end value is fixed here. hide() sets the start from the opacity of the moment, so a
    // fade that cuts into the entrance doesn't jump to full first.
    m_fade = new QPropertyAnimation(panel, "windowOpacity", this);
    m_fade->setDuration(250);
    m_fade->setEndValue(0.0);
    // Runs when the fade reaches its end, not when show() stops it, so a banner kept up by a new
    // code doesn't report itself hidden.
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        if (m_panel)
            m_panel->hide();
        emit hidden();
    });
    m_entrance = new QParallelAnimationGroup(this);
    auto *rise = new QPropertyAnimation(panel, "pos", m_entrance);
    rise->setDuration(350);
    rise->setEasingCurve(QEasingCurve::OutCubic);
    auto *appear = new QPropertyAnimation(panel, "windowOpacity", m_entrance);
    appear->setDuration(350);
    appear->setEasingCurve(QEasingCurve::OutCubic);
    appear->setStartValue(0.0);
    appear->setEndValue(1.0);
    // The rise goes in first: show() fetches it as animation 0 and casts it without a check to set
    // its start and end.
    m_entrance->addAnimation(rise);
    m_entrance->addAnimation(appear);
}

bool LoginCodeBanner::isShown() const
{
    return m_panel && m_panel->isVisible();
}

bool LoginCodeBanner::isFading() const
{
    return m_fade && m_fade->state() == QAbstractAnimation::Running;
}

bool LoginCodeBanner::hasPendingHide() const
{
    return m_hideTimer->isActive();
}

void LoginCodeBanner::show(const store::LoginCodeArrival &arrival)
{
    // A new arrival starts out as not copied, and this has to be reset before refresh() hands the
    // flag to the view.
    m_copied = false;
    if (!m_panel)
        makePanel();
    // Keeping the panel out of screen captures has no counterpart on this
    // desktop; the setting is asked all the same, for when one exists.
    m_panel->setProperty("showsInCaptures", showsInCaptures ? showsInCaptures() : false);
    refresh(arrival);

    const QSize size = m_panel->sizeHint();
    const QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen there is nowhere to place the panel, and the hide timer is left as it was.
    if (!screen)
        return;
    const QRect visible = screen->availableGeometry();
    // Centred across and 28 above the bottom of the available area. On an area of 1920 × 1040 at
    // the origin, the 400 × 60 panel lands at x = 760, y = 952.
    const QPoint place(visible.x() + (visible.width() - size.width()) / 2, visible.y() + visible.height() - 28 - size.height());

    // A new code during the fade-out stops the fade and keeps the banner up.
    if (isFading()) {
        m_fade->stop();
        m_panel->setWindowOpacity(1.0);
    }
    if (m_panel->isVisible()) {
        // Stopping the entrance midway would leave the panel half transparent, so the opacity is
        // completed by hand; the geometry below does the same for the position.
        if (m_entrance->state() == QAbstractAnimation::Running) {
            m_entrance->stop();
            m_panel->setWindowOpacity(1.0);
        }
        m_panel->setGeometry(QRect(place, size));
    } else if (MotionSettings::current().reducesAnimations()) {
        m_panel->setGeometry(QRect(place, size));
        m_panel->setWindowOpacity(1.0);
        m_panel->show();
    } else {
        m_panel->resize(size);
        // Transparent and 12 lower before it is shown, so the panel doesn't flash at its final
        // place ahead of the first animation step.
        m_panel->setWindowOpacity(0.0);
        m_panel->move(place + QPoint(0, 12));
        m_panel->show();
        auto *rise = static_cast<QPropertyAnimation *>(m_entrance->animationAt(0));
        rise->setStartValue(place + QPoint(0, 12));
        rise->setEndValue(place);
        m_entrance->start();
    }
    // Counts from the latest arrival, since scheduleHide() drops whatever time was still running.
    scheduleHide(shownSeconds);
}

void LoginCodeBanner::refresh(const store::LoginCodeArrival &arrival)
{
    if (!m_view)
        return;
    QPointer<LoginCodeBanner> self(this);
    m_view->setArrival(arrival, m_copied, [self, arrival] {
        if (self)
            self->copyCode(arrival);
    });
}

void LoginCodeBanner::copyCode(const store::LoginCodeArrival &arrival)
{
    if (const auto code = arrival.code.code) {
        QGuiApplication::clipboard()->setText(*code);
        m_copied = true;
        refresh(arrival);
        scheduleHide(copiedSeconds);
    } else if (arrival.code.link) {
        // Only a web page opens; a link of another kind is left alone.
        if (openWebLink(*arrival.code.link, openLink))
            hide();
    }
}

void LoginCodeBanner::scheduleHide(double seconds)
{
    m_hideTimer->stop();
    // The timer takes nanoseconds: 1.2 s becomes 1,200,000,000.
    m_hideTimer->start(std::chrono::nanoseconds(qint64(seconds * 1e9)));
}

// Does nothing more than stop the timer when the panel is not up or is already fading; a running
// fade reports hidden() itself when it ends. Without animations the panel goes at once and the
// signal is sent from here.
void LoginCodeBanner::hide()
{
    m_hideTimer->stop();
    if (!m_panel || !m_panel->isVisible() || isFading())
        return;
    // The entrance also animates the opacity and would work against the fade.
    m_entrance->stop();
    if (MotionSettings::current().reducesAnimations()) {
        m_panel->hide();
        emit hidden();
        return;
    }
    m_fade->setStartValue(m_panel->windowOpacity());
    m_fade->start();
}

} // namespace qb
