/*
 * Turns contact sources and sort orders to and from text, formats a contact as a recipient, and
 * orders and filters contact lists. searchedContacts() filters first and then sorts through
 * sortedContacts(), which relies on contactPrecedes() for each comparison. That comparison works
 * down a chain of keys, moving to the next only on a tie, and ends in namePrecedes(). Nothing here
 * keeps state, and the lists passed in by callers are left unchanged.
 */
#include "contacts/Contact.h"

#include "contacts/ContactIndex.h"
#include "contacts/ContactText.h"
#include "mail/model/MailAddress.h"
#include "mail/store/SortKeys.h"

#include <QCoreApplication>
#include <algorithm>

namespace qb {

QString contactSourceText(ContactSource source)
{
    return source == ContactSource::vCardFile ? QStringLiteral("vCardFile") : QStringLiteral("appleContacts");
}

// Accepts exactly the spellings contactSourceText() writes, case included; the two must change
// together or written text no longer reads back.
std::optional<ContactSource> contactSourceFromText(const QString &text)
{
    if (text == QLatin1String("appleContacts"))
        return ContactSource::appleContacts;
    if (text == QLatin1String("vCardFile"))
        return ContactSource::vCardFile;
    return std::nullopt;
}

QString Contact::recipientText() const
{
    // Separators and quotes in a name would split or break the recipient.
    QString cleaned = name;
    // Each character becomes a space instead of vanishing, so "Doe,Jane" stays two words.
    for (QChar &c : cleaned)
        if (c == u',' || c == u';' || c == u'"' || c == u'<' || c == u'>')
            c = QLatin1Char(' ');
    return headerAddress(MailAddress(contacts::normalizedSpaces(cleaned), email));
}

QList<ContactSort> allContactSorts()
{
    // contactSortFromText() searches this list, so a sort left out of it can't be read back from
    // its text.
    return {ContactSort::frequent, ContactSort::recent, ContactSort::name};
}

QString contactSortText(ContactSort sort)
{
    switch (sort) {
    case ContactSort::frequent: return QStringLiteral("frequent");
    case ContactSort::recent: return QStringLiteral("recent");
    case ContactSort::name: return QStringLiteral("name");
    }
    return {};
}

std::optional<ContactSort> contactSortFromText(const QString &text)
{
    for (ContactSort s : allContactSorts())
        if (contactSortText(s) == text)
            return s;
    return std::nullopt;
}

QString contactSortTitle(ContactSort sort)
{
    switch (sort) {
    case ContactSort::frequent: return QCoreApplication::translate("Contacts", "Most Frequent");
    case ContactSort::recent: return QCoreApplication::translate("Contacts", "Most Recent");
    case ContactSort::name:
        return QCoreApplication::translate("Contacts", "Name", "Sorts contacts by the person's name.");
    }
    return {};
}

namespace {

bool namePrecedes(const Contact &a, const Contact &b)
{
    // A contact without a name is placed by its address, among the names.
    const QString &ka = a.name.isEmpty() ? a.email : a.name;
    const QString &kb = b.name.isEmpty() ? b.email : b.name;
    const int order = contacts::compareLikeFiles(ka, kb);
    if (order != 0)
        return order < 0;
    // Keys that compare equal fall back to the id, which keeps the order the same from one sort to
    // the next.
    return a.id < b.id;
}

// An absent date counts as the earliest.
int compareDates(const std::optional<Date> &a, const std::optional<Date> &b)
{
    // Two absent dates are equal too, so below this at most one is absent.
    if (a == b)
        return 0;
    if (!a)
        return -1;
    if (!b)
        return 1;
    return *a < *b ? -1 : 1;
}

} // namespace

bool contactPrecedes(ContactSort sort, const Contact &a, const Contact &b)
{
    if (sort == ContactSort::name)
        return namePrecedes(a, b);
    // In both orders other than by name, automated senders come after everyone else, whatever
    // their counts or dates.
    if (a.isAutomated != b.isAutomated)
        return !a.isAutomated;
    if (sort == ContactSort::frequent) {
        // Mail in both directions weighs the same: 3 received and 2 sent make 5 and go before 4
        // received and none sent. Equal totals are settled by the last date.
        const qint64 ta = a.received + a.sent, tb = b.received + b.sent;
        if (ta != tb)
            return ta > tb;
    }
    // A positive result means a is later, so the newest comes first and contacts without a date
    // come last.
    if (const int dates = compareDates(a.lastDate, b.lastDate); dates != 0)
        return dates > 0;
    return namePrecedes(a, b);
}

QList<Contact> sortedContacts(ContactSort sort, QList<Contact> contacts)
{
    // std::sort needs a strict order and may swap equal elements; the final id comparison in
    // contactPrecedes() leaves no ties between different ids.
    std::sort(contacts.begin(), contacts.end(),
              [sort](const Contact &a, const Contact &b) { return contactPrecedes(sort, a, b); });
    return contacts;
}

QList<Contact> searchedContacts(ContactSort sort, const QList<Contact> &contacts, const QString &query)
{
    const QStringList terms = ContactIndex::queryTerms(query);
    // A query that yields no terms shows the whole list, not an empty one.
    if (terms.isEmpty())
        return sortedContacts(sort, contacts);
    QList<Contact> found;
    for (const Contact &c : contacts)
        if (ContactIndex::matches(c, terms))
            found.append(c);
    return sortedContacts(sort, std::move(found));
}

} // namespace qb
