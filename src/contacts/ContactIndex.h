#pragma once

#include "contacts/Contact.h"
#include "contacts/ImportedContact.h"
#include "mail/model/MailFolder.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace qb {

class MailMessage;

// Contacts computed from mail: the build, its fingerprint, the ranking of
// recipient suggestions and the search of contacts. Pure functions, any
// thread.
namespace ContactIndex {

// What the contacts are built from, copied on the GUI thread.
struct Inputs {
    QList<MailMessage> messages;                  // in the store's order
    QHash<QString, MailFolder::Role> folderRoles;
    QSet<QString> ownAddresses;                   // lower-cased
    QStringList recentRecipients;                 // most recent first
    QList<ImportedContact> imported;
};

// One address's accumulator while a build runs.
struct Builder {
    Contact contact;
    bool sentListMail = false;
    // Adds one counted message; newer messages come first.
    void add(const MailMessage &message, const QString &name, const QString &address, bool sent);
    // The same from the fields of the message that matter here.
    void add(Date date, const QString &accountID, const QString &messageID, bool hasUnsubscribe,
             const QString &name, const QString &address, bool sent);
};

// The same inputs give the same value within a run; a change of what
// contacts are not built from (subject, body, flags) leaves it.
quint64 fingerprint(const Inputs &inputs);
// The contacts, sorted by id.
QList<Contact> build(const Inputs &inputs);

// Where a copy of a message ranks when one message is in several folders:
// lower first; none for copies that never count (drafts, spam).
std::optional<int> copyRank(std::optional<MailFolder::Role> role);

bool isAutomated(const QString &address);
std::optional<QString> displayName(const QString &name, const QString &address);
QStringList searchKeys(const QString &name, const QString &email, const QString &organization);
// Sets the automated flag and the search keys.
void finish(Builder &builder);
// "12 messages · 3 days ago", "Written to from this computer", ...
QString activityLine(const Contact &contact, Date now);

// ---- recipient suggestions and contact search ----
QStringList queryTerms(const QString &text);
bool matches(const Contact &contact, const QStringList &terms);

struct SuggestionRank {
    int index = 0;
    bool isPerson = true;
    int tier = 0;
    double written = 0;
    double received = 0;
};
SuggestionRank scores(const Contact &contact, int index, Date now);
// Whether r ranks before s (contacts: the list the indexes point into).
bool ranksBefore(const SuggestionRank &r, const SuggestionRank &s, const QList<Contact> &contacts,
                 const std::vector<int> *nameRank = nullptr);
// Every search key with the position of its contact, in code-unit order, so
// that the keys starting with a term lie together and are found by halving.
using KeyIndex = std::vector<std::pair<QString, int>>;
KeyIndex keyIndex(const QList<Contact> &contacts);
// The positions of the contacts with a key that starts with `term`, each
// once, ascending.
std::vector<int> withKeyPrefix(const KeyIndex &index, const QString &term);
// The term that narrows a search most: the longest.
QString narrowestTerm(const QStringList &terms);
// At most `limit` contacts for the typed text, best first, found in one pass.
// `nameRank`, when given, holds each contact's place in the name order (the
// last tie-break), in place of comparing the names; `keys`, when given, the
// contacts' key index, so that only the contacts it finds are looked at.
QList<Contact> suggestions(const QString &text, const QList<Contact> &contacts, Date now, int limit,
                           const std::vector<int> *nameRank = nullptr, const KeyIndex *keys = nullptr);

} // namespace ContactIndex

} // namespace qb
