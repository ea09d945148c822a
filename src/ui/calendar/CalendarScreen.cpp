/*
 * Builds the calendar's screen and keeps its widgets in step with a CalendarScreenModel and its
 * book. Clicks, keys and drags mostly call the model; its signals and the book's then lead to
 * refresh(), refreshDetail() or refreshEditor(), which copy the state back into the widgets.
 * Without full access to the calendar an access page takes the place of everything else. Grids are
 * laid out again only when what they show has changed, while the detail pane is built at the first
 * selection and then reused. A request to edit one event while another is open goes through
 * settleWaitingEditor(), which may have to ask the user first.
 */
#include "ui/calendar/CalendarScreen.h"

#include "mail/model/Localized.h"
#include "platform/userdefaults/UserDefaults.h"
#include "ui/calendar/CalendarAgendaList.h"
#include "ui/calendar/CalendarControls.h"
#include "ui/calendar/CalendarEditor.h"
#include "ui/calendar/CalendarEventDetail.h"
#include "ui/calendar/CalendarListViews.h"
#include "ui/calendar/CalendarMonthGrid.h"
#include "ui/calendar/CalendarSearchResults.h"
#include "ui/calendar/CalendarTimeGrid.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/QuickTip.h"
#include "ui/kit/PlainText.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace qb {

namespace {

// A control's hover hint with its key, also told to assistive technology.
void keyTip(QWidget *control, const QString &title, const QString &key)
{
    // The title "Day" with the key "D" reads "Day (D)", in the order that the translation gives
    // them.
    const QString tip = localized("%@ (%@)", {title, key});
    quickTip(control, tip);
    control->setAccessibleDescription(tip);
}

// One point thick in one direction and free in the other, so the layout stretches it along its
// length.
QWidget *hairline(QWidget *parent, bool vertical = false)
{
    auto *line = new QWidget(parent);
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    setGround(line, Palette::line);
    return line;
}

// The search field: a capsule with its icon and a clear button.
class SearchCapsule : public QWidget {
public:
    explicit SearchCapsule(QWidget *parent) : QWidget(parent)
    {
        // Narrower in a narrow window, so that the toolbar fits.
        setFixedHeight(30);
        setMinimumWidth(100);
        setMaximumWidth(190);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 0, 10, 0);
        row->setSpacing(5);
        auto *icon = new QLabel(this);
        icon->setTextFormat(Qt::PlainText);
        icon->setPixmap(IconSet::pixmap(QStringLiteral("search-01"), QSizeF(scaled(13), scaled(13)), Palette::tertiaryText.resolve(this), devicePixelRatioF()));
        row->addWidget(icon);
        field = new QLineEdit(this);
        field->setFrame(false);
        field->setPlaceholderText(localized("Search Events"));
        field->setFont(kitFont(13));
        // Lets the capsule painted underneath show through the field.
        field->setStyleSheet(QStringLiteral("background: transparent;"));
        row->addWidget(field, 1);
        clear = new QPushButton(this);
        clear->setFlat(true);
        clear->setFixedSize(16, 16);
        clear->setIcon(QIcon(IconSet::pixmap(QStringLiteral("cancel-01"), QSizeF(scaled(10), scaled(10)), Palette::tertiaryText.resolve(this),
                                             devicePixelRatioF())));
        // Hidden until there is something to clear; refresh() shows it while the model's query
        // isn't empty.
        clear->hide();
        row->addWidget(clear);
    }
    // Public so that the screen can connect them; as Qt children of the capsule they are deleted
    // with it.
    QLineEdit *field = nullptr;
    QPushButton *clear = nullptr;

    QSize sizeHint() const override { return QSize(190, 30); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::highlightFill.resolve(this));
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
};

// A label that gives up its room when the row is short, and then shows
// nothing rather than a cut text.
class YieldingLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Reports no width of its own, so the layout may squeeze the label past its text instead of
    // widening the window.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (width() >= sizeHint().width())
            QLabel::paintEvent(event);
    }
};

} // namespace

// Everything is created and connected before the refresh() at the end, since that touches nearly
// all of these widgets. The book, and what the hooks refer to, have to outlive the screen, as the
// lambdas keep a reference to it.
CalendarScreen::CalendarScreen(CalendarBook &book, UserDefaults &defaults, CalendarHooks hooks, QWidget *parent)
    : QWidget(parent), m_model(new CalendarScreenModel(book, defaults, std::move(hooks), this))
{
    setObjectName(QStringLiteral("calendarScreen"));
    // The screen's keys work once it is shown, before anything in it was clicked.
    setFocusPolicy(Qt::StrongFocus);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);
    m_access = new CalendarAccessView(book, m_model->hooks().openURL, m_pages);
    m_pages->addWidget(m_access);
    m_calendar = new QWidget(m_pages);
    m_pages->addWidget(m_calendar);

    auto *column = new QVBoxLayout(m_calendar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(18, 12, 18, 12);
    toolbar->setSpacing(8);
    auto *titles = new QHBoxLayout;
    titles->setSpacing(10);
    m_title = new QLabel(m_calendar);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(kitFont(22, QFont::Bold));
    setInk(m_title, Palette::text);
    titles->addWidget(m_title, 0, Qt::AlignBaseline);
    m_week = new YieldingLabel(m_calendar);
    m_week->setTextFormat(Qt::PlainText);
    m_week->setFont(kitFont(14));
    setInk(m_week, Palette::secondaryText);
    titles->addWidget(m_week, 0, Qt::AlignBaseline);
    toolbar->addLayout(titles);
    toolbar->addStretch(1);
    auto *capsule = new SearchCapsule(m_calendar);
    m_searchField = capsule->field;
    connect(m_searchField, &QLineEdit::textChanged, m_model, &CalendarScreenModel::setQuery);
    // Goes through the model rather than the field: refresh() then writes the empty query into the
    // field, so the two can't differ.
    connect(capsule->clear, &QPushButton::clicked, this, [this] { m_model->setQuery(QString()); });
    // For the Escape key, which eventFilter() handles before the field sees it.
    m_searchField->installEventFilter(this);
    toolbar->addWidget(capsule);
    m_today = new CalendarPill(localized("Today"), {}, CalendarPill::Look::plain, m_calendar, 13);
    connect(m_today, &QPushButton::clicked, m_model, &CalendarScreenModel::today);
    toolbar->addWidget(m_today);
    auto *steps = new QHBoxLayout;
    steps->setSpacing(2);
    m_back = new CalendarRoundButton(QStringLiteral("arrow-left-01"), m_model->stepTip(-1), m_calendar);
    connect(m_back, &QPushButton::clicked, this, [this] { m_model->step(-1); });
    m_forward = new CalendarRoundButton(QStringLiteral("arrow-left-01"), m_model->stepTip(1), m_calendar, true);
    connect(m_forward, &QPushButton::clicked, this, [this] { m_model->step(1); });
    steps->addWidget(m_back);
    steps->addWidget(m_forward);
    toolbar->addLayout(steps);
    m_spanPicker = new QWidget(m_calendar);
    auto *segments = new QHBoxLayout(m_spanPicker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto *group = new QButtonGroup(m_spanPicker);
    for (const ViewKey &view : viewKeys()) {
        const auto place = view.name == QLatin1String("day")                                 ? CalendarSegment::Place::first
                           : view.name == QLatin1String(CalendarScreenModel::agendaName) ? CalendarSegment::Place::last
                                                                                          : CalendarSegment::Place::middle;
        auto *b = new CalendarSegment(view.title, place, m_spanPicker);
        // refresh() finds the segment to check by this name, so it has to be the name the model
        // uses for the view.
        b->setObjectName(view.name);
        keyTip(b, view.title, view.key);
        group->addButton(b);
        segments->addWidget(b);
        // A copy for the two lambdas, which run long after the loop's `view` is gone.
        const QString raw = view.name;
        connect(b, &QPushButton::clicked, this, [this, raw] { m_model->setSpanName(raw); });
        addKey(view.key, [this, raw] { m_model->setSpanName(raw); });
    }
    addKey(QStringLiteral("T"), [this] { m_model->today(); });
    for (const char *key : {"J", "N", "Right"})
        addKey(QString::fromLatin1(key), [this] { m_model->step(1); });
    for (const char *key : {"K", "P", "Left"})
        addKey(QString::fromLatin1(key), [this] { m_model->step(-1); });
    toolbar->addWidget(m_spanPicker);
    m_calendars = new CalendarRoundButton(QStringLiteral("calendar-03"), localized("Calendar"), m_calendar, false, 15);
    connect(m_calendars, &QPushButton::clicked, this, [this, &book] {
        // The menu lives on the stack, as exec() returns only once it is closed; the list goes
        // with it through the action that owns it. The model is told just before and just after,
        // so it knows about the popover for exactly as long as it is open.
        QMenu popover(this);
        auto *list = new CalendarList(book, &popover);
        list->setFixedSize(300, m_model->calendarsPopoverHeight());
        auto *action = new QWidgetAction(&popover);
        action->setDefaultWidget(list);
        popover.addAction(action);
        m_model->setShowsCalendars(true);
        popover.exec(m_calendars->mapToGlobal(QPoint(0, m_calendars->height())));
        m_model->setShowsCalendars(false);
    });
    toolbar->addWidget(m_calendars);
    m_newEvent = new CalendarPill(localized("New Event"), QStringLiteral("plus-sign"), CalendarPill::Look::prominent, m_calendar, 13);
    connect(m_newEvent, &QPushButton::clicked, m_model, &CalendarScreenModel::newEvent);
    toolbar->addWidget(m_newEvent);
    column->addLayout(toolbar);
    column->addWidget(hairline(m_calendar));
    // Shown while the calendar can't be read; what was shown stays below it.
    m_unreachable = new QLabel(m_calendar);
    m_unreachable->setObjectName(QStringLiteral("calendarUnreachable"));
    m_unreachable->setTextFormat(Qt::PlainText);
    m_unreachable->setWordWrap(true);
    m_unreachable->setContentsMargins(18, 6, 18, 6);
    m_unreachable->setFont(kitFont(13));
    setInk(m_unreachable, Palette::secondaryText);
    m_unreachable->hide();
    column->addWidget(m_unreachable);
    // The store's files that didn't read, named so that the user can look at them.
    m_unreadable = new QLabel(m_calendar);
    m_unreadable->setObjectName(QStringLiteral("calendarUnreadable"));
    m_unreadable->setTextFormat(Qt::PlainText);
    m_unreadable->setWordWrap(true);
    m_unreadable->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_unreadable->setContentsMargins(18, 6, 18, 6);
    m_unreadable->setFont(kitFont(13));
    setInk(m_unreadable, Palette::secondaryText);
    m_unreadable->hide();
    column->addWidget(m_unreadable);

    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    m_main = new QStackedWidget(m_calendar);
    m_timeGrid = new CalendarTimeGrid(m_main);
    m_monthGrid = new CalendarMonthGrid(m_main);
    m_search = new CalendarSearchResults(book, m_model->hooks().openURL, m_main);
    m_agenda = new CalendarAgendaList(m_model->hooks().openURL, m_main);
    m_main->addWidget(m_timeGrid);
    m_main->addWidget(m_monthGrid);
    m_main->addWidget(m_agenda);
    m_main->addWidget(m_search);
    body->addWidget(m_main, 1);
    m_detailPane = new QWidget(m_calendar);
    auto *pane = new QHBoxLayout(m_detailPane);
    pane->setContentsMargins(0, 0, 0, 0);
    pane->setSpacing(0);
    pane->addWidget(hairline(m_detailPane, true));
    // One point for the hairline and 320 for the detail; refreshDetail() places the close button
    // by the same 320.
    m_detailPane->setFixedWidth(321);
    m_detailPane->hide();
    body->addWidget(m_detailPane);
    column->addLayout(body, 1);

    connect(m_timeGrid, &CalendarTimeGrid::selected, m_model, &CalendarScreenModel::select);
    connect(m_timeGrid, &CalendarTimeGrid::createRequested, m_model, &CalendarScreenModel::create);
    connect(m_timeGrid, &CalendarTimeGrid::moveRequested, this, &CalendarScreen::reschedule);
    connect(m_monthGrid, &CalendarMonthGrid::moveRequested, this, &CalendarScreen::reschedule);
    connect(m_monthGrid, &CalendarMonthGrid::selected, m_model, &CalendarScreenModel::select);
    connect(m_monthGrid, &CalendarMonthGrid::chooseDay, m_model, &CalendarScreenModel::chooseDay);
    connect(m_monthGrid, &CalendarMonthGrid::openDay, m_model, &CalendarScreenModel::openDay);
    connect(m_search, &CalendarSearchResults::selected, m_model, &CalendarScreenModel::selectResult);
    connect(m_agenda, &CalendarAgendaList::selected, m_model, &CalendarScreenModel::select);
    connect(m_model, &CalendarScreenModel::changed, this, &CalendarScreen::refresh);
    // Both are needed: the selection is part of what a grid shows, and the pane has to follow it
    // as well.
    connect(m_model, &CalendarScreenModel::selectionChanged, this, [this] {
        refresh();
        refreshDetail();
    });
    connect(m_model, &CalendarScreenModel::editingChanged, this, &CalendarScreen::refreshEditor);
    connect(m_model, &CalendarScreenModel::editingWaits, this, &CalendarScreen::settleWaitingEditor);
    // Kept in a member so that the question can be replaced; settleWaitingEditor() takes an empty
    // one as Cancel.
    askAboutEditedEvent = [](QWidget *over) { return askToSaveEditedEvent(over, localized("New Event")); };
    connect(&book, &CalendarBook::calendarsChanged, this, &CalendarScreen::refresh);
    connect(&book, &CalendarBook::unreachableChanged, this, &CalendarScreen::refresh);
    connect(&book, &CalendarBook::unreadableFilesChanged, this, &CalendarScreen::refresh);
    refresh();
}

CalendarScreen::~CalendarScreen() = default;

// In the order of the picker. Each name serves as the segment's object name and as the value given
// to setSpanName(), and each key both as the shortcut and in the hint, so a change here reaches
// all of them.
QList<CalendarScreen::ViewKey> CalendarScreen::viewKeys()
{
    return {{QStringLiteral("day"), calendarSpan::title(CalendarSpan::day), QStringLiteral("D")},
            {QStringLiteral("week"), calendarSpan::title(CalendarSpan::week), QStringLiteral("W")},
            {QStringLiteral("month"), calendarSpan::title(CalendarSpan::month), QStringLiteral("M")},
            {QString::fromLatin1(CalendarScreenModel::agendaName), localized("Agenda", "Agenda", "The calendar showing a list of events."),
             QStringLiteral("A")}};
}

void CalendarScreen::addKey(const QString &key, std::function<void()> action)
{
    // Within the screen only; a text field being typed in keeps its letters.
    auto *shortcut = new QShortcut(QKeySequence(key), this);
    // Fires while the focus is on the screen or on something inside it, which is why showEvent()
    // sees to it that the focus is there.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, action = std::move(action)] {
        // The keys step and switch the views, and during a search none of those is on screen, so
        // they do nothing then.
        if (m_model->showsSearch())
            return;
        action();
    });
}

void CalendarScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first show starts the model. Each later one asks for the access again and reloads, since
    // both may have changed while the screen was hidden.
    if (!m_appeared) {
        m_appeared = true;
        m_model->appear();
    } else {
        m_model->book().refreshAccess();
        m_model->reload();
    }
    refresh();
    // Takes the focus only when it lies outside the screen's children, so a field in use, such as
    // the search, keeps it.
    if (QWidget *focus = QApplication::focusWidget(); !focus || !isAncestorOf(focus))
        setFocus(Qt::OtherFocusReason);
}

void CalendarScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ChoiceColors::cardColor().resolve(this));
}

bool CalendarScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Escape empties the search and leaves the field.
    if (watched == m_searchField && event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        m_model->setQuery(QString());
        m_searchField->clearFocus();
        // The key stops here, so Escape doesn't also reach a dialog or window around the screen.
        return true;
    }
    // The window behind the open sheet, clicked (New Event, say): the sheet
    // comes forward with the keyboard, as the window can't take either.
    if (watched == m_sheetOwner && event->type() == QEvent::WindowActivate && m_editor && m_editor->isVisible()
        && m_editor->isModal()) {
        // Put off until the window's activation has been handled, as raising the sheet in the
        // middle of it could be undone. The editor may be gone by then, hence the guarded pointer.
        QTimer::singleShot(0, m_editor, [editor = QPointer<CalendarEditor>(m_editor)] {
            if (editor && editor->isVisible()) {
                editor->raise();
                editor->activateWindow();
            }
        });
    }
    return QWidget::eventFilter(watched, event);
}

// May be called at any time and as often as wanted: it only copies the model's and the book's
// state into the widgets, and stops early when the grid already shows it.
void CalendarScreen::refresh()
{
    CalendarBook &book = m_model->book();
    const bool full = book.access() == CalendarBook::Access::full;
    m_pages->setCurrentWidget(full ? m_calendar : static_cast<QWidget *>(m_access));
    // The calendar's widgets keep their last state behind the access page and are brought up to
    // date by the first refresh with full access.
    if (!full)
        return;
    m_unreachable->setText(book.unreachable().value_or(QString()));
    m_unreachable->setVisible(book.unreachable().has_value());
    const auto unreadable = m_model->unreadableFilesText();
    m_unreadable->setText(unreadable.value_or(QString()));
    m_unreadable->setVisible(unreadable.has_value());
    m_title->setText(m_model->titleText());
    const auto week = m_model->weekText();
    m_week->setVisible(week.has_value());
    m_week->setText(week.value_or(QString()));
    m_today->setEnabled(!m_model->todayDisabled());
    keyTip(m_today, localized("Today"), QStringLiteral("T"));
    keyTip(m_back, m_model->stepTip(-1), QStringLiteral("K"));
    keyTip(m_forward, m_model->stepTip(1), QStringLiteral("J"));
    m_newEvent->setEnabled(!m_model->newEventDisabled());
    for (auto *b : m_spanPicker->findChildren<QPushButton *>())
        b->setChecked(b->objectName() == m_model->spanName());
    // Written only when it differs. While the user types, field and model agree, and setting the
    // text again would throw the cursor to the end in the middle of a word.
    if (m_searchField->text() != m_model->query())
        m_searchField->setText(m_model->query());
    // Takes the first button inside the capsule, which works as long as the clear button is the
    // only one there.
    if (auto *clear = m_searchField->parentWidget()->findChild<QPushButton *>())
        clear->setVisible(!m_model->query().isEmpty());
    const auto selectedID = m_model->selected() ? std::optional<QString>(m_model->selected()->occurrenceKey()) : std::nullopt;
    if (m_model->showsSearch()) {
        m_main->setCurrentWidget(m_search);
        m_search->setQuery(m_model->query());
    } else {
        // A step changes the model and then the book's items: the grid is laid out once for what it shows.
        Shown shown{m_model->spanName(), m_model->date(), m_model->shownDays(), book.itemsGeneration(), selectedID};
        // Relies on the generation changing whenever the book's items do; with the same view,
        // date, days and selection, nothing else would tell that the grid is out of date.
        if (m_shown && *m_shown == shown)
            return;
        if (m_model->spanName() == QLatin1String("month")) {
            // The date serves twice: it says which month to show and which day in it is marked.
            m_main->setCurrentWidget(m_monthGrid);
            m_monthGrid->setContent(m_model->date(), book.items(), m_model->date(), false);
        } else if (m_model->isAgenda()) {
            m_main->setCurrentWidget(m_agenda);
            // Leaves out the items and the selection on purpose: an event that arrives or is
            // clicked lays the list out again but leaves the user's place in it alone.
            const bool moved = !m_shown || m_shown->span != shown.span || m_shown->days != shown.days || m_shown->date != shown.date;
            m_agenda->setContent(shown.days, book.items(), selectedID);
            // A new month starts at the chosen day (today when it is shown).
            if (moved)
                m_agenda->scrollToDay(m_model->date());
        } else {
            m_main->setCurrentWidget(m_timeGrid);
            m_timeGrid->setContent(shown.days, book.items(), 64, true, selectedID);
        }
        // Stored after the layout, and only here, so it describes what the visible grid was last
        // given.
        m_shown = std::move(shown);
        return;
    }
    // Forgotten during a search, so the first refresh after it lays the grid out and puts it in
    // front again, even if nothing else has changed.
    m_shown.reset();
}

void CalendarScreen::reschedule(const CalendarItem &item, Date start, Date end)
{
    // Holds copies of the event and the times, as for a repeating event it runs after this method
    // has returned and its references are gone. The flag says whether later events of the series
    // move too.
    auto save = [this, item, start, end](bool futureEvents) {
        if (m_model->reschedule(item, start, end, futureEvents))
            return;
        // Shown without waiting for an answer, and deletes itself when closed. The book's own
        // reason is the text when it has one, and the general sentence otherwise.
        auto *failed = new QMessageBox(QMessageBox::Warning, localized("The event couldn't be moved."),
                                       m_model->book().failure().value_or(localized("The event couldn't be moved.")), QMessageBox::Ok, this);
        failed->setAttribute(Qt::WA_DeleteOnClose);
        plainMessageBox(failed);
        failed->open();
    };
    // A single event has no series to ask about and is saved at once.
    if (!item.isRecurring) {
        save(false);
        return;
    }
    // Asked without a nested event loop: the drag's mouse handler has returned by the answer.
    auto *box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setText(localized("This is a repeating event."));
    QAbstractButton *only = box->addButton(localized("Save for This Event Only"), QMessageBox::AcceptRole);
    // Offered where the series' rule can follow the move.
    QAbstractButton *future = m_model->reschedulesFutureEvents(item, start, end)
        ? box->addButton(localized("Save for Future Events"), QMessageBox::AcceptRole)
        : nullptr;
    box->addButton(localized("Cancel"), QMessageBox::RejectRole);
    // Cancel matches neither button, so nothing is saved. `future` is null when that choice wasn't
    // offered and has to be tested first.
    connect(box, &QMessageBox::buttonClicked, this, [save, only, future](QAbstractButton *button) {
        if (button == only || (future && button == future))
            save(future && button == future);
    });
    plainMessageBox(box);
    box->open();
}

void CalendarScreen::refreshDetail()
{
    const auto &selected = m_model->selected();
    // Only hidden: the detail and its model stay for the next selection, which then needs just
    // setItem().
    if (!selected) {
        m_detailPane->hide();
        return;
    }
    if (m_detailModel) {
        m_detailModel->setItem(*selected);
    } else {
        // Runs once, at the first selection. The actions lead back to the screen's model, so the
        // detail pane itself knows nothing of the screen.
        CalendarEventDetailModel::Actions actions;
        actions.edit = [this](const CalendarItem &i) { m_model->edit(i); };
        actions.email = [this](const CalendarMailto &m) { m_model->email(m); };
        actions.deleted = [this] { m_model->deleted(); };
        actions.openURL = m_model->hooks().openURL;
        actions.writer = m_model->hooks().eventWriter;
        m_detailModel = new CalendarEventDetailModel(m_model->book(), *selected, actions, this);
        m_detail = new CalendarEventDetail(m_detailModel, m_detailPane);
        // The cast holds because the constructor gave the pane a QHBoxLayout; it already contains
        // the hairline, and the detail goes to its right.
        static_cast<QHBoxLayout *>(m_detailPane->layout())->addWidget(m_detail, 1);
        auto *close = new CalendarRoundButton(QStringLiteral("cancel-01"), localized("Close"), m_detail, false, 12);
        close->setFixedSize(24, 24);
        connect(close, &QPushButton::clicked, m_model, &CalendarScreenModel::closeDetail);
        // Placed by hand, outside any layout: x is 320 - 24 - 10 = 286, which leaves 10 to the
        // right edge. It has to be raised, or the detail's own widgets could cover it.
        close->move(320 - 24 - 10, 10);
        close->raise();
    }
    m_detailPane->show();
}

void CalendarScreen::refreshEditor()
{
    const auto &editing = m_model->editing();
    if (!editing) {
        if (m_editor) {
            // Hidden now but deleted later, because this can be reached from the editor model's
            // own `done` signal, and that model is a child of the editor. Deleting at once would
            // destroy the sender during its call.
            m_editor->hide();
            m_editor->deleteLater();
            m_editor = nullptr;
        }
        return;
    }
    // Another event to edit gets an editor of its own; the old one is dropped the same way, once
    // the running calls have returned.
    if (m_editor)
        m_editor->deleteLater();
    // The hook is optional: without it the editor's model gets an empty function.
    CalendarFromMessage::Model stream = m_model->hooks().model ? m_model->hooks().model() : CalendarFromMessage::Model();
    auto *model = new CalendarEditorModel(m_model->book(), *editing, stream, std::nullopt, m_model->hooks().now);
    m_editor = new CalendarEditor(model, m_editorWindowed ? this : nullptr);
    // The model has to exist before its editor, so it starts without a parent and is handed over
    // here; from then on both are deleted together.
    model->setParent(m_editor);
    connect(model, &CalendarEditorModel::done, m_model, &CalendarScreenModel::finishEditing);
    if (m_editorWindowed) {
        m_editor->open();
        // The screen may have moved to another window since the last sheet. The filter moves
        // along, so that only the window behind the present sheet brings it forward.
        if (m_sheetOwner != window()) {
            if (m_sheetOwner)
                m_sheetOwner->removeEventFilter(this);
            m_sheetOwner = window();
            m_sheetOwner->installEventFilter(this);
        }
    }
}

// Runs when an event is to be edited while another edit is under way. It ends in one of two ways:
// the open editor makes way, or the waiting event is dropped and the editor stays. No answer
// leaves typed changes lost without the user having chosen Discard.
void CalendarScreen::settleWaitingEditor()
{
    // The question below can run its own event loop, in which another request may arrive. The flag
    // keeps that from putting a second question over the first.
    if (m_askingAboutEditor || !m_model->waiting())
        return;
    // Guarded, since cancel(), confirm() and the question can each lead to the editor's deletion;
    // it is tested again after those that are followed by more work.
    QPointer<CalendarEditor> editor = m_editor;
    if (!editor) {
        // The model says something is being edited but no editor is there, so the edit is closed
        // with no result.
        m_model->finishEditing(std::nullopt);
        return;
    }
    // A sheet that is no longer on screen is asked nothing about: it makes way.
    if (m_editorWindowed && !editor->isVisible()) {
        editor->model()->cancel();
        return;
    }
    const auto forward = [editor] {
        if (!editor)
            return;
        editor->raise();
        editor->activateWindow();
    };
    // The same event asked for again: the sheet comes forward as it is.
    if (m_model->waiting() == m_model->editing()) {
        // Dropped first, so that no request is left over that would open the same event again
        // after the sheet closes.
        m_model->dropWaiting();
        forward();
        return;
    }
    if (!editor->model()->hasChanges()) {
        // Nothing typed in it: it makes way at once.
        editor->model()->cancel();
        return;
    }
    forward();
    m_askingAboutEditor = true;
    const QMessageBox::StandardButton answer =
        askAboutEditedEvent ? askAboutEditedEvent(m_editorWindowed ? static_cast<QWidget *>(editor) : this) : QMessageBox::Cancel;
    m_askingAboutEditor = false;
    // The editor may have closed, or the waiting event gone, while the question was open; the
    // answer then no longer applies to anything.
    if (!editor || !m_model->waiting())
        return;
    if (answer == QMessageBox::Save) {
        // A save that goes through closes the editor by way of `done`, so what follows matters
        // only if the editor is still there. If it is now asking which events of a series to
        // change, the waiting event goes on waiting for that answer.
        editor->model()->confirm();
        // Refused by the calendar: the editor shows why and stays; the new
        // event is not opened behind it.
        if (editor && editor == m_editor && !editor->model()->asksSpan() && editor->model()->hasChanges())
            m_model->dropWaiting();
    } else if (answer == QMessageBox::Discard) {
        editor->model()->cancel();
    } else {
        // Cancel, or a question closed without an answer: the new request is given up and the user
        // is back in the sheet as it was.
        m_model->dropWaiting();
        forward();
    }
}

} // namespace qb
