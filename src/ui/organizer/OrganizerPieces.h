#pragma once

#include "ui/kit/Appearance.h"
#include "ui/kit/HugeIcon.h"

#include <QDateTimeEdit>
#include <QLineEdit>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QHBoxLayout;
class QListView;

namespace qb {

class Pill;
class ToolButton;

// The search field of the notes and template lists: a magnifier, the text
// and, while there is text, a button that clears it, in a capsule. Typing
// filters at once; Escape empties the field and gives up the focus.
class ListSearchField : public QWidget {
    Q_OBJECT
public:
    explicit ListSearchField(const QString &placeholder, QWidget *parent = nullptr);
    QLineEdit *field() const { return m_field; }
    QString query() const { return m_field->text(); }
    void setQuery(const QString &query);
    QAbstractButton *clearButton() const { return m_clear; }

signals:
    void queryChanged(const QString &query);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_field;
    QAbstractButton *m_clear;
};

// The text of an empty list: a large icon, a title and a sentence, centred.
class OrganizerEmptyState : public QWidget {
    Q_OBJECT
public:
    explicit OrganizerEmptyState(QWidget *parent = nullptr);
    void show(const QString &icon, const QString &title, const QString &description);
    QString title() const;
    QString description() const;

private:
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_description;
    QString m_iconName;
};

// The top row of a list or detail column: 58 high, padded 14 at the sides.
class ColumnHeader : public QWidget {
    Q_OBJECT
public:
    explicit ColumnHeader(QWidget *parent = nullptr);
    QHBoxLayout *row() const { return m_row; }
    // The 17-point title; clickable ones become tabs.
    QLabel *addTitle(const QString &text);

private:
    QHBoxLayout *m_row;
};

// Paints a card-coloured ground and keeps its children on it.
class CardColumn : public QWidget {
    Q_OBJECT
public:
    explicit CardColumn(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The locale's short date and time, without seconds: how reminder times are picked.
QString dateTimeFormat();

// A reminder's date and time, typed in dateTimeFormat() and read as the
// event editor writes times, with the calendar popup.
// Typing after a click in a part of it (the day, the hour) replaces that
// part, where a plain date edit would refuse every key.
class ReminderTimeField : public QDateTimeEdit {
    Q_OBJECT
public:
    explicit ReminderTimeField(const QDateTime &when, QWidget *parent = nullptr);

    // How the time reads while it isn't being typed into: as the event
    // editor writes its times ("Tue 5 Jan 2027  15:00").
    static QString readingFormat();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // The part being typed into by the last keys; none after any other move.
    std::optional<Section> m_typedIn;
    bool m_inKey = false;
};

// A list view of painted rows 56 high, with the row highlight of the kit.
QListView *makeRowList(QWidget *parent);

// A two-line row: the title in 13 medium, a trailing date, and a quiet line
// beneath; a hairline along the bottom; the highlight when selected.
class TwoLineRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Row {
        QString title;
        QString subtitle;
        QString trailing;
        // A leading mark (to-dos): the circle, and whether it is ticked.
        bool marked = false;
        bool ticked = false;
        // The trailing text in the accent (a reminder that is due).
        bool trailingStands = false;
    };
    explicit TwoLineRowDelegate(std::function<Row(const QModelIndex &)> row, QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The circle's rectangle in a row (to-dos tick there).
    static QRect markRect(const QRect &row);

private:
    std::function<Row(const QModelIndex &)> m_row;
};

} // namespace qb
