#pragma once

#include "ui/calendar/CalendarEditorModel.h"

#include <QDialog>
#include <QMessageBox>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qb {

class CalendarPill;
class Spinner;

// The sheet in which an event is made or changed.
class CalendarEditor : public QDialog {
    Q_OBJECT
public:
    CalendarEditor(CalendarEditorModel *model, QWidget *parent = nullptr);

    CalendarEditorModel *model() const { return m_model; }
    QLineEdit *titleField() const { return m_title; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    // Off: Return presses Cancel, never Add.
    void setConfirmIsDefault(bool isDefault);
    QComboBox *repeatPicker() const { return m_repeat; }
    QComboBox *alertPicker() const { return m_alert; }

    // Escape or the window's close with something typed: Save, Don't Save
    // (Discard) or Cancel, which leaves the sheet open.
    std::function<QMessageBox::StandardButton(QWidget *over)> askBeforeDismissing;

public slots:
    // Escape and the title bar's close end the edit as Cancel does.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void askSpan();
    void pickZone();

    CalendarEditorModel *m_model;
    QLabel *m_heading = nullptr;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_cancel = nullptr;
    QWidget *m_describeRow = nullptr;
    QLineEdit *m_words = nullptr;
    QPushButton *m_fillIn = nullptr;
    Spinner *m_spinner = nullptr;
    QLabel *m_describeFooter = nullptr;
    QLineEdit *m_title = nullptr;
    QLineEdit *m_location = nullptr;
    QCheckBox *m_allDay = nullptr;
    QDateTimeEdit *m_start = nullptr;
    QDateTimeEdit *m_end = nullptr;
    QWidget *m_zoneRow = nullptr;
    QPushButton *m_zone = nullptr;
    QComboBox *m_repeat = nullptr;
    QWidget *m_endRepeatRow = nullptr;
    QComboBox *m_endRepeat = nullptr;
    QWidget *m_lastDayRow = nullptr;
    QDateEdit *m_lastDay = nullptr;
    QComboBox *m_calendar = nullptr;
    QComboBox *m_alert = nullptr;
    QWidget *m_guestsRow = nullptr;
    QLineEdit *m_guests = nullptr;
    QLabel *m_guestsFooter = nullptr;
    QLineEdit *m_link = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QLabel *m_failure = nullptr;
    bool m_refreshing = false;
    bool m_appeared = false;
    bool m_ending = false;
    bool m_asking = false;
};

// "Save the event you're editing?" over `over`: Save, Don't Save (Discard) or Cancel.
QMessageBox::StandardButton askToSaveEditedEvent(QWidget *over, const QString &title);

} // namespace qb
