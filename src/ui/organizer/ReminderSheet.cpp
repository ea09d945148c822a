#include "ui/organizer/ReminderSheet.h"

#include "ui/kit/Buttons.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/organizer/OrganizerPieces.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace qb {

ReminderSheet::ReminderSheet(ReminderDraft draft, QWidget *parent) : QDialog(parent), m_draft(std::move(draft))
{
    setWindowTitle(tr("Add to Reminders"));
    setWindowModality(Qt::WindowModal);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(10);
    auto *heading = new QLabel(tr("Add to Reminders"), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(kitFont(15, QFont::DemiBold));
    column->addWidget(heading);
    m_title = new QLineEdit(m_draft.title, this);
    m_title->setFont(kitFont(13));
    m_title->setMinimumWidth(340);
    column->addWidget(m_title);
    if (m_draft.message) {
        QStringList about;
        if (!m_draft.message->from.isEmpty())
            about << tr("From %1").arg(m_draft.message->from);
        if (!m_draft.message->subject.isEmpty())
            about << m_draft.message->subject;
        // The sender's name and the subject come from the mail: text only.
        auto *from = new QLabel(about.join(QStringLiteral(" · ")), this);
        from->setObjectName(QStringLiteral("reminderFrom"));
        from->setTextFormat(Qt::PlainText);
        from->setFont(kitFont(12));
        from->setWordWrap(true);
        setInk(from, Palette::secondaryText);
        column->addWidget(from);
    }
    auto *remindRow = new QHBoxLayout;
    m_remind = new QCheckBox(tr("Remind Me"), this);
    m_remind->setChecked(true);
    m_when = new ReminderTimeField(m_draft.dueAt ? m_draft.dueAt->toDateTime().toLocalTime() : defaultTime(), this);
    remindRow->addWidget(m_remind);
    remindRow->addWidget(m_when, 1);
    column->addLayout(remindRow);
    connect(m_remind, &QCheckBox::toggled, m_when, &QWidget::setEnabled);
    if (m_draft.labelsMessage) {
        // Said here, so the label never turns up on the mail unannounced.
        m_label = new QCheckBox(tr("Label the message “Tasks”"), this);
        m_label->setChecked(*m_draft.labelsMessage);
        column->addWidget(m_label);
    }
    // Filled in once the desktop's task lists have answered.
    m_where = new QLabel(this);
    m_where->setObjectName(QStringLiteral("reminderWhere"));
    m_where->setTextFormat(Qt::PlainText);
    m_where->setFont(kitFont(12));
    m_where->setWordWrap(true);
    m_where->hide();
    column->addWidget(m_where);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new PillButton(tr("Cancel"), this);
    auto *add = new PillButton(tr("Add"), this, true);
    add->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(add);
    column->addLayout(buttons);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(add, &QAbstractButton::clicked, this, &QDialog::accept);
}

void ReminderSheet::setDestination(const MessageReminders::Destination &where)
{
    // The list's name is the user's, as another program keeps it: text only.
    QString text;
    if (where.problem)
        text = *where.problem;
    else if (where.desktop)
        text = tr("Goes to your task list “%1”.").arg(where.listTitle);
    else
        text = tr("No task list service runs on this desktop, so Quillbox keeps this in its own To-dos and reminds you itself.");
    setInk(m_where, where.problem ? DynamicColor{Palette::dangerRgb, Palette::dangerRgb} : Palette::secondaryText);
    m_where->setText(text);
    m_where->show();
    // Told once the sheet is up: it grows to hold the sentence's lines at
    // its width, which a window doesn't do by itself for wrapped text. Not
    // while the window manager is still placing it (a resize then can leave
    // the sheet wherever the manager likes): it grows once it has drawn.
    if (m_drawn && growToFit())
        placeOverOwner();
}

bool ReminderSheet::growToFit()
{
    if (!isVisible() || !layout())
        return false;
    layout()->activate();
    const int needed = std::max(layout()->totalHeightForWidth(width()), layout()->totalMinimumSize().height());
    if (needed <= height())
        return false;
    resize(width(), needed);
    return true;
}

bool ReminderSheet::event(QEvent *e)
{
    // A window draws once it is on screen, placed and framed by then: at
    // the size it came up at (and grown to a sentence told meanwhile) it
    // goes over its window again, wherever the window manager put it.
    if (e->type() == QEvent::Paint && !m_drawn) {
        m_drawn = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                growToFit();
                placeOverOwner();
            },
            Qt::QueuedConnection);
    }
    return QDialog::event(e);
}

void ReminderSheet::placeOverOwner()
{
    QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner || !owner->isVisible())
        return;
    // By the areas inside the frames: while the window manager is framing
    // the sheet, its own frame reads as anything. The owner's frame, long
    // settled, says how much room a title bar takes.
    const QRect over = owner->geometry();
    const QRect framed = owner->frameGeometry();
    const QMargins frame(over.left() - framed.left(), over.top() - framed.top(), framed.right() - over.right(),
                         framed.bottom() - over.bottom());
    QRect mine = geometry();
    mine.moveCenter(over.center());
    if (const QScreen *screen = owner->screen()) {
        const QRect room = screen->availableGeometry().marginsRemoved(frame);
        mine.moveLeft(std::clamp(mine.left(), room.left(), std::max(room.left(), room.right() + 1 - mine.width())));
        mine.moveTop(std::clamp(mine.top(), room.top(), std::max(room.top(), room.bottom() + 1 - mine.height())));
    }
    setGeometry(mine);
}

QDateTime ReminderSheet::defaultTime(const QDateTime &now)
{
    return QDateTime(now.date().addDays(1), QTime(9, 0));
}

ReminderDraft ReminderSheet::draft() const
{
    ReminderDraft d = m_draft;
    const QString title = m_title->text().trimmed();
    if (!title.isEmpty())
        d.title = title;
    d.dueAt = m_remind->isChecked() ? std::optional<Date>(Date::fromDateTime(m_when->dateTime())) : std::nullopt;
    if (m_label)
        d.labelsMessage = m_label->isChecked();
    return d;
}

ReminderSheet *ReminderSheet::ask(ReminderDraft draft, QWidget *parent, std::function<void(const ReminderDraft &)> done)
{
    auto *sheet = new ReminderSheet(std::move(draft), parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::accepted, sheet, [sheet, done] {
        if (done)
            done(sheet->draft());
    });
    // Placed before it is shown: the window goes on screen where it is
    // meant to, and a window manager asked to move it while it places it
    // may not.
    sheet->adjustSize();
    sheet->placeOverOwner();
    sheet->open();
    return sheet;
}

} // namespace qb
