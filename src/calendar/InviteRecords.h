#pragma once

// What the invitation card remembers across launches: the invitations the
// user answered and the events added from invitations, each by the
// event's UID with the invitation's SEQUENCE at that time, at most 500.

#include "calendar/CalendarInvite.h"

#include <QHash>
#include <QObject>

namespace qb {

class UserDefaults;

namespace InviteReply {
enum class Answer { yes, maybe, no };
QString raw(Answer a);
std::optional<Answer> answerFromRaw(const QString &raw);
QList<Answer> allAnswers();
} // namespace InviteReply

class InviteAnswers : public QObject {
    Q_OBJECT
public:
    struct Record {
        InviteReply::Answer answer = InviteReply::Answer::yes;
        int sequence = 0;
        Date answered;
        bool operator==(const Record &) const = default;
    };
    static constexpr const char *key = "inviteAnswers";
    static constexpr int limit = 500;

    explicit InviteAnswers(UserDefaults &defaults, QObject *parent = nullptr);

    // The stored answer, unless it was given to an older version.
    std::optional<InviteReply::Answer> answer(const CalendarEvent &event) const;
    void record(InviteReply::Answer answer, const CalendarEvent &event, Date when);
    const QHash<QString, Record> &records() const { return m_records; }

signals:
    void changed();

private:
    UserDefaults &m_defaults;
    QHash<QString, Record> m_records;
};

class CalendarAdditions : public QObject {
    Q_OBJECT
public:
    struct Record {
        int sequence = 0;
        std::optional<QString> identifier;
        Date added;
        bool operator==(const Record &) const = default;
    };
    enum class Kind { added, changed, notAdded };
    struct State {
        Kind kind = Kind::notAdded;
        std::optional<Record> record;
        bool operator==(const State &) const = default;
    };
    static constexpr const char *key = "calendarAdditions";
    static constexpr int limit = 500;

    explicit CalendarAdditions(UserDefaults &defaults, QObject *parent = nullptr);

    State state(const CalendarEvent &event) const;
    void record(const CalendarEvent &event, const std::optional<QString> &identifier, Date when);
    // The event of that UID is no longer in the calendar.
    void forget(const QString &uid);
    const QHash<QString, Record> &records() const { return m_records; }

signals:
    void changed();

private:
    void save();

    UserDefaults &m_defaults;
    QHash<QString, Record> m_records;
};

} // namespace qb
