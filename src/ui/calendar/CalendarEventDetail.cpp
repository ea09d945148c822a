/*
 * Shows one event as a scrollable column: header, join button, detail rows, guests, writer, notes
 * and a bar of actions. The model decides what appears, and its changed signal makes rebuild()
 * create the whole column afresh and swap it in, so no widget is updated in place. Most buttons go
 * straight to the model's methods. Delete passes through askDelete(), which asks first and hands
 * the chosen position to chooseDelete(), and that one tells the model.
 */
#include "ui/calendar/CalendarEventDetail.h"

#include "calendar/CalendarFormats.h"
#include "mail/model/Localized.h"
#include "ui/calendar/CalendarControls.h"
#include "ui/calendar/CalendarPieces.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QVBoxLayout>

namespace qb {

namespace {

// Makes a text label in the kit's font and ink. The plain text format matters because event
// titles, notes and guest names come from outside: left to detect the format, QLabel would render
// markup in them.
QLabel *label(const QString &text, qreal size, QFont::Weight weight, const DynamicColor &ink, QWidget *parent, bool wraps = false)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(kitFont(size, weight));
    l->setWordWrap(wraps);
    setInk(l, ink);
    return l;
}

// A small picture: an icon, a colour dot or a colour bar.
class Mark : public QWidget {
public:
    enum class Kind { icon, dot, bar, avatar };
    // The size is fixed by kind, so layouts never stretch a mark. Only the icon's height follows
    // the text scale: if scaled(14) gives 14, the widget is 18 wide and 16 high.
    Mark(Kind kind, QWidget *parent, QString icon = {}, CalendarColor color = {}, QString letter = {})
        : QWidget(parent), m_kind(kind), m_icon(std::move(icon)), m_color(color), m_letter(std::move(letter))
    {
        switch (kind) {
        case Kind::icon: setFixedSize(18, int(scaled(14)) + 2); break;
        case Kind::dot: setFixedSize(8, 8); break;
        case Kind::bar: setFixedSize(5, 40); break;
        case Kind::avatar: setFixedSize(24, 24); break;
        }
    }

protected:
    // Dark mode and ink are looked up at each paint instead of being stored, so after a change of
    // appearance a repaint is enough.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = calendarPieces::isDark(this);
        switch (m_kind) {
        case Kind::icon: {
            const qreal side = scaled(14);
            // The square icon is centred in the widget; with a side of 14 in a width of 18, it
            // starts 2 from the left.
            IconSet::paint(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side), m_icon, Palette::tertiaryText.resolve(this));
            break;
        }
        case Kind::dot:
            p.setPen(Qt::NoPen);
            p.setBrush(calendarPieces::opaque(m_color));
            p.drawEllipse(rect());
            break;
        case Kind::bar:
            p.setPen(Qt::NoPen);
            p.setBrush(calendarPieces::opaque(m_color));
            p.drawRoundedRect(rect(), 3, 3);
            break;
        case Kind::avatar:
            p.setPen(Qt::NoPen);
            // The avatar's disc uses a tint of the colour and its letter a matching text tone,
            // both chosen for the light or dark background.
            p.setBrush(calendarPieces::tint(m_color, dark));
            p.drawEllipse(rect());
            p.setFont(kitFont(11, QFont::DemiBold));
            p.setPen(calendarPieces::textTone(m_color, dark));
            p.drawText(rect(), Qt::AlignCenter, m_letter);
            break;
        }
    }

private:
    Kind m_kind;
    QString m_icon;
    CalendarColor m_color;
    QString m_letter;
};

} // namespace

CalendarEventDetail::CalendarEventDetail(CalendarEventDetailModel *model, QWidget *parent) : QScrollArea(parent), m_model(model)
{
    setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which lets long labels wrap, as there is no
    // horizontal scroll bar to reach what sticks out.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the viewport nor the content fills its background, so what lies behind the scroll
    // area shows through.
    viewport()->setAutoFillBackground(false);
    connect(model, &CalendarEventDetailModel::changed, this, &CalendarEventDetail::rebuild);
    // The signal reports only later changes, so the first column is built by hand.
    rebuild();
}

// Builds the new column completely before the old one is removed at the end. Every widget is a
// descendant of content, so deleting content later frees them all, and optional parts are simply
// not created when the model has nothing for them.
void CalendarEventDetail::rebuild()
{
    const CalendarItem &item = m_model->item();
    const CalendarContext c = CalendarContext::current();
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new Mark(Mark::Kind::bar, content, {}, item.color), 0, Qt::AlignTop);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(3);
    QLabel *title = label(item.title, 19, QFont::DemiBold, Palette::text, content, true);
    if (item.isCancelled) {
        // font() returns a copy, so the strikeout has to be set back on the label to take effect.
        QFont f = title->font();
        f.setStrikeOut(true);
        title->setFont(f);
    }
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    heading->addWidget(title);
    heading->addWidget(label(calendarFormats::date(item.start, calendarFormats::Template::fullDate, c), 13, QFont::Normal, Palette::secondaryText, content));
    auto *timeRow = new QHBoxLayout;
    timeRow->setSpacing(5);
    timeRow->addWidget(label(item.timeText(c), 13, QFont::Normal, Palette::secondaryText, content));
    if (item.isRecurring)
        timeRow->addWidget(new Mark(Mark::Kind::icon, content, QStringLiteral("repeat")));
    timeRow->addStretch(1);
    heading->addLayout(timeRow);
    // The extra line appears only when the item supplies a zone text for this context.
    if (const auto zone = item.zoneTimeText(c))
        heading->addWidget(label(*zone, 12, QFont::Normal, Palette::tertiaryText, content));
    header->addLayout(heading, 1);
    column->addLayout(header);

    if (item.isCancelled) {
        auto *cancelled = new QLabel(localized("Cancelled"), content);
        cancelled->setTextFormat(Qt::PlainText);
        cancelled->setFont(kitFont(12, QFont::DemiBold));
        // A fixed red, unlike the inks of label(), which come from the palette.
        cancelled->setStyleSheet(QStringLiteral("color: #dc2626;"));
        column->addWidget(cancelled);
    }
    if (const auto link = item.meetingLink()) {
        auto *join = new CalendarPill(localized("Join %@", {link->service}), QStringLiteral("video-01"), CalendarPill::Look::prominent, content, 13);
        join->setMinimumHeight(34);
        connect(join, &QPushButton::clicked, m_model, &CalendarEventDetailModel::join);
        column->addWidget(join);
    }

    auto *rows = new QVBoxLayout;
    rows->setSpacing(10);
    // Lays out an icon and one value widget side by side. The icon is aligned to the top so that
    // it stays by the first line when the value is taller. It captures locals by reference and so
    // must not outlive this call.
    auto addRow = [&](const QString &icon, QWidget *value) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(new Mark(Mark::Kind::icon, content, icon), 0, Qt::AlignTop);
        row->addWidget(value, 1);
        rows->addLayout(row);
    };
    {
        // addRow() takes a single widget, so the colour dot and the calendar's name are wrapped in
        // one. Its margins are zero to line the dot up with the values of the other rows.
        auto *calendar = new QWidget(content);
        auto *line = new QHBoxLayout(calendar);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(new Mark(Mark::Kind::dot, calendar, {}, item.color));
        line->addWidget(label(item.calendarTitle, 13, QFont::Normal, Palette::text, calendar));
        line->addStretch(1);
        addRow(QStringLiteral("calendar-03"), calendar);
    }
    if (item.location) {
        auto *place = new CalendarPill(*item.location, {}, CalendarPill::Look::link, content, 13);
        connect(place, &QPushButton::clicked, m_model, &CalendarEventDetailModel::openPlace);
        addRow(QStringLiteral("location-01"), place);
    }
    // The next line dereferences item.url, so showsLinkRow() may be true only when the item has
    // one.
    if (m_model->showsLinkRow()) {
        auto *link = new CalendarPill(item.url->toString(), {}, CalendarPill::Look::link, content, 13);
        connect(link, &QPushButton::clicked, m_model, &CalendarEventDetailModel::openLink);
        addRow(QStringLiteral("link-01"), link);
    }
    if (const auto repeat = m_model->repetitionText())
        addRow(QStringLiteral("repeat"), label(*repeat, 13, QFont::Normal, Palette::text, content));
    if (const auto alert = m_model->alertText())
        addRow(QStringLiteral("alarm-clock"), label(*alert, 13, QFont::Normal, Palette::text, content));
    if (const auto answer = m_model->ownAnswerText())
        addRow(QStringLiteral("checkmark-circle-02"), label(*answer, 13, QFont::Normal, Palette::text, content));
    column->addLayout(rows);

    const auto people = m_model->people();
    // Without guests the heading is left out as well.
    if (!people.isEmpty()) {
        auto *guests = new QVBoxLayout;
        guests->setSpacing(8);
        guests->addWidget(label(m_model->guestsHeading(), 12, QFont::DemiBold, Palette::secondaryText, content));
        for (const auto &person : people) {
            auto *row = new QHBoxLayout;
            row->setSpacing(8);
            // The avatar shows the first letter in upper case, so "room" gives "R"; an empty name
            // gives "?". The disc takes the event's colour, so it is the same for each guest.
            QString letter = person.person.displayName().left(1).toUpper();
            row->addWidget(new Mark(Mark::Kind::avatar, content, {}, item.color, letter.isEmpty() ? QStringLiteral("?") : letter));
            auto *lines = new QVBoxLayout;
            lines->setSpacing(0);
            auto *nameLine = new QHBoxLayout;
            nameLine->setSpacing(4);
            nameLine->addWidget(label(person.person.displayName(), 13, QFont::Normal, Palette::text, content));
            if (person.person.isMe)
                nameLine->addWidget(label(localized("(you)"), 12, QFont::Normal, Palette::tertiaryText, content));
            nameLine->addStretch(1);
            lines->addLayout(nameLine);
            // For the organizer this role takes the place of the answer status.
            lines->addWidget(label(person.isOrganizer ? localized("Organizer") : CalendarPerson::label(person.person.status), 11, QFont::Normal,
                                   Palette::tertiaryText, content));
            row->addLayout(lines, 1);
            guests->addLayout(row);
        }
        column->addLayout(guests);
    }
    // Not the user's own event: says whose it is, the name as plain text.
    if (const auto writer = m_model->writerText()) {
        // The object name lets the label be looked up with findChild().
        QLabel *by = label(*writer, 12, QFont::Normal, Palette::secondaryText, content, true);
        by->setObjectName(QStringLiteral("eventWriter"));
        column->addWidget(by);
    }
    if (const auto notes = m_model->notesText()) {
        auto *notesColumn = new QVBoxLayout;
        notesColumn->setSpacing(6);
        notesColumn->addWidget(label(localized("Notes"), 12, QFont::DemiBold, Palette::secondaryText, content));
        QLabel *body = label(*notes, 13, QFont::Normal, Palette::text, content, true);
        // Lets the notes be selected and copied with the mouse, like the title.
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        notesColumn->addWidget(body);
        column->addLayout(notesColumn);
    }

    auto *bar = new QHBoxLayout;
    bar->setSpacing(8);
    // The old buttons are about to be deleted with the old content, and a button the model doesn't
    // allow isn't made again. Clearing the pointers first keeps them from dangling.
    m_edit = m_email = m_delete = nullptr;
    if (m_model->canEdit()) {
        m_edit = new CalendarPill(localized("Edit"), QStringLiteral("edit-02"), CalendarPill::Look::plain, content);
        connect(m_edit, &QPushButton::clicked, m_model, &CalendarEventDetailModel::edit);
        bar->addWidget(m_edit);
    }
    if (m_model->canEmail()) {
        m_email = new CalendarPill(localized("Email Guests"), QStringLiteral("mail-01"), CalendarPill::Look::plain, content);
        connect(m_email, &QPushButton::clicked, m_model, &CalendarEventDetailModel::email);
        bar->addWidget(m_email);
    }
    // The stretch pushes Delete to the far end, apart from the harmless actions.
    bar->addStretch(1);
    if (m_model->canDelete()) {
        m_delete = new CalendarPill(localized("Delete"), QStringLiteral("delete-02"), CalendarPill::Look::destructive, content);
        connect(m_delete, &QPushButton::clicked, this, &CalendarEventDetail::askDelete);
        bar->addWidget(m_delete);
    }
    column->addSpacing(4);
    column->addLayout(bar);
    // Takes up spare height, so a short event stays at the top instead of being spread over the
    // viewport.
    column->addStretch(1);
    // takeWidget() gives ownership of the old content back to the caller, so it is deleted here.
    // On the first build it returns null, which delete accepts.
    delete takeWidget();
    setWidget(content);
    m_content = content;
}

// The titles keep the order of deleteChoices(), so a position in this list is a valid index for
// chooseDelete().
QStringList CalendarEventDetail::deleteChoiceTitles() const
{
    QStringList titles;
    for (const auto &[title, future] : m_model->deleteChoices())
        titles << title;
    return titles;
}

// Carries out the choice at this position, passing its flag for future events to the model. An
// index outside the list does nothing.
void CalendarEventDetail::chooseDelete(int index)
{
    const auto choices = m_model->deleteChoices();
    if (index >= 0 && index < choices.size())
        m_model->confirmDelete(choices[index].second);
}

// Asks in a modal box with one button for each choice the model offers, plus Cancel.
void CalendarEventDetail::askDelete()
{
    QMessageBox box(this);
    box.setText(localized("Delete this event?"));
    QList<QAbstractButton *> buttons;
    // Buttons are collected in the order of the choices, which makes a button's position the index
    // of its choice: with two choices, clicking the second gives 1.
    for (const auto &[title, future] : m_model->deleteChoices())
        buttons << box.addButton(title, QMessageBox::DestructiveRole);
    // Cancel is the default, so pressing Return straight away deletes nothing. It is kept out of
    // the list on purpose.
    box.setDefaultButton(box.addButton(localized("Cancel"), QMessageBox::RejectRole));
    plainMessageBox(&box);
    box.exec();
    // Cancel isn't in the list, so indexOf() gives -1 for it and the event is left alone. Escape
    // ends the same way, as it triggers the box's only reject button.
    const int index = int(buttons.indexOf(box.clickedButton()));
    if (index >= 0)
        chooseDelete(index);
}

} // namespace qb
