#pragma once

// The user survey's vocabulary and state: five questions in a fixed order,
// their choices, the answers being collected and the body sent to the
// maker's site. Plain values; titles are looked up when asked for.

#include "ui/kit/HugeIcon.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb::UserSurvey {

enum class Question { role, team, previous, reasons, source };
inline constexpr int questionCount = 5;

struct Choice {
    QString id;
    QString title;
    std::optional<HugeIcon> icon;
    bool operator==(const Choice &) const = default;
};

enum class Role { founder, developer, designer, manager, freelancer, sales, student, other };
enum class Team { solo, small, medium, large, huge };
enum class PreviousApp { appleMail, gmailWeb, outlook, spark, superhuman, mimestream, other };
enum class Reason { native, accounts, ai, notchCodes, privacy, price, oldApp };
enum class Source { x, friend_, article, youtube, search, other };

QString rawValue(Role v);
QString rawValue(Team v);
QString rawValue(PreviousApp v);
QString rawValue(Reason v);
QString rawValue(Source v);

QString prompt(Question question);
QList<Choice> choices(Question question);

// The answers so far. An own-words text stays when its choice is left; it
// is sent only while the choice is "other".
struct Answers {
    std::optional<Role> role;
    QString roleOther;
    std::optional<Team> team;
    std::optional<PreviousApp> previous;
    QString previousOther;
    QList<Reason> reasons;   // in the order chosen, at most two
    std::optional<Source> source;
    QString sourceOther;

    bool operator==(const Answers &) const = default;

    bool isSelected(const QString &id, Question question) const;
    // Pressing a pill: a chosen one again clears the answer, another replaces it.
    void toggle(const QString &id, Question question);
    // A third reason drops the one chosen first.
    void toggleReason(Reason reason);
    // The own-words field open for the question, if any.
    enum class OtherField { roleOther, previousOther, sourceOther };
    std::optional<OtherField> otherField(Question question) const;
    QString otherText(OtherField field) const;
    // Stores the text cut to its first 80 characters.
    void setOtherText(OtherField field, const QString &text);
    bool isAnswered(Question question) const;
    bool isEmpty() const;
    // Clears the question's answer (Skip); own-words texts stay.
    void clear(Question question);
};

inline constexpr int ownWordsLimit = 80;
// `text` cut to `limit` user-perceived characters.
QString firstCharacters(const QString &text, int limit);

// The body of a finished survey.
struct Request {
    QString install;
    QString version;
    QString os;
    QString locale;
    QString cohort;
    std::optional<QString> role;
    std::optional<QString> roleOther;
    std::optional<QString> team;
    std::optional<QString> previous;
    std::optional<QString> previousOther;
    QStringList reasons;
    std::optional<QString> source;
    std::optional<QString> sourceOther;

    bool operator==(const Request &) const = default;

    static Request make(const Answers &answers, const QString &install, const QString &version, const QString &os,
                        const QString &locale, bool existing);
    // One compact JSON object, keys in their fixed order, absent ones left out.
    QByteArray json() const;
};

} // namespace qb::UserSurvey
