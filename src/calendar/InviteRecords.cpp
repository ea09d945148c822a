/*
 * Keeps two maps keyed by event UID, one of answers given and one of events added, and mirrors
 * each as a JSON object under its own key in the user defaults. A constructor loads its map once;
 * after that the copy in memory is what lookups read, and each change writes the whole map back
 * before changed() is emitted. Lookups compare the stored sequence with the event's, so a record
 * made for an older version is told apart from a current one. Both classes share the helpers for
 * pruning, reading and storing.
 */
#include "calendar/InviteRecords.h"

#include "platform/userdefaults/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace qb {

namespace InviteReply {

// These words are what is stored. Changing one makes saved answers unreadable, and a single
// unreadable answer empties the whole map on loading.
QString raw(Answer a)
{
    switch (a) {
    case Answer::yes: return QStringLiteral("yes");
    case Answer::maybe: return QStringLiteral("maybe");
    case Answer::no: return QStringLiteral("no");
    }
    return {};
}

// Searching through raw() keeps reading and writing in step. An answer left out of allAnswers()
// could be written but not read back.
std::optional<Answer> answerFromRaw(const QString &text)
{
    for (Answer a : allAnswers())
        if (raw(a) == text)
            return a;
    return std::nullopt;
}

QList<Answer> allAnswers() { return {Answer::yes, Answer::maybe, Answer::no}; }

} // namespace InviteReply

namespace {

// Drops the oldest records past the limit.
template<typename R, typename When>
void prune(QHash<QString, R> &records, int limit, When when)
{
    if (records.size() <= limit)
        return;
    // The hash has no order of its own, so the keys are sorted by date first. With 502 records and
    // a limit of 500, the entries at 0 and 1 are removed. Among equal dates, the hash's order
    // decides which goes.
    QList<QPair<Date, QString>> order;
    for (auto it = records.begin(); it != records.end(); ++it)
        order.append({when(it.value()), it.key()});
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (qsizetype i = 0; i < order.size() - limit; ++i)
        records.remove(order[i].second);
}

// A missing value, bytes that don't parse and JSON that is no object all read as an empty object,
// so the caller starts with no records.
QJsonObject readObject(UserDefaults &defaults, const char *key)
{
    const auto data = defaults.data(QString::fromLatin1(key));
    if (!data)
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(*data);
    return doc.isObject() ? doc.object() : QJsonObject();
}

void store(UserDefaults &defaults, const char *key, const QJsonObject &o)
{
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    if (bytes.isEmpty())
        defaults.remove(QString::fromLatin1(key));
    else
        defaults.set(QString::fromLatin1(key), bytes);
}

} // namespace

InviteAnswers::InviteAnswers(UserDefaults &defaults, QObject *parent) : QObject(parent), m_defaults(defaults)
{
    const QJsonObject o = readObject(defaults, key);
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QJsonObject r = it.value().toObject();
        const auto answer = InviteReply::answerFromRaw(r.value(QStringLiteral("answer")).toString());
        if (!answer || !r.value(QStringLiteral("sequence")).isDouble() || !r.value(QStringLiteral("answered")).isDouble()) {
            m_records.clear(); // a record that does not decode: none at all, as the whole map does not
            return;
        }
        // The date is held as seconds since the reference date, the same count record() writes.
        m_records.insert(it.key(), Record{*answer, r.value(QStringLiteral("sequence")).toInt(), Date(r.value(QStringLiteral("answered")).toDouble())});
    }
}

std::optional<InviteReply::Answer> InviteAnswers::answer(const CalendarEvent &event) const
{
    const auto it = m_records.constFind(event.uid);
    // An answer given at sequence 1 still holds for an event at 0 or 1, but not at 2. The outdated
    // record stays in the map until a new answer replaces it or pruning drops it.
    if (it == m_records.constEnd() || it->sequence < event.sequence)
        return std::nullopt;
    return it->answer;
}

void InviteAnswers::record(InviteReply::Answer answer, const CalendarEvent &event, Date when)
{
    m_records.insert(event.uid, Record{answer, event.sequence, when});
    // Pruning follows the insertion, so the new record counts towards the limit and could itself
    // go if its date were the oldest.
    prune(m_records, limit, [](const Record &r) { return r.answered; });
    QJsonObject o;
    for (auto it = m_records.begin(); it != m_records.end(); ++it)
        o.insert(it.key(), QJsonObject{{QStringLiteral("answer"), InviteReply::raw(it->answer)},
                                       {QStringLiteral("sequence"), it->sequence},
                                       {QStringLiteral("answered"), it->answered.secondsSinceReferenceDate()}});
    store(m_defaults, key, o);
    emit changed();
}

CalendarAdditions::CalendarAdditions(UserDefaults &defaults, QObject *parent) : QObject(parent), m_defaults(defaults)
{
    const QJsonObject o = readObject(defaults, key);
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QJsonObject r = it.value().toObject();
        if (!r.value(QStringLiteral("sequence")).isDouble() || !r.value(QStringLiteral("added")).isDouble()) {
            m_records.clear();
            return;
        }
        Record rec{r.value(QStringLiteral("sequence")).toInt(), std::nullopt, Date(r.value(QStringLiteral("added")).toDouble())};
        // The identifier may be absent: the addition still counts, only without one. Sequence and
        // date are required, and a record lacking either empties the map.
        if (r.value(QStringLiteral("identifier")).isString())
            rec.identifier = r.value(QStringLiteral("identifier")).toString();
        m_records.insert(it.key(), rec);
    }
}

CalendarAdditions::State CalendarAdditions::state(const CalendarEvent &event) const
{
    const auto it = m_records.constFind(event.uid);
    if (it == m_records.constEnd())
        return {Kind::notAdded, std::nullopt};
    // The old record goes along with the changed state, so the caller can still reach the
    // identifier stored for the earlier version.
    if (it->sequence < event.sequence)
        return {Kind::changed, *it};
    return {Kind::added, *it};
}

void CalendarAdditions::record(const CalendarEvent &event, const std::optional<QString> &identifier, Date when)
{
    m_records.insert(event.uid, Record{event.sequence, identifier, when});
    prune(m_records, limit, [](const Record &r) { return r.added; });
    save();
}

void CalendarAdditions::forget(const QString &uid)
{
    // An unknown UID causes neither a write nor a signal.
    if (m_records.remove(uid))
        save();
}

void CalendarAdditions::save()
{
    QJsonObject o;
    for (auto it = m_records.begin(); it != m_records.end(); ++it) {
        QJsonObject r{{QStringLiteral("sequence"), it->sequence}, {QStringLiteral("added"), it->added.secondsSinceReferenceDate()}};
        // None is stored by leaving the key out, which the constructor reads back as none; an
        // empty identifier stays an empty string.
        if (it->identifier)
            r.insert(QStringLiteral("identifier"), *it->identifier);
        o.insert(it.key(), r);
    }
    store(m_defaults, key, o);
    emit changed();
}

} // namespace qb
