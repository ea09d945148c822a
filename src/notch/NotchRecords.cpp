/*
 * Gives the panel's records their texts and colours and keeps its message list in order. New
 * arrivals go through add, which drops those already held, sorts the rest and puts them before the
 * older rows; remove and markRead then edit the rows by id. The count is kept apart from the list,
 * since it may run past the rows the limit lets stay, but remove never lets it fall below their
 * number.
 */
#include "notch/NotchRecords.h"

#include <QCoreApplication>
#include <QHash>
#include <algorithm>

namespace qb {

QString NotchMessage::title() const
{
    return subject.isEmpty() ? QCoreApplication::translate("Notch", "(No Subject)") : subject;
}

size_t qHash(const NotchMessage &m, size_t seed) noexcept
{
    // Takes in every field that == compares, so equal messages hash alike. Marking a message as
    // read changes its hash, so one held as a key must not be edited in place.
    return qHashMulti(seed, m.id, m.folderID, m.accountTitle, m.from, m.subject, m.preview, m.date.secondsSinceReferenceDate(), m.isUnread);
}

namespace notch {

QString title(NotchAction action)
{
    switch (action) {
    case NotchAction::reply:
        return QCoreApplication::translate("Notch", "Reply");
    case NotchAction::markRead:
        //: A button: marks the message as read
        return QCoreApplication::translate("Notch", "Read", "A button: marks the message as read");
    case NotchAction::archive:
        return QCoreApplication::translate("Notch", "Archive");
    case NotchAction::trash:
        return QCoreApplication::translate("Notch", "Delete");
    }
    return {};
}

std::optional<QString> doneTitle(NotchAction action)
{
    switch (action) {
    case NotchAction::reply:
        return std::nullopt;
    case NotchAction::markRead: {
        // Its own key: a state, where the button's "Read" is an action.
        const QString text = QCoreApplication::translate(
            "Notch", "Read (done)", "What the button says once the message is marked as read (a state, not the action).");
        // Without a translation, translate hands back its source text, so the key itself is caught
        // here and the plain word shown instead.
        return text == QLatin1String("Read (done)") ? QStringLiteral("Read") : text;
    }
    case NotchAction::archive:
        return QCoreApplication::translate("Notch", "Archived");
    case NotchAction::trash:
        return QCoreApplication::translate("Notch", "Deleted");
    }
    return std::nullopt;
}

QColor tint(NotchAction action)
{
    switch (action) {
    case NotchAction::reply:
        return QColor(8, 145, 178);
    case NotchAction::markRead:
        return QColor(59, 130, 246);
    case NotchAction::archive:
        return QColor(139, 92, 246);
    case NotchAction::trash:
        return QColor(244, 63, 94);
    }
    return {};
}

const QColor &green()
{
    static const QColor colour(16, 185, 129);
    return colour;
}

const QColor &amber()
{
    static const QColor colour(245, 158, 11);
    return colour;
}

} // namespace notch

void NotchAlert::add(const QList<NotchMessage> &incoming)
{
    QSet<QString> kept;
    for (const NotchMessage &m : std::as_const(messages))
        kept.insert(m.id);
    QList<NotchMessage> fresh;
    for (const NotchMessage &m : incoming)
        if (!kept.contains(m.id))
            fresh.append(m);
    // Stable, so messages with the same date keep the order they came in.
    std::stable_sort(fresh.begin(), fresh.end(), [](const NotchMessage &a, const NotchMessage &b) { return a.date > b.date; });
    if (fresh.isEmpty())
        return;
    // Taken before the cut below. With 49 rows, a count of 49 and a limit of 50, 3 fresh messages
    // leave 50 rows and a count of 52, or of 50 when countsMore is off.
    const int added = int(fresh.size());
    fresh.append(messages);
    if (fresh.size() > limit)
        fresh.resize(std::max(limit, 0));
    messages = std::move(fresh);
    count = countsMore ? count + added : int(messages.size());
}

void NotchAlert::remove(const QSet<QString> &ids)
{
    const qsizetype before = messages.size();
    messages.removeIf([&](const NotchMessage &m) { return ids.contains(m.id); });
    const int removed = int(before - messages.size());
    // Arrivals beyond the limit stay counted: 52 with 50 rows, less 2 removed, gives 50 over 48
    // rows.
    count = std::max(count - removed, int(messages.size()));
    if (loginCode && ids.contains(loginCode->id))
        loginCode.reset();
}

void NotchAlert::markRead(const QSet<QString> &ids)
{
    for (NotchMessage &m : messages)
        if (ids.contains(m.id))
            m.isUnread = false;
}

bool NotchAlert::isEmpty() const
{
    return messages.isEmpty() && !loginCode && !activity && !isDropZone;
}

} // namespace qb
