/*
 * Turns usage events into names and JSON properties and hands them to the analytics client. The
 * recorders for app start, onboarding, errors and events named by text each prepare typed
 * properties and end in track, which asks for consent and queues the result as an ordinary event.
 * The enums become words through the tables below, by position, and text from outside is matched
 * against the same tables, so a word that isn't listed can't become an event or property name.
 * Nothing is kept here between calls; the day of the last recorded start lives in the user
 * defaults.
 */
#include "telemetry/AnalyticsEvents.h"

#include "mail/model/MailErrors.h"
#include "mail/model/MailProvider.h"
#include "platform/network/HTTPClient.h"
#include "platform/userdefaults/UserDefaults.h"
#include "telemetry/Analytics.h"

#include <QTimeZone>
#include <cmath>

namespace qb::analytics {

namespace {

// Indexed by the enum's value, so the order must be that of Event: Event::moved is 2 and finds
// "moved". A new event needs its word at the same place here.
const char *const eventWords[] = {
    "app_opened", "onboarding_completed", "moved", "gmail_label_set", "voice_dictation", "ai_draft",
    "ai_quick_reply", "replies_suggested", "quick_reply_sent", "notch_opened", "sign_in_code_copied",
    "note_created", "template_used", "snoozed", "send_later", "swiped", "command_palette", "error",
};
// In the order of Property. The last word is a prefix, which properties() completes with a
// provider word, as in "accounts_gmail_google".
const char *const propertyWords[] = {
    "accounts", "across_accounts", "action", "category", "compact_mode", "uses_ai", "attachments", "count",
    "minutes", "accounts_",
};
// In the order of ErrorCategory, where throttled comes last too.
const char *const categoryWords[] = {
    "no_answer", "timed_out", "message_not_found", "send_failed", "no_outgoing_server", "not_signed_in",
    "invalid_folder_name", "cannot_move_between_accounts", "sign_in_refused", "outgoing_refused", "unreachable",
    "outgoing_unreachable", "network", "other", "throttled",
};

} // namespace

QString name(Event event) { return QString::fromLatin1(eventWords[int(event)]); }

// Compares exactly, case included; the position of the match is the enum's value.
std::optional<Event> eventNamed(const QString &word)
{
    for (int i = 0; i < int(std::size(eventWords)); ++i)
        if (word == QLatin1String(eventWords[i]))
            return Event(i);
    return std::nullopt;
}

QString name(Property property) { return QString::fromLatin1(propertyWords[int(property)]); }

std::optional<Property> propertyNamed(const QString &raw)
{
    for (int i = 0; i < int(std::size(propertyWords)); ++i)
        if (raw == QLatin1String(propertyWords[i]))
            return Property(i);
    return std::nullopt;
}

QString name(ErrorCategory category) { return QString::fromLatin1(categoryWords[int(category)]); }

// The type held decides the JSON type, so a flag goes out as true or false and not as 1 or 0. Once
// count and flag are ruled out only a Word remains, which std::get relies on.
QJsonValue Value::json() const
{
    if (const auto *n = std::get_if<qint64>(&payload))
        return QJsonValue(*n);
    if (const auto *b = std::get_if<bool>(&payload))
        return QJsonValue(*b);
    return QJsonValue(std::get<Word>(payload).text);
}

bool isURLLoadingError(const std::exception &error)
{
    return dynamic_cast<const HTTPTransportError *>(&error) != nullptr;
}

// The first match wins, so the order matters: an error that isNetworkError accepts is no_answer,
// even when a later test would fit it too. What no test recognises becomes other.
ErrorCategory categoryOf(const std::exception &error)
{
    if (isNetworkError(error))
        return ErrorCategory::noAnswer;
    if (const auto *e = dynamic_cast<const MailServiceError *>(&error)) {
        using C = MailServiceError::Case;
        switch (e->errorCase()) {
        case C::outgoingFailed:
        case C::sendFailed: return ErrorCategory::sendFailed;
        case C::signInRefused: return ErrorCategory::signInRefused;
        case C::outgoingRefused: return ErrorCategory::outgoingRefused;
        case C::unreachable: return ErrorCategory::unreachable;
        case C::outgoingUnreachable: return ErrorCategory::outgoingUnreachable;
        case C::throttled: return ErrorCategory::throttled;
        case C::tooManyConnections: return ErrorCategory::noAnswer;
        case C::timedOut: return ErrorCategory::timedOut;
        case C::messageNotFound: return ErrorCategory::messageNotFound;
        case C::noOutgoingServer: return ErrorCategory::noOutgoingServer;
        case C::notSignedIn: return ErrorCategory::notSignedIn;
        case C::invalidFolderName: return ErrorCategory::invalidFolderName;
        case C::cannotMoveBetweenAccounts: return ErrorCategory::cannotMoveBetweenAccounts;
        }
    }
    if (isURLLoadingError(error))
        return ErrorCategory::network;
    if (loginFailureText(error))
        return ErrorCategory::signInRefused;
    return ErrorCategory::other;
}

// Only Gmail and Outlook are split by the way of signing in; for these, a sign-in other than the
// provider's own counts as password.
QString providerWord(const MailAccount &account)
{
    const MailProvider provider = MailProvider::of(account);
    if (provider == MailProvider::gmail)
        return account.signIn == MailAccount::SignIn::google ? QStringLiteral("gmail_google")
                                                             : QStringLiteral("gmail_password");
    if (provider == MailProvider::outlook)
        return account.signIn == MailAccount::SignIn::microsoft ? QStringLiteral("outlook_microsoft")
                                                                : QStringLiteral("outlook_password");
    return provider.rawValue();
}

QMap<QString, qint64> accountKinds(const QList<MailAccount> &accounts)
{
    QMap<QString, qint64> kinds;
    // A missing key starts at 0, so two Gmail accounts signed in through Google give gmail_google
    // 2.
    for (const auto &a : accounts)
        ++kinds[providerWord(a)];
    return kinds;
}

QJsonObject properties(const Properties &props, const QMap<QString, qint64> &accountsOfKind)
{
    QJsonObject o;
    for (const auto &[key, value] : props) {
        // Its word is only a prefix and would make a key without a provider; the counts come from
        // the map below.
        if (key == Property::accountsOfKind)
            continue;
        o.insert(name(key), value.json());
    }
    for (auto it = accountsOfKind.begin(); it != accountsOfKind.end(); ++it)
        o.insert(name(Property::accountsOfKind) + it.key(), it.value());
    return o;
}

void track(Analytics &client, Event event, const Properties &props, const QMap<QString, qint64> &accountsOfKind)
{
    // Asked before anything is built. The client asks again when it sends, since consent may
    // change while the event waits in the queue.
    if (!client.isAllowed || !client.isAllowed())
        return;
    client.enqueue(name(event), properties(props, accountsOfKind), false);
}

void trackNamed(Analytics &client, const QString &event, const QVariantMap &given)
{
    const auto known = eventNamed(event);
    if (!known)
        return;
    Properties props;
    for (auto it = given.begin(); it != given.end(); ++it) {
        const auto property = propertyNamed(it.key());
        // An unknown property costs only itself; the event is still recorded with the others. The
        // same goes for values of other types, such as a double, in the switch below.
        if (!property)
            continue;
        const QVariant &v = it.value();
        switch (v.typeId()) {
        case QMetaType::Bool: props.append({*property, Value::flag(v.toBool())}); break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: props.append({*property, Value::count(v.toLongLong())}); break;
        case QMetaType::QString: props.append({*property, Value::word(v.toString())}); break;
        default: break;
        }
    }
    track(client, *known, props);
}

void trackAppOpened(Analytics &client, const QList<MailAccount> &accounts, bool usesAI, bool compactMode,
                    UserDefaults &defaults, const QDateTime &now)
{
    const QDateTime local = now.toLocalTime();
    const QDateTime today = local.date().startOfDay();
    const QString key = QStringLiteral("analyticsLastOpened");
    // The date kept is the start of a day, so an equal one means today was already recorded: a
    // start at 15:00 finds today's 00:00 and stops, while yesterday's 00:00 lets it through.
    if (const auto last = defaults.date(key); last && last->toDateTime() >= today.toUTC())
        return;
    // track would refuse as well, but the day must not be marked as recorded without consent;
    // otherwise sharing turned on later the same day would find it used up.
    if (!client.isAllowed || !client.isAllowed())
        return;
    defaults.set(key, QVariant::fromValue(Date::fromDateTime(today)));
    track(client, Event::appOpened,
          {{Property::accounts, Value::count(accounts.size())},
           {Property::usesAI, Value::flag(usesAI)},
           {Property::compactMode, Value::flag(compactMode)}},
          accountKinds(accounts));
}

qint64 onboardingMinutes(const QDateTime &start, const QDateTime &finish)
{
    const double seconds = double(start.msecsTo(finish)) / 1000.0;
    const double minutes = std::ceil(seconds / 60.0);
    // 60 s gives 1 and 61 s gives 2. A finish at or before the start also gives 1.
    return minutes < 2 ? 1 : qint64(minutes);
}

void trackOnboardingCompleted(Analytics &client, const QList<MailAccount> &accounts, const QDateTime &start,
                              const QDateTime &finish)
{
    track(client, Event::onboardingCompleted,
          {{Property::accounts, Value::count(accounts.size())},
           {Property::minutes, Value::count(onboardingMinutes(start, finish))}},
          accountKinds(accounts));
}

void trackError(Analytics &client, const std::exception &error)
{
    // A cancelled operation isn't counted as an error. For the rest only the category's word is
    // recorded, not the error's own text.
    if (isCancellation(error))
        return;
    track(client, Event::error, {{Property::category, Value::word(name(categoryOf(error)))}});
}

} // namespace qb::analytics
