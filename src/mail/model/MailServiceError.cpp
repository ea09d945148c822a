/*
 * Turns a failure of the mail service into two texts: a localized sentence for the user and a
 * fixed English form of the case and its payload. Private construction gathers every payload a
 * case might need, so fields a case has no use for keep their defaults. The fixed form is rendered
 * first and handed to the base class; the sentence is composed from the stored fields each time it
 * is asked for. Both texts switch over the same cases, so a new case needs a branch in each. An
 * error for an account that is already added follows the same split.
 */
#include "mail/model/MailServiceError.h"

#include "mail/model/Localized.h"
#include "platform/base/Text.h"

#include <QLocale>
#include <QTimeZone>

namespace qb {

namespace {

// Goes along with the four sentences that end in the server's reason, so all of them give the
// placeholder the same explanation.
const char *kReasonComment = "The placeholder is the server's reason, in its own words.";

// Builds a whole sentence by putting the host in front of a localized remainder, which is why each
// remainder starts with a space. Host `mx`, port 993 and `refused` give "mx refused the connection
// on port 993."
QString unreachableSentence(const QString &host, qint64 port, MailServiceError::Unreachable why)
{
    using U = MailServiceError::Unreachable;
    // Made into text here, so the port has plain digits: 1143 stays "1143", without a grouping
    // separator.
    const QString p = QString::number(port);
    switch (why) {
    case U::noAnswer: return host + localized(" did not answer on port %@.", {p});
    case U::unknownHost: return host + localized(" could not be found.");
    case U::refused: return host + localized(" refused the connection on port %@.", {p});
    case U::offline:
        return host + localized(" could not be reached: %@ seems to be offline.", {thisComputer()});
    case U::untrustedCertificate:
        return host + localized(" couldn't be reached securely on port %@: its certificate isn't trusted.", {p});
    case U::slowGreeting: return host + localized(" answered on port %@ but took too long to say hello.", {p});
    case U::noSignInAnswer: return host + localized(" did not answer the sign-in in time.");
    case U::closedConnection: return host + localized(" closed the connection on port %@.", {p});
    }
    // Reached only by a value outside the enumerators; the host alone is then the sentence.
    // Leaving out a `default` lets the compiler warn when a new reason has no branch.
    return host;
}

// Makes a quoted literal for the fixed form, so a quote inside a reason or host can't be taken for
// its end: a"b becomes "a\"b".
QString quoted(const QString &s)
{
    QString escaped = s;
    // Backslashes go first. In the other order, the backslash just added before a quote would
    // itself be doubled, and the quote would stand unescaped again.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

// Unlocalized names for `render`, equal to the enumerators' spelling; renaming one here changes
// the error text.
QString unreachableReasonName(MailServiceError::Unreachable why)
{
    using U = MailServiceError::Unreachable;
    switch (why) {
    case U::noAnswer: return QStringLiteral("noAnswer");
    case U::unknownHost: return QStringLiteral("unknownHost");
    case U::refused: return QStringLiteral("refused");
    case U::offline: return QStringLiteral("offline");
    case U::untrustedCertificate: return QStringLiteral("untrustedCertificate");
    case U::slowGreeting: return QStringLiteral("slowGreeting");
    case U::noSignInAnswer: return QStringLiteral("noSignInAnswer");
    case U::closedConnection: return QStringLiteral("closedConnection");
    }
    return {};
}

// The base class is initialized before the members, so `render` works on the parameters, and it
// reads `reason` and `host` before they are moved from. The number of unanswered tries is no
// parameter: `timedOut` sets it afterwards, and the rendered text doesn't contain it.
MailServiceError::MailServiceError(Case c, QString reason, QString host, qint64 port, Unreachable why, Date until)
    : Error(QString(), render(c, reason, host, port, why, until)), m_case(c), m_reason(std::move(reason)),
      m_host(std::move(host)), m_port(port), m_why(why), m_until(until)
{
}

MailServiceError MailServiceError::withReason(Case c, const QString &reason) { return MailServiceError(c, reason); }

MailServiceError MailServiceError::unreachable(const QString &host, qint64 port, Unreachable why)
{
    return MailServiceError(Case::unreachable, {}, host, port, why);
}

MailServiceError MailServiceError::outgoingUnreachable(const QString &host, qint64 port, Unreachable why)
{
    return MailServiceError(Case::outgoingUnreachable, {}, host, port, why);
}

MailServiceError MailServiceError::throttled(const QString &host, Date until)
{
    // Port 0 and `noAnswer` only fill the places before `until`; neither text of a throttled error
    // uses them.
    return MailServiceError(Case::throttled, {}, host, 0, Unreachable::noAnswer, until);
}

MailServiceError MailServiceError::tooManyConnections(const QString &host, const QString &reason)
{
    return MailServiceError(Case::tooManyConnections, reason, host);
}

QString MailServiceError::description() const
{
    switch (m_case) {
    case Case::outgoingFailed:
        return localized("Outgoing mail server: %@", "Outgoing mail server: %@", kReasonComment, {m_reason});
    case Case::sendFailed:
        return localized("The message was not sent: %@", "The message was not sent: %@", kReasonComment, {m_reason});
    case Case::signInRefused:
        return localized("The server refused the username or password: %@",
                         "The server refused the username or password: %@", kReasonComment, {m_reason});
    case Case::outgoingRefused:
        return localized("The outgoing mail server refused the username or password: %@",
                         "The outgoing mail server refused the username or password: %@", kReasonComment, {m_reason});
    case Case::unreachable: return unreachableSentence(m_host, m_port, m_why);
    case Case::outgoingUnreachable:
        // Here the host lands mid-sentence, between this opening and the remainder: "The outgoing
        // server mx could not be found."
        return localized("The outgoing server ") + unreachableSentence(m_host, m_port, m_why);
    case Case::throttled: {
        // The stored moment is converted to the computer's time zone, and only the time of day is
        // shown: 14:05 UTC reads as 16:05 where local time is two hours ahead.
        const QDateTime local = m_until.toDateTime().toLocalTime();
        const QString time = text::shortTime(QLocale(), local.time());
        const char *text = "%@ is limiting this account for now: it allows only so many connections and downloads at a "
                           "time. Quillbox leaves it alone and tries again at %@.";
        return localized(text, text, "The first placeholder is the mail server, the second a time of day.", {m_host, time});
    }
    case Case::timedOut: return localized("The server did not answer. Check the server name and port.");
    case Case::messageNotFound: return localized("The message is no longer on the server.");
    case Case::noOutgoingServer: return localized("This account has no outgoing mail server yet. Add one with Edit Account.");
    case Case::notSignedIn: return localized("The account is not signed in. Check its status in the sidebar.");
    case Case::invalidFolderName: return localized("A folder needs a name, without the server's separator in it.");
    case Case::cannotMoveBetweenAccounts:
        return localized("This message can't be moved to another account. It stays where it is.");
    // The server's own reason is left out of this sentence; it appears in `errorText` only.
    case Case::tooManyConnections: {
        const char *text = "%@ has too many connections open for this account, from this computer and others (a "
                           "phone, another mail app). The username and password are fine; Quillbox tries again in a "
                           "few minutes.";
        return localized(text, text, "The placeholder is the mail server.", {m_host});
    }
    }
    return {};
}

// Renders again from the stored fields, which gives the same text the constructor handed to the
// base class.
QString MailServiceError::errorText() const { return render(m_case, m_reason, m_host, m_port, m_why, m_until); }

// Static, because the constructor calls it before any member exists. The parameters bear the
// members' names, yet everything read here comes from the arguments.
QString MailServiceError::render(Case c, const QString &m_reason, const QString &m_host, qint64 m_port, Unreachable m_why,
                                 Date m_until)
{
    const Case m_case = c;
    switch (m_case) {
    case Case::outgoingFailed: return QStringLiteral("outgoingFailed(%1)").arg(quoted(m_reason));
    case Case::sendFailed: return QStringLiteral("sendFailed(%1)").arg(quoted(m_reason));
    case Case::signInRefused: return QStringLiteral("signInRefused(%1)").arg(quoted(m_reason));
    case Case::outgoingRefused: return QStringLiteral("outgoingRefused(%1)").arg(quoted(m_reason));
    case Case::unreachable:
    case Case::outgoingUnreachable:
        // One `arg` call with all four values replaces the markers in a single pass, so a "%2"
        // inside the host stays as it is. Chained calls would substitute into text already
        // inserted.
        return QStringLiteral("%1(host: %2, port: %3, reason: %4)")
            .arg(m_case == Case::unreachable ? QStringLiteral("unreachable") : QStringLiteral("outgoingUnreachable"),
                 quoted(m_host), QString::number(m_port), unreachableReasonName(m_why));
    case Case::throttled:
        // The moment is written in full as ISO 8601, unlike the bare local time in the user's
        // sentence.
        return QStringLiteral("throttled(host: %1, until: %2)").arg(quoted(m_host), m_until.toISO8601());
    case Case::timedOut: return QStringLiteral("timedOut");
    case Case::messageNotFound: return QStringLiteral("messageNotFound");
    case Case::noOutgoingServer: return QStringLiteral("noOutgoingServer");
    case Case::notSignedIn: return QStringLiteral("notSignedIn");
    case Case::invalidFolderName: return QStringLiteral("invalidFolderName");
    case Case::cannotMoveBetweenAccounts: return QStringLiteral("cannotMoveBetweenAccounts");
    case Case::tooManyConnections:
        return QStringLiteral("tooManyConnections(host: %1, reason: %2)").arg(quoted(m_host), quoted(m_reason));
    }
    return {};
}

// Compares the case and the whole payload, including fields the case doesn't use. The number of
// unanswered tries doesn't count: `timedOut(1)` equals `timedOut(3)`.
bool operator==(const MailServiceError &a, const MailServiceError &b)
{
    return a.m_case == b.m_case && a.m_reason == b.m_reason && a.m_host == b.m_host && a.m_port == b.m_port
        && a.m_why == b.m_why && a.m_until == b.m_until;
}

// The text given to the base class is fixed and names neither address nor title; those two appear
// only in the user's sentence.
AccountAlreadyAdded::AccountAlreadyAdded(QString address, QString title)
    : Error(QString(), QStringLiteral("account already added")), m_address(std::move(address)), m_title(std::move(title))
{
}

QString AccountAlreadyAdded::userMessage() const
{
    const char *text = "%@ is already in Quillbox, as %@.";
    return localized(text, text, "The first placeholder is an email address, the second the account's name in the sidebar.",
                     {m_address, m_title});
}

} // namespace qb
