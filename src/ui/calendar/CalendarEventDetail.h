#pragma once

#include "ui/calendar/CalendarEventDetailModel.h"

#include <QScrollArea>

class QVBoxLayout;

namespace qb {

class CalendarPill;

// One occurrence in full beside the grid: header, the rows of its details,
// the guests with their answers, the notes, and Edit, Email Guests, Delete.
class CalendarEventDetail : public QScrollArea {
    Q_OBJECT
public:
    CalendarEventDetail(CalendarEventDetailModel *model, QWidget *parent = nullptr);

    CalendarEventDetailModel *model() const { return m_model; }
    CalendarPill *editButton() const { return m_edit; }
    CalendarPill *emailButton() const { return m_email; }
    CalendarPill *deleteButton() const { return m_delete; }
    // The delete confirmation's choices (tests pick one instead of clicking).
    QStringList deleteChoiceTitles() const;
    void chooseDelete(int index);

private:
    void rebuild();
    void askDelete();

    CalendarEventDetailModel *m_model;
    QWidget *m_content = nullptr;
    CalendarPill *m_edit = nullptr;
    CalendarPill *m_email = nullptr;
    CalendarPill *m_delete = nullptr;
};

} // namespace qb
