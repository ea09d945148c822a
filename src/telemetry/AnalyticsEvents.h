#pragma once

// The vocabulary of usage analytics and the operations through which the
// rest of the program records events: names, typed properties, the words of
// error categories and account providers. Every recording here is an
// ordinary usage event: nothing is built while usage sharing is off.

#include "mail/model/MailAccount.h"
#include "platform/base/Date.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <exception>
#include <optional>
#include <variant>

namespace qb {

class Analytics;
class UserDefaults;

namespace analytics {

enum class Event {
    appOpened, onboardingCompleted, moved, gmailLabelSet, voiceDictation, aiDraft, aiQuickReply, repliesSuggested,
    quickReplySent, notchOpened, signInCodeCopied, noteCreated, templateUsed, snoozed, sendLater, swiped,
    commandPalette, error
};
QString name(Event event);
std::optional<Event> eventNamed(const QString &word);

enum class Property { accounts, acrossAccounts, action, category, compactMode, usesAI, attachments, count, minutes, accountsOfKind };
QString name(Property property);
std::optional<Property> propertyNamed(const QString &raw);

struct Word {
    QString text;
    bool operator==(const Word &) const = default;
};

// A count, a flag or a word.
struct Value {
    std::variant<qint64, bool, Word> payload;
    static Value count(qint64 n) { return Value{n}; }
    static Value flag(bool on) { return Value{on}; }
    static Value word(const QString &text) { return Value{Word{text}}; }
    QJsonValue json() const;
    bool operator==(const Value &) const = default;
};

using Properties = QList<std::pair<Property, Value>>;

enum class ErrorCategory {
    noAnswer, timedOut, messageNotFound, sendFailed, noOutgoingServer, notSignedIn, invalidFolderName,
    cannotMoveBetweenAccounts, signInRefused, outgoingRefused, unreachable, outgoingUnreachable, network, other,
    throttled
};
QString name(ErrorCategory category);
ErrorCategory categoryOf(const std::exception &error);
// A failure of the HTTP transport: no answer came.
bool isURLLoadingError(const std::exception &error);

// The provider word of one account ("gmail_google", "outlook_password", "icloud"...).
QString providerWord(const MailAccount &account);
// Provider word → number of accounts with it.
QMap<QString, qint64> accountKinds(const QList<MailAccount> &accounts);

// The JSON properties of one recording: the properties by their names (a
// properties entry under accountsOfKind is left out), then
// "accounts_<word>" for each provider count.
QJsonObject properties(const Properties &properties, const QMap<QString, qint64> &accountsOfKind);

// ---- recording (each does nothing while the client's isAllowed says no) ----
void track(Analytics &client, Event event, const Properties &properties = {},
           const QMap<QString, qint64> &accountsOfKind = {});
// An event the mail store or a view names by its word, with properties by
// their names: whole numbers count, Booleans are flags, texts are words.
// Unknown words and names are dropped.
void trackNamed(Analytics &client, const QString &event, const QVariantMap &properties);
// "app_opened" at most once a calendar day (local time), kept under "analyticsLastOpened".
void trackAppOpened(Analytics &client, const QList<MailAccount> &accounts, bool usesAI, bool compactMode,
                    UserDefaults &defaults, const QDateTime &now = QDateTime::currentDateTime());
void trackOnboardingCompleted(Analytics &client, const QList<MailAccount> &accounts, const QDateTime &start,
                              const QDateTime &finish);
// The minutes of an onboarding: rounded up, at least 1.
qint64 onboardingMinutes(const QDateTime &start, const QDateTime &finish);
void trackError(Analytics &client, const std::exception &error);

} // namespace analytics
} // namespace qb
