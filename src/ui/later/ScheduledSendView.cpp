/*
 * Builds the card of one scheduled message from its own copy of the record, and turns the card's
 * buttons into calls on the ScheduledSends store. The constructor lays everything out once, with
 * the status, the failure and m_going as they stand at that moment; nothing here redraws them
 * later. Edit and Delete both take the message back through change(), and only Edit passes the
 * resulting draft on to the composer. The actions run as tasks that are started and not waited
 * for, and each does nothing without a store.
 */
#include "ui/later/ScheduledSendView.h"

#include "platform/base/StartTask.h"
#include "mail/model/LaterDates.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/SortKeys.h"
#include "mail/store/StoreDirectory.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmallLooks.h"
#include "ui/kit/ToolButtons.h"
#include "ui/kit/PlainText.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace qb {

namespace {

// Used for the card's own wording and for the message's content alike. Plain text format matters
// for the latter: a subject such as "<b>Hi</b>" shows its characters instead of being rendered as
// markup. Selectable labels can be copied from by mouse or keyboard.
QLabel *textLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent, bool selectable = false)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// The clock picture beside the status, in the status's colour.
class StatusIcon : public QWidget
{
public:
    StatusIcon(QColor tint, QWidget *parent) : QWidget(parent), m_tint(tint) { setFixedSize(15, 15); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        IconSet::paint(p, QRectF(rect()), IconSet::named("time-schedule"), m_tint);
    }

private:
    QColor m_tint;
};

} // namespace

// The record is moved into m_item, so m_going has to ask with m_item.id and not item.id. That
// works because m_item is declared before m_going in the class, and members are initialised in the
// order of their declaration. Without a store the message counts as not going.
ScheduledSendView::ScheduledSendView(ScheduledSends *sends, const StoreDirectory *directory, ScheduledSend item,
                                     std::function<void(const Draft &)> compose, QWidget *parent, std::optional<Date> now)
    : QWidget(parent), m_sends(sends), m_item(std::move(item)), m_compose(std::move(compose)),
      m_going(sends && sends->isGoing(m_item.id))
{
    const ColorScheme scheme = schemeOf(this);
    const QColor primary = Palette::text.resolve(scheme);
    const QColor tertiary = Palette::tertiaryText.resolve(scheme);

    // The reading pane's own ground, on which its hairlines show.
    setAutoFillBackground(true);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, Palette::surface.resolve(scheme));
    setPalette(ground);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setFixedHeight(58);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(14, 0, 14, 0);
    barRow->setSpacing(6);
    auto *sendNowButton = new PillButton(tr("Send Now"), bar, false, ControlSize::extraLarge);
    auto *editButton = new PillButton(tr("Edit"), bar, false, ControlSize::extraLarge);
    barRow->addWidget(sendNowButton);
    barRow->addWidget(editButton);
    barRow->addStretch(1);
    auto *tools = new ToolGroup(false, bar);
    auto *deleteButton = new ToolButton(tr("Delete"), HugeIcon::trash, tools);
    deleteButton->setTint(primary);
    tools->addItem(deleteButton);
    barRow->addWidget(tools);
    outer->addWidget(bar);
    outer->addWidget(new Hairline(this));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *page = new QWidget(scroll);
    auto *pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(44, 28, 44, 28);
    auto *card = new QWidget(page);
    card->setMaximumWidth(720);
    // The card takes the width up to its maximum of 720; beyond that the two stretches share what
    // is left, which keeps it centred.
    pageRow->addStretch(0);
    pageRow->addWidget(card, 1);
    pageRow->addStretch(0);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    // The status and the retry pause are both worked out from this one moment, which a caller can
    // fix through `now`.
    const Date moment = now.value_or(Date::now());
    const QColor accent = ChoiceColors::accentColor();
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    statusRow->addWidget(new StatusIcon(accent, card));
    // A message that has been waiting gets the general sentence, since its planned time no longer
    // says when it goes. Being handed over right now overrides both texts.
    QString status = m_item.waitingSince ? tr("Not sent yet. Quillbox keeps trying.")
                                         : tr("Sends ") + LaterDates::title(m_item.sendAt, moment, LaterCalendar());
    if (m_going)
        status = tr("Sending now\u2026");
    m_status = textLabel(status, kitFont(13, QFont::Medium), accent, card);
    statusRow->addWidget(m_status, 1);
    column->addLayout(statusRow);

    // The order of the cases decides what is told: a message on its way shows no earlier failure,
    // and neither does a waiting one, whose status line already says that it is retried.
    if (m_going) {
        // Nothing can be taken back from the server once it has the message.
        column->addWidget(textLabel(tr("It's on its way to the server: Edit and Delete come back if the server doesn't take it."),
                                    kitFont(12), tertiary, card));
        for (QWidget *action : std::initializer_list<QWidget *>{sendNowButton, editButton, deleteButton})
            action->setEnabled(false);
    } else if (m_item.failure && !m_item.waitingSince) {
        // What the store does next: a minute at first, longer while the
        // server keeps refusing, nothing once it stopped.
        QString next = tr(" It is tried again every minute.");
        // An unset flag counts as not final, so the message is described as still being retried.
        if (m_item.failedForGood.value_or(false)) {
            next = tr(" It is not tried again until you choose Send Now.");
        } else if (m_item.failingSince) {
            // The pause depends on how long the sending has been failing. Up to 60 seconds the
            // sentence about every minute stands; a pause of 300 gives "every 5 minutes", rounded
            // to the nearest whole minute.
            const double pause = ScheduledSends::retryDelay(moment.secondsSince(*m_item.failingSince));
            if (pause > 60)
                next = tr(" It is tried again every %1 minutes.").arg(std::lround(pause / 60));
        }
        // m_failure is set in this branch alone and stays null otherwise, which failureText()
        // relies on.
        m_failure = textLabel(tr("The last try failed: ") + *m_item.failure + next, kitFont(12), Palette::danger(), card);
        column->addWidget(m_failure);
    }

    const Draft &draft = m_item.draft;
    column->addWidget(textLabel(draft.subject.isEmpty() ? tr("(No Subject)") : draft.subject,
                                kitFont(22, QFont::DemiBold), primary, card, true));

    // Stays empty when there is no directory or it doesn't know the account; the From row is then
    // shown with no value.
    QString from;
    if (directory) {
        if (const auto account = directory->account(draft.accountID)) {
            // The draft's own sender goes before the account's. An account whose name is just its
            // address gets an empty name, so that the address isn't given twice.
            const MailAddress sender = draft.from.value_or(
                MailAddress(account->name == account->address ? QString() : account->name, account->address));
            from = headerAddress(sender);
        }
    }
    // From and To are always listed, the others only when they have content. The same list fills
    // the grid below and answers headerRows(), so the two can't differ.
    m_rows.append({tr("From"), from});
    m_rows.append({tr("To"), draft.to.join(QStringLiteral(", "))});
    if (!draft.cc.isEmpty())
        m_rows.append({tr("Cc"), draft.cc.join(QStringLiteral(", "))});
    if (!draft.bcc.isEmpty())
        m_rows.append({tr("Bcc"), draft.bcc.join(QStringLiteral(", "))});
    if (!draft.attachments.isEmpty()) {
        QStringList names;
        for (const auto &attachment : draft.attachments)
            names.append(attachment.filename);
        m_rows.append({tr("Attached"), names.join(QStringLiteral(", "))});
    }
    auto *rows = new QGridLayout;
    rows->setHorizontalSpacing(8);
    rows->setVerticalSpacing(4);
    for (int i = 0; i < m_rows.size(); ++i) {
        auto *label = textLabel(m_rows[i].first, kitFont(13), tertiary, card);
        // The fixed width starts the values at the same place in each row, however long the
        // label's word is.
        label->setFixedWidth(64);
        rows->addWidget(label, i, 0, Qt::AlignTop | Qt::AlignLeft);
        rows->addWidget(textLabel(m_rows[i].second, kitFont(13), primary, card, true), i, 1, Qt::AlignTop);
    }
    rows->setColumnStretch(1, 1);
    column->addLayout(rows);
    column->addWidget(new Hairline(card));
    column->addWidget(textLabel(draft.body, kitFont(14), primary, card, true));
    column->addStretch(1);
    // QScrollArea needs the page's layout to be in place before it takes the page over, so this
    // comes after the filling.
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);

    connect(sendNowButton, &QPushButton::clicked, this, &ScheduledSendView::sendNow);
    connect(editButton, &QPushButton::clicked, this, &ScheduledSendView::edit);
    connect(deleteButton, &QAbstractButton::clicked, this, &ScheduledSendView::askToDelete);
}

QString ScheduledSendView::statusText() const
{
    return m_status->text();
}

QString ScheduledSendView::failureText() const
{
    // Empty also for a message that is going or waiting, even if its record holds a failure,
    // because no failure label was made for it.
    return m_failure ? m_failure->text() : QString();
}

void ScheduledSendView::sendNow()
{
    if (!m_sends)
        return;
    // The task outlives the card: the message leaves the list once it went.
    startTask(m_sends->sendNow(m_item));
}

void ScheduledSendView::edit()
{
    if (!m_sends)
        return;
    // The lambda captures nothing on purpose. A coroutine copies its parameters into its own
    // frame, but captures would stay in `run`, which is gone as soon as edit() returns, while the
    // task may still be waiting. It doesn't touch the card either, which may have been closed by
    // then.
    auto run = [](ScheduledSends *sends, ScheduledSend item,
                  std::function<void(const Draft &)> compose) -> QCoro::Task<void> {
        const std::optional<Draft> draft = co_await sends->change(item);
        // None: the store has told the user why, and the message stays.
        if (draft && compose)
            compose(*draft);
    };
    startTask(run(m_sends, m_item, m_compose));
}

void ScheduledSendView::askToDelete()
{
    bool confirmed = false;
    // A set answer function replaces the message box entirely, so no dialog opens.
    if (m_confirm) {
        confirmed = m_confirm();
    } else {
        QMessageBox box(QMessageBox::Warning, tr("Delete this scheduled message?"),
                        tr("It will not be sent, and it is not kept anywhere else."), QMessageBox::NoButton, this);
        QPushButton *remove = box.addButton(tr("Delete"), QMessageBox::DestructiveRole);
        // Cancel is the default button, so pressing Enter straight away doesn't delete the
        // message.
        box.setDefaultButton(box.addButton(tr("Cancel"), QMessageBox::RejectRole));
        plainMessageBox(&box);
        box.exec();
        // Only the Delete button counts as a yes; leaving the box in another way keeps the
        // message.
        confirmed = box.clickedButton() == remove;
    }
    if (confirmed)
        deleteConfirmed();
}

void ScheduledSendView::deleteConfirmed()
{
    if (!m_sends)
        return;
    // Takes the message out of the schedule with the same call as edit(), but opens no composer.
    // The store and the record are again parameters, so that they live as long as the task.
    auto run = [](ScheduledSends *sends, ScheduledSend item) -> QCoro::Task<void> {
        // The draft handed back is dropped: deleting was asked for.
        co_await sends->change(item);
    };
    startTask(run(m_sends, m_item));
}

} // namespace qb
