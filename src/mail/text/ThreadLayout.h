#pragma once

#include "platform/base/Date.h"

#include <QList>
#include <QString>
#include <QTimeZone>
#include <functional>
#include <variant>

namespace qb {

// The rows of a conversation: a heading per calendar day and an entry per
// message, each entry knowing whether its card is open and whether it
// begins or ends the run under its heading.
namespace ThreadLayout {

struct Entry {
    QString messageID;
    bool isOpen = false;
    bool opensGroup = false;
    bool closesGroup = false;
    friend bool operator==(const Entry &, const Entry &) = default;
};

struct Row {
    std::variant<Date, Entry> value; // a day (its start) or a message

    bool isDay() const { return std::holds_alternative<Date>(value); }
    const Date &day() const { return std::get<Date>(value); }
    const Entry &entry() const { return std::get<Entry>(value); }
    Entry &entry() { return std::get<Entry>(value); }
    // "day <seconds since 2001>" for a heading, the message id for an entry.
    QString id() const;
    friend bool operator==(const Row &, const Row &) = default;
};

// What the rows need of a message.
struct Message {
    QString id;
    Date date;
};

// Rows for the messages in display order; `isOpen` is asked once per
// message, in order; days are those of `zone`.
QList<Row> rows(const QList<Message> &messages, const std::function<bool(const QString &)> &isOpen,
                const QTimeZone &zone = QTimeZone::systemTimeZone());
void closeLastGroup(QList<Row> &rows);

// A double in its shortest exact decimal form, with ".0" after a whole number.
QString shortestDecimal(double value);

} // namespace ThreadLayout

} // namespace qb
