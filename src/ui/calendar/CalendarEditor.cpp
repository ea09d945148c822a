/*
 * Builds and runs the modal form in which an event is added or changed. Fields pass edits to the
 * model, and the model's changed signal makes refresh write the model's state back into the
 * fields; m_refreshing keeps those writes from returning as edits. Closing is the model's
 * decision: its done signal sets m_ending and only then accepts or rejects, so reject can tell
 * that from a person dismissing the dialog. Saving a repeating event can first raise a question
 * about which occurrences to change.
 */
#include "ui/calendar/CalendarEditor.h"

#include "ui/kit/FormChoice.h"
#include "mail/model/Localized.h"
#include "platform/calendarstore/WallClock.h"
#include "ui/calendar/CalendarListViews.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/WheelGuard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace qb {

namespace {

// Every day the editor shows (Starts, Ends, Last Day) reads the same way.
QString eventDayFormat()
{
    return QStringLiteral("ddd d MMM yyyy");
}

// Shows a moment as its wall-clock reading in `zone`, and reads one back.
QDateTime shown(Date d, const QTimeZone &zone)
{
    const QDateTime r = wallclock::reading(d, zone);
    // Only date and time are carried over, so a field shows 15:00 in the event's zone as 15:00,
    // whatever the computer's own zone is.
    return QDateTime(r.date(), r.time());
}

Date read(const QDateTime &dt, const QTimeZone &zone)
{
    // The counterpart of shown: the field's date and time are taken as a reading in the zone. If
    // that yields no instant, the value is taken as the computer's local time.
    return wallclock::instant(dt.date(), dt.time(), zone).value_or(Date::fromDateTime(dt));
}

// Points the caller's form at the new box, so the addRow calls that follow a section() call fill
// that section.
QFrame *section(QWidget *parent, QFormLayout **form)
{
    auto *box = new QFrame(parent);
    // The style sheet set in the constructor selects the boxes by this name.
    box->setObjectName(QStringLiteral("editorSection"));
    *form = new QFormLayout(box);
    (*form)->setContentsMargins(12, 10, 12, 10);
    (*form)->setHorizontalSpacing(12);
    (*form)->setVerticalSpacing(8);
    (*form)->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return box;
}

QLabel *footerLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(kitFont(11));
    setInk(l, Palette::secondaryText);
    return l;
}

} // namespace

// Builds the fields once, section by section, and leaves their values to the refresh at the end.
// The description row and the guests field are made only for a new event, so code that touches
// them later must check that they exist, as refresh does with m_words.
CalendarEditor::CalendarEditor(CalendarEditorModel *model, QWidget *parent) : QDialog(parent), m_model(model)
{
    setModal(true);
    resize(460, 560);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    m_cancel = new QPushButton(localized("Cancel"), this);
    // Goes straight to the model, without the question that reject may ask.
    connect(m_cancel, &QPushButton::clicked, model, &CalendarEditorModel::cancel);
    header->addWidget(m_cancel);
    header->addStretch(1);
    m_heading = new QLabel(model->heading(), this);
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setFont(kitFont(14, QFont::DemiBold));
    header->addWidget(m_heading);
    header->addStretch(1);
    m_confirm = new QPushButton(model->confirmTitle(), this);
    m_confirm->setDefault(true);
    QFont bold = m_confirm->font();
    bold.setWeight(QFont::DemiBold);
    m_confirm->setFont(bold);
    connect(m_confirm, &QPushButton::clicked, model, &CalendarEditorModel::confirm);
    header->addWidget(m_confirm);
    // Ctrl+Return adds from anywhere in the sheet, the notes included.
    for (const QKeyCombination keys : {Qt::CTRL | Qt::Key_Return, Qt::CTRL | Qt::Key_Enter}) {
        // Return and the keypad's Enter are different keys to Qt, hence one shortcut for each.
        auto *add = new QShortcut(QKeySequence(keys), this);
        // The shortcut calls the model directly and would pass by a disabled button, so it checks
        // the button's state itself.
        connect(add, &QShortcut::activated, this, [this] {
            if (m_confirm->isEnabled())
                m_model->confirm();
        });
    }
    column->addLayout(header);
    auto *line = new QWidget(this);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    setGround(line, Palette::line);
    column->addWidget(line);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Has no parent yet; setWidget below hands it to the scroll area.
    auto *form = new QWidget;
    auto *sections = new QVBoxLayout(form);
    sections->setContentsMargins(16, 12, 16, 12);
    sections->setSpacing(12);
    QFormLayout *f = nullptr;

    if (model->isNew()) {
        m_describeRow = section(form, &f);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        m_words = new QLineEdit(form);
        m_words->setPlaceholderText(localized("Describe it: coffee with Maya tomorrow at 3"));
        // textEdited reports typing only, not setText, so the line edits need no m_refreshing
        // check.
        connect(m_words, &QLineEdit::textEdited, model, &CalendarEditorModel::setWords);
        connect(m_words, &QLineEdit::returnPressed, model, &CalendarEditorModel::fillInWords);
        row->addWidget(m_words, 1);
        m_fillIn = new QPushButton(form);
        m_fillIn->setFlat(true);
        m_fillIn->setAccessibleName(localized("Fill In"));
        m_fillIn->setIcon(QIcon(IconSet::pixmap(QStringLiteral("ai-editing"), QSizeF(scaled(15), scaled(15)), Palette::text.resolve(this),
                                                devicePixelRatioF())));
        connect(m_fillIn, &QPushButton::clicked, model, &CalendarEditorModel::fillInWords);
        row->addWidget(m_fillIn);
        m_spinner = new Spinner(form, ControlSize::small);
        row->addWidget(m_spinner);
        f->addRow(row);
        m_describeFooter = footerLabel(QString(), form);
        f->addRow(m_describeFooter);
        sections->addWidget(m_describeRow);
    }

    sections->addWidget(section(form, &f));
    m_title = new QLineEdit(form);
    m_title->setPlaceholderText(localized("Title"));
    connect(m_title, &QLineEdit::textEdited, model, &CalendarEditorModel::setTitle);
    f->addRow(m_title);
    m_location = new QLineEdit(form);
    m_location->setPlaceholderText(localized("Location or video call"));
    connect(m_location, &QLineEdit::textEdited, model, &CalendarEditorModel::setLocation);
    f->addRow(m_location);

    sections->addWidget(section(form, &f));
    m_allDay = new QCheckBox(localized("All day"), form);
    // toggled also fires when refresh sets the box, so the handler has to ignore that case.
    connect(m_allDay, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_refreshing)
            m_model->setAllDay(on);
    });
    f->addRow(m_allDay);
    m_start = new QDateTimeEdit(form);
    m_start->setCalendarPopup(true);
    WheelGuard::guard(m_start);
    // Fires for refresh's writes as well as for the person's, hence the check. The value is read
    // in the event's zone, the same one refresh shows it in.
    connect(m_start, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime &dt) {
        if (!m_refreshing)
            m_model->setStart(read(dt, m_model->eventZone()));
    });
    f->addRow(localized("Starts"), m_start);
    m_end = new QDateTimeEdit(form);
    m_end->setCalendarPopup(true);
    WheelGuard::guard(m_end);
    connect(m_end, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime &dt) {
        if (!m_refreshing)
            m_model->setEnd(read(dt, m_model->eventZone()));
    });
    f->addRow(localized("Ends"), m_end);
    m_zone = new QPushButton(form);
    m_zone->setFlat(true);
    // A flat button centres its title: kept to its text, it reads from where
    // the other values begin.
    m_zone->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(m_zone, &QPushButton::clicked, this, &CalendarEditor::pickZone);
    f->addRow(localized("Time Zone"), m_zone);
    m_zoneRow = m_zone;
    m_repeat = new FormChoice(form);
    // The items follow the order of allCases, and both the handler below and refresh turn an index
    // into a rule by that order.
    for (CalendarRepeat r : calendarRepeat::allCases())
        m_repeat->addItem(calendarRepeat::title(r), calendarRepeat::raw(r));
    if (m_model->repeatsCustom()) {
        // The series' own rule, kept while it is chosen; "Never" would read
        // as keeping it too, so ending the series is left to deleting.
        m_repeat->addItem(localized("Custom"), calendarRepeat::raw(CalendarRepeat::never));
        // Row 0 is the first of allCases, taken here to be "Never". QComboBox has no call that
        // disables a single item, so it is done on the item model.
        if (auto *items = qobject_cast<QStandardItemModel *>(m_repeat->model()))
            if (QStandardItem *never = items->item(0))
                never->setEnabled(false);
    }
    // activated comes only from the person's choice, so no check is needed. "Custom" sits one past
    // the last of allCases, where value() falls back to never; together with repeatsCustom that
    // stands for the series' own rule.
    connect(m_repeat, &QComboBox::activated, this, [this](int i) {
        m_model->setRepeat(calendarRepeat::allCases().value(i, CalendarRepeat::never));
    });
    f->addRow(localized("Repeat"), m_repeat);
    m_endRepeat = new FormChoice(form);
    m_endRepeat->addItems({localized("Never"), localized("On Date")});
    // Index 1 is "On Date"; refresh relies on the same order.
    connect(m_endRepeat, &QComboBox::activated, this, [this](int i) { m_model->setEndsRepeat(i == 1); });
    f->addRow(localized("End Repeat"), m_endRepeat);
    m_endRepeatRow = m_endRepeat;
    m_lastDay = new QDateEdit(form);
    m_lastDay->setDisplayFormat(eventDayFormat());
    m_lastDay->setCalendarPopup(true);
    WheelGuard::guard(m_lastDay);
    // The last day is stored as its midnight in the system's zone, and refresh reads it back in
    // that zone, so the day shown is the day picked. If that midnight yields no instant, the
    // event's start is used.
    connect(m_lastDay, &QDateEdit::dateChanged, this, [this](QDate day) {
        if (!m_refreshing)
            m_model->setRepeatEnd(wallclock::instant(day, QTime(0, 0), systemZone()).value_or(m_model->draft().start));
    });
    f->addRow(localized("Last Day"), m_lastDay);
    m_lastDayRow = m_lastDay;

    sections->addWidget(section(form, &f));
    m_calendar = new FormChoice(form);
    connect(m_calendar, &QComboBox::activated, this, [this](int i) { m_model->setCalendarID(m_calendar->itemData(i).toString()); });
    f->addRow(localized("Calendar"), m_calendar);
    m_alert = new FormChoice(form);
    // "None" is added without data, so its invalid value becomes no alert at all.
    connect(m_alert, &QComboBox::activated, this, [this](int i) {
        const QVariant v = m_alert->itemData(i);
        m_model->setAlert(v.isValid() ? std::optional<double>(v.toDouble()) : std::nullopt);
    });
    f->addRow(localized("Alert"), m_alert);
    if (model->isNew()) {
        m_guests = new QLineEdit(form);
        m_guests->setPlaceholderText(localized("Guests' email addresses"));
        connect(m_guests, &QLineEdit::textEdited, model, &CalendarEditorModel::setGuestsText);
        f->addRow(m_guests);
        m_guestsFooter = footerLabel(localized("Guests get an invitation by email with the event attached, for you to send. Their calendars show "
                                               "it with Accept and Decline."),
                                     form);
        f->addRow(m_guestsFooter);
    }

    sections->addWidget(section(form, &f));
    m_link = new QLineEdit(form);
    m_link->setPlaceholderText(localized("Link"));
    connect(m_link, &QLineEdit::textEdited, model, &CalendarEditorModel::setURL);
    f->addRow(m_link);
    m_notes = new QPlainTextEdit(form);
    m_notes->setPlaceholderText(localized("Notes"));
    const int lineHeight = QFontMetrics(m_notes->font()).lineSpacing();
    // The field holds between three and ten lines of its font. With a line spacing of 16 that is
    // 60 to 172.
    m_notes->setMinimumHeight(lineHeight * 3 + 12);
    m_notes->setMaximumHeight(lineHeight * 10 + 12);
    // textChanged fires for setPlainText too, unlike a line edit's textEdited, so refresh has to
    // be filtered out.
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_refreshing)
            m_model->setNotes(m_notes->toPlainText());
    });
    f->addRow(m_notes);
    sections->addStretch(1);
    scroll->setWidget(form);
    column->addWidget(scroll, 1);

    // Stands below the scroll area, so a failure stays in sight wherever the form is scrolled.
    m_failure = new QLabel(this);
    m_failure->setTextFormat(Qt::PlainText);
    m_failure->setWordWrap(true);
    m_failure->setFont(kitFont(12));
    m_failure->setStyleSheet(QStringLiteral("color: #dc2626; padding: 0 16px 10px 16px;"));
    column->addWidget(m_failure);

    followScheme(this, [this] {
        const QColor fill = Palette::highlightFill.resolve(this);
        setStyleSheet(QStringLiteral("QFrame#editorSection { background: %1; border-radius: 10px; }").arg(fill.name()));
    });
    connect(model, &CalendarEditorModel::changed, this, &CalendarEditor::refresh);
    connect(model, &CalendarEditorModel::wantsTitleFocus, this, [this] { m_title->setFocus(); });
    connect(model, &CalendarEditorModel::done, this, [this](const std::optional<CalendarDraft> &saved) {
        // Must be set before accept or reject: without it, reject would turn to the model again
        // instead of closing. A done without a draft ends as a rejection.
        m_ending = true;
        saved ? accept() : reject();
    });
    // Held as a replaceable function; this is the question asked unless another is put in its
    // place.
    askBeforeDismissing = [this](QWidget *over) { return askToSaveEditedEvent(over, m_model->heading()); };
    refresh();
}

// Escape and the window's close button end up here too. Until the model is done, the request is
// turned into cancel or confirm on the model, and the dialog itself closes once the done signal
// has set m_ending.
void CalendarEditor::reject()
{
    if (m_ending) {
        QDialog::reject();
        return;
    }
    // The question runs its own event loop, so another request to close can arrive while it is
    // open; that one is dropped.
    if (m_asking)
        return;
    // Only what the person typed is asked about, not what the message read in.
    if (!m_model->hasTypedChanges()) {
        m_model->cancel();
        return;
    }
    m_asking = true;
    // The dialog may be deleted while the question is open, so no member is touched afterwards
    // until this pointer has been checked.
    QPointer<CalendarEditor> self(this);
    const QMessageBox::StandardButton answer = askBeforeDismissing ? askBeforeDismissing(this) : QMessageBox::Discard;
    if (!self)
        return;
    m_asking = false;
    // The model may have finished during the question; the answer then no longer matters.
    if (m_ending)
        return;
    // Any other answer leaves the editor open with its changes.
    if (answer == QMessageBox::Save)
        m_model->confirm();
    else if (answer == QMessageBox::Discard)
        m_model->cancel();
}

QMessageBox::StandardButton askToSaveEditedEvent(QWidget *over, const QString &title)
{
    QMessageBox box(QMessageBox::Question, title, localized("Save the event you're editing?"),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, over);
    box.setInformativeText(localized("If you don't save, your changes are lost."));
    plainMessageBox(&box);
    // Only the text changes; the button still reports itself as Discard, which is what reject
    // compares with.
    box.button(QMessageBox::Discard)->setText(localized("Don't Save"));
    // Return and Escape both mean Cancel, so a stray key neither saves nor loses anything.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    return box.standardButton(box.clickedButton());
}

// Moves the Return key between the two buttons. autoDefault is changed along with it, since a
// button that has it becomes the dialog's default as soon as it gets the focus.
void CalendarEditor::setConfirmIsDefault(bool isDefault)
{
    m_confirm->setDefault(isDefault);
    m_confirm->setAutoDefault(isDefault);
    m_cancel->setDefault(!isDefault);
}

void CalendarEditor::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog can be hidden and shown again; the model hears of its first appearance only.
    if (!m_appeared) {
        m_appeared = true;
        m_model->appear();
    }
    // refresh doesn't raise the question while the dialog is hidden, so one already pending is
    // asked here.
    if (m_model->asksSpan())
        askSpan();
}

// Writes the model's state into the fields. The flag is up for the whole run, because the check
// box, the date fields and the notes report these writes just as they report edits.
void CalendarEditor::refresh()
{
    m_refreshing = true;
    const CalendarDraft &d = m_model->draft();
    const QTimeZone zone = m_model->eventZone();
    if (m_words) {
        // Written only when different: setText moves the cursor to the end, which would disturb
        // someone typing in the middle. The other text fields below are treated alike.
        if (m_words->text() != m_model->words())
            m_words->setText(m_model->words());
        // The button and the spinner take turns in the same place, by whether the model is
        // reading.
        m_fillIn->setVisible(!m_model->isReading());
        m_fillIn->setEnabled(!m_model->words().trimmed().isEmpty());
        m_spinner->setVisible(m_model->isReading());
        m_describeFooter->setText(m_model->footer().value_or(QString()));
        m_describeFooter->setVisible(m_model->footer().has_value());
    }
    // This also holds back Ctrl+Return, whose shortcut looks at the button's state.
    m_confirm->setEnabled(!m_model->isReading());
    if (m_title->text() != d.title)
        m_title->setText(d.title);
    if (m_location->text() != d.location)
        m_location->setText(d.location);
    m_allDay->setChecked(d.isAllDay);
    const QString format = d.isAllDay ? eventDayFormat() : eventDayFormat() + QStringLiteral("  HH:mm");
    m_start->setDisplayFormat(format);
    m_end->setDisplayFormat(format);
    m_start->setDateTime(shown(d.start, zone));
    // The start becomes the end field's lower limit before the end is set. Raising the limit can
    // itself move the shown end; the next line then writes the draft's value, and m_refreshing
    // keeps the step between from reaching the model.
    m_end->setMinimumDateTime(shown(d.start, zone));
    m_end->setDateTime(shown(d.end, zone));
    // A form's label is a widget of its own and would stay behind if only the field were hidden.
    // addRow has moved the field into its section's box, so the parent's layout is the form that
    // knows the label.
    auto showRow = [](QWidget *field, bool shows) {
        field->setVisible(shows);
        if (auto *form = qobject_cast<QFormLayout *>(field->parentWidget()->layout()))
            if (QWidget *label = form->labelForField(field))
                label->setVisible(shows);
    };
    m_zone->setText(CalendarEditorModel::zoneLabel(zone));
    // An all-day event shows no time of day, so its zone is hidden as well.
    showRow(m_zone, !d.isAllDay);
    // A rule of never in a series with a custom rule means that rule is being kept, and is shown
    // as the last item, "Custom". The end-of-repeat rows stay hidden in that case, as repeats is
    // false.
    const bool custom = m_model->repeatsCustom() && d.repeatRule == CalendarRepeat::never;
    m_repeat->setCurrentIndex(custom ? m_repeat->count() - 1 : int(calendarRepeat::allCases().indexOf(d.repeatRule)));
    const bool repeats = d.repeatRule != CalendarRepeat::never;
    showRow(m_endRepeat, repeats);
    m_endRepeat->setCurrentIndex(d.repeatEnd ? 1 : 0);
    showRow(m_lastDay, repeats && d.repeatEnd.has_value());
    if (d.repeatEnd)
        m_lastDay->setDate(wallclock::reading(*d.repeatEnd, systemZone()).date());
    // The calendars and alerts are filled anew on each run. Neither clearing nor adding items
    // emits activated, so the model's choice isn't overwritten meanwhile; the current item is then
    // found again by its data, not by its old position.
    m_calendar->clear();
    for (const auto &c : m_model->calendarChoices())
        m_calendar->addItem(c.source.isEmpty() ? c.title : c.title + QStringLiteral(" \u00b7 ") + c.source, c.id);
    m_calendar->setCurrentIndex(m_calendar->findData(m_model->shownCalendarID()));
    m_alert->clear();
    m_alert->addItem(localized("None"));
    for (const auto &a : m_model->alertChoices())
        m_alert->addItem(a.title, a.before);
    m_alert->setCurrentIndex(d.alert ? m_alert->findData(*d.alert) : 0);
    if (m_link->text() != d.url)
        m_link->setText(d.url);
    if (m_notes->toPlainText() != d.notes)
        m_notes->setPlainText(d.notes);
    const auto failure = m_model->failure();
    m_failure->setText(failure.value_or(QString()));
    m_failure->setVisible(failure.has_value());
    m_refreshing = false;
    // Queued, so that the message box's event loop doesn't start inside the model's changed
    // signal, from which refresh is called. A hidden dialog leaves the question to showEvent.
    if (m_model->asksSpan() && isVisible())
        QMetaObject::invokeMethod(this, &CalendarEditor::askSpan, Qt::QueuedConnection);
}

void CalendarEditor::askSpan()
{
    // A queued call can arrive after the question has been settled, so the model is asked again.
    if (!m_model->asksSpan())
        return;
    QMessageBox box(this);
    box.setText(localized("This is a repeating event."));
    QAbstractButton *only = box.addButton(localized("Save for This Event Only"), QMessageBox::AcceptRole);
    // A rule that can't follow the change is left as it is: only this occurrence changes.
    QAbstractButton *future = m_model->offersFutureEvents() ? box.addButton(localized("Save for Future Events"), QMessageBox::AcceptRole) : nullptr;
    box.addButton(localized("Cancel"), QMessageBox::RejectRole);
    plainMessageBox(&box);
    box.exec();
    // Any outcome but the two save buttons, Escape included, withdraws the question. The test of
    // future for null matters, since clickedButton can be null as well and the two would then
    // compare equal.
    if (box.clickedButton() == only)
        m_model->save(false);
    else if (future && box.clickedButton() == future)
        m_model->save(true);
    else
        m_model->dismissSpanQuestion();
}

void CalendarEditor::pickZone()
{
    // The picker writes through a pointer to this local copy, which is declared first so that it
    // outlives the picker. The model hears of a zone only if the copy has changed, so closing the
    // picker without a new choice does nothing.
    QString id = m_model->draft().timeZoneID;
    CalendarTimeZonePicker picker(&id, this);
    picker.exec();
    if (id != m_model->draft().timeZoneID)
        m_model->setTimeZoneID(id);
}

} // namespace qb
