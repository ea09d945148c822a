/*
 * Looks up the follow-up kept for one message and shows it as a line of text with a painted alarm
 * clock, a menu of new reminder times and a button that ends the wait. The path runs through
 * refresh(): it is called at the end of the constructor and again when the store's follow-ups or
 * the text size change, reads the record anew and hides the widget when there is none. The menu
 * and the button only write to the store, and the line follows when the store's signal comes back.
 * FollowUpTimes builds the menu entries from a given time and calendar and knows nothing of the
 * widget.
 */
#include "ui/workspaces/WaitingNotice.h"

#include "mail/smart/SmartChip.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/FollowUps.h"
#include "mail/text/ContactNames.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace qb {

// Each label pairs the choice's own title with the title of its date, both reckoned from the same
// `now`, so the words and the date behind them agree.
QList<FollowUpTimes::Item> FollowUpTimes::items(Date now, const LaterCalendar &calendar)
{
    QList<Item> out;
    for (const LaterDates::Choice &c : followUpChoices(now, calendar))
        out.append({QCoreApplication::translate("FollowUpTimes", "%1 (%2)")
                        .arg(c.title, LaterDates::title(c.date, now, calendar)),
                    c.date});
    return out;
}

void FollowUpTimes::fill(QMenu *menu, Date now, const LaterCalendar &calendar, std::function<void(Date)> pick)
{
    for (const Item &item : items(now, calendar)) {
        const Date date = item.date;
        // The menu is both the action's owner and the connection's context, so clearing or
        // destroying the menu ends both. The date is captured by value because `item` is gone when
        // the action fires.
        QObject::connect(menu->addAction(item.label), &QAction::triggered, menu, [pick, date] {
            if (pick)
                pick(date);
        });
    }
}

WaitingNotice::WaitingNotice(WorkspaceMail mail, QString messageID, QWidget *parent)
    : QWidget(parent), m_mail(std::move(mail)), m_messageID(std::move(messageID))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const int clock = int(std::round(14 * AppTextSize::current().scale()));
    // The alarm clock is painted in this room; a layout puts no spacing
    // beside a spacer, so the gap is part of it.
    row->addSpacing(clock + 8);
    m_text = new QLabel(this);
    m_text->setFont(kitFont(12));
    m_text->setTextFormat(Qt::PlainText);
    row->addWidget(m_text, 1);
    row->addSpacing(8);
    auto *remind = new QToolButton(this);
    remind->setText(tr("Remind Again"));
    remind->setFont(kitFont(12));
    remind->setAutoRaise(true);
    remind->setPopupMode(QToolButton::InstantPopup);
    // The kit's chevron after the words, in place of the style's corner mark.
    remind->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    // With the icon beside the text, the right-to-left direction set next puts the chevron after
    // the words instead of before them.
    remind->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    remind->setLayoutDirection(Qt::RightToLeft);
    remind->setObjectName(QStringLiteral("remindAgain"));
    m_remind = remind;
    m_menu = new QMenu(remind);
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        // The menu is filled on each opening, so the entries of the last one have to go first or
        // they would pile up.
        m_menu->clear();
        // The times are worked out when the menu opens, against the clock then.
        FollowUpTimes::fill(m_menu, Date::now(), LaterCalendar{}, [this](Date date) {
            // Nothing is redrawn here: the store's followUps signal, connected below, leads to
            // refresh().
            if (m_mail)
                m_mail.followUps->reschedule({m_messageID}, date);
        });
    });
    remind->setMenu(m_menu);
    row->addWidget(remind);
    auto *stop = new QPushButton(tr("Stop Waiting"), this);
    stop->setFlat(true);
    stop->setFont(kitFont(12));
    connect(stop, &QPushButton::clicked, this, &WaitingNotice::stopWaiting);
    row->addWidget(stop);
    if (m_mail)
        connect(m_mail.storeSignals, &StoreSignals::changed, this, [this](StoreSignals::Property p) {
            if (p == StoreSignals::Property::followUps)
                refresh();
        });
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, &WaitingNotice::refresh);
    refresh();
}

std::optional<FollowUp> WaitingNotice::followUpFor(const QList<FollowUp> &followUps, const MailMessage &message)
{
    // The check on the Message-ID also guards the dereference in the loop.
    if (followUps.isEmpty() || !message->messageID)
        return std::nullopt;
    // The account is compared as well as the Message-ID, so a copy of the same message in another
    // account does not match.
    for (const FollowUp &f : followUps)
        if (f.accountID == message.accountID() && f.messageID == *message->messageID)
            return f;
    return std::nullopt;
}

QString WaitingNotice::person(const FollowUp &followUp)
{
    if (followUp.to.isEmpty())
        return {};
    const MailAddress &first = followUp.to.constFirst();
    if (const auto known = ContactNames::name(first.email))
        return *known;
    return first.name.isEmpty() ? first.email : first.name;
}

QString WaitingNotice::line(const FollowUp &followUp, Date now, const LaterCalendar &calendar)
{
    // A due follow-up counts back from when the message was sent, a pending one looks ahead to the
    // reminder. Both placeholders are filled in one call, so a name that contains "%2" is left as
    // it is.
    if (followUp.isDue)
        return tr("No reply from %1 since %2 ago", "The first placeholder is a person, the second how long: “3 days”.")
            .arg(person(followUp), agoText(followUp.sentAt, now));
    return tr("Waiting for %1 · reminds you %2", "The first placeholder is a person, the second when: “Tomorrow at 9:00”.")
        .arg(person(followUp), LaterDates::title(followUp.remindAt, now, calendar));
}

QColor WaitingNotice::clockColour(bool due, bool dark)
{
    if (due)
        return QColor(234, 88, 12);
    return dark ? QColor(163, 163, 163) : QColor(115, 115, 115);
}

QString WaitingNotice::text() const
{
    return m_followUp ? m_text->text() : QString();
}

void WaitingNotice::stopWaiting()
{
    if (m_mail)
        m_mail.followUps->clear({m_messageID});
}

// Rebuilds all that is shown from the store. The record is dropped first, so a message that has
// left the store, or a follow-up that was cleared, ends with m_followUp empty and the notice
// hidden.
void WaitingNotice::refresh()
{
    m_followUp.reset();
    if (m_mail) {
        const StoredMessages &messages = *m_mail.stored;
        if (const auto slot = messages.slotOf(m_messageID))
            m_followUp = followUpFor(m_mail.followUps->records(), messages.at(*slot));
    }
    // The connections stay alive while the notice is hidden, so it appears by itself once a
    // follow-up is recorded.
    setVisible(m_followUp.has_value());
    if (!m_followUp)
        return;
    m_text->setFont(kitFont(12));
    m_text->setText(line(*m_followUp, Date::now(), LaterCalendar{}));
    QPalette palette = m_text->palette();
    // The words keep the quiet colour even when the reminder is due; only the clock in
    // paintEvent() turns orange.
    palette.setColor(QPalette::WindowText, clockColour(false, schemeOf(this) == ColorScheme::dark));
    m_text->setPalette(palette);
    if (m_remind) {
        const qreal side = 10 * AppTextSize::current().scale();
        m_remind->setIconSize(QSize(int(side), int(side)));
        m_remind->setIcon(IconSet::pixmap(QStringLiteral("arrow-down-01"), QSizeF(side, side),
                                          m_remind->palette().color(QPalette::ButtonText), devicePixelRatioF()));
    }
    // The clock is not a child widget, so a change from waiting to due needs a repaint of its own.
    update();
}

void WaitingNotice::paintEvent(QPaintEvent *)
{
    if (!m_followUp)
        return;
    QPainter p(this);
    const qreal side = 14 * AppTextSize::current().scale();
    // Centred on the height at the left edge, in the room the constructor's first spacer keeps
    // free: at scale 1 a clock of 14 and a gap of 8.
    IconSet::paint(p, QRectF(0, (height() - side) / 2, side, side), rawValue(HugeIcon::snooze),
                   clockColour(m_followUp->isDue, schemeOf(this) == ColorScheme::dark));
}

} // namespace qb
