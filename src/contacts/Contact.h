#pragma once

#include "platform/base/Date.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

// Where an imported card came from: the desktop's address book, or a vCard
// file the user picked.
enum class ContactSource { appleContacts, vCardFile };
QString contactSourceText(ContactSource source);
std::optional<ContactSource> contactSourceFromText(const QString &text);

// One correspondent, keyed by its address trimmed and lower-cased. Contacts
// are computed from mail, the recent recipients and imported cards, never
// stored. Equality covers every field, so a rebuilt contact whose counts or
// keys moved compares different; identity is `id`.
struct Contact {
    QString id;
    QString email;
    QString name;
    qint64 received = 0;
    qint64 sent = 0;
    std::optional<Date> firstDate;
    std::optional<Date> lastDate;
    std::optional<Date> lastReceived;
    std::optional<Date> lastSent;
    QSet<QString> accountIDs;
    std::optional<QString> lastAccountID;
    std::optional<int> recentRank;
    bool isAutomated = false;
    QStringList recentMessageIDs;
    QStringList searchKeys;
    QString organization;
    QStringList phones;
    std::optional<ContactSource> importedFrom;

    Contact() = default;
    Contact(QString id, QString email) : id(std::move(id)), email(std::move(email)) {}

    // The contact as one recipient of a message: the name cleaned of
    // separators and quotes, formatted with the address.
    QString recipientText() const;

    bool operator==(const Contact &) const = default;
};

// The user's order of the contacts screen.
enum class ContactSort { frequent, recent, name };

QList<ContactSort> allContactSorts();
QString contactSortText(ContactSort sort);
std::optional<ContactSort> contactSortFromText(const QString &text);
QString contactSortTitle(ContactSort sort);
// Whether `a` comes before `b`: every order ends in the name order, which
// ends in the id, so two contacts with different ids are always ordered.
bool contactPrecedes(ContactSort sort, const Contact &a, const Contact &b);
QList<Contact> sortedContacts(ContactSort sort, QList<Contact> contacts);
// The contacts whose search keys start with every word of the query, ordered.
QList<Contact> searchedContacts(ContactSort sort, const QList<Contact> &contacts, const QString &query);

} // namespace qb
