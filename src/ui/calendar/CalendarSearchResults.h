#pragma once

#include "calendar/CalendarBook.h"

#include <QScrollArea>
#include <chrono>

class QTimer;

namespace qb {

class Spinner;

// The search results the screen shows in place of its grid: a quarter of a
// second after the last key, every match of the last year and the next two,
// each with its date above an agenda row.
class CalendarSearchResults : public QScrollArea {
    Q_OBJECT
public:
    CalendarSearchResults(CalendarBook &book, std::function<void(const QUrl &)> openURL, QWidget *parent = nullptr);

    void setQuery(const QString &query);
    // Tests do not wait for the pause.
    void setPause(std::chrono::milliseconds pause);
    const QList<CalendarItem> &found() const { return m_found; }
    bool isSearching() const { return m_searching; }
    // The placeholder's sentence when nothing matched.
    static QString nothingText(const QString &query);

signals:
    void selected(const CalendarItem &item);
    void searched();

private:
    friend class SearchRows;
    void run();

    CalendarBook &m_book;
    std::function<void(const QUrl &)> m_openURL;
    QString m_query;
    QList<CalendarItem> m_found;
    bool m_searching = false;
    int m_generation = 0;
    QTimer *m_pause = nullptr;
    QWidget *m_rows = nullptr;
    Spinner *m_spinner = nullptr;
    QWidget *m_nothing = nullptr;
};

} // namespace qb
