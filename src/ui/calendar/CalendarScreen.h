#pragma once

#include "ui/calendar/CalendarScreenModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QStackedWidget;

namespace qb {

class CalendarAccessView;
class CalendarAgendaList;
class CalendarEditor;
class CalendarEventDetail;
class CalendarEventDetailModel;
class CalendarMonthGrid;
class CalendarPill;
class CalendarRoundButton;
class CalendarSearchResults;
class CalendarTimeGrid;

// The calendar of the main window: the toolbar, the day, week or month
// grid or the search results, the selected event's detail at the right,
// and the editor in a sheet.
class CalendarScreen : public QWidget {
    Q_OBJECT
public:
    CalendarScreen(CalendarBook &book, UserDefaults &defaults, CalendarHooks hooks, QWidget *parent = nullptr);
    ~CalendarScreen() override;

    CalendarScreenModel *model() const { return m_model; }
    CalendarTimeGrid *timeGrid() const { return m_timeGrid; }
    CalendarMonthGrid *monthGrid() const { return m_monthGrid; }
    CalendarSearchResults *searchResults() const { return m_search; }
    CalendarAgendaList *agenda() const { return m_agenda; }
    // The views of the span picker with their keys; T is today, J and K
    // (or N and P, or the arrows) the next and previous span.
    struct ViewKey {
        QString name;
        QString title;
        QString key;
    };
    static QList<ViewKey> viewKeys();
    CalendarEventDetail *detail() const { return m_detail; }
    CalendarEditor *editor() const { return m_editor; }
    QLineEdit *searchField() const { return m_searchField; }
    // Whether the editor opens as a window of its own (off for pictures and tests).
    void setEditorWindowed(bool windowed) { m_editorWindowed = windowed; }
    // Asked when a new event is wanted while the one in the editor has
    // changes: Save, Discard or Cancel. Tests answer for the person.
    std::function<QMessageBox::StandardButton(QWidget *over)> askAboutEditedEvent;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void addKey(const QString &key, std::function<void()> action);
    void refreshDetail();
    void refreshEditor();
    // A new draft waits behind the open editor: the editor makes way, after
    // asking when it holds changes, or stays in front.
    void settleWaitingEditor();
    // A drag in a grid let go: asks which occurrences for a repeating event.
    void reschedule(const CalendarItem &item, Date start, Date end);

    CalendarScreenModel *m_model;
    QStackedWidget *m_pages = nullptr;
    CalendarAccessView *m_access = nullptr;
    QWidget *m_calendar = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_week = nullptr;
    QLabel *m_unreachable = nullptr;
    QLabel *m_unreadable = nullptr;
    QLineEdit *m_searchField = nullptr;
    CalendarPill *m_today = nullptr;
    CalendarRoundButton *m_back = nullptr;
    CalendarRoundButton *m_forward = nullptr;
    QWidget *m_spanPicker = nullptr;
    CalendarRoundButton *m_calendars = nullptr;
    CalendarPill *m_newEvent = nullptr;
    QStackedWidget *m_main = nullptr;
    CalendarTimeGrid *m_timeGrid = nullptr;
    CalendarMonthGrid *m_monthGrid = nullptr;
    CalendarSearchResults *m_search = nullptr;
    CalendarAgendaList *m_agenda = nullptr;
    QWidget *m_detailPane = nullptr;
    CalendarEventDetail *m_detail = nullptr;
    CalendarEventDetailModel *m_detailModel = nullptr;
    CalendarEditor *m_editor = nullptr;
    bool m_editorWindowed = true;
    bool m_askingAboutEditor = false;
    // The window the sheet opens over, watched while it shows.
    QPointer<QWidget> m_sheetOwner;
    // What the grid was last given.
    struct Shown {
        QString span;
        Date date;
        QList<Date> days;
        qint64 items = 0;
        std::optional<QString> selectedID;
        bool operator==(const Shown &) const = default;
    };
    std::optional<Shown> m_shown;
    bool m_appeared = false;
};

} // namespace qb
