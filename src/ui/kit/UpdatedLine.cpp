/*
 * Shows how long ago a stored time was as one line of text, and keeps that text current. refresh()
 * reads the source into m_updated; rebuild() turns the stored time into the wording that fits the
 * current width, and runs after a refresh, on a timer tick, on a resize and on a show. When the
 * wording changes, the old one moves to m_previous and paintEvent() blends the two while m_fade
 * runs. The timer runs only between a show and the next hide.
 */
#include "ui/kit/UpdatedLine.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Observe.h"
#include "ui/kit/Palette.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

namespace qb {

// Each unit comes from a division that drops the remainder, and the first limit not reached picks
// the unit: 7199 seconds is 1 whole hour, so "1 hour ago". Weeks, months of 30 days and years of
// 365 are cut from whole days, so 29 days reads "4 weeks ago" and 364 days "12 months ago". Spans
// under a minute would read as 0 minutes; wording() deals with those before it calls here.
QString UpdatedLine::relative(qint64 seconds, bool shortUnits)
{
    // One and many are told apart here; the translations carry other forms.
    const auto say = [](qint64 n, const char *one, const char *many) {
        // The number goes in twice: as the count by which a translation picks its plural form, and
        // through arg() to fill %1.
        return QCoreApplication::translate("UpdatedLine", n == 1 ? one : many, nullptr, int(n)).arg(n);
    };
    const qint64 minutes = seconds / 60, hours = seconds / 3600, days = seconds / 86400;
    if (hours < 1)
        return shortUnits ? say(minutes, "%1 min. ago", "%1 min. ago") : say(minutes, "%1 minute ago", "%1 minutes ago");
    if (days < 1)
        return shortUnits ? say(hours, "%1 hr. ago", "%1 hr. ago") : say(hours, "%1 hour ago", "%1 hours ago");
    if (days < 7)
        return say(days, "%1 day ago", "%1 days ago");
    if (days < 30)
        return shortUnits ? say(days / 7, "%1 wk. ago", "%1 wk. ago") : say(days / 7, "%1 week ago", "%1 weeks ago");
    if (days < 365)
        return shortUnits ? say(days / 30, "%1 mo. ago", "%1 mo. ago")
                          : say(days / 30, "%1 month ago", "%1 months ago");
    return shortUnits ? say(days / 365, "%1 yr. ago", "%1 yr. ago") : say(days / 365, "%1 year ago", "%1 years ago");
}

QString UpdatedLine::wording(const QDateTime &updated, const QDateTime &now, bool shortForm)
{
    // An update time later than now gives a negative span, which is below 60 and so reads as just
    // now.
    const qint64 elapsed = updated.secsTo(now);
    if (elapsed >= 60) {
        const QString span = relative(elapsed, shortForm);
        if (shortForm)
            return span;
        return QCoreApplication::translate("UpdatedLine", "Updated %1",
                                           "Under the list's title. The placeholder is how long ago, in the "
                                           "system's words: “5 minutes ago”.")
            .arg(span);
    }
    if (shortForm)
        return QCoreApplication::translate(
            "UpdatedLine", "Just now",
            "Under the list's title, short: the mailbox was brought up to date less than a minute ago.");
    return QCoreApplication::translate(
        "UpdatedLine", "Updated just now",
        "Under the list's title: the mailbox was brought up to date less than a minute ago.");
}

UpdatedLine::UpdatedLine(Source source, qreal size, QWidget *parent)
    : QWidget(parent), m_source(std::move(source)), m_size(size), m_fade(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_tick.setInterval(30'000);
    connect(&m_tick, &QTimer::timeout, this, &UpdatedLine::rebuild);
    m_fade->setDuration(250);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    followTextScale(this);
    refresh();
}

void UpdatedLine::refresh()
{
    m_updated = m_source ? m_source() : std::nullopt;
    // Both size hints are measured from m_updated, so the layout has to ask for them again.
    updateGeometry();
    rebuild();
}

QString UpdatedLine::fittingText(const QDateTime &updated, const QDateTime &now) const
{
    const QString full = wording(updated, now, false);
    const QFontMetricsF fm(kitFont(m_size));
    // Only the full wording is measured; the short one is the last resort and is used even if it
    // is too wide as well.
    if (fm.horizontalAdvance(full) <= width())
        return full;
    return wording(updated, now, true);
}

void UpdatedLine::rebuild()
{
    const QString text = m_updated ? fittingText(*m_updated, QDateTime::currentDateTimeUtc()) : QString();
    // Most ticks end here. Going on with an equal text would copy it into m_previous and fade it
    // into itself.
    if (text == m_text)
        return;
    m_previous = m_text;
    m_text = text;
    m_fade->stop();
    // Without a fade the animation stays stopped, and paintEvent() then draws the new text at full
    // strength.
    if (isVisible() && !m_previous.isEmpty() && !MotionSettings::current().reducesAnimations())
        m_fade->start();
    update();
}

QSize UpdatedLine::sizeHint() const
{
    const QFontMetricsF fm(kitFont(m_size));
    const QString longest = m_updated ? wording(*m_updated, QDateTime::currentDateTimeUtc(), false) : QString();
    return QSizeF(std::ceil(fm.horizontalAdvance(longest)), std::ceil(fm.height())).toSize();
}

QSize UpdatedLine::minimumSizeHint() const
{
    const QFontMetricsF fm(kitFont(m_size));
    const QString shortest = m_updated ? wording(*m_updated, QDateTime::currentDateTimeUtc(), true) : QString();
    return QSizeF(std::ceil(fm.horizontalAdvance(shortest)), std::ceil(fm.height())).toSize();
}

void UpdatedLine::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    rebuild();
}

void UpdatedLine::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // No tick came while the line was hidden, so the text may be out of date by now.
    rebuild();
    m_tick.start();
}

void UpdatedLine::hideEvent(QHideEvent *event)
{
    m_tick.stop();
    QWidget::hideEvent(event);
}

void UpdatedLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(kitFont(m_size));
    p.setPen(Palette::tertiaryText.resolve(this));
    // A fade that is not running counts as finished. A quarter of the way through, the old text is
    // drawn at 0.75 and the new one at 0.25.
    const qreal t = m_fade->state() == QAbstractAnimation::Running ? m_fade->currentValue().toReal() : 1.0;
    if (t < 1.0) {
        p.setOpacity(1.0 - t);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_previous);
    }
    p.setOpacity(t);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

} // namespace qb
