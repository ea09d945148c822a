/*
 * Turns one calendar occurrence into the texts and choices a detail view shows, and the view's
 * commands into calls on the callbacks handed in. The texts are worked out from the held item at
 * each call, so they follow as soon as setItem replaces it and emits changed. A callback may be
 * empty and is tested before it is called. The links of the place, the event and the meeting all
 * pass through open, which drops what opensSafely refuses. Deletion goes to the calendar book
 * instead, and the callback hears of it only afterwards.
 */
#include "ui/calendar/CalendarEventDetailModel.h"

#include "calendar/CalendarFormats.h"
#include "mail/model/Localized.h"
#include "platform/base/Text.h"


namespace qb {

CalendarEventDetailModel::CalendarEventDetailModel(CalendarBook &book, CalendarItem item, Actions actions, QObject *parent)
    : QObject(parent), m_book(book), m_item(std::move(item)), m_actions(std::move(actions))
{
}

void CalendarEventDetailModel::setItem(const CalendarItem &item)
{
    // An equal item emits nothing, which spares listeners a needless refresh.
    if (m_item == item)
        return;
    m_item = item;
    emit changed();
}

QList<CalendarEventDetailModel::Person> CalendarEventDetailModel::people() const
{
    QList<Person> list;
    if (m_item.organizer)
        list.append({*m_item.organizer, true});
    for (const auto &a : m_item.attendees) {
        // The match is by address alone, so an attendee without one stays in the list.
        if (a.email && m_item.organizer && m_item.organizer->email && *a.email == *m_item.organizer->email)
            continue;
        list.append({a, false});
    }
    return list;
}

QString CalendarEventDetailModel::guestsHeading() const
{
    // The number counts the organizer too: one organizer and two other attendees give 3.
    return localized("%lld guests", {QString::number(people().size())});
}

bool CalendarEventDetailModel::showsLinkRow() const
{
    if (!m_item.url)
        return false;
    const auto meeting = m_item.meetingLink();
    // A url that is the meeting link itself gets no row of its own; without a meeting link, a url
    // always does.
    return !meeting || meeting->url != *m_item.url;
}

std::optional<QString> CalendarEventDetailModel::repetitionText() const
{
    if (!m_item.repeatRule || *m_item.repeatRule == CalendarRepeat::never)
        return std::nullopt;
    QString text = calendarRepeat::title(*m_item.repeatRule);
    if (m_item.repeatEnd)
        text += QStringLiteral(" \u00b7 ")
            + localized("until %@", {calendarFormats::date(*m_item.repeatEnd, calendarFormats::Template::mediumDate, CalendarContext::current())});
    return text;
}

std::optional<QString> CalendarEventDetailModel::alertText() const
{
    if (!m_item.alert)
        return std::nullopt;
    return CalendarAlert::label(*m_item.alert, m_item.isAllDay);
}

std::optional<QString> CalendarEventDetailModel::ownAnswerText() const
{
    // An answer makes sense only for somebody else's invitation, so there is none without an
    // organizer or when the user is the organizer.
    if (!m_item.myStatus || !m_item.organizer || m_item.organizer->isMe)
        return std::nullopt;
    return CalendarPerson::label(*m_item.myStatus);
}

std::optional<QString> CalendarEventDetailModel::notesText() const
{
    if (!m_item.notes)
        return std::nullopt;
    const QString t = text::trimmedWhitespaceAndNewlines(*m_item.notes);
    // Notes made of nothing but spaces and line breaks count as no notes.
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

std::optional<QString> CalendarEventDetailModel::writerText() const
{
    const auto writer = m_actions.writer ? m_actions.writer(m_item.eventID) : std::nullopt;
    if (!writer)
        return std::nullopt;
    return localized("Added by %@", "Added by %@", "The event detail: the assistant or AI app that made the event.", {*writer});
}

QList<std::pair<QString, bool>> CalendarEventDetailModel::deleteChoices() const
{
    // The flag in each pair is the value to hand to confirmDelete as futureEvents.
    if (m_item.isRecurring)
        return {{localized("Delete This Event Only"), false}, {localized("Delete All Future Events"), true}};
    return {{localized("Delete Event"), false}};
}

// Encoding keeps characters such as & and # inside the search text: "Bar & Grill" becomes
// "Bar%20%26%20Grill". The result is plain ASCII, so reading it as Latin-1 loses nothing.
QUrl CalendarEventDetailModel::mapsURL(const QString &location)
{
    // The desktop has no maps program of its own: OpenStreetMap's search.
    return QUrl(QStringLiteral("https://www.openstreetmap.org/search?query=") + QString::fromLatin1(QUrl::toPercentEncoding(location)),
                QUrl::StrictMode);
}

bool CalendarEventDetailModel::opensSafely(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid())
        return false;
    // A mailto address has no host, so its path, the recipient, must be there instead.
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

void CalendarEventDetailModel::open(const QUrl &url)
{
    if (opensSafely(url) && m_actions.openURL)
        m_actions.openURL(url);
}

void CalendarEventDetailModel::edit()
{
    if (m_actions.edit && canEdit())
        m_actions.edit(m_item);
}

void CalendarEventDetailModel::email()
{
    if (!m_actions.email || !canEmail())
        return;
    CalendarMailto m;
    m.to = m_item.guestAddresses();
    m.subject = m_item.title;
    m_actions.email(m);
}

void CalendarEventDetailModel::openPlace()
{
    if (m_item.location)
        open(mapsURL(*m_item.location));
}

void CalendarEventDetailModel::openLink()
{
    if (m_item.url)
        open(*m_item.url);
}

void CalendarEventDetailModel::join()
{
    if (const auto link = m_item.meetingLink())
        open(link->url);
}

bool CalendarEventDetailModel::confirmDelete(bool futureEvents)
{
    // When the book refuses, the deleted callback isn't called, so its owner doesn't act on an
    // event that is still there.
    if (!m_book.remove(m_item, futureEvents))
        return false;
    if (m_actions.deleted)
        m_actions.deleted();
    return true;
}

} // namespace qb
