#pragma once

#include "calendar/CalendarBook.h"

#include <QDialog>
#include <QLabel>
#include <QWidget>

class QLineEdit;
class QListWidget;

namespace qb {

// The calendars grouped by account, each with a switch that shows or hides it.
class CalendarList : public QWidget {
    Q_OBJECT
public:
    explicit CalendarList(CalendarBook &book, QWidget *parent = nullptr);

private:
    void rebuild();
    CalendarBook &m_book;
};

// What the calendar screen shows while it may not read the calendars.
class CalendarAccessView : public QWidget {
    Q_OBJECT
public:
    CalendarAccessView(CalendarBook &book, std::function<void(const QUrl &)> openURL, QWidget *parent = nullptr);

private:
    void rebuild();
    CalendarBook &m_book;
    std::function<void(const QUrl &)> m_openURL;
    QWidget *m_buttons = nullptr;
};

// A searchable list of the system's time zones.
class CalendarTimeZonePicker : public QDialog {
    Q_OBJECT
public:
    CalendarTimeZonePicker(QString *selection, QWidget *parent = nullptr);
    // The identifiers shown for a search text: the current zone first when it is empty.
    static QStringList shownIdentifiers(const QString &query);
    QLineEdit *searchField() const { return m_search; }
    QListWidget *list() const { return m_list; }

private:
    void fill();
    QString *m_selection;
    QLineEdit *m_search = nullptr;
    QListWidget *m_list = nullptr;
};

// The line under an invitation naming the user's events at the same time.
class CalendarConflictLine : public QLabel {
    Q_OBJECT
public:
    explicit CalendarConflictLine(QWidget *parent = nullptr);
    void setConflicts(const QList<CalendarItem> &others);
    static QString text(const QList<CalendarItem> &others);
};

} // namespace qb
